/*
 * Drives the tag widgets through Qt Test: the clickable TagLabel, the TagDialog picker that emits
 * selectTag for one tag, and the TagEditDialog editor that ticks tags and writes them to the
 * entries only on Ok. Each case builds a TagList with makeTags, fills a dialog, works its list
 * widget, buttons or keys, and then reads the result back with the helpers in the anonymous
 * namespace. In the editor, rows 0 and 1 hold the two pseudo-tags in both modes, and note mode
 * only hides them, so row numbers equal TagList indices. The confirmDelete and askTagName hooks
 * are replaced by lambdas, so cases answer without a message box and can change the list while a
 * question is open.
 */
#include "tag.h"
#include "tagdialogs.h"

#include "testmain.h"
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include <QtTest>

namespace {

// Background colour expected on the picker's current row only. pickerRows also requires a brush
// style other than NoBrush, so an item with no brush does not count as shaded.
const QColor Shade(224, 224, 224);

// Builds a list whose user tags start at index 2, after the two pseudo-tags a new TagList holds.
// Names go through append, so duplicates and surrounding spaces are kept as given.
TagList makeTags(const QStringList &userNames)
{
    TagList tags;
    for (const QString &name : userNames)
        tags.append(name);
    return tags;
}

// Row texts in row order, hidden rows included, so a note-mode editor still yields its pseudo-tag
// rows.
QStringList rowTexts(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// Counts only rows whose state is exactly Qt::Checked.
QList<int> tickedRows(const QListWidget *list)
{
    QList<int> rows;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->checkState() == Qt::Checked)
            rows << row;
    }
    return rows;
}

// Hidden rows are still rows; note mode is expected to hide them, not remove them.
QList<int> hiddenRows(const QListWidget *list)
{
    QList<int> rows;
    for (int row = 0; row < list->count(); ++row) {
        if (list->isRowHidden(row))
            rows << row;
    }
    return rows;
}

// Read from the entries rather than the widget, to see what the editor actually wrote back.
QList<int> listSelectedIndices(const TagList &tags)
{
    QList<int> indices;
    for (int i = 0; i < tags.size(); ++i) {
        if (tags.at(i)->listSelected)
            indices << i;
    }
    return indices;
}

// Same as listSelectedIndices, for the per-note ticks.
QList<int> noteTickedIndices(const TagList &tags)
{
    QList<int> indices;
    for (int i = 0; i < tags.size(); ++i) {
        if (tags.at(i)->noteTicked)
            indices << i;
    }
    return indices;
}

// Empty when every row shows the entry of the same index, else what differs.
QString stepMismatch(const QListWidget *list, const TagList &tags)
{
    QStringList names;
    // Trimmed because rows show names without surrounding spaces: entry "  spaced " is expected as
    // row text "spaced".
    for (int i = 0; i < tags.size(); ++i)
        names << tags.at(i)->name.trimmed();
    const QStringList rows = rowTexts(list);
    if (rows == names)
        return QString();
    // Both sides are joined with '|' so a failed QCOMPARE prints the two sequences side by side.
    return QStringLiteral("rows (%1) vs tags (%2)").arg(rows.join('|'), names.join('|'));
}

} // namespace

// Qt Test pairs each x_data slot with the slot x, running x once per data row.
class TestTagDialogs : public QObject
{
    Q_OBJECT

private slots:
    void labelClick_data();
    void labelClick();

    void pickerRows_data();
    void pickerRows();
    void pickerMouseClick();
    void pickerKeys_data();
    void pickerKeys();

    void editorFill_data();
    void editorFill();
    void listModeExclusion_data();
    void listModeExclusion();
    void noteModeRowsIndependent();
    void okWritesTicks_data();
    void okWritesTicks();
    void okAfterListChangedBehindPanel_data();
    void okAfterListChangedBehindPanel();
    void deleteButton_data();
    void deleteButton();
    void deleteAfterListChangedDuringQuestion_data();
    void deleteAfterListChangedDuringQuestion();
    void addButton_data();
    void addButton();
    void moveButtons_data();
    void moveButtons();
    void logicButton();
    void editorKeys_data();
    void editorKeys();
};

// ---------------------------------------------------------------------------

