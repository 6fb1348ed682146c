/*
 * Tests NoteListView against a flat two-column model that counts its data and index calls, a
 * delegate that records every painted cell, a style that records focus frames, and a filter that
 * collects viewport paint regions. ShownList builds each case with 20-pixel rows, an 80-pixel date
 * column and a 200-pixel-high viewport, so ten rows fit and a page is ten rows. The checks cover
 * cell geometry and hit testing, cursor moves from keys and clicks, the scroll range after model
 * changes, which rows are painted or repainted, and pixel colors. One test compares model calls
 * and painting between 1,000 and 100,000 rows. Tests that measure painting wait for exposure and
 * call settle before clearing records, so earlier paints are not counted.
 */
#include "notelistview.h"
#include "testmain.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QItemSelectionModel>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QtTest>
#include <utility>

// The note list's view: geometry, keys and mouse, scrolling, and above all
// that its work follows the rows on screen, not the rows in the model.
class TestNoteListView : public QObject
{
    Q_OBJECT

private slots:
    void geometry_data();
    void geometry();
    void outsideTheRows();
    void rightToLeftMirrorsColumns();
    void moveCursor_data();
    void moveCursor();
    void clickSelectsAndMakesCurrent();
    void keys_data();
    void keys();
    void settingCurrentScrollsToIt_data();
    void settingCurrentScrollsToIt();
    void rowChangesKeepScrollRange_data();
    void rowChangesKeepScrollRange();
    void paintsExactlyTheVisibleRows_data();
    void paintsExactlyTheVisibleRows();
    void newCurrentRepaintsBothRows();
    void movingARowRepaintsTheRowsBetween_data();
    void movingARowRepaintsTheRowsBetween();
    void hiddenColumn();
    void rowHeightFollowsFont();
    void styleSheetColorsWholeRows();
    void rowBackgroundsSpanTheRow();
    void focusFrameSpansTheCurrentRow();
    void hoverMarksTheRowUnderTheMouse();
    void workDoesNotGrowWithRows_data();
    void workDoesNotGrowWithRows();
};

namespace {

// Must match RecordingDelegate::sizeHint: row n's top is n * 20 minus the scroll value.
constexpr int RowHeight = 20;
constexpr int DateWidth = 80;
constexpr int ViewWidth = 300;
// Divided by RowHeight, this gives the ten-row page the cursor tests expect.
constexpr int ViewHeight = 200; // ten rows

// Rows in two columns ("Row n" and a short date); counts the calls a view
// makes, so that a test can tell work per row on screen from work per row.
class CountingModel : public QAbstractTableModel
{
public:
    explicit CountingModel(int rows)
        : count(rows)
    { }

    // Mutable because rowCount, index and data are const overrides that still count.
    mutable int dataCalls = 0;
    mutable int indexCalls = 0;
    void resetCounts() { dataCalls = indexCalls = 0; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A valid parent has no children, which keeps the model flat.
        return parent.isValid() ? 0 : count;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    // Counts the call and leaves making the index to the base class.
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override
    {
        ++indexCalls;
        return QAbstractTableModel::index(row, column, parent);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Counted before the role test, so calls for any role add to the count.
        ++dataCalls;
        if (role != Qt::DisplayRole)
            return QVariant();
        return index.column() == 0 ? QStringLiteral("Row %1").arg(index.row())
                                   : QStringLiteral("d");
    }

    // The row count changes between the begin and end calls, so attached views see the new rows.
    // The range is row to row + rows - 1, which needs rows of at least 1.
    void insert(int row, int rows)
    {
        beginInsertRows(QModelIndex(), row, row + rows - 1);
        count += rows;
        endInsertRows();
    }
    void remove(int row, int rows)
    {
        beginRemoveRows(QModelIndex(), row, row + rows - 1);
        count -= rows;
        endRemoveRows();
    }
    // Moves one row before `to`, as a retitled note moves.
    void move(int from, int to)
    {
        // Only signals are sent and the count stays the same: data() builds each row's text from
        // its row number, so the texts stay in place.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
        endMoveRows();
    }
    // Keeps the first `rows` rows, as a search that hides the others does.
    void keepFirst(int rows)
    {
        // Shrinks through a layout change instead of removeRows. Persistent indexes below the cut
        // keep their row and the others become invalid, so a view must work out its new scroll
        // range from layoutChanged alone.
        emit layoutAboutToBeChanged();
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        for (const QModelIndex &index : before)
            after << (index.row() < rows ? index : QModelIndex());
        count = rows;
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }

private:
    int count;
};

// Keeps the option's rect, state and widget, so tests can compare them with visualRect and check
// style flags.
struct PaintedCell
{
    int row;
    int column;
    QRect rect;
    QStyle::State state;
    const QWidget *widget;
};

// Paints as usual at a fixed row height and remembers every cell it painted.
class RecordingDelegate : public QStyledItemDelegate
{
public:
    // Mutable because paint is const. Tests clear it just before the repaint they measure.
    mutable QVector<PaintedCell> painted;

