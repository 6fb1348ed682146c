#pragma once

#include <QFrame>
#include <QLabel>
#include <functional>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class TagList;

// The clickable label under which a tag panel opens: either a text label
// (the tags of the note or of the filter) or a picture label.
class TagLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TagLabel(QWidget *parent = nullptr);
    explicit TagLabel(const QPixmap &pixmap, QWidget *parent = nullptr);

    // Where a panel belonging to this label opens: right under its
    // bottom-left corner, in screen coordinates.
    QPoint panelPosition() const;

signals:
    void tagLabelClicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// Pop-up that picks one tag: for the note-list filter (list mode) or for the
// current note (note mode, where the two pseudo-tags are not offered).
class TagDialog : public QFrame
{
    Q_OBJECT

public:
    TagDialog(bool listMode, bool darkMode, QWidget *parent = nullptr);

    bool isListMode() const { return listMode; }
    QListWidget *listWidget() const { return list; }

    // One row per tag; the tag the note list is filtered by is shaded and current.
    void fillTags(const TagList &tags);

    // Moves the panel to a screen position, shows it and focuses the list.
    void showAt(const QPoint &globalTopLeft);

signals:
    void selectTag(const QString &name);

public slots:
    void tagChanged(QListWidgetItem *item);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool listMode;
    bool darkMode;
    QListWidget *list;
};

// Pop-up that ticks several tags, for the note-list filter (list mode, with
// AND/OR logic) or for the current note (note mode), and adds, deletes and
// reorders tags. Row i always shows entry i of the tag list, so a row number
// is a tag-list index; the pseudo-tag rows are hidden in note mode.
class TagEditDialog : public QFrame
{
    Q_OBJECT

public:
    TagEditDialog(bool listMode, bool darkMode, QWidget *parent = nullptr);

    bool isListMode() const { return listMode; }
    bool isAndLogic() const { return andLogic; }
    QListWidget *listWidget() const { return list; }

    // Remembers the list (not owned; it must outlive the panel or be
    // replaced by the next fillTags) and shows its ticks.
    void fillTags(TagList *tags);
    // Only meaningful in list mode; ignored otherwise.
    void setAndLogic(bool on);

    // Moves the panel to a screen position, shows it and focuses the list.
    void showAt(const QPoint &globalTopLeft);

    // The two questions the buttons ask; replaceable so that the panel can
    // be driven without a person at the keyboard. askTagName returns the
    // entered name, or an empty text when cancelled; confirmDelete returns
    // true only for an explicit Yes.
    std::function<QString()> askTagName;
    std::function<bool(const QString &name)> confirmDelete;

signals:
    void updateTags(bool andLogic);
    void deleteTag(const QString &name);

public slots:
    void okClicked();
    void buttonAddClicked();
    void buttonDeleteClicked();
    void buttonUpClicked();
    void buttonDownClicked();
    void buttonLogicClicked();
    void tagItemChanged(QListWidgetItem *item);

protected:
    // Enter confirms, as "&Ok" does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool rowShowsTag(int row) const;
    void appendMissingRows();
    QListWidgetItem *makeRow(int index) const;
    void moveRow(int from, int to);
    void reopen();

    bool listMode;
    bool andLogic = false;
    TagList *tagList = nullptr;
    QListWidget *list;
    QPushButton *logicButton = nullptr;
};
