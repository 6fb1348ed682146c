#pragma once

#include <QAbstractItemView>
#include <QVector>

// A flat list of equally tall rows whose columns sit side by side, like a
// header-less tree view with uniform row heights and all columns showing
// focus, but with nothing stored per row: row r starts at r * rowHeight().
// Adding, removing or rearranging rows therefore costs the same at 100,000
// rows as at ten: the view only resizes its scroll range and repaints the
// rows on screen that the change touches.
//
// The first visible column stretches over the width the other columns leave;
// every other column has a fixed width. Columns are addressed by number.
// There is no header and no horizontal scrolling. Selection is by whole rows.
// Only the model's top-level rows (those of rootIndex()) are shown; the view
// is not meant for editing in place.
class NoteListView : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit NoteListView(QWidget *parent = nullptr);

    // A column other than the stretching one takes this width (in pixels);
    // columns never given one are DefaultColumnWidth wide.
    void setColumnWidth(int column, int width);
    // The width the column has now: 0 when hidden, the remaining width for
    // the stretching column.
    int columnWidth(int column) const;
    void setColumnHidden(int column, bool hide);
    bool isColumnHidden(int column) const;

    // Every row's height, taken from the delegate's size hint for row 0 when
    // the font, style, icon size or model changes.
    int rowHeight() const { return rowPixels; }

    static constexpr int DefaultColumnWidth = 100;

    // QAbstractItemView
    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void reset() override;
    void doItemsLayout() override;
    int sizeHintForRow(int row) const override;
    int sizeHintForColumn(int column) const override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

protected slots:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;

private:
    // The view's default item options (the call differs between Qt 5 and 6).
    QStyleOptionViewItem baseViewOptions() const;
    struct Span
    {
        int x = 0;
        int width = 0;
    };

    int rowCount() const;
    int columnCount() const;
    int stretchColumn() const;
    // Where a column lies in the viewport (left to right; mirrored for
    // right-to-left layouts by cellRect).
    Span columnSpan(int column) const;
    QRect cellRect(int row, int column) const;
    QRect rowRect(int row) const;
    // The row at viewport height y, or -1 outside the rows.
    int rowAt(int y) const;
    // First and last row intersecting the viewport; last < first when none.
    int firstVisibleRow() const;
    int lastVisibleRow() const;
    int hoveredRow() const;

    bool computeRowHeight();
    void syncScrollRange();
    // Repaints the rows from `row` down to the bottom of the viewport, the
    // part of the view that rows inserted or removed at `row` shift.
    void updateRowsFrom(int row);
    void updateRows(int first, int last);
    void rowsRemovedFromModel(const QModelIndex &parent, int start, int end);
    void rowsMovedInModel(const QModelIndex &source, int start, int end,
                          const QModelIndex &destination, int row);
    void paintRow(QPainter &painter, const QStyleOptionViewItem &base, int row, bool focusRow,
                  bool hovered);

    int rowPixels = 1;
    // The height came from the font alone because the model had no row.
    bool rowHeightGuessed = true;
    // A layout that must not repaint the whole viewport (rows moved).
    bool quietLayout = false;
    QVector<int> widths;
    QVector<bool> hidden;
    // The mouse position in the viewport while hovering it.
    QPoint hoverPos;
    bool hovering = false;
    QVector<QMetaObject::Connection> modelConnections;
};
