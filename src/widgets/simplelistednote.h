#pragma once

#include <QListWidget>
#include <QString>

class SimpleTextEdit;

// A list note shown as a checklist: the first row is the note's title, every
// later row one item with a check box. Every change is written back into the
// note editor as text, one line per row:
//   Title
//   ! a ticked item
//   - an unticked item
// On reading, a line that begins with "!" or "|" is a ticked item, one that
// begins with "-" an unticked item, any other line an unticked item as a
// whole (a marker needs at least one character after it).
class SimpleListedNote : public QListWidget
{
    Q_OBJECT

public:
    // `editor` receives the rebuilt text; it is not owned and may be null.
    explicit SimpleListedNote(SimpleTextEdit *editor, QWidget *parent = nullptr);

    // Fills the rows from a list note's text; writes nothing back. The
    // changes made to the previous note can no longer be undone.
    void setNote(const QString &text);

    // The text form of the rows as they stand; it always ends with a line feed.
    QString noteText() const;

    // Writes the rows back into the editor; Ctrl+Z in the list brings back
    // the rows as they were before.
    void rebuildText();
    // Brings back the rows from before the last change and writes them
    // back; false when nothing is left to undo.
    bool undo();

public slots:
    // Connected to the list's own signals by the constructor.
    void itemDataChanged(QListWidgetItem *item);

    // Move the current item one row up or down, never above the title row.
    void moveItemUp();
    void moveItemDown();

    // A new empty item below the current row (after the last row when no row
    // is current), opened for editing; it is written back when the edit ends.
    void insertItemBelow();
    // Deletes the current item; the title row stays.
    void deleteCurrentItem();
    // Ends an edit in progress and writes it back, so that it reaches the
    // note it was made in before another note is shown.
    void finishEditing();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void moveCurrentItem(int to);
    void fill(const QString &text);

    SimpleTextEdit *editor;
    // Set while the rows are refilled, so that no change is written back.
    bool updating = false;
    // The text form last loaded or written, and the ones before it.
    QString shownText;
    QStringList undoTexts;
};
