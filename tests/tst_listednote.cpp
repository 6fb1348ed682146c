/*
 * Tests a list view of a plain-text note, where the first line is a title row and each later line
 * is an item with a check box. The markers "!" or "|" mean ticked and "-" means unticked. Every
 * test gets a fresh editor and list from init(). The note text is loaded with load() or setNote(),
 * and the test then acts on the list through item calls, key clicks, mouse clicks or the row
 * editor. It then checks the list rows, the text written back into the editor, and the current
 * row. Writes back always use the normalised "! " or "- " form, and every line ends with a
 * newline.
 */
#include "simplelistednote.h"
#include "simpletextedit.h"

#include "testmain.h"
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QtTest>

namespace {

// A double click as the platform delivers it: press, release, then a
// second press that comes together with the double-click event.
void doubleClick(QWidget *widget, const QPoint &pos)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, pos);
    // The double-click event is built by hand and delivered synchronously. The widget has handled
    // it before the final release arrives.
    QMouseEvent event(QEvent::MouseButtonDblClick, pos, widget->mapToGlobal(pos), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, pos);
}

} // namespace

// Qt Test runs init() before and cleanup() after each private slot. Each slot therefore starts
// with a new, shown list over an empty editor.
class TestListedNote : public QObject
{
    Q_OBJECT

private slots:
    // The list is shown and exposed before any test runs. Key and edit actions on a hidden list
    // change nothing, as keysNeedTheViewShown checks.
    void init();
    void cleanup();

    void read_data();
    void read();
    void write_data();
    void write();
    void fillingWritesNothingBack();
    void tickWritesBack();
    void editedTextWritesBack_data();
    void editedTextWritesBack();
    void keys_data();
    void keys();
    void addKeys_data();
    void addKeys();
    void keysNeedTheViewShown();
    void clickSelectsBeforeEditing();
    void editsCanBeUndone();

private:
    // The rows as "text" for the title and "[x] text" or "[ ] text" for
    // items.
    QStringList rows() const;
    // Loads `text` into both the editor and the list, as the window does.
    void load(const QString &text);
    // Returns the row editor that is open now, or null when no row is being edited.
    QLineEdit *openEditor() const;
    // Types into the row editor that is open and ends the edit.
    void typeIntoOpenEditor(const QString &text);

    // Owned by the test and deleted in cleanup(). The list is built with the editor and writes its
    // changes into it.
    SimpleTextEdit *editor = nullptr;
    SimpleListedNote *list = nullptr;
};

void TestListedNote::init()
{
    editor = new SimpleTextEdit;
    list = new SimpleListedNote(editor);
    list->resize(300, 400);
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list));
}

void TestListedNote::cleanup()
{
    // The list goes first, before the editor it was constructed with.
    delete list;
    list = nullptr;
    delete editor;
    editor = nullptr;
}

QStringList TestListedNote::rows() const
{
    QStringList result;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        // An invalid CheckStateRole means the row has no check box. For the title this gives no
        // mark, so "Groceries" stays "Groceries" while a ticked item becomes "[x] milk".
        const QVariant check = item->data(Qt::CheckStateRole);
        QString mark;
        if (check.isValid())
            mark = check.toInt() == Qt::Checked ? "[x] " : "[ ] ";
        result << mark + item->text();
    }
    return result;
}

void TestListedNote::load(const QString &text)
{
    // The editor keeps the text exactly as given. Tests can then tell "nothing written back" apart
    // from a normalised rewrite.
    editor->setPlainText(text);
    list->setNote(text);
}

QLineEdit *TestListedNote::openEditor() const
{
    // Searches all descendants of the viewport. Hidden editors left over from earlier edits are
    // skipped.
    const auto editors = list->viewport()->findChildren<QLineEdit *>();
    for (QLineEdit *lineEdit : editors) {
        if (lineEdit->isVisible())
            return lineEdit;
    }
    return nullptr;
}

void TestListedNote::typeIntoOpenEditor(const QString &text)
{
    // The row editor is a line edit on the list's viewport.
    QLineEdit *lineEdit = openEditor();
    QVERIFY(lineEdit);
    // Clearing first makes the typed text replace the row. An empty `text` leaves the row empty.
    lineEdit->selectAll();
    QTest::keyClick(lineEdit, Qt::Key_Backspace);
    QTest::keyClicks(lineEdit, text);
    // Return ends the edit.
    QTest::keyClick(lineEdit, Qt::Key_Return);
    // The row takes the text in a queued call.
    QCoreApplication::processEvents();
}

