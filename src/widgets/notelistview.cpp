/*
 * Lays out a flat table model as rows of one shared height, rowPixels, so each row's position, the
 * row under a point and the scroll range come from multiplication and division rather than
 * per-item geometry. The height is measured from row 0 by the delegates of the visible columns, or
 * guessed from the style while the list is empty. It is measured again when fonts, style, icon
 * size, hidden columns or row 0's size data change. Columns lie side by side, and the first
 * visible one stretches over the width the others leave. Painting works on whole rows; model
 * signals and hover changes repaint only the rows they touch, through updateRows and
 * updateRowsFrom.
 */
#include "notelistview.h"

#include <QEvent>
#include <QHoverEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVarLengthArray>
#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Pixel positions are computed in 64 bits (row * height overflows an int
// for very long lists) and brought back into a range where a QRect built
// from them cannot overflow either.
int toPixels(qint64 value)
{
    return int(qBound<qint64>(qint64(INT_MIN / 4), value, qint64(INT_MAX / 4)));
}

} // namespace

// Qt 6 fills an option through initViewItemOption where Qt 5 returns one from viewOptions; both
// give the view's defaults for painting and size hints.
QStyleOptionViewItem NoteListView::baseViewOptions() const
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return option;
#else
    return viewOptions();
#endif
}

NoteListView::NoteListView(QWidget *parent)
    : QAbstractItemView(parent)
{
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are placed by pixel; setting the mode also keeps the style from
    // switching the view to scrolling by item.
    setVerticalScrollMode(ScrollPerPixel);
    // Hover events let the delegate and style sheets show the row under the
    // mouse; the view repaints only when that row changes.
    viewport()->setAttribute(Qt::WA_Hover);
    // The delegates' size hints depend on the icon size, so the next layout measures the row
    // height again.
    connect(this, &QAbstractItemView::iconSizeChanged, this,
            [this] { scheduleDelayedItemsLayout(); });
    // Gives rowPixels a measured value of at least 1 before any model is set, because rowAt,
    // paintEvent and the scroll code divide by it.
    computeRowHeight();
}

void NoteListView::setModel(QAbstractItemModel *newModel)
{
    // Setting the same model again changes nothing; otherwise the connections made for the
    // previous model are dropped, so its signals no longer reach this view.
    if (newModel == model())
        return;
    for (const QMetaObject::Connection &connection : std::as_const(modelConnections))
        disconnect(connection);
    modelConnections.clear();
    QAbstractItemView::setModel(newModel);
    if (newModel) {
        // The base class lays a view out again after a layout change only
        // from a zero timer; doing it at once keeps the scroll range right
        // for whoever sets the current row next, and cancels that timer so
        // the rows are painted once.
        const auto layoutNow = [this] {
            scheduleDelayedItemsLayout();
            executeDelayedItemsLayout();
        };
        // Row removals and moves get their own handlers, which repaint only the affected rows;
        // insertions arrive through the rowsInserted override.
        modelConnections << connect(newModel, &QAbstractItemModel::layoutChanged, this, layoutNow)
                         << connect(newModel, &QAbstractItemModel::rowsRemoved, this,
                                    &NoteListView::rowsRemovedFromModel)
                         << connect(newModel, &QAbstractItemModel::rowsMoved, this,
                                    &NoteListView::rowsMovedInModel)
                         << connect(newModel, &QAbstractItemModel::columnsInserted, this, layoutNow)
                         << connect(newModel, &QAbstractItemModel::columnsRemoved, this, layoutNow)
                         << connect(newModel, &QAbstractItemModel::columnsMoved, this, layoutNow);
    }
    // Measures the row height for the new model, or guesses it when the model is null or empty,
    // and sets the scroll range.
    doItemsLayout();
}

void NoteListView::setColumnWidth(int column, int width)
{
    if (column < 0)
        return;
    // Unset entries are -1, which columnSpan reads as DefaultColumnWidth; for example,
    // setColumnWidth(2, 80) on an empty list gives {-1, -1, 80}. Negative widths are stored as 0.
    // Only a repaint follows, since widths do not affect the row height, and the stretch column
    // ignores its stored width.
    while (widths.size() <= column)
        widths.append(-1);
    widths[column] = qMax(0, width);
    viewport()->update();
}

int NoteListView::columnWidth(int column) const
{
    return columnSpan(column).width;
}