void TestTagDialogs::labelClick_data()
{
    // picture picks the pixmap constructor, releaseAt is where the button comes up after a press
    // at (5, 5), and clicks is the number of tagLabelClicked signals expected.
    QTest::addColumn<bool>("picture");
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<int>("clicks");

    QTest::newRow("text, left") << false << int(Qt::LeftButton) << QPoint(10, 10) << 1;
    // Any mouse button counts as a click, not only the left one.
    QTest::newRow("text, right") << false << int(Qt::RightButton) << QPoint(10, 10) << 1;
    QTest::newRow("picture, left") << true << int(Qt::LeftButton) << QPoint(5, 5) << 1;
    QTest::newRow("picture, middle") << true << int(Qt::MiddleButton) << QPoint(5, 5) << 1;
    // The label is 60 by 24, so a release at x = 200 or at y = -30 lies outside it and must not
    // count.
    QTest::newRow("text, dragged off") << false << int(Qt::LeftButton) << QPoint(200, 10) << 0;
    QTest::newRow("picture, dragged off") << true << int(Qt::LeftButton) << QPoint(5, -30) << 0;
}

void TestTagDialogs::labelClick()
{
    QFETCH(bool, picture);
    QFETCH(int, button);
    QFETCH(QPoint, releaseAt);
    QFETCH(int, clicks);

    QWidget window;
    TagLabel *label = picture ? new TagLabel(QPixmap(QStringLiteral(":/note/tag.png")), &window)
                              : new TagLabel(&window);
    // This geometry is what decides whether the release lands inside the label.
    label->setGeometry(0, 0, 60, 24);
    window.resize(300, 100);
    window.show();

    QSignalSpy spy(label, &TagLabel::tagLabelClicked);
    QTest::mousePress(label, Qt::MouseButton(button), Qt::NoModifier, QPoint(5, 5));
    // A press alone never emits; the signal waits for the release.
    QCOMPARE(spy.count(), 0);
    QTest::mouseRelease(label, Qt::MouseButton(button), Qt::NoModifier, releaseAt);
    QCOMPARE(spy.count(), clicks);
}

// ---------------------------------------------------------------------------

void TestTagDialogs::pickerRows_data()
{
    // filtered is the name passed to selectForFilter, rows the expected texts, and current the row
    // expected to be current and shaded.
    QTest::addColumn<bool>("listMode");
    QTest::addColumn<QString>("filtered");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("current");

    // List mode shows the two pseudo-tags before the user tags, while note mode shows only user
    // tags, so "b" is row 4 in one and row 2 in the other.
    const QStringList all {"[All Notes]", "[No-Tag Notes]", "a", "spaced", "b"};
    const QStringList user {"a", "spaced", "b"};
    QTest::newRow("list mode, user tag filtered") << true << "b" << all << 4;
    QTest::newRow("note mode, user tag filtered") << false << "b" << user << 2;
    QTest::newRow("list mode, all notes") << true << "[All Notes]" << all << 0;
    // A pseudo-tag filter has no row in note mode, so no row is current.
    QTest::newRow("note mode, all notes") << false << "[All Notes]" << user << -1;
    // An empty name selects nothing, so no row is current even in list mode.
    QTest::newRow("list mode, nothing filtered") << true << "" << all << -1;
}

void TestTagDialogs::pickerRows()
{
    QFETCH(bool, listMode);
    QFETCH(QString, filtered);
    QFETCH(QStringList, rows);
    QFETCH(int, current);

    // Entry "  spaced " checks that rows show trimmed names.
    TagList tags = makeTags({"a", "  spaced ", "b"});
    tags.selectForFilter(filtered);
    // The first argument picks list mode.
    TagDialog dialog(listMode, false);
    // Refilling replaces the rows rather than adding to them.
    dialog.fillTags(makeTags({"old"}));
    dialog.fillTags(tags);

    QListWidget *list = dialog.listWidget();
    QCOMPARE(rowTexts(list), rows);
    QCOMPARE(list->currentRow(), current);
    // Exactly the current row carries the shade; when current is -1, no row may carry it.
    for (int row = 0; row < list->count(); ++row) {
        const bool shaded = list->item(row)->background().color() == Shade &&
            list->item(row)->background().style() != Qt::NoBrush;
        QVERIFY2(shaded == (row == current), qPrintable(QString::number(row)));
    }
}

void TestTagDialogs::pickerMouseClick()
{
    // In list mode row 3 is "  spaced ", after the two pseudo-tag rows and "a".
    TagList tags = makeTags({"a", "  spaced "});
    TagDialog dialog(true, false);
    dialog.fillTags(tags);
    dialog.showAt(QPoint(10, 10));
    QVERIFY(dialog.isVisible());

    QSignalSpy spy(&dialog, &TagDialog::selectTag);
    QListWidget *list = dialog.listWidget();
    QListWidgetItem *item = list->item(3);
    // The click goes to the viewport, where QListWidget receives its mouse input, at the centre of
    // the item's rectangle.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(item).center());

    QCOMPARE(spy.count(), 1);
    // The signal carries the trimmed name.
    QCOMPARE(spy.at(0).at(0).toString(), QString("spaced"));
    QVERIFY(!dialog.isVisible());
    QVERIFY(!item->isSelected());
}