// Reading rules. The first line is the title, trimmed but never parsed for a marker. A later line
// of two or more characters whose first character is "!", "|" or "-" becomes ticked, ticked or
// unticked, and the rest is trimmed. Any other later line is an unticked item with its trimmed
// text.
void TestListedNote::read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("title only") << "Groceries" << QStringList {"Groceries"};
    QTest::newRow("markers") << "Groceries\n! milk\n- eggs\n|bread\n!tea"
                             << QStringList {"Groceries", "[x] milk", "[ ] eggs", "[x] bread",
                                             "[x] tea"};
    QTest::newRow("line without a marker")
        << "T\nplain item" << QStringList {"T", "[ ] plain item"};
    // A one-character line such as "!" is too short to carry a marker. It becomes an unticked item
    // whose text is the character itself.
    QTest::newRow("marker alone is too short")
        << "T\n!\n-\n|" << QStringList {"T", "[ ] !", "[ ] -", "[ ] |"};
    QTest::newRow("marker on the title is kept")
        << "! Title\n- a" << QStringList {"! Title", "[ ] a"};
    QTest::newRow("blanks trimmed, inside and around")
        << "  T  \n  !   milk  \n\t-\teggs" << QStringList {"T", "[x] milk", "[ ] eggs"};
    // An empty line inside the note is an empty item, but trailing empty lines are dropped (next
    // row).
    QTest::newRow("empty line kept as an empty item")
        << "T\n- a\n\n- b" << QStringList {"T", "[ ] a", "[ ] ", "[ ] b"};
    QTest::newRow("trailing lines dropped") << "T\n- a\n\n\n" << QStringList {"T", "[ ] a"};
    QTest::newRow("windows line ends") << "T\r\n! a\r\n- b\r\n"
                                       << QStringList {"T", "[x] a", "[ ] b"};
    QTest::newRow("only the first character is a marker")
        << "T\n-- not\n!! yes" << QStringList {"T", "[ ] - not", "[x] ! yes"};
    // Even an empty note yields one row, the empty title, so item(0) exists in read().
    QTest::newRow("empty note") << "" << QStringList {""};
}

void TestListedNote::read()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    list->setNote(text);
    QCOMPARE(this->rows(), rows);
    // The title row never gets a check box, and every row, the title included, can be edited.
    QCOMPARE(list->item(0)->flags() & Qt::ItemIsUserCheckable, Qt::ItemFlags());
    for (int row = 0; row < list->count(); ++row)
        QVERIFY(list->item(row)->flags() & Qt::ItemIsEditable);
}

// Writing rules. Each item is written as "! " or "- " plus its text, and an empty item as a blank
// line. Every line ends with "\n". For example "T\n|bread" reads as a ticked "bread" and is
// written as "T\n! bread\n".
void TestListedNote::write_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");

    QTest::newRow("title only") << "Groceries"
                                << "Groceries\n";
    QTest::newRow("bar written as the tick marker") << "T\n|bread"
                                                    << "T\n! bread\n";
    QTest::newRow("markers normalised") << "T\n!milk\n-eggs\nplain"
                                        << "T\n! milk\n- eggs\n- plain\n";
    QTest::newRow("empty item stays an empty line") << "T\n- a\n\n- b"
                                                    << "T\n- a\n\n- b\n";
    // "!" was read as an unticked item with text "!", so it is written "- !". Reading that back
    // gives the same unticked "!" again.
    QTest::newRow("short lines get a marker") << "T\n!\n-"
                                              << "T\n- !\n- -\n";
    QTest::newRow("written form reads back the same") << "T\n! a\n- b\n"
                                                      << "T\n! a\n- b\n";
}

void TestListedNote::write()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    list->setNote(text);
    QCOMPARE(list->noteText(), written);
    // What is written reads back as the same rows.
    const QStringList before = rows();
    list->setNote(written);
    QCOMPARE(rows(), before);
}

// Filling the list from text must not rewrite the editor. The spy stays at zero, and the
// unnormalised "|a" is left alone.
void TestListedNote::fillingWritesNothingBack()
{
    editor->setPlainText("T\n|a");
    QSignalSpy changes(editor, &QPlainTextEdit::textChanged);
    list->setNote("T\n|a");
    QCOMPARE(changes.size(), 0);
    QCOMPARE(editor->toPlainText(), QString("T\n|a"));
}

// A tick change rewrites the whole editor text in normalised form, so the result gains a trailing
// newline the loaded text lacked.
void TestListedNote::tickWritesBack()
{
    load("T\n! milk\n- eggs");
    QSignalSpy changes(editor, &QPlainTextEdit::textChanged);
    list->item(1)->setCheckState(Qt::Unchecked);
    QCOMPARE(editor->toPlainText(), QString("T\n- milk\n- eggs\n"));
    // Only checks that some change was signalled, not how many.
    QVERIFY(changes.size() > 0);
    list->item(2)->setCheckState(Qt::Checked);
    QCOMPARE(editor->toPlainText(), QString("T\n- milk\n! eggs\n"));
}