void NoteListView::setColumnHidden(int column, bool hide)
{
    // Returns before any layout when the state does not change. Hiding a column can change both
    // the stretch column and the measured row height.
    if (column < 0 || isColumnHidden(column) == hide)
        return;
    if (hidden.size() <= column)
        hidden.resize(column + 1);
    hidden[column] = hide;
    // The row height comes from the visible columns.
    doItemsLayout();
}

bool NoteListView::isColumnHidden(int column) const
{
    // Columns past the end of the hidden list count as shown.
    return column >= 0 && column < hidden.size() && hidden.at(column);
}

int NoteListView::rowCount() const
{
    const QAbstractItemModel *source = model();
    return source ? source->rowCount(rootIndex()) : 0;
}

int NoteListView::columnCount() const
{
    const QAbstractItemModel *source = model();
    return source ? source->columnCount(rootIndex()) : 0;
}

// The first visible column is the stretch column. It is -1 when every column is hidden or there
// are none, which paintEvent and moveCursor treat as nothing to show.
int NoteListView::stretchColumn() const
{
    for (int column = 0, count = columnCount(); column < count; ++column) {
        if (!isColumnHidden(column))
            return column;
    }
    return -1;
}

// Spans run left to right over the visible columns only. Example: with a viewport 300 wide, column
// 0 as the stretch column and columns 1 and 2 set to 80 and 60, fixedTotal is 140. Column 0 is
// then {0, 160}, column 1 {160, 80} and column 2 {240, 60}. When the fixed columns exceed the
// viewport, the stretch column gets width 0.
NoteListView::Span NoteListView::columnSpan(int column) const
{
    const int count = columnCount();
    // Hidden or out-of-range columns get a default Span.
    if (column < 0 || column >= count || isColumnHidden(column))
        return {};
    const int stretch = stretchColumn();
    const auto fixedWidth = [this](int c) {
        return c < widths.size() && widths.at(c) >= 0 ? widths.at(c) : DefaultColumnWidth;
    };
    int fixedTotal = 0;
    for (int c = 0; c < count; ++c) {
        if (c != stretch && !isColumnHidden(c))
            fixedTotal += fixedWidth(c);
    }
    int x = 0;
    for (int c = 0; c < count; ++c) {
        if (isColumnHidden(c))
            continue;
        const int width = c == stretch ? qMax(0, viewport()->width() - fixedTotal) : fixedWidth(c);
        if (c == column)
            return {x, width};
        x += width;
    }
    return {};
}

QRect NoteListView::rowRect(int row) const
{
    // Content y is the row times rowPixels, less the scroll offset, computed in 64 bits; with
    // rowPixels 20 and offset 50, row 3 sits at y 10. The rect spans the full viewport width
    // whatever the columns.
    return QRect(0, toPixels(qint64(row) * rowPixels - verticalOffset()), viewport()->width(),
                 rowPixels);
}

QRect NoteListView::cellRect(int row, int column) const
{
    const Span span = columnSpan(column);
    const QRect logical(span.x, rowRect(row).y(), span.width, rowPixels);
    // Mirrors the left-to-right span for right-to-left layouts.
    return QStyle::visualRect(layoutDirection(), viewport()->rect(), logical);
}

int NoteListView::rowAt(int y) const
{
    // The inverse of rowRect: with offset 50 and rowPixels 20, y 10 is content 60, which is row 3.
    // Points above the content or below the last row give -1.
    const qint64 content = qint64(y) + verticalOffset();
    if (content < 0)
        return -1;
    const qint64 row = content / rowPixels;
    return row < rowCount() ? int(row) : -1;
}

int NoteListView::firstVisibleRow() const
{
    // The top row may be scrolled partly out of view.
    return verticalOffset() / rowPixels;
}

int NoteListView::lastVisibleRow() const
{
    // The last pixel on screen is the offset plus the height minus 1: offset 50, height 100 and
    // rowPixels 20 give pixel 149, row 7. An empty list gives -1, so row ranges clipped to it come
    // out empty.
    const qint64 bottom = qint64(verticalOffset()) + qMax(1, viewport()->height()) - 1;
    return int(qMin<qint64>(rowCount() - 1, bottom / rowPixels));
}

int NoteListView::hoveredRow() const
{
    // Uses the current offset, so after a scroll it names the row now under the resting mouse.
    return hovering ? rowAt(hoverPos.y()) : -1;
}

QRect NoteListView::visualRect(const QModelIndex &index) const
{
    // Indexes from another model, from below the root, or in a hidden column have no rectangle.
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        isColumnHidden(index.column()))
        return QRect();
    return cellRect(index.row(), index.column());
}

void NoteListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return;
    // Another receiver of a model signal may ask before this view has heard
    // of the change itself.
    syncScrollRange();
    const qint64 top = qint64(index.row()) * rowPixels;
    const qint64 bottom = top + rowPixels;
    const int height = viewport()->height();
    const qint64 value = verticalOffset();
    qint64 target = value;
    // Example with rowPixels 20, a viewport 100 high and offset 0: row 7 spans 140 to 160, so
    // EnsureVisible scrolls to 60 to show it at the bottom, and PositionAtCenter scrolls to 100. A
    // row taller than the viewport is aligned by its top.
    switch (hint) {
    case EnsureVisible:
        if (top < value || rowPixels > height)
            target = top;
        else if (bottom > value + height)
            target = bottom - height;
        break;
    case PositionAtTop:
        target = top;
        break;
    case PositionAtBottom:
        target = bottom - height;
        break;
    case PositionAtCenter:
        target = top - (height - rowPixels) / 2;
        break;
    }
    // The scroll bar clamps the value to its range, so targets above the first row end at 0.
    verticalScrollBar()->setValue(toPixels(target));
}

QModelIndex NoteListView::indexAt(const QPoint &point) const
{
    // A point over a row but outside every visible column's cell gives no index.
    const int row = rowAt(point.y());
    if (row < 0)
        return QModelIndex();
    for (int column = 0, count = columnCount(); column < count; ++column) {
        if (!isColumnHidden(column) && cellRect(row, column).contains(point))
            return model()->index(row, column, rootIndex());
    }
    return QModelIndex();
}

void NoteListView::reset()
{
    QAbstractItemView::reset();
    // The base class would lay out from a zero timer; the list is needed now.
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
}

void NoteListView::doItemsLayout()
{
    const bool heightChanged = computeRowHeight();
    // quietLayout is set only while rowsMovedInModel runs the pending layout. Unless the row
    // height changed, the scroll range is then updated without the base class's repaint of the
    // whole viewport.
    if (quietLayout && !heightChanged) {
        updateGeometries();
        return;
    }
    // Updates the scroll range and repaints the viewport.
    QAbstractItemView::doItemsLayout();
}

int NoteListView::sizeHintForRow(int row) const
{
    // All rows share one height; rows out of range report -1.
    return row >= 0 && row < rowCount() ? rowPixels : -1;
}

int NoteListView::sizeHintForColumn(int column) const
{
    if (column < 0 || column >= columnCount() || isColumnHidden(column))
        return -1;
    // Fixed columns report their set width.
    if (column != stretchColumn())
        return columnWidth(column);
    // Only the rows on screen: measuring every row would defeat the view.
    int width = 0;
    QStyleOptionViewItem option = baseViewOptions();
    for (int row = firstVisibleRow(), last = lastVisibleRow(); row <= last; ++row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        if (QAbstractItemDelegate *delegate = itemDelegate(index))
            width = qMax(width, delegate->sizeHint(option, index).width());
    }
    return width;
}

QModelIndex NoteListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(modifiers)
    const int rows = rowCount();
    const int firstColumn = stretchColumn();
    if (rows == 0 || firstColumn < 0)
        return QModelIndex();
    // With no current row, any move lands on row 0 in the first visible column.
    const QModelIndex current = currentIndex();
    if (!current.isValid() || current.parent() != rootIndex())
        return model()->index(0, firstColumn, rootIndex());
    // A page is the number of whole rows the viewport holds, at least 1; a viewport 100 high with
    // rows of 20 moves 5 rows.
    const int page = qMax(1, viewport()->height() / rowPixels);
    int row = current.row();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= page;
        break;
    case MovePageDown:
        row += page;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    // Moves past either end stop at the first or the last row.
    row = qBound(0, row, rows - 1);
    // The current column is kept unless it has since been hidden.
    const int column = isColumnHidden(current.column()) ? firstColumn : current.column();
    return model()->index(row, column, rootIndex());
}

int NoteListView::horizontalOffset() const
{
    // Columns are never scrolled sideways.
    return 0;
}

int NoteListView::verticalOffset() const
{
    // In per-pixel mode the scroll bar value is the pixel offset of the content.
    return verticalScrollBar()->value();
}

bool NoteListView::isIndexHidden(const QModelIndex &index) const
{
    return isColumnHidden(index.column());
}

void NoteListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    // Whole rows: every row the rectangle touches, whatever its columns.
    QItemSelection selection;
    const int rows = rowCount();
    const int columns = columnCount();
    const QRect area = rect.normalized();
    // Example: a rectangle from y 15 to 45, with offset 50 and rowPixels 20, covers content 65 to
    // 95, which is rows 3 to 4.
    const qint64 top = qint64(area.top()) + verticalOffset();
    const qint64 bottom = qint64(area.bottom()) + verticalOffset();
    if (columns > 0 && bottom >= 0 && top < qint64(rows) * rowPixels) {
        const int first = int(qMax<qint64>(0, top / rowPixels));
        const int last = int(qMin<qint64>(rows - 1, bottom / rowPixels));
        selection.select(model()->index(first, 0, rootIndex()),
                         model()->index(last, columns - 1, rootIndex()));
    }
    // An empty selection is still passed on, so commands such as Clear take effect when the
    // rectangle misses every row.
    selectionModel()->select(selection, command);
}

QRegion NoteListView::visualRegionForSelection(const QItemSelection &selection) const
{
    // Selected rows are painted across the whole width.
    QRegion region;
    // Clipping each range to the rows on screen keeps even a large selection to one rectangle per
    // range.
    const int first = firstVisibleRow();
    const int last = lastVisibleRow();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        const int top = qMax(range.top(), first);
        const int bottom = qMin(range.bottom(), last);
        if (top <= bottom)
            region += rowRect(top).united(rowRect(bottom));
    }
    return region;
}

void NoteListView::updateGeometries()
{
    // The scroll range is set before the base class places the scroll bars.
    syncScrollRange();
    QAbstractItemView::updateGeometries();
}

void NoteListView::syncScrollRange()
{
    const int height = viewport()->height();
    // Example: 10 rows of 20 pixels in a viewport 100 high give a range of 0 to 100, and content
    // shorter than the viewport gives 0 to 0. A single step is one row, a page step the viewport
    // height.
    const qint64 content = qint64(rowCount()) * rowPixels;
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(rowPixels);
    bar->setPageStep(height);
    bar->setRange(0, toPixels(qMax<qint64>(0, content - height)));
    horizontalScrollBar()->setRange(0, 0);
}

void NoteListView::scrollContentsBy(int dx, int dy)
{
    Q_UNUSED(dx) // no horizontal scrolling
    if (dy == 0)
        return;
    // Moves the pixels already painted, so only the exposed strip is repainted.
    viewport()->scroll(0, dy);
    if (hovering) {
        // The hovered row moved away from under the resting mouse.
        const int before = rowAt(hoverPos.y() + dy);
        // Adding dy to the mouse's y under the new offset finds the row that lay under it before
        // the scroll; that row and the one now under the mouse are both repainted.
        updateRows(before, before);
        const int now = hoveredRow();
        updateRows(now, now);
    }
}

void NoteListView::paintEvent(QPaintEvent *event)
{
    const int rows = rowCount();
    if (rows == 0 || stretchColumn() < 0)
        return;
    // The update region may hold separate bands (the old and the new current
    // row, say); paint the rows of each band, every row once.
    const int offset = verticalOffset();
    QVector<std::pair<int, int>> spans;
    for (const QRect &rect : event->region()) {
        // Each rectangle of the region maps to a row range through the same division rowAt uses.
        const int first = int(qMax<qint64>(0, (qint64(rect.top()) + offset) / rowPixels));
        const int last = int(qMin<qint64>(rows - 1, (qint64(rect.bottom()) + offset) / rowPixels));
        if (first <= last)
            spans.append({first, last});
    }
    // Sorted bands plus a running last-painted row paint each row once: bands 2 to 3 and 3 to 5
    // paint rows 2, 3, 4 and 5.
    std::sort(spans.begin(), spans.end());

    QPainter painter(viewport());
    const QStyleOptionViewItem base = baseViewOptions();
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() || viewport()->hasFocus();
    // The focus frame is drawn only while the view or its viewport has focus.
    const int focusRow =
        focused && current.isValid() && current.parent() == rootIndex() ? current.row() : -1;
    const int hover = hoveredRow();
    int painted = -1;
    for (const auto &span : std::as_const(spans)) {
        for (int row = qMax(span.first, painted + 1); row <= span.second; ++row)
            paintRow(painter, base, row, row == focusRow, row == hover);
        painted = qMax(painted, span.second);
    }
}