void TestTagDialogs::pickerKeys_data()
{
    // current is set before the key; picked lists the name of every selectTag emission expected,
    // and stillOpen the visibility afterwards. Rows: 0 "[All Notes]", 1 "[No-Tag Notes]", 2 "a", 3
    // "spaced".
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("picked");
    QTest::addColumn<bool>("stillOpen");

    QTest::newRow("Return") << int(Qt::Key_Return) << 3 << QStringList {"spaced"} << false;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << 2 << QStringList {"a"} << false;
    // Return with no current row picks nothing and keeps the panel open.
    QTest::newRow("Return without a current row")
        << int(Qt::Key_Return) << -1 << QStringList() << true;
    // Escape closes without picking.
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 2 << QStringList() << false;
    // Space and F2 neither pick nor close.
    QTest::newRow("Space") << int(Qt::Key_Space) << 2 << QStringList() << true;
    QTest::newRow("F2") << int(Qt::Key_F2) << 2 << QStringList() << true;
}

void TestTagDialogs::pickerKeys()
{
    QFETCH(int, key);
    QFETCH(int, current);
    QFETCH(QStringList, picked);
    QFETCH(bool, stillOpen);

    TagList tags = makeTags({"a", "  spaced "});
    TagDialog dialog(true, false);
    dialog.fillTags(tags);
    dialog.showAt(QPoint(10, 10));
    dialog.listWidget()->setCurrentRow(current);

    QSignalSpy spy(&dialog, &TagDialog::selectTag);
    // Keys go to the list, which has the focus; what it leaves reaches the panel.
    QTest::keyClick(dialog.listWidget(), Qt::Key(key));

    // Names come from every emission, so a double emit would show up as a longer list.
    QStringList names;
    for (const QList<QVariant> &args : spy)
        names << args.at(0).toString();
    QCOMPARE(names, picked);
    QCOMPARE(dialog.isVisible(), stillOpen);
}

// ---------------------------------------------------------------------------

void TestTagDialogs::editorFill_data()
{
    // listSelected and noteTicked are the flags set on the entries before filling; ticked, current
    // and hidden are the expected rows. User tags "a", " b ", "c" sit at rows 2 to 4.
    QTest::addColumn<bool>("listMode");
    QTest::addColumn<QList<int>>("listSelected");
    QTest::addColumn<QList<int>>("noteTicked");
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("hidden");

    // List mode shows listSelected, and the first ticked row, here 3, becomes current.
    QTest::newRow("list mode") << true << QList<int> {3, 4} << QList<int> {2} << QList<int> {3, 4}
                               << 3 << QList<int>();
    // Filling shows the list as it is, without the tick rules.
    QTest::newRow("list mode, pseudo and user tag both selected")
        << true << QList<int> {0, 3} << QList<int>() << QList<int> {0, 3} << 0 << QList<int>();
    // Note mode shows noteTicked and hides pseudo-tag rows 0 and 1; the listSelected flag on entry
    // 0 has no effect here.
    QTest::newRow("note mode") << false << QList<int> {0} << QList<int> {2, 4} << QList<int> {2, 4}
                               << 2 << QList<int> {0, 1};
    // A noteTicked flag on pseudo-tag 0 still shows as a tick on its hidden row, but the current
    // row is the first visible ticked one, row 4.
    QTest::newRow("note mode, stray tick on a hidden row")
        << false << QList<int> {0} << QList<int> {0, 4} << QList<int> {0, 4} << 4
        << QList<int> {0, 1};
    // With nothing ticked, no row is current.
    QTest::newRow("note mode, nothing ticked")
        << false << QList<int> {0} << QList<int>() << QList<int>() << -1 << QList<int> {0, 1};
}

void TestTagDialogs::editorFill()
{
    QFETCH(bool, listMode);
    QFETCH(QList<int>, listSelected);
    QFETCH(QList<int>, noteTicked);
    QFETCH(QList<int>, ticked);
    QFETCH(int, current);
    QFETCH(QList<int>, hidden);

    TagList tags = makeTags({"a", " b ", "c"});
    for (int i = 0; i < tags.size(); ++i) {
        tags.at(i)->listSelected = listSelected.contains(i);
        tags.at(i)->noteTicked = noteTicked.contains(i);
    }
    // TagList copies are deep, so this keeps the flags as they were before filling.
    TagList before = tags;
    TagEditDialog dialog(listMode, false);
    dialog.fillTags(&tags);
    // Filled twice to check that a refill replaces the rows; the row check below would fail on
    // duplicates.
    dialog.fillTags(&tags);

    QListWidget *list = dialog.listWidget();
    QCOMPARE(stepMismatch(list, tags), QString());
    QCOMPARE(tickedRows(list), ticked);
    QCOMPARE(list->currentRow(), current);
    QCOMPARE(hiddenRows(list), hidden);
    // Every row, pseudo-tags included, can be ticked by the user.
    for (int row = 0; row < list->count(); ++row)
        QVERIFY(list->item(row)->flags() & Qt::ItemIsUserCheckable);
    // Filling reads the list and leaves it alone.
    QCOMPARE(listSelectedIndices(tags), listSelectedIndices(before));
    QCOMPARE(noteTickedIndices(tags), noteTickedIndices(before));
}