    // A fixed height keeps row geometry independent of the font.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(40, RowHeight);
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        painted.append({index.row(), index.column(), option.rect, option.state, option.widget});
        QStyledItemDelegate::paint(painter, option, index);
    }

    // The rows painted, each once per painted column, in painting order.
    QVector<int> rows(int column) const
    {
        QVector<int> result;
        for (const PaintedCell &cell : painted) {
            if (cell.column == column)
                result << cell.row;
        }
        return result;
    }
};

// Opens the cursor movement that keys and the base class drive.
class TestView : public NoteListView
{
public:
    // Each value equals a CursorAction, so the cast in move passes it through unchanged.
    // moveCursor is protected, and move makes it callable from the tests.
    enum Action {
        Up = MoveUp,
        Down = MoveDown,
        Previous = MovePrevious,
        Next = MoveNext,
        PageUp = MovePageUp,
        PageDown = MovePageDown,
        Home = MoveHome,
        End = MoveEnd,
        Right = MoveRight,
    };
    QModelIndex move(Action action) { return moveCursor(CursorAction(action), Qt::NoModifier); }
};

// Draws as the usual style and remembers where it drew focus frames.
class FocusFrameStyle : public QProxyStyle
{
public:
    mutable QVector<QRect> frames;

    // Records only focus rectangles and still draws every primitive.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_FrameFocusRect)
            frames << option->rect;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// Collects the regions the viewport is asked to paint.
class PaintSpy : public QObject
{
public:
    QRegion region;

protected:
    // Adds each paint event's region to the union and passes the event on, so the viewport still
    // paints.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        return QObject::eventFilter(watched, event);
    }
};

// Three passes, because handling one batch of posted events, such as a layout change, can post
// more, such as deferred repaints.
void settle()
{
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A shown list of `rows` rows, ten of which fit on screen, with a fixed
// date column.
struct ShownList
{
    CountingModel model;
    RecordingDelegate delegate;
    TestView view;

    // The delegate is set before the model, and the date width after it, once the columns exist.
    explicit ShownList(int rows)
        : model(rows)
    {
        view.setFrameShape(QFrame::NoFrame);
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        view.setColumnWidth(1, DateWidth);
        view.resize(ViewWidth, ViewHeight);
        view.show();
        settle();
        // Gaining focus made the first row current; start without one.
        view.selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        settle();
    }

    // Scroll ranges and painting depend on the window really being shown, so tests that measure
    // them first check this.
    bool exposed() { return QTest::qWaitForWindowExposed(&view); }
    int width() const { return view.viewport()->width(); }
    QModelIndex index(int row, int column = 0) const { return model.index(row, column); }
    void scroll(int value) { view.verticalScrollBar()->setValue(value); }
    int scrolled() const { return view.verticalScrollBar()->value(); }
    // Needs the whole cell inside the viewport, so a row cut at an edge does not count.
    bool onScreen(const QModelIndex &index) const
    {
        return view.viewport()->rect().contains(view.visualRect(index));
    }
    // Inclusive at both ends: span(0, 9) is ten rows.
    QVector<int> span(int first, int last) const
    {
        QVector<int> rows;
        for (int row = first; row <= last; ++row)
            rows << row;
        return rows;
    }
};

} // namespace

// At scroll 7, row 0 covers y -7 to 12 and row 10 begins at y 193, so both are cut but still
// visible. At scroll 123, row 12's top is 240 - 123 = 117.
void TestNoteListView::geometry_data()
{
    QTest::addColumn<int>("scroll");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    // 50 rows of 20 pixels in a 200 pixel high view: scroll values 0..800.
    QTest::newRow("first title") << 0 << 0 << 0;
    QTest::newRow("date of row 3") << 0 << 3 << 1;
    QTest::newRow("last row on screen") << 0 << 9 << 0;
    QTest::newRow("partly scrolled, row 0 cut off") << 7 << 0 << 1;
    QTest::newRow("partly scrolled, row 10 cut off") << 7 << 10 << 0;
    QTest::newRow("scrolled, row 12") << 123 << 12 << 1;
    QTest::newRow("at the end, last row") << 800 << 49 << 0;
    QTest::newRow("at the end, last date") << 800 << 49 << 1;
}

// With viewport width w, the title cell is w - 80 wide and the date cell takes the last 80 pixels.
// For example, row 3's date cell at scroll 0 is (w - 80, 60, 80, 20).
void TestNoteListView::geometry()
{
    QFETCH(int, scroll);
    QFETCH(int, row);
    QFETCH(int, column);

    ShownList list(50);
    QVERIFY(list.exposed());
    // 50 rows of 20 pixels less the 200-pixel view gives a maximum of 800.
    QCOMPARE(list.view.verticalScrollBar()->maximum(), 50 * RowHeight - ViewHeight);
    list.scroll(scroll);
    QCOMPARE(list.scrolled(), scroll);

    const int width = list.width();
    const QRect expected = column == 0
        ? QRect(0, row * RowHeight - scroll, width - DateWidth, RowHeight)
        : QRect(width - DateWidth, row * RowHeight - scroll, DateWidth, RowHeight);
    const QModelIndex index = list.index(row, column);
    QCOMPARE(list.view.visualRect(index), expected);
    // Every visible point of the cell leads back to it.
    const QRect visible = expected.intersected(list.view.viewport()->rect());
    QVERIFY(!visible.isEmpty());
    for (const QPoint &point : {visible.topLeft(), visible.center(), visible.bottomRight()})
        QCOMPARE(list.view.indexAt(point), index);
}

// Three rows fit, so nothing scrolls. y 59 is row 2's last pixel, while y 60, y -1 and x equal to
// the viewport width all fall outside the rows. An invalid index has a null rect.
void TestNoteListView::outsideTheRows()
{
    ShownList list(3);
    QVERIFY(list.exposed());
    QCOMPARE(list.view.verticalScrollBar()->maximum(), 0);
    QCOMPARE(list.view.indexAt(QPoint(10, 3 * RowHeight - 1)), list.index(2));
    QVERIFY(!list.view.indexAt(QPoint(10, 3 * RowHeight)).isValid());
    QVERIFY(!list.view.indexAt(QPoint(10, -1)).isValid());
    QVERIFY(!list.view.indexAt(QPoint(list.width(), 5)).isValid());
    QVERIFY(list.view.visualRect(QModelIndex()).isNull());
}

// Right to left puts the date column at x 0 to 79 and starts the title at x 80.
void TestNoteListView::rightToLeftMirrorsColumns()
{
    ShownList list(3);
    list.view.setLayoutDirection(Qt::RightToLeft);
    QCOMPARE(list.view.visualRect(list.index(1, 1)), QRect(0, RowHeight, DateWidth, RowHeight));
    QCOMPARE(list.view.visualRect(list.index(1, 0)),
             QRect(DateWidth, RowHeight, list.width() - DateWidth, RowHeight));
    QCOMPARE(list.view.indexAt(QPoint(5, RowHeight + 5)), list.index(1, 1));
}

// A page moves ten rows and is clamped to the ends: 25 goes to 15 or 35, 4 goes to 0, and 95 goes
// to 99. With no current row, both Down and End give row 0. A sideways move keeps the row.
void TestNoteListView::moveCursor_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("current"); // -1: none
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("expected"); // -1: no row