void TestListedNote::editedTextWritesBack_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");

    // Rows are 0 "T", 1 "milk" (ticked), 2 "eggs". The typed text replaces the row's text and
    // keeps its tick state.
    QTest::newRow("item renamed") << 1 << "cream"
                                  << "T\n! cream\n- eggs\n";
    // An emptied item is written as a blank line, not "- ".
    QTest::newRow("item emptied") << 1 << ""
                                  << "T\n\n- eggs\n";
    QTest::newRow("blanks around trimmed") << 2 << "  ham  "
                                           << "T\n! milk\n- ham\n";
    // The title is trimmed too and written with no marker.
    QTest::newRow("title renamed") << 0 << " New "
                                   << "New\n! milk\n- eggs\n";
}

void TestListedNote::editedTextWritesBack()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, written);

    load("T\n! milk\n- eggs");
    // Opens the row editor directly, without a click or key.
    list->editItem(list->item(row));
    typeIntoOpenEditor(typed);
    QCOMPARE(editor->toPlainText(), written);
}

// Rows are 0 "T", 1 "a", 2 "b", 3 "c". For example, Shift+Up on row 2 swaps "b" with "a", and the
// current row follows it to 1. Minus on row 2 deletes "b", and row 2 is then "c".
void TestListedNote::keys_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // An empty string means the editor must still hold the loaded text unchanged.
    QTest::addColumn<QString>("written"); // empty: nothing written back
    QTest::addColumn<int>("currentAfter");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const int up = Qt::Key_Up;
    const int down = Qt::Key_Down;
    // The list is "T", "a", "b", "c".
    QTest::newRow("minus deletes the item") << 2 << int(Qt::Key_Minus) << none << "T\n- a\n- c\n"
                                            << 2;
    QTest::newRow("minus on the title does nothing") << 0 << int(Qt::Key_Minus) << none << "" << 0;
    QTest::newRow("shift+up moves the item up") << 2 << up << shift << "T\n- b\n- a\n- c\n" << 1;
    // Row 1 cannot move up, because the title never moves and no item passes above it.
    QTest::newRow("shift+up on the first item does nothing") << 1 << up << shift << "" << 1;
    QTest::newRow("shift+up on the title does nothing") << 0 << up << shift << "" << 0;
    QTest::newRow("shift+down moves the item down") << 1 << down << shift << "T\n- b\n- a\n- c\n"
                                                    << 2;
    QTest::newRow("shift+down on the last item does nothing") << 3 << down << shift << "" << 3;
    QTest::newRow("shift+down on the title does nothing") << 0 << down << shift << "" << 0;
    QTest::newRow("ctrl+shift+down moves too")
        << 2 << down << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier)
        << "T\n- a\n- c\n- b\n"
        << 3;
    QTest::newRow("plain up only moves the selection") << 2 << up << none << "" << 1;
}

void TestListedNote::keys()
{
    QFETCH(int, current);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, written);
    QFETCH(int, currentAfter);

    // No trailing newline, so any write-back would show as an added "\n".
    const QString text = "T\n- a\n- b\n- c";
    load(text);
    list->setCurrentRow(current);
    QTest::keyClick(list, Qt::Key(key), modifiers);
    QCOMPARE(editor->toPlainText(), written.isEmpty() ? text : written);
    QCOMPARE(list->currentRow(), currentAfter);
    // In every case the title stays at row 0.
    QCOMPARE(list->item(0)->text(), QString("T"));
}

// "+" or "=" inserts an empty, unticked row right below the current one and opens it for editing.
// With no current row (-1) the new row goes at the end, row 3.
void TestListedNote::addKeys_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("added");

    QTest::newRow("plus below an item") << 1 << int(Qt::Key_Plus) << 2;
    QTest::newRow("equals below the title") << 0 << int(Qt::Key_Equal) << 1;
    QTest::newRow("plus below the last item") << 2 << int(Qt::Key_Plus) << 3;
    QTest::newRow("no current row adds at the end") << -1 << int(Qt::Key_Plus) << 3;
}

void TestListedNote::addKeys()
{
    QFETCH(int, current);
    QFETCH(int, key);
    QFETCH(int, added);

    load("T\n- a\n- b");
    list->setCurrentRow(current);
    QTest::keyClick(list, Qt::Key(key));
    // Three rows plus the new one.
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->currentRow(), added);
    QCOMPARE(list->item(0)->text(), QString("T"));
    QCOMPARE(list->item(added)->data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(list->item(added)->text().isEmpty());
    QVERIFY(openEditor());
    // Written back once the new row's edit ends.
    QCOMPARE(editor->toPlainText(), QString("T\n- a\n- b"));
    typeIntoOpenEditor("new");
    // Expected text, for example with added = 1: "T\n- new\n- a\n- b\n".
    QStringList lines = QStringList {"T", "- a", "- b"};
    lines.insert(added, "- new");
    QCOMPARE(editor->toPlainText(), lines.join('\n') + '\n');
}