void TestTagDialogs::listModeExclusion_data()
{
    // initial is the set of listSelected entries, row and tick are the one change made, and
    // expected is the ticked rows after the editor applies its rules.
    QTest::addColumn<QList<int>>("initial");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QList<int>>("expected");

    // Rows: 0 "[All Notes]", 1 "[No-Tag Notes]", 2 "a", 3 "b", 4 "c".
    QTest::newRow("user tag unticks all notes") << QList<int> {0} << 2 << true << QList<int> {2};
    QTest::newRow("user tag unticks no-tag notes") << QList<int> {1} << 3 << true << QList<int> {3};
    QTest::newRow("user tags combine") << QList<int> {2} << 4 << true << QList<int> {2, 4};
    // Unticking the only ticked user tag would leave nothing ticked, so "[All Notes]" is ticked
    // instead.
    QTest::newRow("unticking the last tag ticks all notes")
        << QList<int> {3} << 3 << false << QList<int> {0};
    QTest::newRow("unticking one of two") << QList<int> {2, 3} << 2 << false << QList<int> {3};
    // Ticking "[No-Tag Notes]" unticks every other row, user tags and "[All Notes]" alike.
    QTest::newRow("no-tag notes unticks every other row")
        << QList<int> {2, 3, 4} << 1 << true << QList<int> {1};
    QTest::newRow("no-tag notes unticks all notes")
        << QList<int> {0} << 1 << true << QList<int> {1};
    QTest::newRow("all notes unticks every other row")
        << QList<int> {1} << 0 << true << QList<int> {0};
    // "[All Notes]" stays ticked when it is the only tick, rather than leave no row ticked.
    QTest::newRow("all notes cannot be unticked alone")
        << QList<int> {0} << 0 << false << QList<int> {0};
    QTest::newRow("unticking no-tag notes alone ticks all notes")
        << QList<int> {1} << 1 << false << QList<int> {0};
}

void TestTagDialogs::listModeExclusion()
{
    QFETCH(QList<int>, initial);
    QFETCH(int, row);
    QFETCH(bool, tick);
    QFETCH(QList<int>, expected);

    TagList tags = makeTags({"a", "b", "c"});
    for (int i = 0; i < tags.size(); ++i)
        tags.at(i)->listSelected = initial.contains(i);
    TagEditDialog dialog(true, false);
    dialog.fillTags(&tags);

    QListWidget *list = dialog.listWidget();
    // The check state is set on the item directly; the editor's rules react to that change, with
    // no mouse or key event needed.
    list->item(row)->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
    QCOMPARE(tickedRows(list), expected);
    // Ticks reach the tag list only through "&Ok".
    QCOMPARE(listSelectedIndices(tags), initial);
}

void TestTagDialogs::noteModeRowsIndependent()
{
    TagList tags = makeTags({"a", "b", "c"});
    tags.at(2)->noteTicked = true;
    tags.at(3)->noteTicked = true;
    TagEditDialog dialog(false, false);
    dialog.fillTags(&tags);
    QListWidget *list = dialog.listWidget();

    // In note mode a tick adds to the others, with no exclusion between rows.
    list->item(4)->setCheckState(Qt::Checked);
    QCOMPARE(tickedRows(list), (QList<int> {2, 3, 4}));
    for (int row : {2, 3, 4})
        list->item(row)->setCheckState(Qt::Unchecked);
    // Unticking every row leaves nothing ticked; unlike list mode, no fallback tick appears.
    QCOMPARE(tickedRows(list), QList<int>());
}