    const int up = TestView::Up;
    const int down = TestView::Down;
    const int previous = TestView::Previous;
    const int next = TestView::Next;
    const int pageUp = TestView::PageUp;
    const int pageDown = TestView::PageDown;
    const int home = TestView::Home;
    const int end = TestView::End;
    const int right = TestView::Right;
    // A page is the ten rows that fit on screen.
    QTest::newRow("empty list") << 0 << -1 << down << -1;
    QTest::newRow("no current, down") << 100 << -1 << down << 0;
    QTest::newRow("no current, end") << 100 << -1 << end << 0;
    QTest::newRow("up") << 100 << 5 << up << 4;
    QTest::newRow("up at the top") << 100 << 0 << up << 0;
    QTest::newRow("down") << 100 << 5 << down << 6;
    QTest::newRow("down at the bottom") << 100 << 99 << down << 99;
    QTest::newRow("previous") << 100 << 5 << previous << 4;
    QTest::newRow("previous at the top") << 100 << 0 << previous << 0;
    QTest::newRow("next") << 100 << 5 << next << 6;
    QTest::newRow("next at the bottom") << 100 << 99 << next << 99;
    QTest::newRow("page up") << 100 << 25 << pageUp << 15;
    QTest::newRow("page up near the top") << 100 << 4 << pageUp << 0;
    QTest::newRow("page down") << 100 << 25 << pageDown << 35;
    QTest::newRow("page down near the bottom") << 100 << 95 << pageDown << 99;
    QTest::newRow("home") << 100 << 50 << home << 0;
    QTest::newRow("end") << 100 << 50 << end << 99;
    QTest::newRow("sideways stays") << 100 << 50 << right << 50;
    QTest::newRow("one row, page down") << 1 << 0 << pageDown << 0;
}

