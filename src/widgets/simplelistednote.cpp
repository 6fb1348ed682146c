#include "simplelistednote.h"

#include "simpletextedit.h"

#include <QKeyEvent>
#include <QStringList>

namespace {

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
    connect(this, &QListWidget::itemClicked, this, &SimpleListedNote::itemSingleClicked);
}

void SimpleListedNote::setNote(const QString &text)
{
    updating = true;
    clear();
    const QString trimmed = text.trimmed();
    const QList<QStringView> lines = QStringView(trimmed).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QStringView line = lines.at(i).trimmed();
        if (i == 0) {
            addItem(newRow(line.toString(), false, false));
            continue;
        }
        bool ticked = false;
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
        if (row > 0 && !line.isEmpty())
            text += entry->checkState() == Qt::Checked ? QLatin1String("! ") : QLatin1String("- ");
        text += line;
        text += QLatin1Char('\n');
    }
    return text;
}

void SimpleListedNote::rebuildText()
{
    if (editor)
        editor->setPlainText(noteText());
}

void SimpleListedNote::itemDataChanged(QListWidgetItem *item)
{
    if (!updating && item)
        rebuildText();
}

void SimpleListedNote::itemSingleClicked(QListWidgetItem *item)
{
    if (item)
        editItem(item);
}

void SimpleListedNote::moveItemUp()
{
    const int row = currentRow();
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
    QListWidgetItem *added = newRow(QString(), true, false);
    insertItem(row, added);
    setCurrentRow(row);
    editItem(added);
}

void SimpleListedNote::deleteCurrentItem()
{
    const int row = currentRow();
    if (!isVisible() || row <= 0)
        return;
    delete takeItem(row);
    rebuildText();
}

void SimpleListedNote::finishEditing()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget *open = indexWidget(currentIndex())) {
        commitData(open);
        closeEditor(open, QAbstractItemDelegate::NoHint);
    }
}

void SimpleListedNote::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        insertItemBelow();
        return;
    case Qt::Key_Minus:
        deleteCurrentItem();
        return;
    case Qt::Key_Up:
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