void TestTagDialogs::okWritesTicks_data()
{
    // toggles are rows flipped one after another, so the rules apply after each flip; listSelected
    // and noteTicked are the expected entry flags after Ok, and signalArgument is the expected
    // updateTags argument.
    QTest::addColumn<bool>("listMode");
    QTest::addColumn<bool>("andLogic");
    QTest::addColumn<QList<int>>("toggles");
    QTest::addColumn<QList<int>>("listSelected");
    QTest::addColumn<QList<int>>("noteTicked");
    QTest::addColumn<bool>("signalArgument");

    // Before: "[All Notes]" filters, "a" (index 2) is ticked for the note.
    QTest::newRow("list mode, any tag")
        << true << false << QList<int> {2, 4} << QList<int> {2, 4} << QList<int> {2} << false;
    // Flip 2 ticks "a" and unticks "[All Notes]", and flip 4 adds "c", giving {2, 4}; noteTicked
    // stays {2} because list mode writes only the filter. With AND logic, updateTags carries true.
    QTest::newRow("list mode, all tags")
        << true << true << QList<int> {2, 4} << QList<int> {2, 4} << QList<int> {2} << true;
    // Flip 3 ticks "b" and unticks "[All Notes]"; flipping 3 again unticks the last user tag, so
    // "[All Notes]" returns: {0}.
    QTest::newRow("list mode, back to all notes")
        << true << true << QList<int> {3, 3} << QList<int> {0} << QList<int> {2} << true;
    // Note mode ignores AND logic and never ticks a pseudo-tag for a note.
    QTest::newRow("note mode") << false << true << QList<int> {2, 3, 0} << QList<int> {0}
                               << QList<int> {3} << false;
}

void TestTagDialogs::okWritesTicks()
{
    QFETCH(bool, listMode);
    QFETCH(bool, andLogic);
    QFETCH(QList<int>, toggles);
    QFETCH(QList<int>, listSelected);
    QFETCH(QList<int>, noteTicked);
    QFETCH(bool, signalArgument);

    TagList tags = makeTags({"a", "b", "c"});
    // "a" starts ticked for the note, so the note-mode row can show that the tick is dropped.
    tags.at(2)->noteTicked = true;
    TagEditDialog dialog(listMode, false);
    // Set before filling; the note-mode row expects it to be ignored.
    dialog.setAndLogic(andLogic);
    dialog.fillTags(&tags);
    // Shown first so the test can see Ok hide it.
    dialog.showAt(QPoint(0, 0));

    QListWidget *list = dialog.listWidget();
    for (int row : toggles) {
        QListWidgetItem *item = list->item(row);
        // Each flip inverts the current state, so a row listed twice ends where it started, apart
        // from what the rules changed in between.
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }

    QSignalSpy updates(&dialog, &TagEditDialog::updateTags);
    // Ok writes the ticks into the entries, hides the editor and emits updateTags once.
    dialog.okClicked();

    QVERIFY(!dialog.isVisible());
    QCOMPARE(listSelectedIndices(tags), listSelected);
    QCOMPARE(noteTickedIndices(tags), noteTicked);
    QCOMPARE(updates.count(), 1);
    QCOMPARE(updates.at(0).at(0).toBool(), signalArgument);
}

void TestTagDialogs::okAfterListChangedBehindPanel_data()
{
    QTest::addColumn<bool>("resetMeanwhile");
    QTest::addColumn<QStringList>("filter");

    // A tag added by synchronization lands at the end; every row still
    // matches its entry.
    QTest::newRow("tag appended") << false << QStringList {"c"};
    // After a reset the rows no longer match and must not be written to
    // whichever entry now has their index.
    QTest::newRow("list reset") << true << QStringList {"[All Notes]"};
}

void TestTagDialogs::okAfterListChangedBehindPanel()
{
    QFETCH(bool, resetMeanwhile);
    QFETCH(QStringList, filter);

    TagList tags = makeTags({"a", "b", "c"});
    TagEditDialog dialog(true, false);
    dialog.fillTags(&tags);
    // Ticking "c" unticks "[All Notes]" under the list-mode rules.
    dialog.listWidget()->item(4)->setCheckState(Qt::Checked);

    if (resetMeanwhile) {
        // After the reset the entries are the two pseudo-tags, "c" at 2 and "a" at 3, so ticked
        // row 4 has no entry and row 2, which showed "a", now has "c".
        tags.reset();
        // Cleared here so that the expected "[All Notes]" filter can only come from Ok.
        tags.at(0)->listSelected = false;
        tags.append("c");
        tags.append("a");
    } else {
        // Appending leaves indices 0 to 4 unchanged, so Ok still writes row 4 to "c".
        tags.append("d");
    }
    dialog.okClicked();
    QCOMPARE(tags.filterNames(), filter);
}