void TestNoteListView::moveCursor()
{
    QFETCH(int, rows);
    QFETCH(int, current);
    QFETCH(int, action);
    QFETCH(int, expected);

    ShownList list(rows);
    // NoUpdate sets the current row without selecting it, so only the returned index is checked.
    if (current >= 0)
        list.view.selectionModel()->setCurrentIndex(list.index(current),
                                                    QItemSelectionModel::NoUpdate);
    const QModelIndex moved = list.view.move(TestView::Action(action));
    QCOMPARE(moved, expected < 0 ? QModelIndex() : list.index(expected));
}

// Clicking the date cell makes that cell current but selects its whole row: one selected row, two
// selected indexes. The second click replaces the selection.
void TestNoteListView::clickSelectsAndMakesCurrent()
{
    ShownList list(100);
    QVERIFY(list.exposed());
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      list.view.visualRect(list.index(3, 1)).center());
    QCOMPARE(list.view.currentIndex(), list.index(3, 1));
    QCOMPARE(list.view.selectionModel()->selectedRows(), QModelIndexList {list.index(3)});
    QCOMPARE(list.view.selectionModel()->selectedIndexes().size(), 2);

    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      list.view.visualRect(list.index(6, 0)).center());
    QCOMPARE(list.view.currentIndex(), list.index(6, 0));
    QCOMPARE(list.view.selectionModel()->selectedRows(), QModelIndexList {list.index(6)});
}

void TestNoteListView::keys_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QVector<int>>("keys");
    QTest::addColumn<int>("expected");

    QTest::newRow("down") << 5 << QVector<int> {Qt::Key_Down} << 6;
    QTest::newRow("up twice") << 5 << QVector<int> {Qt::Key_Up, Qt::Key_Up} << 3;
    QTest::newRow("up at the top") << 0 << QVector<int> {Qt::Key_Up} << 0;
    QTest::newRow("end") << 5 << QVector<int> {Qt::Key_End} << 99;
    QTest::newRow("end, then up") << 5 << QVector<int> {Qt::Key_End, Qt::Key_Up} << 98;
    QTest::newRow("page down twice")
        << 0 << QVector<int> {Qt::Key_PageDown, Qt::Key_PageDown} << 20;
    QTest::newRow("home") << 70 << QVector<int> {Qt::Key_Home} << 0;
}

