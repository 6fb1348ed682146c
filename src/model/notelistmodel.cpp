/*
 * Maps the visible rows of a two-column list (title, date) onto a notes vector owned by the
 * collection, through `rows`, an ascending vector of indexes into that vector. The collection
 * changes its vector and then calls the matching update here (noteInserted, noteMoved,
 * noteVisibilityChanged). A removal is the exception: noteAboutToBeRemoved runs before the vector
 * loses the note and noteRemoved after. Bulk changes go through setVisibleRows or a
 * beginReset/endReset pair. Every lookup depends on `rows` staying sorted.
 */
#include "notelistmodel.h"

#include "settings.h"

#include <QColor>
#include <algorithm>

NoteListModel::NoteListModel(const QVector<Note *> *notes, const Settings *settings,
                             QObject *parent)
    : QAbstractItemModel(parent)
    , notes(notes)
    , settings(settings)
{ }

void NoteListModel::setListFont(const QFont &font)
{
    // The date column uses a font three points smaller, e.g. 10 pt titles give 7 pt dates; at 3 pt
    // or less, or a pixel-sized font (pointSize -1), both fonts are the same.
    listFont = font;
    dateFont = font;
    if (font.pointSize() > 3)
        dateFont.setPointSize(font.pointSize() - 3);
    // With no rows, index(0, 0) and the last index would be invalid, so nothing is signalled.
    if (!rows.isEmpty())
        emit dataChanged(index(0, 0), index(rows.size() - 1, 1), {Qt::FontRole});
}

bool NoteListModel::isVisible(const Note *note)
{
    // A trashed note stays in the notes vector but never gets a row, as does one that fails the
    // search or the tag filter.
    return !note->deleted && note->matched && note->inTagFilter;
}

Note *NoteListModel::noteAtRow(int row) const
{
    if (row < 0 || row >= rows.size())
        return nullptr;
    return notes->at(rows.at(row));
}

Note *NoteListModel::noteAt(const QModelIndex &index) const
{
    return index.isValid() ? noteAtRow(index.row()) : nullptr;
}

// Binary search over the sorted rows: with rows {2,5,9}, index 5 gives row 1 and index 6 gives -1.
int NoteListModel::rowOfNotesIndex(int notesIndex) const
{
    const auto it = std::lower_bound(rows.cbegin(), rows.cend(), notesIndex);
    return it != rows.cend() && *it == notesIndex ? int(it - rows.cbegin()) : -1;
}

// Counts visible notes before notesIndex, which is the row of the first visible note at or after
// it: with rows {2,5,9}, 6 gives 2 and 10 gives 3, which noteAtRow turns into null.
int NoteListModel::rowAtOrAfter(int notesIndex) const
{
    return int(std::lower_bound(rows.cbegin(), rows.cend(), notesIndex) - rows.cbegin());
}

QModelIndex NoteListModel::indexOf(const Note *note, int column) const
{
    // Testing visibility first spares hidden notes the linear search through the notes vector.
    if (!note || !isVisible(note))
        return QModelIndex();
    const int notesIndex = notes->indexOf(const_cast<Note *>(note));
    if (notesIndex < 0)
        return QModelIndex();
    const int row = rowOfNotesIndex(notesIndex);
    return row < 0 ? QModelIndex() : createIndex(row, column);
}

void NoteListModel::noteInserted(int notesIndex)
{
    // Every visible note at or after the new one moved down by one.
    const auto first = std::lower_bound(rows.begin(), rows.end(), notesIndex);
    // Indexes shift even when the new note stays hidden: with rows {2,5,9}, inserting at 5 gives
    // {2,6,10}, and a visible new note then becomes row 1: {2,5,6,10}.
    for (auto it = first; it != rows.end(); ++it)
        ++*it;
    if (!isVisible(notes->at(notesIndex)))
        return;
    const int row = int(first - rows.begin());
    beginInsertRows(QModelIndex(), row, row);
    rows.insert(row, notesIndex);
    endInsertRows();
}

void NoteListModel::noteAboutToBeRemoved(int notesIndex)
{
    const int row = rowOfNotesIndex(notesIndex);
    if (row >= 0) {
        beginRemoveRows(QModelIndex(), row, row);
        rows.remove(row);
        endRemoveRows();
    }
    // Remembered for noteRemoved, because the shift must wait until the collection has taken the
    // note out of its vector; e.g. {2,6,10} losing index 6 ends as {2,9}.
    pendingRemoval = notesIndex;
}

void NoteListModel::noteRemoved()
{
    const auto first = std::lower_bound(rows.begin(), rows.end(), pendingRemoval);
    for (auto it = first; it != rows.end(); ++it)
        --*it;
    pendingRemoval = -1;
}