void TestTagDialogs::deleteButton_data()
{
    // row is the current row when Delete is pressed, answer is what confirmDelete returns, asked
    // lists the names it must be asked about, and remaining lists the user tags afterwards.
    QTest::addColumn<bool>("listMode");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("remaining");

    const QStringList all {"a", "b", "c"};
    // Pseudo-tag rows and a missing current row are refused without a question.
    QTest::newRow("all notes") << true << 0 << true << QStringList() << all;
    QTest::newRow("no-tag notes") << true << 1 << true << QStringList() << all;
    QTest::newRow("no current row") << true << -1 << true << QStringList() << all;
    QTest::newRow("user tag, yes")
        << true << 3 << true << QStringList {"b"} << QStringList {"a", "c"};
    QTest::newRow("user tag, no") << true << 3 << false << QStringList {"b"} << all;
    QTest::newRow("note mode, last tag, yes")
        << false << 4 << true << QStringList {"c"} << QStringList {"a", "b"};
    // In note mode row 1 is a hidden pseudo-tag and is refused the same way.
    QTest::newRow("note mode, hidden pseudo row") << false << 1 << true << QStringList() << all;
}

void TestTagDialogs::deleteButton()
{
    QFETCH(bool, listMode);
    QFETCH(int, row);
    QFETCH(bool, answer);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, remaining);

    TagList tags = makeTags({"a", "b", "c"});
    TagEditDialog dialog(listMode, false);
    dialog.fillTags(&tags);
    // Delete acts on the current row; -1 clears it.
    dialog.listWidget()->setCurrentRow(row);

    QStringList questions;
    // Records each name asked about and answers as the data row says, so no message box opens.
    dialog.confirmDelete = [&](const QString &name) {
        questions << name;
        return answer;
    };
    // Delete must never ask for a name; reaching this lambda fails the test.
    dialog.askTagName = [] {
        QTest::qFail("the delete button asked for a name", __FILE__, __LINE__);
        return QString();
    };
    QSignalSpy deleted(&dialog, &TagEditDialog::deleteTag);
    dialog.buttonDeleteClicked();

    QCOMPARE(questions, asked);
    QCOMPARE(tags.userTagNames(), remaining);
    // The pseudo-tags stay at 0 and 1 whatever is deleted.
    QCOMPARE(tags.at(0)->name, TagList::AllNotes);
    QCOMPARE(tags.at(1)->name, TagList::NoTagNotes);
    // After a removal each row still shows the entry of its own index.
    QCOMPARE(stepMismatch(dialog.listWidget(), tags), QString());
    // Three user tags went in, so fewer remaining means one was removed, and then deleteTag must
    // carry the name that was asked about.
    const bool removed = remaining.size() < 3;
    QCOMPARE(deleted.count(), removed ? 1 : 0);
    if (removed)
        QCOMPARE(deleted.at(0).at(0).toString(), asked.value(0));
    QVERIFY(dialog.isVisible());
    const QList<int> pseudoRows {0, 1};
    // Note mode keeps the pseudo-tag rows hidden after the change.
    QCOMPARE(hiddenRows(dialog.listWidget()), listMode ? QList<int>() : pseudoRows);
}

void TestTagDialogs::deleteAfterListChangedDuringQuestion_data()
{
    QTest::addColumn<bool>("resetMeanwhile");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QStringList>("deleted");

    // In both rows "b" (row 3) is asked about and confirmed while the list changes; appending
    // keeps "b" at index 3, so it is deleted.
    QTest::newRow("tag appended") << false << QStringList {"a", "c", "d"} << QStringList {"b"};
    // After the reset entry 3 is "y", no longer the tag asked about, so nothing is removed and no
    // deleteTag is emitted.
    QTest::newRow("list reset") << true << QStringList {"x", "y"} << QStringList();
}

void TestTagDialogs::deleteAfterListChangedDuringQuestion()
{
    QFETCH(bool, resetMeanwhile);
    QFETCH(QStringList, remaining);
    QFETCH(QStringList, deleted);

    TagList tags = makeTags({"a", "b", "c"});
    TagEditDialog dialog(true, false);
    dialog.fillTags(&tags);
    dialog.listWidget()->setCurrentRow(3);
    // Changes the list before answering yes, while the question is still open.
    dialog.confirmDelete = [&](const QString &) {
        if (resetMeanwhile) {
            tags.reset();
            tags.append("x");
            tags.append("y");
        } else {
            tags.append("d");
        }
        return true;
    };
    QSignalSpy spy(&dialog, &TagEditDialog::deleteTag);
    dialog.buttonDeleteClicked();

    QCOMPARE(tags.userTagNames(), remaining);
    QStringList names;
    for (const QList<QVariant> &args : spy)
        names << args.at(0).toString();
    QCOMPARE(names, deleted);
    // After a reset the rows no longer match the list, so the row check is made only in the append
    // case.
    if (!resetMeanwhile)
        QCOMPARE(stepMismatch(dialog.listWidget(), tags), QString());
}