// The view needs focus to receive the key clicks. After the keys, the current row, the single
// selected row and what is on screen must all agree.
void TestNoteListView::keys()
{
    QFETCH(int, current);
    QFETCH(QVector<int>, keys);
    QFETCH(int, expected);

    ShownList list(100);
    QVERIFY(list.exposed());
    list.view.setFocus();
    list.view.selectionModel()->setCurrentIndex(
        list.index(current), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (const int key : keys)
        QTest::keyClick(&list.view, Qt::Key(key));
    QCOMPARE(list.view.currentIndex(), list.index(expected));
    QCOMPARE(list.view.selectionModel()->selectedRows(), QModelIndexList {list.index(expected)});
    QVERIFY(list.onScreen(list.index(expected)));
}

// Rows below the screen scroll up to the bottom edge: row 500 ends at 10020, so the value is 10020
// - 200 = 9820. Rows above or cut at the top scroll to their own top: row 3 goes to 60. Row 999
// gives 20000 - 200 = 19800, the maximum.
void TestNoteListView::settingCurrentScrollsToIt_data()
{
    QTest::addColumn<int>("scroll");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("expectedScroll");

    // 1,000 rows: scroll values 0..19,800.
    QTest::newRow("on screen: no scrolling") << 0 << 5 << 0;
    QTest::newRow("below: row at the bottom")
        << 0 << 500 << 500 * RowHeight + RowHeight - ViewHeight;
    QTest::newRow("above: row at the top") << 9820 << 3 << 3 * RowHeight;
    QTest::newRow("partly visible at the top") << 65 << 3 << 3 * RowHeight;
    QTest::newRow("last row") << 0 << 999 << 1000 * RowHeight - ViewHeight;
}

// The selection model is replaced by one created outside the view, so the view must follow current
// changes made on that model directly.
void TestNoteListView::settingCurrentScrollsToIt()
{
    QFETCH(int, scroll);
    QFETCH(int, row);
    QFETCH(int, expectedScroll);

    // The window's collection owns the selection and sets the current row.
    ShownList list(1000);
    QItemSelectionModel shared(&list.model);
    list.view.setSelectionModel(&shared);
    QVERIFY(list.exposed());
    list.scroll(scroll);
    shared.setCurrentIndex(list.index(row),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(list.scrolled(), expectedScroll);
    QVERIFY(list.onScreen(list.index(row)));

    settle();
    list.delegate.painted.clear();
    list.view.viewport()->repaint();
    bool sawSelected = false;
    for (const PaintedCell &cell : std::as_const(list.delegate.painted)) {
        // For every painted cell, State_Selected is set only on the current row's cells.
        QCOMPARE(bool(cell.state & QStyle::State_Selected), cell.row == row);
        sawSelected = sawSelected || cell.row == row;
    }
    QVERIFY(sawSelected);
}

// Scroll 4000 puts row 200 at the top. Removing 900 rows from row 100 leaves 100 rows, a maximum
// of 1800, so the value is clamped to 1800. Keeping 5 rows leaves nothing to scroll, so the value
// is 0.
void TestNoteListView::rowChangesKeepScrollRange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expectedRows");
    QTest::addColumn<int>("expectedScroll");

    // 1,000 rows, scrolled to show rows 200..209.
    QTest::newRow("insert above") << "insert" << 10 << 5 << 1005 << 4000;
    QTest::newRow("insert below") << "insert" << 900 << 5 << 1005 << 4000;
    QTest::newRow("insert at the end") << "insert" << 1000 << 1 << 1001 << 4000;
    QTest::newRow("remove above") << "remove" << 0 << 20 << 980 << 4000;
    QTest::newRow("remove below") << "remove" << 300 << 50 << 950 << 4000;
    QTest::newRow("remove the rows on screen") << "remove" << 100 << 900 << 100 << 1800;
    QTest::newRow("search keeps 300") << "keep" << 0 << 300 << 300 << 4000;
    QTest::newRow("search keeps 100") << "keep" << 0 << 100 << 100 << 1800;
    QTest::newRow("search keeps 5") << "keep" << 0 << 5 << 5 << 0;
}

void TestNoteListView::rowChangesKeepScrollRange()
{
    QFETCH(QString, change);
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(int, expectedRows);
    QFETCH(int, expectedScroll);

    ShownList list(1000);
    QVERIFY(list.exposed());
    list.scroll(4000);
    if (change == "insert")
        list.model.insert(row, count);
    else if (change == "remove")
        list.model.remove(row, count);
    else
        list.model.keepFirst(count);
    // Right away, not after the event loop: the window may make a row
    // current (and scroll to it) as soon as the model has changed.
    const QScrollBar *bar = list.view.verticalScrollBar();
    // qMax keeps the expected maximum at 0 when the rows no longer fill the view.
    QCOMPARE(bar->maximum(), qMax(0, expectedRows * RowHeight - ViewHeight));
    QCOMPARE(bar->value(), expectedScroll);
    QCOMPARE(bar->singleStep(), RowHeight);
    QCOMPARE(bar->pageStep(), ViewHeight);
    // The maximum and single step must still hold after pending events have run.
    settle();
    QCOMPARE(bar->maximum(), qMax(0, expectedRows * RowHeight - ViewHeight));
    QCOMPARE(bar->singleStep(), RowHeight);
}

// 100,000 rows. Scroll 10 cuts rows 0 and 10 and shows both. Scroll 1,000,000 / 20 puts row 50000
// first. The end value, 2,000,000 - 200, shows rows 99990 to 99999.
void TestNoteListView::paintsExactlyTheVisibleRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("scroll");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    QTest::newRow("top") << 100000 << 0 << 0 << 9;
    QTest::newRow("rows cut at both edges") << 100000 << 10 << 0 << 10;
    QTest::newRow("middle") << 100000 << 1000000 << 50000 << 50009;
    QTest::newRow("end") << 100000 << 100000 * RowHeight - ViewHeight << 99990 << 99999;
    QTest::newRow("fewer rows than fit") << 3 << 0 << 0 << 2;
}

void TestNoteListView::paintsExactlyTheVisibleRows()
{
    QFETCH(int, rows);
    QFETCH(int, scroll);
    QFETCH(int, first);
    QFETCH(int, last);

    ShownList list(rows);
    QVERIFY(list.exposed());
    list.scroll(scroll);
    settle();
    list.delegate.painted.clear();
    list.view.viewport()->repaint();
    // Each column lists the visible rows once each, in rising order. Extra or repeated painting
    // would break the comparison.
    QCOMPARE(list.delegate.rows(0), list.span(first, last));
    QCOMPARE(list.delegate.rows(1), list.span(first, last));
    for (const PaintedCell &cell : std::as_const(list.delegate.painted)) {
        // Each cell is painted at its own visualRect, with the view as the option's widget and
        // State_Enabled set.
        QCOMPARE(cell.rect, list.view.visualRect(list.index(cell.row, cell.column)));
        QCOMPARE(cell.widget, &list.view);
        QVERIFY(cell.state & QStyle::State_Enabled);
    }
}