void NoteListModel::noteMoved(int from, int to)
{
    // The collection moved notes[from] to notes[to]; the notes in between
    // shifted by one towards `from`.
    const int oldRow = rowOfNotesIndex(from);
    const bool down = from < to;
    const auto shiftBetween = [&] {
        for (int &r : rows) {
            if (down && r > from && r <= to)
                --r;
            else if (!down && r >= to && r < from)
                ++r;
        }
    };
    if (oldRow < 0) {
        shiftBetween();
        return;
    }
    // Computed before the old entry leaves. Moving down, it counts entries up to `to`, minus one
    // for the note itself. With rows {1,3,5,8} and notes index 1 moving to 5, that is 3 - 1 = 2,
    // giving {2,4,5,8}. Moving up, the note's own entry lies above `to` and is not counted.
    const int newRow = down
        ? int(std::upper_bound(rows.cbegin(), rows.cend(), to) - rows.cbegin()) - 1
        : int(std::lower_bound(rows.cbegin(), rows.cend(), to) - rows.cbegin());
    const bool rowMoves = newRow != oldRow;
    // Qt takes the destination as the row before which the moved row lands, in numbering from
    // before the move, hence newRow + 1 when going down.
    if (rowMoves)
        beginMoveRows(QModelIndex(), oldRow, oldRow, QModelIndex(),
                      newRow > oldRow ? newRow + 1 : newRow);
    rows.remove(oldRow);
    shiftBetween();
    rows.insert(newRow, to);
    if (rowMoves)
        endMoveRows();
    else
        emit dataChanged(createIndex(newRow, 0), createIndex(newRow, 1));
}

void NoteListModel::visibilityChanged()
{
    QVector<int> visible;
    visible.reserve(notes->size());
    const Note *const *data = notes->constData();
    for (int i = 0, count = notes->size(); i < count; ++i) {
        if (isVisible(data[i]))
            visible.append(i);
    }
    setVisibleRows(std::move(visible));
}

void NoteListModel::setVisibleRows(QVector<int> visible)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Keep the current row and the selection on their notes where they stay
    // visible; the others lose their row.
    const QModelIndexList before = persistentIndexList();
    QVector<int> beforeNotes;
    beforeNotes.reserve(before.size());
    for (const QModelIndex &index : before)
        beforeNotes << (index.isValid() && index.row() < rows.size() ? rows.at(index.row()) : -1);
    rows = std::move(visible);
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i) {
        const int row = beforeNotes.at(i) < 0 ? -1 : rowOfNotesIndex(beforeNotes.at(i));
        after << (row < 0 ? QModelIndex() : createIndex(row, before.at(i).column()));
    }
    // Persistent indexes, such as the view's current row, follow their note by notes index; notes
    // no longer visible get an invalid index.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void NoteListModel::noteVisibilityChanged(int notesIndex)
{
    const int row = rowOfNotesIndex(notesIndex);
    const bool visible = isVisible(notes->at(notesIndex));
    // The row already matches the note's visibility: nothing to do.
    if (visible == (row >= 0))
        return;
    if (!visible) {
        beginRemoveRows(QModelIndex(), row, row);
        rows.remove(row);
        endRemoveRows();
        return;
    }
    const int newRow =
        int(std::lower_bound(rows.cbegin(), rows.cend(), notesIndex) - rows.cbegin());
    beginInsertRows(QModelIndex(), newRow, newRow);
    rows.insert(newRow, notesIndex);
    endInsertRows();
}

void NoteListModel::beginReset()
{
    beginResetModel();
}

void NoteListModel::endReset()
{
    // Rows are rebuilt inside the reset, so views never read rows pointing into the vector's
    // former contents.
    rebuildRows();
    endResetModel();
}

void NoteListModel::rebuildRows()
{
    rows.clear();
    const int count = notes->size();
    rows.reserve(count);
    const Note *const *data = notes->constData();
    for (int i = 0; i < count; ++i) {
        if (isVisible(data[i]))
            rows.append(i);
    }
}

void NoteListModel::noteDateChanged(const Note *note)
{
    const QModelIndex date = indexOf(note, 1);
    if (date.isValid())
        emit dataChanged(date, date, {Qt::DisplayRole});
}

void NoteListModel::titleChanged(Note *note)
{
    const QModelIndex title = indexOf(note, 0);
    if (title.isValid())
        emit dataChanged(title, title, {Qt::DisplayRole, Qt::ToolTipRole});
}

void NoteListModel::iconChanged(Note *note)
{
    const QModelIndex title = indexOf(note, 0);
    if (title.isValid())
        emit dataChanged(title, title, {Qt::DecorationRole});
}

QModelIndex NoteListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rows.size() || column < 0 || column > 1)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex NoteListModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int NoteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int NoteListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

bool NoteListModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid();
}

QVariant NoteListModel::data(const QModelIndex &index, int role) const
{
    const Note *note = noteAt(index);
    if (!note)
        return QVariant();
    const bool titleColumn = index.column() == 0;
    switch (role) {
    case Qt::DisplayRole:
        return titleColumn ? note->title : note->dateText(false);
    case Qt::ToolTipRole:
        return titleColumn ? QVariant(note->title) : QVariant();
    case Qt::DecorationRole:
        if (titleColumn)
            return note->pinned ? Note::pinIcon() : Note::emptyIcon();
        return QVariant();
    case Qt::TextAlignmentRole:
        if (!titleColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        // Without settings, titles align left.
        return int((settings && settings->righttoleft ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return titleColumn ? QVariant() : QVariant(QColor(128, 128, 128));
    case Qt::FontRole:
        // While the list font has no family, no font is given and the view uses its own.
        if (listFont.family().isEmpty())
            return QVariant();
        return titleColumn ? listFont : dateFont;
    default:
        return QVariant();
    }
}

Qt::ItemFlags NoteListModel::flags(const QModelIndex &index) const
{
    // Indexes outside the rows get no flags.
    if (!noteAt(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable |
        Qt::ItemIsEnabled;
}