void TestTagDialogs::addButton_data()
{
    // answer is what askTagName returns, appendedWhileAsking is whether "d" arrives meanwhile, and
    // userTags lists the names afterwards.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("appendedWhileAsking");
    QTest::addColumn<QStringList>("userTags");

    // The answer is trimmed before it is stored.
    QTest::newRow("new name, trimmed")
        << "  new tag  " << false << QStringList {"a", "b", "new tag"};
    // A blank or null answer adds nothing.
    QTest::newRow("blank") << "   " << false << QStringList {"a", "b"};
    QTest::newRow("cancelled") << QString() << false << QStringList {"a", "b"};
    // An existing name is appended again rather than refused.
    QTest::newRow("existing name") << "a" << false << QStringList {"a", "b", "a"};
    // A tag that arrives while the name is asked stays, and the new one lands after it.
    QTest::newRow("tag arrived while asking")
        << "new" << true << QStringList {"a", "b", "d", "new"};
}

void TestTagDialogs::addButton()
{
    QFETCH(QString, answer);
    QFETCH(bool, appendedWhileAsking);
    QFETCH(QStringList, userTags);

    TagList tags = makeTags({"a", "b"});
    // "a" is the only filter tick, so row 2 is the one tick expected to survive the add.
    tags.at(2)->listSelected = true;
    tags.at(0)->listSelected = false;
    TagEditDialog dialog(true, false);
    dialog.fillTags(&tags);
    dialog.askTagName = [&] {
        if (appendedWhileAsking)
            tags.append("d");
        return answer;
    };
    // Add must never ask to delete.
    dialog.confirmDelete = [](const QString &) {
        QTest::qFail("the add button asked to delete", __FILE__, __LINE__);
        return false;
    };
    QSignalSpy updates(&dialog, &TagEditDialog::updateTags);
    QSignalSpy deletes(&dialog, &TagEditDialog::deleteTag);
    dialog.buttonAddClicked();

    QCOMPARE(tags.userTagNames(), userTags);
    QCOMPARE(stepMismatch(dialog.listWidget(), tags), QString());
    // New rows start unticked and leave the other ticks as they were.
    QCOMPARE(tickedRows(dialog.listWidget()), QList<int> {2});
    QCOMPARE(listSelectedIndices(tags), QList<int> {2});
    QVERIFY(dialog.isVisible());
    // Adding emits neither updateTags nor deleteTag.
    QCOMPARE(updates.count(), 0);
    QCOMPARE(deletes.count(), 0);
}

void TestTagDialogs::moveButtons_data()
{
    // row is the current row before the move, order lists the user tags afterwards, and current is
    // the row expected to be current afterwards. Rows 2, 3 and 4 hold "a", "b" and "c".
    QTest::addColumn<bool>("listMode");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("current");

    const QStringList same {"a", "b", "c"};
    // The first user tag cannot rise above the pseudo-tags, so nothing moves and row 2 stays
    // current.
    QTest::newRow("first user tag up") << true << true << 2 << same << 2;
    QTest::newRow("second user tag up") << true << true << 3 << QStringList {"b", "a", "c"} << 2;
    // The current row follows the moved tag, here from 4 to 3.
    QTest::newRow("last tag up") << true << true << 4 << QStringList {"a", "c", "b"} << 3;
    // Pseudo-tag rows never move, up or down.
    QTest::newRow("no-tag notes up") << true << true << 1 << same << 1;
    QTest::newRow("all notes up") << true << true << 0 << same << 0;
    QTest::newRow("last tag down") << true << false << 4 << same << 4;
    QTest::newRow("first user tag down") << true << false << 2 << QStringList {"b", "a", "c"} << 3;
    QTest::newRow("second user tag down") << true << false << 3 << QStringList {"a", "c", "b"} << 4;
    QTest::newRow("all notes down") << true << false << 0 << same << 0;
    QTest::newRow("no-tag notes down") << true << false << 1 << same << 1;
    // Without a current row nothing moves.
    QTest::newRow("no current row down") << true << false << -1 << same << -1;
    // Note mode uses the same row numbers, since its pseudo-tag rows are only hidden.
    QTest::newRow("note mode up") << false << true << 3 << QStringList {"b", "a", "c"} << 2;
    QTest::newRow("note mode down") << false << false << 3 << QStringList {"a", "c", "b"} << 4;
}