void NoteListView::paintRow(QPainter &painter, const QStyleOptionViewItem &base, int row,
                            bool focusRow, bool hovered)
{
    const QAbstractItemModel *source = model();
    const QItemSelectionModel *selection = selectionModel();
    QStyleOptionViewItem option = base;
    option.rect = rowRect(row);
    // The shared base option may carry these states, so each row sets them again from its own
    // data.
    option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    if (hovered)
        option.state |= QStyle::State_MouseOver;
    // Odd rows take the alternate background when alternating colours are on.
    if (alternatingRowColors() && row % 2 == 1)
        option.features |= QStyleOptionViewItem::Alternate;
    else
        option.features &= ~QStyleOptionViewItem::Alternate;

    struct Cell
    {
        int column;
        QModelIndex index;
        bool selected;
    };
    // Up to four visible columns are held without a heap allocation.
    QVarLengthArray<Cell, 4> cells;
    bool rowSelected = false;
    for (int column = 0, count = columnCount(); column < count; ++column) {
        if (isColumnHidden(column))
            continue;
        const QModelIndex index = source->index(row, column, rootIndex());
        const bool selected = selection && selection->isSelected(index);
        // A row counts as selected when any of its visible cells is.
        rowSelected = rowSelected || selected;
        cells.append({column, index, selected});
    }
    // Nothing is drawn when every column is hidden.
    if (cells.empty())
        return;

    // The row's own background first, so that the selection spans the row
    // even where the cells leave a gap.
    option.index = cells.front().index;
    if (rowSelected)
        option.state |= QStyle::State_Selected;
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);

    for (int i = 0; i < cells.size(); ++i) {
        const Cell &cell = cells.at(i);
        QStyleOptionViewItem cellOption = option;
        cellOption.rect = cellRect(row, cell.column);
        cellOption.index = cell.index;
        // The position tells the style where a cell sits in the row, so it can draw one continuous
        // selection band across the cells.
        if (cells.size() == 1)
            cellOption.viewItemPosition = QStyleOptionViewItem::OnlyOne;
        else if (i == 0)
            cellOption.viewItemPosition = QStyleOptionViewItem::Beginning;
        else if (i == cells.size() - 1)
            cellOption.viewItemPosition = QStyleOptionViewItem::End;
        else
            cellOption.viewItemPosition = QStyleOptionViewItem::Middle;
        cellOption.state.setFlag(QStyle::State_Selected, cell.selected);
        // Cells the model does not mark as enabled are drawn disabled.
        if (!(source->flags(cell.index) & Qt::ItemIsEnabled))
            cellOption.state &= ~QStyle::State_Enabled;
        if (QAbstractItemDelegate *delegate = itemDelegate(cell.index))
            delegate->paint(&painter, cellOption, cell.index);
    }

    // One focus frame around the whole row instead of one per cell.
    if (focusRow) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.state |= QStyle::State_HasFocus;
        // The colour group follows the row's enabled and active state; the frame's background is
        // the highlight on a selected row and the base colour otherwise.
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled)
            ? QPalette::Disabled
            : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                    : QPalette::Inactive;
        focus.backgroundColor =
            option.palette.color(group, rowSelected ? QPalette::Highlight : QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

bool NoteListView::viewportEvent(QEvent *event)
{
    // Only a change of hovered row causes a repaint, and then only of the old and new row; moves
    // within one row cost nothing.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const int before = hoveredRow();
        hoverPos = static_cast<QHoverEvent *>(event)->pos();
        hovering = true;
        const int now = hoveredRow();
        if (now != before) {
            updateRows(before, before);
            updateRows(now, now);
        }
        break;
    }
    case QEvent::HoverLeave:
    // Both leave events clear the hover, so no row stays drawn as hovered.
    case QEvent::Leave: {
        const int before = hoveredRow();
        hovering = false;
        updateRows(before, before);
        break;
    }
    default:
        break;
    }
    // Every event still reaches the base class.
    return QAbstractItemView::viewportEvent(event);
}

void NoteListView::changeEvent(QEvent *event)
{
    // A font or style change alters the size hints, so the row height is measured again and the
    // scroll range reset.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        doItemsLayout();
    QAbstractItemView::changeEvent(event);
}

void NoteListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The base class scrolls the new current row into view (or does so when
    // the view is next shown) but repaints single cells; the focus frame and
    // the row background span the row.
    QAbstractItemView::currentChanged(current, previous);
    if (previous.isValid() && previous.parent() == rootIndex())
        updateRows(previous.row(), previous.row());
    if (current.isValid() && current.parent() == rootIndex())
        updateRows(current.row(), current.row());
}

void NoteListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                               const QVector<int> &roles)
{
    // Not the base class: it repaints the whole viewport for any range.
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent() != rootIndex())
        return;
    // The row height is measured from row 0, so only a change that reaches row 0 in a size-related
    // role, or in unnamed roles (an empty list means any), can change it.
    const bool sizeMayChange = roles.isEmpty() || roles.contains(Qt::FontRole) ||
        roles.contains(Qt::SizeHintRole) || roles.contains(Qt::DecorationRole);
    // When the height does change every row moves, so the scroll range is reset and the whole
    // viewport repainted; otherwise only the changed rows on screen are repainted.
    if (topLeft.row() == 0 && sizeMayChange && computeRowHeight()) {
        updateGeometries();
        viewport()->update();
        return;
    }
    updateRows(topLeft.row(), bottomRight.row());
}

void NoteListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    // A height guessed while the list was empty gives way to the real one.
    const bool heightChanged = rowHeightGuessed && computeRowHeight();
    updateGeometries();
    // Rows from start down have shifted, so everything from start to the viewport's bottom is
    // repainted; a new row height repaints from row 0.
    updateRowsFrom(heightChanged ? 0 : start);
}

void NoteListView::rowsRemovedFromModel(const QModelIndex &parent, int start, int end)
{
    Q_UNUSED(end)
    if (parent != rootIndex())
        return;
    // Rows below start move up, so end is not needed: the repaint runs from start to the
    // viewport's bottom.
    updateGeometries();
    updateRowsFrom(start);
}

void NoteListView::rowsMovedInModel(const QModelIndex &source, int start, int end,
                                    const QModelIndex &destination, int row)
{
    // Moves that involve another parent get a full layout.
    if (source != rootIndex() || destination != rootIndex()) {
        doItemsLayout();
        return;
    }
    // The base class answers a move with a layout of the whole view from a
    // zero timer, which repaints every row on screen. Run it now without
    // that repaint: only the rows between the old and the new place change.
    quietLayout = true;
    executeDelayedItemsLayout();
    quietLayout = false;
    // Only rows between the old and the new place change. Moving rows 2 to 3 before row 6 puts
    // them at 4 and 5 and moves old rows 4 and 5 up to 2 and 3, so rows 2 to 5 are repainted.
    // Moving rows 5 to 6 to row 1 repaints rows 1 to 6.
    if (row > end)
        updateRows(start, row - 1);
    else
        updateRows(row, end);
}

bool NoteListView::computeRowHeight()
{
    QStyleOptionViewItem option = baseViewOptions();
    // The height is the tallest delegate size hint over row 0's visible columns.
    int height = 0;
    if (rowCount() > 0) {
        for (int column = 0, count = columnCount(); column < count; ++column) {
            if (isColumnHidden(column))
                continue;
            const QModelIndex index = model()->index(0, column, rootIndex());
            if (QAbstractItemDelegate *delegate = itemDelegate(index))
                height = qMax(height, delegate->sizeHint(option, index).height());
        }
        // Cleared so that rowsInserted knows the height is a measured one.
        rowHeightGuessed = false;
    } else {
        // No row to measure: a line of text, as the style draws an item.
        option.features |= QStyleOptionViewItem::HasDisplay;
        option.text = QStringLiteral("Xy");
        height =
            style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
        // Read by rowsInserted to measure again once the first rows arrive.
        rowHeightGuessed = true;
    }
    // Kept at least 1 so that no division by rowPixels is by zero, even when every column of a
    // non-empty list is hidden.
    height = qMax(1, height);
    // Callers relayout or repaint everything only when this reports a change.
    const bool changed = height != rowPixels;
    rowPixels = height;
    return changed;
}

void NoteListView::updateRowsFrom(int row)
{
    const QRect area = viewport()->rect();
    // A row above the viewport starts the repaint at its top edge; a row below it repaints
    // nothing.
    const int top = qMax(0, rowRect(row).top());
    if (top < area.height())
        viewport()->update(QRect(0, top, area.width(), area.height() - top));
}

void NoteListView::updateRows(int first, int last)
{
    // Clipping to the rows on screen means a -1 from hoveredRow, or rows scrolled out of view,
    // repaint nothing.
    first = qMax(first, firstVisibleRow());
    last = qMin(last, lastVisibleRow());
    if (first >= 0 && first <= last)
        viewport()->update(rowRect(first).united(rowRect(last)));
}