void TestNoteListView::newCurrentRepaintsBothRows()
{
    // The focus frame and row background span the row, so moving the current
    // row repaints both rows whole, and nothing else.
    ShownList list(100);
    QVERIFY(list.exposed());
    list.view.selectionModel()->setCurrentIndex(list.index(2), QItemSelectionModel::NoUpdate);
    settle();
    // The spy is installed after settle, so only the paints caused by the move of the current row
    // are collected.
    PaintSpy spy;
    list.view.viewport()->installEventFilter(&spy);
    list.delegate.painted.clear();
    list.view.selectionModel()->setCurrentIndex(list.index(6), QItemSelectionModel::NoUpdate);
    settle();
    const QRect row2(0, 2 * RowHeight, list.width(), RowHeight);
    const QRect row6(0, 6 * RowHeight, list.width(), RowHeight);
    // Two full-width strips at y 40 and 120, even though the cursor changes cell by cell.
    QCOMPARE(spy.region, QRegion(row2) + row6);
    QCOMPARE(list.delegate.rows(0), QVector<int>({2, 6}));
    QCOMPARE(list.delegate.rows(1), QVector<int>({2, 6}));
}

// The target counts before the move: row 2 moved before 6 lands at row 5, so rows 2 to 5 change.
// Moving row 900 to the top shifts every visible row, while a move wholly below the screen changes
// nothing on it.
void TestNoteListView::movingARowRepaintsTheRowsBetween_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to"); // the row it goes before, counted before the move
    QTest::addColumn<int>("first"); // -1: nothing repainted
    QTest::addColumn<int>("last");

    QTest::newRow("down on screen") << 2 << 6 << 2 << 5;
    QTest::newRow("up on screen") << 7 << 3 << 3 << 7;
    QTest::newRow("from far below to the top") << 900 << 0 << 0 << 9;
    QTest::newRow("far below the screen") << 500 << 900 << -1 << -1;
}

void TestNoteListView::movingARowRepaintsTheRowsBetween()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, first);
    QFETCH(int, last);

    ShownList list(1000);
    QVERIFY(list.exposed());
    PaintSpy spy;
    list.view.viewport()->installEventFilter(&spy);
    list.delegate.painted.clear();
    list.model.move(from, to);
    settle();
    if (first < 0) {
        QVERIFY(spy.region.isEmpty());
        QVERIFY(list.delegate.painted.isEmpty());
        return;
    }
    // The repaint is one full-width strip from first to last, whatever the distance of the move.
    QCOMPARE(spy.region,
             QRegion(0, first * RowHeight, list.width(), (last - first + 1) * RowHeight));
    QCOMPARE(list.delegate.rows(0), list.span(first, last));
    QCOMPARE(list.delegate.rows(1), list.span(first, last));
}

// A hidden column is 0 wide, has a null rect and is not painted. The title cell takes the whole
// width, so a point near the right edge hits it. Showing the column again brings back its 80
// pixels.
void TestNoteListView::hiddenColumn()
{
    ShownList list(100);
    QVERIFY(list.exposed());
    list.view.setColumnHidden(1, true);
    QVERIFY(list.view.isColumnHidden(1));
    QCOMPARE(list.view.columnWidth(1), 0);
    QCOMPARE(list.view.columnWidth(0), list.width());
    QVERIFY(list.view.visualRect(list.index(3, 1)).isNull());
    QCOMPARE(list.view.visualRect(list.index(3, 0)), QRect(0, 60, list.width(), RowHeight));
    QCOMPARE(list.view.indexAt(QPoint(list.width() - 5, 65)), list.index(3, 0));

    list.delegate.painted.clear();
    list.view.viewport()->repaint();
    QCOMPARE(list.delegate.rows(0), list.span(0, 9));
    QVERIFY(list.delegate.rows(1).isEmpty());

    // A current cell in the hidden column moves to the title column.
    list.view.selectionModel()->setCurrentIndex(list.index(3, 1), QItemSelectionModel::NoUpdate);
    // With the current cell in the hidden column, Down lands on the next row's title cell.
    QCOMPARE(list.view.move(TestView::Down), list.index(4, 0));

    list.view.setColumnHidden(1, false);
    QCOMPARE(list.view.visualRect(list.index(3, 1)),
             QRect(list.width() - DateWidth, 60, DateWidth, RowHeight));
}