void TestTagDialogs::moveButtons()
{
    QFETCH(bool, listMode);
    QFETCH(bool, up);
    QFETCH(int, row);
    QFETCH(QStringList, order);
    QFETCH(int, current);

    TagList tags = makeTags({"a", "b", "c"});
    // "b" is ticked in either mode; its tick must travel with its row.
    tags.at(0)->listSelected = false;
    tags.at(3)->listSelected = true;
    tags.at(3)->noteTicked = true;
    TagEditDialog dialog(listMode, false);
    dialog.fillTags(&tags);
    QListWidget *list = dialog.listWidget();
    list->setCurrentRow(row);

    if (up)
        dialog.buttonUpClicked();
    else
        dialog.buttonDownClicked();

    QCOMPARE(tags.userTagNames(), order);
    QCOMPARE(tags.at(0)->name, TagList::AllNotes);
    QCOMPARE(tags.at(1)->name, TagList::NoTagNotes);
    QCOMPARE(stepMismatch(list, tags), QString());
    QCOMPARE(list->currentRow(), current);
    // The single tick stays on "b" wherever it moved; its index is read from the list.
    QCOMPARE(tickedRows(list), QList<int> {tags.indexOf("b")});
    const QList<int> pseudoRows {0, 1};
    QCOMPARE(hiddenRows(list), listMode ? QList<int>() : pseudoRows);
}

void TestTagDialogs::logicButton()
{
    // Both images are converted to one format so that a pixel comparison can hold.
    const QImage orImage = QImage(":/note/search_or.png").convertToFormat(QImage::Format_ARGB32);
    const QImage andImage = QImage(":/note/search_and.png").convertToFormat(QImage::Format_ARGB32);
    // Guards against missing resources, which would make the comparisons below meaningless.
    QVERIFY(!orImage.isNull() && !andImage.isNull() && orImage != andImage);

    TagEditDialog dialog(true, false);
    // The button is found by its object name.
    auto *logic = dialog.findChild<QPushButton *>("logicButton");
    QVERIFY(logic);
    // Renders the icon at the reference size and compares pixels, since QIcon offers no equality
    // test.
    auto shows = [&](const QImage &image) {
        return logic->icon()
                   .pixmap(image.size())
                   .toImage()
                   .convertToFormat(QImage::Format_ARGB32) == image;
    };

    // A new list-mode editor starts with OR logic.
    QVERIFY(!dialog.isAndLogic());
    QVERIFY(shows(orImage));
    QCOMPARE(logic->toolTip(), QString("Show notes that match any selected tag"));

    // Each click flips between OR and AND and swaps the icon and tooltip.
    logic->click();
    QVERIFY(dialog.isAndLogic());
    QVERIFY(shows(andImage));
    QCOMPARE(logic->toolTip(), QString("Show notes that match all selected tags"));

    logic->click();
    QVERIFY(!dialog.isAndLogic());
    QVERIFY(shows(orImage));

    // The note-mode editor has no logic to switch.
    TagEditDialog noteDialog(false, false);
    QVERIFY(!noteDialog.findChild<QPushButton *>("logicButton"));
    // After AND is set and the click handler is called, the note-mode editor reports OR.
    noteDialog.setAndLogic(true);
    noteDialog.buttonLogicClicked();
    QVERIFY(!noteDialog.isAndLogic());
}

void TestTagDialogs::editorKeys_data()
{
    // confirmed is whether the key acts as Ok, emitting updateTags and writing ticks, or discards
    // the changes.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("Return confirms") << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter confirms") << int(Qt::Key_Enter) << true;
    QTest::newRow("Escape discards") << int(Qt::Key_Escape) << false;
}

void TestTagDialogs::editorKeys()
{
    QFETCH(int, key);
    QFETCH(bool, confirmed);
    // The same keys must work in both editor modes.
    for (const bool listMode : {true, false}) {
        TagList tags = makeTags({"a", "b"});
        TagEditDialog dialog(listMode, false);
        dialog.fillTags(&tags);
        dialog.showAt(QPoint(10, 10));
        QListWidget *list = dialog.listWidget();
        // Row 3 is "b" in both modes, since note mode only hides the pseudo-tag rows.
        list->setCurrentRow(3);
        // Space ticks the current row and leaves the panel open.
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(dialog.isVisible());
        QCOMPARE(list->item(3)->checkState(), Qt::Checked);

        QSignalSpy updates(&dialog, &TagEditDialog::updateTags);
        QTest::keyClick(list, Qt::Key(key));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(updates.count(), confirmed ? 1 : 0);
        // In list mode ticking "b" unticks "[All Notes]", so Ok writes {3}, while Escape leaves
        // the default {0}.
        if (listMode)
            QCOMPARE(listSelectedIndices(tags), confirmed ? QList<int> {3} : QList<int> {0});
        else
            QCOMPARE(noteTickedIndices(tags), confirmed ? QList<int> {3} : QList<int> {});
    }
}

// The .moc include that follows supplies the meta-object code for a Q_OBJECT class declared in
// this .cpp.
VN_TEST_MAIN(TestTagDialogs)
#include "tst_tagdialogs.moc"