// Called directly on the hidden list, the move, delete and insert calls leave the rows and the
// editor untouched.
void TestListedNote::keysNeedTheViewShown()
{
    load("T\n- a\n- b");
    list->setCurrentRow(2);
    list->hide();
    list->moveItemUp();
    list->deleteCurrentItem();
    list->insertItemBelow();
    QCOMPARE(list->count(), 3);
    QCOMPARE(editor->toPlainText(), QString("T\n- a\n- b"));
}

void TestListedNote::clickSelectsBeforeEditing()
{
    load("T\n- a\n- b");
    const auto click = [this](int row) {
        // Clicks near the right end of the row's rectangle, vertically centred.
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(rect.right() - 5, rect.center().y()));
    };
    // A click on a row that is not selected only selects it.
    click(2);
    QCOMPARE(list->currentRow(), 2);
    QVERIFY(!openEditor());
    // So "+" adds a row instead of replacing the text of the clicked one.
    QTest::keyClick(list, Qt::Key_Plus);
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->item(2)->text(), QString("b"));
    typeIntoOpenEditor("c");
    QCOMPARE(editor->toPlainText(), QString("T\n- a\n- b\n- c\n"));

    // A second click on the selected row edits it.
    click(1);
    QVERIFY(!openEditor());
    click(1);
    // The editor opened by the second click appears after a delay, so the check polls until it is
    // there.
    QTRY_VERIFY(openEditor());
    typeIntoOpenEditor("z");
    QCOMPARE(editor->toPlainText(), QString("T\n- z\n- b\n- c\n"));

    // So do a double click and F2.
    const QRect rect = list->visualItemRect(list->item(2));
    doubleClick(list->viewport(), rect.center());
    QTRY_VERIFY(openEditor());
    typeIntoOpenEditor("y");
    // Focus returns to the list so that F2 is taken by the list, not by a closed editor.
    list->setFocus();
    list->setCurrentRow(3);
    QTest::keyClick(list, Qt::Key_F2);
    QVERIFY(openEditor());
    typeIntoOpenEditor("x");
    QCOMPARE(editor->toPlainText(), QString("T\n- z\n- y\n- x\n"));
}

void TestListedNote::editsCanBeUndone()
{
    // Undo has two levels. Ctrl+Z inside an open row editor undoes typing. Ctrl+Z on the list
    // reverts one finished change at a time.
    load("T\n- apples\n- b");
    list->setFocus();
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_F2);
    QLineEdit *lineEdit = openEditor();
    QVERIFY(lineEdit);
    // F2 opens the editor with its text selected. The "+" below therefore replaces it rather than
    // acting as the list's add-row key.
    QVERIFY(lineEdit->hasSelectedText());
    QTest::keyClick(lineEdit, Qt::Key_Plus);
    QCOMPARE(lineEdit->text(), QString("+"));
    QTest::keyClick(lineEdit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(lineEdit->text(), QString("apples"));
    // Committing the restored text leaves the row as "apples" and adds no row.
    QTest::keyClick(lineEdit, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(list->item(1)->text(), QString("apples"));
    QCOMPARE(list->count(), 3);

    // A finished change goes back with Ctrl+Z in the list, one at a time.
    QTest::keyClick(list, Qt::Key_F2);
    typeIntoOpenEditor("+");
    QCOMPARE(editor->toPlainText(), QString("T\n- +\n- b\n"));
    list->item(2)->setCheckState(Qt::Checked);
    QCOMPARE(editor->toPlainText(), QString("T\n- +\n! b\n"));
    // The most recent change, the tick on row 2, is undone first. The rename follows on the next
    // Ctrl+Z.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QString("T\n- +\n- b\n"));
    QCOMPARE(rows(), (QStringList {"T", "[ ] +", "[ ] b"}));
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QString("T\n- apples\n- b\n"));
    QCOMPARE(rows(), (QStringList {"T", "[ ] apples", "[ ] b"}));
    // Nothing older than the note as it was shown.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(rows(), (QStringList {"T", "[ ] apples", "[ ] b"}));
    QCOMPARE(list->currentRow(), 1);

    // Another note starts with nothing to undo.
    load("U\n- one");
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(rows(), (QStringList {"U", "[ ] one"}));
    QCOMPARE(editor->toPlainText(), QString("U\n- one"));
}

VN_TEST_MAIN(TestListedNote)

#include "tst_listednote.moc"
