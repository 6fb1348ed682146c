#pragma once

#include <QDialog>
#include <QHash>

class Note;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// Lists the notes in the trash so that some can be brought back or removed
// from the service for good. It does not own the notes and acts on none
// itself: it tells the main window, which does.
class RecoverDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RecoverDialog(bool darkMode, QWidget *parent = nullptr);

    // Empties the list (both action buttons go back to disabled).
    void clear();
    // One row for a deleted note: its first line, its date and the line
    // after (rowText), its text as tooltip.
    void addNote(Note *note);
    static QString rowText(const Note &note);
    int count() const;
    // Drops the rows of a note that is about to be destroyed.
    void forgetNote(Note *note);

    QListWidget *listWidget() const { return list; }
    QPushButton *recoverButton() const { return recover; }
    QPushButton *deleteButton() const { return remove; }

signals:
    void undeleteNote(Note *note);
    void permanentDeleteNote(Note *note);

public slots:
    void selectionChanged();
    void recoverNote();
    void deleteNote();

private:
    // Sends each selected row's note through `signal` and drops the row.
    void takeSelected(void (RecoverDialog::*signal)(Note *));

    QListWidget *list;
    QPushButton *recover;
    QPushButton *remove;
    QHash<QListWidgetItem *, Note *> notes;
};