// Without the fixed delegate, the row height comes from the font and is at least one line high.
// Just after setFont, with no settle, the scroll maximum, the single step, the row tops and
// sizeHintForRow must all use the new height.
void TestNoteListView::rowHeightFollowsFont()
{
    // The default delegate this time: the height comes from the font.
    CountingModel model(1000);
    NoteListView view;
    view.setFrameShape(QFrame::NoFrame);
    view.setModel(&model);
    view.resize(ViewWidth, ViewHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int before = view.rowHeight();
    QVERIFY(before >= view.fontMetrics().height());

    QFont big = view.font();
    big.setPointSize(big.pointSize() * 3);
    view.setFont(big);
    const int after = view.rowHeight();
    QVERIFY(after > before);
    QCOMPARE(view.verticalScrollBar()->maximum(), 1000 * after - view.viewport()->height());
    QCOMPARE(view.verticalScrollBar()->singleStep(), after);
    QCOMPARE(view.visualRect(model.index(5, 0)).top(), 5 * after);
    QCOMPARE(view.sizeHintForRow(5), after);
}

// The pixels are read away from the text: 20 pixels left of the date column, its first pixel, and
// 5 pixels from the right edge. Row 1 is selected. y 120 lies below the five rows, which end at
// 100, and must show the widget background.
void TestNoteListView::styleSheetColorsWholeRows()
{
    ShownList list(5);
    QVERIFY(list.exposed());
    list.view.setStyleSheet(
        "NoteListView { background-color: #202020; color: white; } "
        "NoteListView::item:selected { background-color: #404040; color: white; }");
    list.view.selectionModel()->select(
        list.index(1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    settle();
    const QImage image = list.view.viewport()->grab().toImage();
    const QColor plain(0x20, 0x20, 0x20);
    const QColor selected(0x40, 0x40, 0x40);
    // Away from the text: the right part of the title and the date column.
    const int xs[] = {list.width() - DateWidth - 20, list.width() - DateWidth, list.width() - 5};
    for (const int x : xs) {
        QCOMPARE(image.pixelColor(x, RowHeight / 2), plain);
        QCOMPARE(image.pixelColor(x, RowHeight + RowHeight / 2), selected);
        QCOMPARE(image.pixelColor(x, 2 * RowHeight + 1), plain);
        QCOMPARE(image.pixelColor(x, 6 * RowHeight), plain); // below the rows
    }
}

// With alternating colors, rows 0 to 3 must be base, alternate, highlight (row 2 is selected) and
// alternate across both columns. This shows that each background fills the row and not only the
// text.
void TestNoteListView::rowBackgroundsSpanTheRow()
{
    ShownList list(5);
    QVERIFY(list.exposed());
    QPalette palette = list.view.palette();
    const QColor base(200, 40, 40);
    const QColor alternate(40, 40, 200);
    const QColor highlight(40, 200, 40);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, alternate);
    palette.setColor(QPalette::Highlight, highlight);
    list.view.setPalette(palette);
    list.view.setAlternatingRowColors(true);
    list.view.selectionModel()->select(
        list.index(2), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    settle();
    const QImage image = list.view.viewport()->grab().toImage();
    const int xs[] = {list.width() - DateWidth - 20, list.width() - DateWidth, list.width() - 5};
    for (const int x : xs) {
        QCOMPARE(image.pixelColor(x, RowHeight / 2), base);
        QCOMPARE(image.pixelColor(x, RowHeight + RowHeight / 2), alternate);
        QCOMPARE(image.pixelColor(x, 2 * RowHeight + RowHeight / 2), highlight);
        QCOMPARE(image.pixelColor(x, 3 * RowHeight + RowHeight / 2), alternate);
    }
}

void TestNoteListView::focusFrameSpansTheCurrentRow()
{
    ShownList list(100);
    // setStyle does not take ownership, so parenting the style to the view deletes it with the
    // view.
    FocusFrameStyle *style = new FocusFrameStyle;
    style->setParent(&list.view);
    list.view.setStyle(style);
    list.view.activateWindow();
    // A focus frame is drawn only for a focused view in an active window.
    QVERIFY(QTest::qWaitForWindowActive(&list.view));
    list.view.setFocus();
    QVERIFY(list.view.hasFocus());
    list.view.selectionModel()->setCurrentIndex(list.index(3, 1), QItemSelectionModel::NoUpdate);
    settle();
    style->frames.clear();
    list.view.viewport()->repaint();
    // One frame around the whole row, not one per cell.
    QCOMPARE(style->frames, QVector<QRect> {QRect(0, 3 * RowHeight, list.width(), RowHeight)});
    for (const PaintedCell &cell : std::as_const(list.delegate.painted))
        QVERIFY(!(cell.state & QStyle::State_HasFocus));

    list.view.clearFocus();
    settle();
    style->frames.clear();
    list.view.viewport()->repaint();
    QVERIFY(style->frames.isEmpty());
}

void TestNoteListView::hoverMarksTheRowUnderTheMouse()
{
    ShownList list(100);
    QVERIFY(list.exposed());
    // Repaints the viewport and returns the rows painted with State_MouseOver, once per column, so
    // one hovered row appears twice.
    const auto hoveredRows = [&list] {
        list.delegate.painted.clear();
        list.view.viewport()->repaint();
        QVector<int> rows;
        for (const PaintedCell &cell : std::as_const(list.delegate.painted)) {
            if (cell.state & QStyle::State_MouseOver)
                rows << cell.row;
        }
        return rows;
    };
    // y 85 lies in row 4 at scroll 0.
    const QPoint mouse(10, 4 * RowHeight + 5);
    QHoverEvent enter(QEvent::HoverEnter, mouse, QPoint(-1, -1));
    QApplication::sendEvent(list.view.viewport(), &enter);
    QCOMPARE(hoveredRows(), QVector<int>({4, 4}));
    // Scrolling moves another row under the resting mouse.
    list.scroll(2 * RowHeight);
    QCOMPARE(hoveredRows(), QVector<int>({6, 6}));
    QHoverEvent leave(QEvent::HoverLeave, QPoint(-1, -1), mouse);
    QApplication::sendEvent(list.view.viewport(), &leave);
    QVERIFY(hoveredRows().isEmpty());
}

// "top" changes act at row 10, above the screen, so they shift the visible rows. "middle" acts at
// rows / 2, which is 500 or 50000.
void TestNoteListView::workDoesNotGrowWithRows_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("onScreen");

    // The view shows rows 100..109; "middle" is far below them.
    QTest::newRow("insert above the screen") << "insert top" << true;
    QTest::newRow("insert below the screen") << "insert middle" << false;
    QTest::newRow("remove above the screen") << "remove top" << true;
    QTest::newRow("remove below the screen") << "remove middle" << false;
    QTest::newRow("search keeps 30%") << "keep" << true;
    QTest::newRow("a row on screen changes") << "change 105" << true;
    QTest::newRow("a row below the screen changes") << "change middle" << false;
}

void TestNoteListView::workDoesNotGrowWithRows()
{
    QFETCH(QString, change);
    QFETCH(bool, onScreen);

    struct Work
    {
        int data;
        int index;
        QVector<int> painted;
    };
    // Builds a fresh list for each row count, scrolls so row 100 is at the top, and settles. It
    // then clears the counters and the painted cells, applies the change, settles again, and
    // returns the model calls and column 0's painted rows. A window that is never exposed gives
    // -1, which the check below rejects.
    const auto measure = [&change](int rows) {
        ShownList list(rows);
        if (!list.exposed())
            return Work {-1, -1, {}};
        list.scroll(100 * RowHeight);
        settle();
        list.model.resetCounts();
        list.delegate.painted.clear();
        if (change == "insert top")
            list.model.insert(10, 1);
        else if (change == "insert middle")
            list.model.insert(rows / 2, 1);
        else if (change == "remove top")
            list.model.remove(10, 1);
        else if (change == "remove middle")
            list.model.remove(rows / 2, 1);
        else if (change == "keep")
            list.model.keepFirst(rows * 3 / 10);
        else if (change == "change 105")
            emit list.model.dataChanged(list.index(105, 0), list.index(105, 1));
        else
            emit list.model.dataChanged(list.index(rows / 2, 0), list.index(rows / 2, 1));
        settle();
        return Work {list.model.dataCalls, list.model.indexCalls, list.delegate.rows(0)};
    };

    const Work small = measure(1000);
    const Work large = measure(100000);
    QVERIFY(small.data >= 0 && large.data >= 0);
    // Equal counts for 1,000 and 100,000 rows show that the work depends only on the rows on
    // screen.
    QCOMPARE(large.data, small.data);
    QCOMPARE(large.index, small.index);
    QCOMPARE(large.painted, small.painted);
    // A change off screen must cause no data call and no painting. A change to one row on screen
    // repaints only row 105. Any other change on screen repaints all ten rows once.
    if (!onScreen) {
        QCOMPARE(large.data, 0);
        QVERIFY(large.painted.isEmpty());
    } else if (change.startsWith("change")) {
        QCOMPARE(large.painted, QVector<int> {105});
    } else {
        // The rows on screen changed: each painted once.
        QCOMPARE(large.painted.size(), 10);
    }
}

VN_TEST_MAIN(TestNoteListView)
#include "tst_notelistview.moc"
