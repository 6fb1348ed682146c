/*
 * Shows a list note's text as editable rows and writes each change back as text. fill() parses
 * text into rows, and noteText() prints rows as text. rebuildText() sends that text to the editor
 * and pushes the previous form onto undoTexts, which undo() pops. Row 0 is the title, and the
 * slots never move it, delete it or give it a check box. The `updating` flag keeps a refill from
 * being written back.
 */
#include "simplelistednote.h"

#include "simpletextedit.h"

#include <QKeyEvent>
#include <QStringList>

namespace {

// A QListWidgetItem is user-checkable by default, so the title row must lose that flag. Only
// checkable rows get a check state, since a set state would draw a box.
QListWidgetItem *newRow(const QString &text, bool checkable, bool ticked)
{
    auto *item = new QListWidgetItem(text);
    Qt::ItemFlags flags = item->flags() | Qt::ItemIsEditable;
    if (checkable) {
        flags |= Qt::ItemIsUserCheckable;
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    } else {
        flags &= ~Qt::ItemIsUserCheckable;
    }
    item->setFlags(flags);
    return item;
}

} // namespace

SimpleListedNote::SimpleListedNote(SimpleTextEdit *editor, QWidget *parent)
    : QListWidget(parent)
    , editor(editor)
{
    connect(this, &QListWidget::itemChanged, this, &SimpleListedNote::itemDataChanged);
    // A click on a row that is not selected only selects it, so that the
    // keys that follow ("+" above all) act on the list, not on the row's
    // text. Editing starts on a click on the selected row, a double click,
    // F2, or Enter (handled by the window).
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed);
}

// The baseline is the printed form, not the raw text. A raw "Milk" line reads back as "- Milk", so
// comparing against the raw text would record a change that nobody made.
void SimpleListedNote::setNote(const QString &text)
{
    fill(text);
    undoTexts.clear();
    shownText = noteText();
}

void SimpleListedNote::fill(const QString &text)
{
    updating = true;
    clear();
    // Trimming drops the trailing line feed that noteText() writes. For example, "Title\n- a\n"
    // gives two rows, not a third empty one.
    const QString trimmed = text.trimmed();
    const QList<QStringView> lines = QStringView(trimmed).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QStringView line = lines.at(i).trimmed();
        if (i == 0) {
            addItem(newRow(line.toString(), false, false));
            continue;
        }
        bool ticked = false;
        // The line is already trimmed here, so "- " has shrunk to "-". That single character stays
        // an unticked item with the text "-", while "!x" becomes the ticked item "x".
        if (line.size() >= 2) {
            const QChar marker = line.at(0);
            if (marker == QLatin1Char('!') || marker == QLatin1Char('|')) {
                ticked = true;
                line = line.mid(1).trimmed();
            } else if (marker == QLatin1Char('-')) {
                line = line.mid(1).trimmed();
            }
        }
        addItem(newRow(line.toString(), true, ticked));
    }
    updating = false;
}

QString SimpleListedNote::noteText() const
{
    QString text;
    for (int row = 0; row < count(); ++row) {
        const QListWidgetItem *entry = item(row);
        const QString line = entry->text().trimmed();
        // An empty row gets no marker and writes an empty line, which reads back as an empty
        // unticked row.
        if (row > 0 && !line.isEmpty())
            text += entry->checkState() == Qt::Checked ? QLatin1String("! ") : QLatin1String("- ");
        text += line;
        text += QLatin1Char('\n');
    }
    return text;
}

void SimpleListedNote::rebuildText()
{
    const QString text = noteText();
    // An edit that leaves the text as it was pushes no undo entry, but the editor is still
    // written.
    if (text != shownText) {
        undoTexts.append(shownText);
        shownText = text;
    }
    if (editor)
        editor->setPlainText(text);
}

bool SimpleListedNote::undo()
{
    if (undoTexts.isEmpty())
        return false;
    const int row = currentRow();
    shownText = undoTexts.takeLast();
    // The popped text is not pushed again, so an undo cannot itself be undone.
    fill(shownText);
    // Keeps the caret row, clamped to the shorter restored list. Row 4 in a list that now has 3
    // rows becomes row 2, and no current row (-1) stays -1.
    setCurrentRow(qMin(row, count() - 1));
    if (editor)
        editor->setPlainText(shownText);
    return true;
}

void SimpleListedNote::itemDataChanged(QListWidgetItem *item)
{
    if (!updating && item)
        rebuildText();
}

void SimpleListedNote::moveItemUp()
{
    const int row = currentRow();
    // Row 1 is the topmost item, so it must not swap with the title. Nothing moves while the list
    // is off screen.
    if (isVisible() && row > 1)
        moveCurrentItem(row - 1);
}

void SimpleListedNote::moveItemDown()
{
    const int row = currentRow();
    if (isVisible() && row > 0 && row < count() - 1)
        moveCurrentItem(row + 1);
}

void SimpleListedNote::moveCurrentItem(int to)
{
    // After the take, the rows below shift up. Inserting at row-1 or row+1 still lands the item
    // next to its old neighbour.
    QListWidgetItem *moving = takeItem(currentRow());
    insertItem(to, moving);
    setCurrentRow(to);
    rebuildText();
}

void SimpleListedNote::insertItemBelow()
{
    if (!isVisible())
        return;
    // Without a current row the new item goes last: row 0 would push the
    // title down among the items.
    const int row = currentRow() >= 0 ? currentRow() + 1 : count();
    // Nothing is written back yet. The row reaches the editor through itemChanged once its edited
    // text is committed.
    QListWidgetItem *added = newRow(QString(), true, false);
    insertItem(row, added);
    setCurrentRow(row);
    editItem(added);
}

void SimpleListedNote::deleteCurrentItem()
{
    const int row = currentRow();
    // Row 0 is the title, and -1 means there is no current row. Neither is deleted.
    if (!isVisible() || row <= 0)
        return;
    // takeItem() hands the item over, so it must be deleted here.
    delete takeItem(row);
    rebuildText();
}

void SimpleListedNote::finishEditing()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget *open = indexWidget(currentIndex())) {
        // commitData stores the open editor's text in the item, and itemChanged then writes it
        // back. NoHint closes the editor without moving to another row.
        commitData(open);
        closeEditor(open, QAbstractItemDelegate::NoHint);
    }
}

void SimpleListedNote::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Undo)) {
        // The shortcut is consumed even while the list is hidden, so it does nothing there.
        if (isVisible())
            undo();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Plus:
    // Unshifted "=" counts as "+", which shares its key on common layouts.
    case Qt::Key_Equal:
        insertItemBelow();
        return;
    case Qt::Key_Minus:
        deleteCurrentItem();
        return;
    case Qt::Key_Up:
        // Plain Up and Down fall through to the list and only change the current row.
        if (event->modifiers() & Qt::ShiftModifier) {
            moveItemUp();
            return;
        }
        break;
    case Qt::Key_Down:
        if (event->modifiers() & Qt::ShiftModifier) {
            moveItemDown();
            return;
        }
        break;
    default:
        break;
    }
    QListWidget::keyPressEvent(event);
}
