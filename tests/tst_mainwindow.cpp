/*
 * Drives the main note window the way a person would, by keys, clicks and direct calls, against
 * notes and settings written into a new temporary folder for each test. init prepares the folder
 * and default settings; a test may then call seed to write a notes database and change settings,
 * and open builds and shows the window on them; cleanup destroys the window before the folder. The
 * window's questions and warnings go to the shared answers object, whose scripted prompts are
 * installed once in initTestCase and which is reset before each test. Files are read back from
 * disk afterwards to check what saving, conflicts and unreadable files leave behind.
 */
#include "config.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "notelistview.h"
#include "promptlog.h"
#include "settings.h"
#include "simplelineedit.h"
#include "simplelistednote.h"
#include "simplenote.h"
#include "simpletextedit.h"
#include "tagdialogs.h"
#include "tagentry.h"

#include "testmain.h"
#include <QCompleter>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSplitter>
#include <QTemporaryDir>

#include <QtTest>

namespace {

// One note for seed to write: its text, service key, tag string as stored, pin and check-list
// flags, and one time that seed uses for both creation and modification.
struct Seed
{
    QString content;
    QString key;
    QString tags;
    bool pinned = false;
    // Tests that order notes by date, such as sortToggle and rowEditReachesItsOwnNote, give each
    // note its own time here.
    QString modify = QStringLiteral("2026-01-01 10:00:00");
    // True makes the note a check list, which the window shows in its list view instead of the
    // text editor.
    bool list = false;
};

// Scripted answers for the window's questions.
struct Answers : PromptLog
{
    // For a failed save on the way out: the texts shown, the answers given
    // (Cancel once they run out), something to do before answering, and
    // where a copy goes.
    QStringList saveFailures;
    // Taken front first by the saveFailed prompt; once the list is empty, each further failure is
    // answered Cancel, which keeps the window open.
    QList<SaveFailureAnswer> saveAnswers;
    // Runs inside the prompt before the answer is returned, so a test can change the disk between
    // the failed save and a retry.
    std::function<void()> beforeSaveAnswer;
    // Returned unchanged by the copyPath prompt when a test answers SaveCopy.
    QString copyPath;
};
// Global so the capture-free prompt lambdas installed in initTestCase can reach it by name; init
// replaces it before every test row so no queued reply or record carries over.
Answers answers;

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows that Qt Test runs the
// same-named test with, each row between its own init and cleanup.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typingIntoEmptyWindowCreatesNote();
    void addDeclinesWhileTitleEmpty();
    void leavingEmptyNoteTrashesIt_data();
    void leavingEmptyNoteTrashesIt();
    void deleteAsksUnlessOptedOut_data();
    void deleteAsksUnlessOptedOut();
    void pinMovesRow();
    void listToggleKeepsText();
    void searchKeepsOrReleasesCurrent_data();
    void searchKeepsOrReleasesCurrent();
    void findNextAndPreviousWrapAndRelease();
    void tagFilterAndNoteTags();
    void navigation();
    void escape();
    void shiftTabRemovesLeadingBlanks_data();
    void shiftTabRemovesLeadingBlanks();
    void markupKeys_data();
    void markupKeys();
    void sortToggle();
    void internalLinks();
    void windowTitleCounts();
    void geometryPerLayoutSurvivesRestart();
    void closingSaves();
    void leavingWithoutChangesLeavesTheFileAlone_data();
    void leavingWithoutChangesLeavesTheFileAlone();
    void typingReachesTheDiskOnceItPauses();
    void unreadableDatabaseIsKeptAside();
    void unreadableSettingsAreKeptAsideAndReported();
    void unreadableSettingsThatStayInPlaceAreNotSavedOver();
    void twoWindowsNeverOverwriteEachOther();
    void focusFollowsTheShownNoteWidget_data();
    void focusFollowsTheShownNoteWidget();
    void rowEditReachesItsOwnNote_data();
    void rowEditReachesItsOwnNote();
    void checkListEditCanBeUndone();
    void deletedNoteStaysDeleted();
    void noCurrentNoteShowsTheEmptyEditor();
    void enterInSearchBoxFocusesCheckList();
    void hiddenControlsKeepTheSplitterShare_data();
    void hiddenControlsKeepTheSplitterShare();
    void tagLabelsHiddenWithoutTagSupport();
    void emptyStateExplainsTheKeys();
    void searchWithoutHitsSaysSo_data();
    void searchWithoutHitsSaysSo();
    void wordCountFollowsEveryKeystroke_data();
    void wordCountFollowsEveryKeystroke();
    void tagEntryTagsTheNote_data();
    void tagEntryTagsTheNote();
    void tagEntryFiltersAndLeaves();
    void currentNoteSurvivesRestart_data();
    void currentNoteSurvivesRestart();
    void lightThemeUsesFusion();
    void dateColumnFitsEveryMonth_data();
    void dateColumnFitsEveryMonth();
    void quitAsksOnlyOnce();
    void failedSaveOnCloseAsks_data();
    void failedSaveOnCloseAsks();

private:
    // seed writes the notes file that open then reads, so a test calls seed before open; key and
    // typeInEditor send events to whatever has the focus.
    void seed(const QList<Seed> &notes, const QStringList &tagNames = {});
    SimpleNote *open();
    QStringList shownTitles() const;
    void typeInEditor(const QString &text);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Members are destroyed in reverse order, so the window, which holds the address of settings,
    // goes before settings and before the folder.
    std::unique_ptr<QTemporaryDir> dir;
    // Handed by address to every window; tests change fields before open, and some read them
    // after, as sortToggle does with sorttype.
    Settings settings;
    std::unique_ptr<SimpleNote> window;
};

void TestMainWindow::initTestCase()
{
    // Starts from the prompts the log already provides and replaces only the save-failure and
    // copy-path questions with scripted ones.
    Prompts prompts = answers.prompts();
    // Records the message, runs the optional hook, then hands out the next queued answer, or
    // Cancel once the queue is empty.
    prompts.saveFailed = [](QWidget *, const QString &text) {
        answers.saveFailures << text;
        if (answers.beforeSaveAnswer)
            answers.beforeSaveAnswer();
        return answers.saveAnswers.isEmpty() ? SaveFailureAnswer::Cancel
                                             : answers.saveAnswers.takeFirst();
    };
    prompts.copyPath = [](QWidget *, const QString &) { return answers.copyPath; };
    SimpleNote::setPrompts(prompts);
}

// Runs before every test row: fresh answers, a new empty temporary folder, and default settings
// pointing at it.
void TestMainWindow::init()
{
    answers = Answers();
    dir = std::make_unique<QTemporaryDir>();
    settings = Settings();
    settings.dataDir = dir->path();
    // Marked as loaded although no settings file was read; the unreadable-settings tests set
    // configUnreadable or call readConfig themselves to reach the other cases.
    settings.configLoaded = true;
}

// The window is destroyed first, while its data folder still exists; resetting the folder then
// removes every file the test left behind.
void TestMainWindow::cleanup()
{
    window.reset();
    dir.reset();
}

void TestMainWindow::seed(const QList<Seed> &notes, const QStringList &tagNames)
{
    // owned keeps every note alive until the file is written; list is the plain pointer view that
    // writeDatabaseFile takes.
    std::vector<std::unique_ptr<Note>> owned;
    QVector<Note *> list;
    for (const Seed &s : notes) {
        auto note = std::make_unique<Note>(false, QString(), 0, false);
        note->dbVersion = Note::CurrentDbVersion;
        note->setContent(s.content);
        note->key = s.key;
        note->setTags(s.tags);
        note->setPinned(s.pinned);
        note->setList(s.list);
        note->modify = s.modify;
        // Creation and modification are the same time, so the seeded time alone decides date
        // order.
        note->create = s.modify;
        list << note.get();
        owned.push_back(std::move(note));
    }
    TagList tags;
    for (const QString &name : tagNames)
        tags.addByName(name);
    // A failed QVERIFY here returns from seed only, so the calling test goes on and meets an empty
    // or missing database on open.
    QVERIFY(writeDatabaseFile(dir->filePath(DatabaseFileName), list, tags));
}

// Replacing the pointer destroys any earlier window first; the wait for activation lets later
// focus and key checks reach the new one.
SimpleNote *TestMainWindow::open()
{
    window = std::make_unique<SimpleNote>(&settings);
    window->show();
    window->activateWindow();
    // A window that never becomes active only warns; focus checks later in the test then fail on
    // their own.
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("window not active");
    return window.get();
}

// Reads the titles in the order the note list's model holds its rows, from column 0; column 1
// holds the short date, as dateColumnFitsEveryMonth reads.
QStringList TestMainWindow::shownTitles() const
{
    QStringList out;
    QAbstractItemModel *model = window->noteListView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, 0).data().toString();
    return out;
}

// Focus goes to the editor first, so it is also the focus widget that later key() calls reach.
void TestMainWindow::typeInEditor(const QString &text)
{
    window->noteEditor()->setFocus();
    QTest::keyClicks(window->noteEditor(), text);
}

// Sends one key to whichever widget has the focus, as a keyboard would, and to the window itself
// when nothing has it.
void TestMainWindow::key(int key, Qt::KeyboardModifiers modifiers)
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

void TestMainWindow::typingIntoEmptyWindowCreatesNote()
{
    open();
    QVERIFY(window->currentNote() == nullptr);
    typeInEditor("Shopping");
    QVERIFY(window->currentNote());
    QCOMPARE(window->currentNote()->title, QString("Shopping"));
    QCOMPARE(window->currentNote()->content, QString("Shopping"));
    QCOMPARE(window->noteCollection()->size(), 1);
    QCOMPARE(shownTitles(), QStringList {"Shopping"});
    // The cursor ends after the eight typed characters of Shopping, so creating the note did not
    // move it.
    QCOMPARE(window->noteEditor()->textCursor().position(), 8);
    // The title carries the program name, its version and the note count; windowTitleCounts shows
    // the form with no notes and with a parent name.
    QCOMPARE(window->windowTitle(), QString("VantelNotes 1.8.1 - 1 note"));
}

void TestMainWindow::addDeclinesWhileTitleEmpty()
{
    open();
    // Ctrl+N in an empty window makes one untitled note.
    key(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(window->noteCollection()->size(), 1);
    QVERIFY(window->currentNote()->title.isEmpty());
    // A second Ctrl+N while the current note's title is empty adds nothing.
    key(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(window->noteCollection()->size(), 1);
    typeInEditor("First");
    // Once the note has a title, Ctrl+N adds a second one.
    key(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(window->noteCollection()->size(), 2);

    // From the search box, its text becomes the new note.
    typeInEditor("Second");
    window->searchBox()->setFocus();
    QTest::keyClicks(window->searchBox(), "  from search ");
    // The search text becomes the new note with its leading and trailing blanks dropped, so "
    // from search " gives "from search", and the search box is emptied.
    key(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(window->currentNote()->content, QString("from search"));
    QVERIFY(window->searchBox()->text().isEmpty());
}

void TestMainWindow::leavingEmptyNoteTrashesIt_data()
{
    // An empty key means the note never reached the service, so emptying it removes it outright;
    // with a key it stays in the collection marked deleted, hence two notes but one shown.
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("remaining");
    QTest::newRow("never on the service: gone") << "" << 1;
    QTest::newRow("with a key: kept in the trash") << "abc" << 2;
}

void TestMainWindow::leavingEmptyNoteTrashesIt()
{
    QFETCH(QString, key);
    QFETCH(int, remaining);
    seed({{"Keep me", "", "", false}, {"Empty soon", key, "", false}});
    open();
    NoteCollection *c = window->noteCollection();
    Note *doomed = c->findByTitle("Empty soon", true);
    c->setCurrentNote(doomed);
    QCOMPARE(window->currentNote(), doomed);
    window->noteEditor()->selectAll();
    window->noteEditor()->textCursor().removeSelectedText();
    QVERIFY(window->currentNote()->content.isEmpty());
    // Leaving the emptied note is what trashes it, so the counts are checked only after the
    // switch.
    c->setCurrentNote(c->findByTitle("Keep me", true));
    QCOMPARE(c->size(), remaining);
    QCOMPARE(shownTitles(), QStringList {"Keep me"});
    // The trashed note may sit at either end of the collection, so both ends are checked.
    if (remaining == 2)
        QVERIFY(c->notes().last()->deleted || c->notes().first()->deleted);
    QCOMPARE(window->currentNote()->title, QString("Keep me"));
}

void TestMainWindow::deleteAsksUnlessOptedOut_data()
{
    // With optOut no question is asked, the queued reply is left unused, and the note goes anyway.
    QTest::addColumn<bool>("optOut");
    QTest::addColumn<bool>("reply");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("asked, yes") << false << true << true;
    QTest::newRow("asked, no") << false << false << false;
    QTest::newRow("not asked") << true << false << true;
}

void TestMainWindow::deleteAsksUnlessOptedOut()
{
    QFETCH(bool, optOut);
    QFETCH(bool, reply);
    QFETCH(bool, deleted);
    settings.optoutdelete = optOut;
    seed({{"Alpha", "k1", "", false}, {"Beta", "k2", "", false}});
    open();
    QCOMPARE(window->currentNote()->title, QString("Alpha"));
    // Queued before the key, since the question comes while Ctrl+D is handled.
    answers.replies << reply;
    key(Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(answers.asked.size(), optOut ? 0 : 1);
    if (!optOut)
        QCOMPARE(answers.asked.first(), QString("Note|Do you want to delete [Alpha] ?"));
    QCOMPARE(shownTitles(), deleted ? QStringList {"Beta"} : (QStringList {"Alpha", "Beta"}));
    // Once Alpha is gone, the next shown note, Beta, becomes current and the count drops to one.
    QCOMPARE(window->currentNote()->title, deleted ? QString("Beta") : QString("Alpha"));
    QCOMPARE(window->windowTitle().endsWith(deleted ? " 1 note" : " 2 notes"), true);
}

// Alt+P pins c, which moves it above a and b and marks the database as needing a save; the same
// key unpins it and title order returns.
void TestMainWindow::pinMovesRow()
{
    seed({{"a", "", "", false}, {"b", "", "", false}, {"c", "", "", false}});
    open();
    window->noteCollection()->setCurrentNote(window->noteCollection()->findByTitle("c", true));
    key(Qt::Key_P, Qt::AltModifier);
    QCOMPARE(shownTitles(), (QStringList {"c", "a", "b"}));
    QVERIFY(window->currentNote()->pinned);
    QCOMPARE(window->noteCollection()->currentNote(), window->currentNote());
    QVERIFY(window->isDatabaseDirty());
    key(Qt::Key_P, Qt::AltModifier);
    QCOMPARE(shownTitles(), (QStringList {"a", "b", "c"}));
}

void TestMainWindow::listToggleKeepsText()
{
    // Lines starting with ! and with -, as well as a plain line, each become a row: four lines
    // give four rows.
    const QString text = "Todo\n! done thing\n- open thing\nplain line";
    seed({{text, "", "", false}});
    open();
    QVERIFY(window->noteEditor()->isVisible());
    key(Qt::Key_L, Qt::AltModifier);
    QVERIFY(window->currentNote()->listNote);
    QVERIFY(window->listView()->isVisible());
    QVERIFY(!window->noteEditor()->isVisible());
    QCOMPARE(window->listView()->count(), 4);
    // Switching to a check list changes only how the note is shown; the stored text stays the same
    // in both directions.
    QCOMPARE(window->currentNote()->content, text);
    key(Qt::Key_L, Qt::AltModifier);
    QVERIFY(!window->currentNote()->listNote);
    QVERIFY(window->noteEditor()->isVisible());
    QVERIFY(!window->listView()->isVisible());
    QCOMPARE(window->noteEditor()->toPlainText(), text);
    QCOMPARE(window->currentNote()->content, text);
}

void TestMainWindow::searchKeepsOrReleasesCurrent_data()
{
    // current is the note expected after the search, empty for none; cursor is where the editor
    // cursor lands, at the first hit in the note's text. For milk in "Bread and milk" that is 10,
    // just after "Bread and "; in the other rows the first hit starts the text.
    QTest::addColumn<bool>("andMode");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("cursor");

    QTest::newRow("and: current matches, stays") << true << "milk bread"
                                                 << "Bread and milk" << 0;
    QTest::newRow("cursor at first hit") << true << "milk"
                                         << "Bread and milk" << 10;
    QTest::newRow("and: moves to next match") << true << "eggs"
                                              << "Eggs only" << 0;
    QTest::newRow("or: current matches one word") << false << "eggs bread"
                                                  << "Bread and milk" << 0;
    QTest::newRow("nothing matches: released") << true << "zzz"
                                               << "" << -1;
}

void TestMainWindow::searchKeepsOrReleasesCurrent()
{
    QFETCH(bool, andMode);
    QFETCH(QString, query);
    QFETCH(QString, current);
    QFETCH(int, cursor);
    settings.searchmode = andMode;
    seed({{"Bread and milk", "", "", false},
          {"Eggs only", "", "", false},
          {"Apples", "", "", false}});
    open();
    // A freshly opened window makes the first title in order, Apples, current; each row then
    // starts from Bread and milk instead.
    QCOMPARE(window->currentNote()->title, QString("Apples"));
    window->noteCollection()->setCurrentNote(
        window->noteCollection()->findByTitle("Bread and milk", true));
    // setText emits the change that runs the search, just as typing into the box would.
    window->searchBox()->setText(query);
    // With no match the current note is let go: nothing current, an empty editor and an empty
    // list.
    if (current.isEmpty()) {
        QVERIFY(window->currentNote() == nullptr);
        QVERIFY(window->noteEditor()->toPlainText().isEmpty());
        QCOMPARE(shownTitles(), QStringList());
        return;
    }
    QCOMPARE(window->currentNote()->title, current);
    QCOMPARE(window->noteEditor()->textCursor().position(), cursor);
}

// Traced: "one milk two milk" has hits at 4 and 13, and "milk three" at 0. The list shows the two
// matching notes by title, so F3 past the last hit of the second note wraps to the first, and
// Shift+F3 from the first wraps back to 13.
void TestMainWindow::findNextAndPreviousWrapAndRelease()
{
    seed({{"one milk two milk", "", "", false},
          {"milk three", "", "", false},
          {"other", "", "", false}});
    open();
    window->searchBox()->setText("milk");
    QCOMPARE(shownTitles(), (QStringList {"milk three", "one milk two milk"}));
    QCOMPARE(window->currentNote()->title, QString("milk three"));
    QCOMPARE(window->noteEditor()->textCursor().position(), 0);
    window->noteEditor()->setFocus();
    key(Qt::Key_F3); // no further hit in this note: next note
    QCOMPARE(window->currentNote()->title, QString("one milk two milk"));
    QCOMPARE(window->noteEditor()->textCursor().position(), 4);
    key(Qt::Key_F3);
    QCOMPARE(window->noteEditor()->textCursor().position(), 13);
    key(Qt::Key_F3); // wraps to the first visible note
    QCOMPARE(window->currentNote()->title, QString("milk three"));
    key(Qt::Key_F3, Qt::ShiftModifier); // back: wraps to the last hit of the last note
    QCOMPARE(window->currentNote()->title, QString("one milk two milk"));
    QCOMPARE(window->noteEditor()->textCursor().position(), 13);
    key(Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(window->noteEditor()->textCursor().position(), 4);

    // With a single matching note, the search past its last hit lets go.
    window->searchBox()->setText("three");
    // Only milk three matches three; F3 past its one hit lets the note go instead of wrapping back
    // to it.
    QCOMPARE(window->currentNote()->title, QString("milk three"));
    window->noteEditor()->setFocus();
    key(Qt::Key_F3);
    QVERIFY(window->currentNote() == nullptr);
    QVERIFY(window->noteEditor()->toPlainText().isEmpty());
}

// Tags are seeded as stored strings: a single name, or several quoted and comma-separated as in
// both note.
void TestMainWindow::tagFilterAndNoteTags()
{
    seed({{"work note", "", "work", false},
          {"home note", "", "home", false},
          {"both note", "", "\"work\", \"home\"", false},
          {"untagged", "", "", false}},
         {"work", "home"});
    open();
    // The picker filters by one tag.
    window->tagListClicked();
    // As the later calls show, tagPicker(true) and tagEditor(true) work on the list filter, while
    // the false forms work on the current note.
    TagDialog *picker = window->tagPicker(true);
    QVERIFY(picker && picker->isVisible());
    QListWidget *rows = picker->listWidget();
    // Row 2 of the filter picker holds the first user tag, work.
    QCOMPARE(rows->item(2)->text(), QString("work"));
    picker->tagChanged(rows->item(2));
    QCOMPARE(shownTitles(), (QStringList {"both note", "work note"}));
    QCOMPARE(window->filterTagLabel()->text(), QString("work"));

    // The editor combines ticked tags with AND or OR.
    window->tagEditListClicked();
    TagEditDialog *editor = window->tagEditor(true);
    // Row 3 is ticked on top of the work filter already set; AND leaves only both note, and OR
    // then gives all three tagged notes.
    editor->listWidget()->item(3)->setCheckState(Qt::Checked);
    editor->setAndLogic(true);
    editor->okClicked();
    QCOMPARE(shownTitles(), QStringList {"both note"});
    window->tagEditListClicked();
    editor->setAndLogic(false);
    editor->okClicked();
    QCOMPARE(shownTitles(), (QStringList {"both note", "home note", "work note"}));
    // The no-tag entry shows only the untagged note and makes it current.
    window->tagListSelected("[No-Tag Notes]");
    QCOMPARE(shownTitles(), QStringList {"untagged"});
    QCOMPARE(window->currentNote()->title, QString("untagged"));

    // The note picker gives the current note a tag; the note leaves the
    // no-tag filter only at the next filtering.
    window->tagNoteClicked();
    window->tagPicker(false)->tagChanged(window->tagPicker(false)->listWidget()->item(0));
    QCOMPARE(window->currentNote()->tags, QStringList {"work"});
    QCOMPARE(window->noteTagLabel()->text(), QString("work"));

    // The note editor ticks several tags.
    window->tagEditNoteClicked();
    TagEditDialog *noteEditor = window->tagEditor(false);
    // Ticking row 3 adds home after work; the label joins the note's tags with a comma and a
    // space.
    noteEditor->listWidget()->item(3)->setCheckState(Qt::Checked);
    noteEditor->okClicked();
    QCOMPARE(window->currentNote()->tags, (QStringList {"work", "home"}));
    QCOMPARE(window->noteTagLabel()->text(), QString("work, home"));

    // A deleted tag leaves every note.
    window->tagEditDeleteTag("work");
    // Deleting work from the tag list strips it from each note too, so the label shows home alone.
    for (const Note *note : window->noteCollection()->notes())
        QVERIFY(!note->tags.contains("work"));
    QCOMPARE(window->noteTagLabel()->text(), QString("home"));
    window->tagListSelected("[All Notes]");
    QCOMPARE(shownTitles().size(), 4);
}

// Ctrl+Down and Ctrl+Up step through the list and stop at its ends.
void TestMainWindow::navigation()
{
    seed({{"a", "", "", false}, {"b", "", "", false}, {"c", "", "", false}});
    open();
    QCOMPARE(window->currentNote()->title, QString("a"));
    key(Qt::Key_Down, Qt::ControlModifier);
    key(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(window->currentNote()->title, QString("c"));
    key(Qt::Key_Down, Qt::ControlModifier); // nothing past the end
    QCOMPARE(window->currentNote()->title, QString("c"));
    key(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(window->currentNote()->title, QString("b"));
    // Ctrl+Left goes back to the note shown before: from b it returns to c, and a second press
    // returns to b.
    key(Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(window->currentNote()->title, QString("c"));
    key(Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(window->currentNote()->title, QString("b"));

    // Up and Down in the search box move through the list.
    window->searchBox()->setFocus();
    // Up in the search box moves the current note from b to a.
    QTest::keyClick(window->searchBox(), Qt::Key_Up);
    QCOMPARE(window->currentNote()->title, QString("a"));

    // Ctrl+Tab: list -> editor -> search box -> list.
    window->noteListView()->setFocus();
    key(Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(window->noteEditor()->hasFocus());
    key(Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(window->searchBox()->hasFocus());
    key(Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(window->noteListView()->hasFocus());
}

void TestMainWindow::escape()
{
    seed({{"a", "", "", false}, {"b", "", "", false}});
    open();
    // Search box: first clears, then goes to the list.
    window->searchBox()->setFocus();
    QTest::keyClicks(window->searchBox(), "a");
    QTest::keyClick(window->searchBox(), Qt::Key_Escape);
    QVERIFY(window->searchBox()->text().isEmpty());
    QTest::keyClick(window->searchBox(), Qt::Key_Escape);
    QVERIFY(window->noteListView()->hasFocus());

    // Editor with an empty note: the note is trashed, the list focused.
    window->noteEditor()->setFocus();
    key(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(window->noteCollection()->size(), 3);
    key(Qt::Key_Escape);
    QCOMPARE(window->noteCollection()->size(), 2);
    QVERIFY(window->noteListView()->hasFocus());

    // F11 hides the controls; Escape brings them back.
    key(Qt::Key_F11);
    QVERIFY(!window->noteListView()->isVisible());
    key(Qt::Key_Escape);
    QVERIFY(window->noteListView()->isVisible());
}

// Traced: in "x\n \t  item" cursor 7 sits just after the i, past four blanks, which all go,
// leaving it at 3. At cursor 4 in "x\n    item" only the two blanks before it go, so it moves to
// 2. At the line start, 2, there is nothing before it to remove.
void TestMainWindow::shiftTabRemovesLeadingBlanks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCursor");
    QTest::newRow("blanks before cursor") << "x\n \t  item" << 7 << "x\nitem" << 3;
    QTest::newRow("only up to the cursor") << "x\n    item" << 4 << "x\n  item" << 2;
    QTest::newRow("cursor at line start") << "x\n  item" << 2 << "x\n  item" << 2;
}

void TestMainWindow::shiftTabRemovesLeadingBlanks()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, expected);
    QFETCH(int, expectedCursor);
    seed({{text, "", "", false}});
    open();
    window->noteEditor()->setFocus();
    QTextCursor c = window->noteEditor()->textCursor();
    c.setPosition(cursor);
    window->noteEditor()->setTextCursor(c);
    // Shift+Tab reaches widgets as Backtab together with the Shift modifier, so both are sent.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(window->noteEditor()->toPlainText(), expected);
    QCOMPARE(window->noteEditor()->textCursor().position(), expectedCursor);
}

void TestMainWindow::markupKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::newRow("bold") << int(Qt::Key_B) << "ab''''" << 4;
    QTest::newRow("italic") << int(Qt::Key_I) << "ab''''''" << 5;
}

void TestMainWindow::markupKeys()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    open();
    typeInEditor("ab");
    // this-> is needed because the fetched int named key hides the key helper.
    this->key(key, Qt::ControlModifier);
    QCOMPARE(window->noteEditor()->toPlainText(), text);
    QCOMPARE(window->noteEditor()->textCursor().position(), cursor);
}

// Sorted by title at first; Ctrl+Shift+S switches to date order, newest first, which gives b, then
// c, then a, and stores the choice as sorttype 1 while a stays current.
void TestMainWindow::sortToggle()
{
    seed({{"b", "", "", false, "2026-03-01 10:00:00"},
          {"a", "", "", false, "2026-01-01 10:00:00"},
          {"c", "", "", false, "2026-02-01 10:00:00"}});
    open();
    QCOMPARE(shownTitles(), (QStringList {"a", "b", "c"}));
    key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(settings.sorttype, 1);
    QCOMPARE(shownTitles(), (QStringList {"b", "c", "a"}));
    QCOMPARE(window->currentNote()->title, QString("a"));
    // Typing moves the note to the top when sorted by date.
    typeInEditor("z");
    // Typing z at the start of a makes its title za, and its new modification time puts it at the
    // top without changing the current note.
    QCOMPARE(shownTitles().first(), QString("za"));
    QCOMPARE(window->noteCollection()->currentNote(), window->currentNote());
}

void TestMainWindow::internalLinks()
{
    seed({{"Home page\nsee [Other]", "", "", false}, {"Other", "", "", false}});
    open();
    window->noteCollection()->setCurrentNote(
        window->noteCollection()->findByTitle("Home page", true));
    // The link text other finds the note titled Other, so the match ignores case.
    window->jumpInternalLink("other");
    QCOMPARE(window->currentNote()->title, QString("Other"));

    answers.replies << false;
    // A link to a missing title asks first; No leaves two notes, and the later Yes creates Missing
    // and makes it current.
    window->jumpInternalLink("Missing");
    QCOMPARE(answers.asked.last(),
             QString("Add Note|Do you want to create a new note [Missing] ?"));
    QCOMPARE(window->noteCollection()->size(), 2);
    answers.replies << true;
    window->jumpInternalLink("Missing");
    QCOMPARE(window->noteCollection()->size(), 3);
    QCOMPARE(window->currentNote()->title, QString("Missing"));
}

// With no notes the title is only the name and version; from the first note on, the parent name in
// brackets and the count follow, with note or notes by number.
void TestMainWindow::windowTitleCounts()
{
    settings.parentName = "Apps";
    settings.dataDir = dir->path();
    open();
    QCOMPARE(window->windowTitle(), QString("VantelNotes 1.8.1"));
    typeInEditor("one");
    QCOMPARE(window->windowTitle(), QString("VantelNotes 1.8.1 - [Apps] 1 note"));
    key(Qt::Key_N, Qt::ControlModifier);
    typeInEditor("two");
    QCOMPARE(window->windowTitle(), QString("VantelNotes 1.8.1 - [Apps] 2 notes"));
}

// Opens and closes once per layout, 0 then 1, with sizes that differ by mode: 640 by 420 for 0 and
// 650 by 430 for 1. Reading the settings back shows each layout kept its own size in the h and v
// fields, and the even 300 and 300 split as a share near 50.
void TestMainWindow::geometryPerLayoutSurvivesRestart()
{
    for (int mode : {0, 1}) {
        settings.displaymode = mode;
        open();
        window->move(40 + mode, 50 + mode);
        window->resize(640 + 10 * mode, 420 + 10 * mode);
        window->mainSplitter()->setSizes({300, 300});
        // Closing writes the settings file that readConfig reads below.
        window->close();
        window.reset();
    }
    Settings reread;
    reread.dataDir = dir->path();
    QVERIFY(readConfig(&reread));
    QCOMPARE(reread.hwidth, 640);
    QCOMPARE(reread.hheight, 420);
    QCOMPARE(reread.vwidth, 650);
    QCOMPARE(reread.vheight, 430);
    QVERIFY(qAbs(reread.hsplit - 50) <= 2);
    QVERIFY(qAbs(reread.vsplit - 50) <= 2);

    // Reopening in layout 0 brings back its own saved size and a horizontal splitter.
    reread.displaymode = 0;
    settings = reread;
    open();
    QCOMPARE(window->size(), QSize(640, 420));
    QCOMPARE(window->mainSplitter()->orientation(), Qt::Horizontal);
}

void TestMainWindow::closingSaves()
{
    open();
    typeInEditor("Remember this");
    // Return in the editor inserts the line break between the two typed parts.
    key(Qt::Key_Return);
    typeInEditor("line two");
    key(Qt::Key_Delete); // in the editor it edits text, never deletes the note
    QVERIFY(window->close());
    window.reset();
    DatabaseContent content;
    // Both files exist after close: the notes file with the one typed note, and the settings file.
    QCOMPARE(readDatabaseFile(dir->filePath(DatabaseFileName), NoteFileSettings(), &content),
             DatabaseReadResult::Ok);
    QCOMPARE(int(content.notes.size()), 1);
    QCOMPARE(content.notes.front()->content, QString("Remember this\nline two"));
    QVERIFY(QFileInfo::exists(dir->filePath(ConfigFileName)));
}

void TestMainWindow::leavingWithoutChangesLeavesTheFileAlone_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close") << "close";
    QTest::newRow("quit") << "quit";
    QTest::newRow("browse, search, close") << "browse";
}

// A FileStamp taken before opening must equal the one after leaving, whether by close, by quit, or
// after browsing and searching without edits.
void TestMainWindow::leavingWithoutChangesLeavesTheFileAlone()
{
    QFETCH(QString, how);
    seed({{"Alpha", "k1", ""}, {"Beta", "k2", "work"}, {"Gamma", "", ""}}, {"work"});
    const QString path = dir->filePath(DatabaseFileName);
    const FileStamp before = fileStamp(path);
    open();
    // Moving down and searching for bet change the current note and the filter but no note's
    // content.
    if (how == "browse") {
        window->noteListView()->setFocus();
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        window->searchBox()->setFocus();
        QTest::keyClicks(window->searchBox(), "bet");
        QCOMPARE(shownTitles(), QStringList {"Beta"});
        window->searchBox()->clear();
    }
    if (how == "quit")
        window->quitApplication();
    else
        QVERIFY(window->close());
    window.reset();
    // The same file: not rewritten, not even with the same bytes.
    QCOMPARE(fileStamp(path), before);
}

// Appends a line to Alpha and then only waits, up to 20 seconds, for the file to hold it; note
// content is stored base64-encoded, so the check looks for the encoded form of the whole text.
void TestMainWindow::typingReachesTheDiskOnceItPauses()
{
    seed({{"Alpha", "k1", ""}});
    open();
    QCOMPARE(window->currentNote()->title, QString("Alpha"));
    window->noteEditor()->moveCursor(QTextCursor::End);
    // With empty text only the focus moves to the editor; the cursor stays at the end set just
    // above.
    typeInEditor("");
    key(Qt::Key_Return);
    typeInEditor("typed, then left alone");
    // No close, no quit: the pause in the typing is enough.
    const auto fileBytes = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(dir->filePath(DatabaseFileName))
                                 .contains(QByteArray("Alpha\ntyped, then left alone").toBase64()),
                             20000);
    // The window learns of the finished save a moment after the file is in
    // place.
    QTRY_VERIFY(!window->isDatabaseDirty());
}

// A cut-off database file cannot be read: the window warns once, naming a file with .unreadable-
// in it, and starts with no notes.
void TestMainWindow::unreadableDatabaseIsKeptAside()
{
    QFile broken(dir->filePath(DatabaseFileName));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<database><object><content>aGk=</content>");
    broken.close();
    open();
    QCOMPARE(answers.warnings.size(), 1);
    QVERIFY(answers.warnings.first().contains(".unreadable-"));
    QCOMPARE(window->noteCollection()->size(), 0);
    QVERIFY(window->close());
    // Kept as it was; with no note typed, no new notes file is written.
    const QStringList files = QDir(dir->path()).entryList({"vantelnotesdata.xml*"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile kept(dir->filePath(files.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("<database><object><content>aGk=</content>"));
}

void TestMainWindow::unreadableSettingsAreKeptAsideAndReported()
{
    const QByteArray brokenBytes = "<config><userdata1>bWVAZXhhbXBsZS5vcmc=</userdata1><sys";
    QFile broken(dir->filePath(ConfigFileName));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(brokenBytes);
    broken.close();
    // As the program starts: the settings first, then the window.
    QVERIFY(!readConfig(&settings));
    open();
    // readConfig ran as at program start: it failed, moved the file aside and stored that path in
    // configMovedAside, which the window's single warning names.
    QCOMPARE(answers.warnings.size(), 1);
    QVERIFY2(answers.warnings.first().contains(settings.configMovedAside),
             qPrintable(answers.warnings.first()));
    QVERIFY(answers.warnings.first().contains(".unreadable-"));
    QVERIFY(window->close());
    window.reset();
    QCOMPARE(answers.warnings.size(), 1); // said once

    QFile kept(settings.configMovedAside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), brokenBytes);
    Settings reread;
    reread.dataDir = dir->path();
    QVERIFY(readConfig(&reread)); // the new file, with the defaults
}

void TestMainWindow::unreadableSettingsThatStayInPlaceAreNotSavedOver()
{
    const QByteArray brokenBytes = "<config><userdata1>";
    QFile broken(dir->filePath(ConfigFileName));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(brokenBytes);
    broken.close();
    // What reading reports when the file could not be moved aside either.
    settings.configUnreadable = true;
    settings.configError = "Premature end of document.";
    open();
    // One warning says the settings will not be saved; the close below leaves the file's bytes as
    // they were.
    QCOMPARE(answers.warnings.size(), 1);
    QVERIFY(answers.warnings.first().contains("will not save"));
    QVERIFY(window->close());
    window.reset();
    QVERIFY(broken.open(QIODevice::ReadOnly));
    QCOMPARE(broken.readAll(), brokenBytes);
}

void TestMainWindow::twoWindowsNeverOverwriteEachOther()
{
    // Two windows on one data folder (-allow_multiple), each with a new note.
    seed({{"Shared note", "k1", ""}});
    // A copy, so each window has its own settings object on the same data folder.
    Settings otherSettings = settings;
    SimpleNote *first = open();
    // The second window reads the same seeded file and so starts with the one shared note.
    SimpleNote second(&otherSettings);
    QCOMPARE(second.noteCollection()->size(), 1);

    first->noteCollection()->createNote("From the first window");
    QVERIFY(first->saveDatabase());
    QVERIFY(answers.warnings.isEmpty());
    // A second save by the same window finds the file as it left it and warns of nothing.
    QVERIFY(first->saveDatabase()); // nothing changed on disk meanwhile
    QVERIFY(answers.warnings.isEmpty());

    second.noteCollection()->createNote("From the second window");
    // The second window's save finds the file changed since it read it: the first window's version
    // is kept under the database path with .conflict- and two digit groups appended, and the one
    // warning names that file.
    QVERIFY(second.saveDatabase());
    QCOMPARE(answers.warnings.size(), 1);
    // The path is escaped so its characters match literally within the pattern.
    const QRegularExpression kept(QRegularExpression::escape(dir->filePath(DatabaseFileName)) +
                                  "\\.conflict-\\d{8}-\\d{6}");
    const QRegularExpressionMatch match = kept.match(answers.warnings.first());
    QVERIFY2(match.hasMatch(), qPrintable(answers.warnings.first()));

    // Sorted content texts of a database file; a file that cannot be read gives an empty list,
    // which fails the comparisons below.
    const auto contents = [](const QString &path) {
        DatabaseContent content;
        QStringList texts;
        if (readDatabaseFile(path, NoteFileSettings(), &content) == DatabaseReadResult::Ok) {
            for (const auto &note : content.notes)
                texts << note->content;
        }
        texts.sort();
        return texts;
    };
    QCOMPARE(contents(match.captured(0)), (QStringList {"From the first window", "Shared note"}));
    QCOMPARE(contents(dir->filePath(DatabaseFileName)),
             (QStringList {"From the second window", "Shared note"}));

    // A window with nothing new writes nothing, so it cannot overwrite
    // anything; the other way round comes with the first window's next
    // change.
    QVERIFY(first->saveDatabase());
    QCOMPARE(answers.warnings.size(), 1);
    first->noteCollection()->createNote("Later from the first window");
    QVERIFY(first->saveDatabase());
    // The first window's new note meets the file the second window wrote, so a second conflict
    // copy appears.
    QCOMPARE(answers.warnings.size(), 2);
    QCOMPARE(QDir(dir->path()).entryList({"vantelnotesdata.xml.conflict-*"}, QDir::Files).size(),
             2);
}

// The widget that takes the keys: whatever has the focus, as for a person
// at the keyboard.
static QWidget *typingTarget()
{
    return QApplication::focusWidget();
}

// listShown tells whether the check-list view, rather than the text editor, should be on screen
// and hold the focus after the action.
void TestMainWindow::focusFollowsTheShownNoteWidget_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("listShown");
    QTest::newRow("Ctrl+Up onto a check list") << "ctrl+up" << true;
    QTest::newRow("Alt+L makes a check list") << "alt+l" << true;
    QTest::newRow("followed link to a check list") << "link" << true;
    QTest::newRow("click on a check-list row") << "click" << true;
    QTest::newRow("Ctrl+Down from a check list") << "ctrl+down" << false;
    QTest::newRow("Alt+L back to text") << "alt+l back" << false;
}

void TestMainWindow::focusFollowsTheShownNoteWidget()
{
    QFETCH(QString, action);
    QFETCH(bool, listShown);
    const QString shopping = "Shopping list\n- milk\n- bread";
    // Layout 1 with internal links on; the shopping note is pinned and a check list, so it is
    // listed first.
    settings.displaymode = 1;
    settings.internallink = true;
    seed({{shopping, "", "", true, "2026-01-01 10:00:00", true},
          {"Text note\nsee [Shopping list] now", "", "", false}});
    open();
    NoteCollection *c = window->noteCollection();
    Note *list = c->findByTitle("Shopping list", true);
    Note *text = c->findByTitle("Text note", true);
    QCOMPARE(shownTitles(), (QStringList {"Shopping list", "Text note"}));
    // The two actions that leave a check list start in its rows with row 1 selected; the others
    // start in the text note's editor.
    const bool startOnList = action == "ctrl+down" || action == "alt+l back";
    c->setCurrentNote(startOnList ? list : text);
    if (startOnList) {
        window->listView()->setCurrentRow(1);
        window->listView()->setFocus();
        QCOMPARE(typingTarget(), window->listView());
    } else {
        QTest::mouseClick(window->noteEditor()->viewport(), Qt::LeftButton);
        QCOMPARE(typingTarget(), window->noteEditor());
    }

    if (action == "ctrl+up") {
        key(Qt::Key_Up, Qt::ControlModifier);
    } else if (action == "alt+l" || action == "alt+l back") {
        key(Qt::Key_L, Qt::AltModifier);
    } else if (action == "link") {
        QTextCursor cursor = window->noteEditor()->textCursor();
        // Puts the cursor two characters into Shopping inside the bracketed link before Ctrl+G
        // follows it.
        cursor.setPosition(window->noteEditor()->toPlainText().indexOf("Shopping") + 2);
        window->noteEditor()->setTextCursor(cursor);
        key(Qt::Key_G, Qt::ControlModifier);
    } else if (action == "click") {
        window->noteListView()->setFocus();
        const QRect row = window->noteListView()->visualRect(c->model()->indexOf(list));
        QTest::mouseClick(window->noteListView()->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(window->currentNote(), list);
        // The list had the focus and keeps it; Enter then goes to the note.
        QCOMPARE(typingTarget(), window->noteListView());
        key(Qt::Key_Return);
    } else if (action == "ctrl+down") {
        key(Qt::Key_Down, Qt::ControlModifier);
    }

    QCOMPARE(window->listView()->isVisible(), listShown);
    QCOMPARE(window->noteEditor()->isVisible(), !listShown);
    QWidget *shown = listShown ? static_cast<QWidget *>(window->listView())
                               : static_cast<QWidget *>(window->noteEditor());
    QCOMPARE(typingTarget(), shown);

    // Keys reach only what is on screen: the note never changes behind the
    // check list's back.
    Note *now = window->currentNote();
    const QString before = now->content;
    QTest::keyClicks(typingTarget(), "zz");
    if (listShown) {
        QCOMPARE(now->content, before);
        QCOMPARE(window->noteEditor()->toPlainText(), before);
    } else {
        QVERIFY(now->content.contains("zz"));
    }
}

void TestMainWindow::rowEditReachesItsOwnNote_data()
{
    QTest::addColumn<int>("sortType");
    QTest::newRow("by title, to the next note") << 0;
    // The edit makes the check list the newest note, which moves it to the
    // top while the user is already on the way to another note.
    QTest::newRow("by date, to the note above") << 1;
}

void TestMainWindow::rowEditReachesItsOwnNote()
{
    QFETCH(int, sortType);
    settings.sorttype = sortType;
    // By title the check list is pinned and first, so Ctrl+Down leaves it; by date it is older and
    // second, so Ctrl+Up leaves it.
    seed({{"Shopping list\n- milk", "", "", sortType == 0, "2026-01-01 10:00:00", true},
          {"Text note", "", "", false, "2026-02-01 10:00:00"}});
    open();
    Note *list = window->noteCollection()->findByTitle("Shopping list", true);
    Note *text = window->noteCollection()->findByTitle("Text note", true);
    window->noteCollection()->setCurrentNote(list);
    QCOMPARE(window->currentNote(), list);
    window->listView()->setFocus();
    window->listView()->setCurrentRow(1);
    // editItem opens a row editor that takes the focus away from the list.
    window->listView()->editItem(window->listView()->item(1));
    QVERIFY(typingTarget() != window->listView());
    // End and then the typed words append to the row, so milk becomes milk and honey.
    QTest::keyClick(typingTarget(), Qt::Key_End);
    QTest::keyClicks(typingTarget(), " and honey");
    // Moving to the other note ends the row edit; the edit must land in the check list, not in the
    // text note now shown.
    key(sortType == 0 ? Qt::Key_Down : Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(window->currentNote(), text);
    QCOMPARE(window->noteCollection()->currentNote(), text);
    QCOMPARE(window->noteEditor()->toPlainText(), QString("Text note"));
    QCOMPARE(text->content, QString("Text note"));
    // The saved check list ends with a line break after the edited row.
    QCOMPARE(list->content, QString("Shopping list\n- milk and honey\n"));
    QCOMPARE(typingTarget(), window->noteEditor());
    if (sortType == 1)
        QCOMPARE(shownTitles(), (QStringList {"Shopping list", "Text note"}));
}

// The first click selects row 1 and the second opens its editor; QTRY waits for a line edit to
// take the focus. The plus replaces the row text apples, Ctrl+Z brings it back, and Return closes
// the editor with the note unchanged.
void TestMainWindow::checkListEditCanBeUndone()
{
    seed({{"Shopping list\n- apples\n- pears", "", "", false, "2026-01-01 10:00:00", true}});
    open();
    SimpleListedNote *rows = window->listView();
    const QRect rect = rows->visualItemRect(rows->item(1));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(qobject_cast<QLineEdit *>(typingTarget()));
    QTest::keyClick(typingTarget(), Qt::Key_Plus);
    QCOMPARE(qobject_cast<QLineEdit *>(typingTarget())->text(), QString("+"));
    QTest::keyClick(typingTarget(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(qobject_cast<QLineEdit *>(typingTarget())->text(), QString("apples"));
    QTest::keyClick(typingTarget(), Qt::Key_Return);
    QCOMPARE(typingTarget(), rows);
    QCOMPARE(window->currentNote()->content, QString("Shopping list\n- apples\n- pears"));
}

// The search leaves Alpha as the only shown note, with its tag on the label; deleting it leaves
// nothing current and empties the editor and the tag, count and modified labels.
void TestMainWindow::deletedNoteStaysDeleted()
{
    seed({{"Alpha unique words", "k1", "work", false}, {"Beta", "k2", "", false}}, {"work"});
    open();
    window->searchBox()->setFocus();
    QTest::keyClicks(window->searchBox(), "unique");
    QCOMPARE(shownTitles(), QStringList {"Alpha unique words"});
    QCOMPARE(window->noteTagLabel()->text(), QString("work"));
    answers.replies << true;
    key(Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(answers.asked.size(), 1);
    QCOMPARE(shownTitles(), QStringList());
    QVERIFY(window->currentNote() == nullptr);
    QVERIFY(window->noteEditor()->toPlainText().isEmpty());
    QVERIFY(window->noteTagLabel()->text().isEmpty());
    QVERIFY(window->countLabel()->text().isEmpty());
    QVERIFY(window->modifiedLabel()->text().isEmpty());

    // Typing now starts a new note; the deleted one stays in the trash.
    QTest::mouseClick(window->noteEditor()->viewport(), Qt::LeftButton);
    // The click made the editor the focus widget, so typing x creates a new, untagged note.
    QTest::keyClicks(typingTarget(), "x");
    // Alpha is looked up by its key k1, with the first note as the fallback.
    Note *alpha = window->noteCollection()->notes().value(0);
    for (Note *note : window->noteCollection()->notes()) {
        if (note->key == "k1")
            alpha = note;
    }
    QVERIFY(alpha->deleted);
    QCOMPARE(alpha->content, QString("Alpha unique words"));
    QVERIFY(window->currentNote() && window->currentNote() != alpha);
    QCOMPARE(window->currentNote()->content, QString("x"));
    QVERIFY(window->currentNote()->tags.isEmpty());
}

// A check list seeded alone shows the list view; a search that matches nothing swaps it for the
// empty editor.
void TestMainWindow::noCurrentNoteShowsTheEmptyEditor()
{
    seed({{"Shopping list\n- milk", "", "", false, "2026-01-01 10:00:00", true}});
    open();
    QVERIFY(window->listView()->isVisible());
    window->listView()->setFocus();
    window->searchBox()->setFocus();
    QTest::keyClicks(window->searchBox(), "nothinghasthis");
    QVERIFY(window->currentNote() == nullptr);
    QVERIFY(!window->listView()->isVisible());
    QVERIFY(window->noteEditor()->isVisible());
    QVERIFY(window->noteEditor()->toPlainText().isEmpty());

    // A plus in the editor is text, never an empty check-list row.
    QTest::mouseClick(window->noteEditor()->viewport(), Qt::LeftButton);
    QCOMPARE(typingTarget(), window->noteEditor());
    QTest::keyClicks(typingTarget(), "+");
    QVERIFY(window->currentNote());
    QCOMPARE(window->currentNote()->title, QString("+"));
}

// Enter in the search box moves focus into the current note's own widget: the check list's rows,
// or the text editor for a text note.
void TestMainWindow::enterInSearchBoxFocusesCheckList()
{
    seed({{"Shopping list\n- milk", "", "", false, "2026-01-01 10:00:00", true},
          {"Other", "", "", false}});
    open();
    window->searchBox()->setFocus();
    QTest::keyClicks(window->searchBox(), "shop");
    QCOMPARE(window->currentNote()->title, QString("Shopping list"));
    key(Qt::Key_Return);
    QCOMPARE(typingTarget(), window->listView());

    // With a text note, Enter goes to the editor.
    window->searchBox()->clear();
    QTest::keyClicks(window->searchBox(), "other");
    QCOMPARE(window->currentNote()->title, QString("Other"));
    window->searchBox()->setFocus();
    key(Qt::Key_Return);
    QCOMPARE(typingTarget(), window->noteEditor());
}

void TestMainWindow::hiddenControlsKeepTheSplitterShare_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("at left") << 0;
    QTest::newRow("on top") << 1;
}

// Sets an even split, hides the controls with F11 and waits until the list pane's size reaches 0.
// Ctrl+Q quits in that state, and the saved share for the layout still reads about 50, the split
// from before hiding.
void TestMainWindow::hiddenControlsKeepTheSplitterShare()
{
    QFETCH(int, mode);
    settings.displaymode = mode;
    seed({{"a", "", "", false}});
    open();
    window->mainSplitter()->setSizes({300, 300});
    key(Qt::Key_F11);
    QVERIFY(!window->noteListView()->isVisible());
    // Once laid out, the hidden pane has no size left.
    QTRY_COMPARE(window->mainSplitter()->sizes().value(0), 0);
    key(Qt::Key_Q, Qt::ControlModifier); // quits in the hidden mode
    window.reset();
    Settings reread;
    reread.dataDir = dir->path();
    QVERIFY(readConfig(&reread));
    const int share = mode == 0 ? reread.hsplit : reread.vsplit;
    QVERIFY2(qAbs(share - 50) <= 2, qPrintable(QString::number(share)));
}

// With tag support off, both tag labels stay hidden with the controls shown and hidden: the loop
// checks three states between its F11 presses.
void TestMainWindow::tagLabelsHiddenWithoutTagSupport()
{
    settings.tagsupport = false;
    seed({{"a", "", "work", false}}, {"work"});
    open();
    for (int round = 0; round < 3; ++round) {
        QVERIFY(!window->noteTagLabel()->isVisible());
        QVERIFY(!window->filterTagLabel()->isVisible());
        key(Qt::Key_F11);
    }
}

// With a current note the editor has no placeholder; when a search leaves none, the placeholder
// lists the main keys, and a new empty note of the user's own clears it again.
void TestMainWindow::emptyStateExplainsTheKeys()
{
    seed({{"Alpha", "", "", false}});
    open();
    QCOMPARE(window->searchBox()->placeholderText(), QString("Search (Ctrl+F)"));
    QVERIFY(!window->countLabel()->toolTip().isEmpty());
    QVERIFY(window->noteEditor()->placeholderText().isEmpty());

    window->searchBox()->setText("zzz");
    QVERIFY(window->currentNote() == nullptr);
    const QString help = window->noteEditor()->placeholderText();
    for (const char *keys : {"Ctrl+N", "Ctrl+F", "F3", "Ctrl+T", "Alt+L", "Alt+P"})
        QVERIFY2(help.contains(keys), keys);

    // An empty note of its own shows no help: it is the user's note.
    window->searchBox()->clear();
    window->noteEditor()->setFocus();
    key(Qt::Key_N, Qt::ControlModifier);
    QVERIFY(window->currentNote());
    QVERIFY(window->noteEditor()->placeholderText().isEmpty());
}

void TestMainWindow::searchWithoutHitsSaysSo_data()
{
    QTest::addColumn<bool>("andMode");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("said");

    // The message begins with the mode's wording, all of for AND and any of for OR, or neither for
    // a single word, and sets each word in curly quotes.
    QTest::newRow("and: each word hits, never together")
        << true << "milk eggs"
        << QString::fromUtf8("No notes match all of \u201cmilk\u201d, \u201ceggs\u201d.");
    QTest::newRow("or: no word hits")
        << false << "zzz yyy"
        << QString::fromUtf8("No notes match any of \u201czzz\u201d, \u201cyyy\u201d.");
    QTest::newRow("one word") << true << "zzz"
                              << QString::fromUtf8("No notes match \u201czzz\u201d.");
}

void TestMainWindow::searchWithoutHitsSaysSo()
{
    QFETCH(bool, andMode);
    QFETCH(QString, query);
    QFETCH(QString, said);
    settings.searchmode = andMode;
    seed({{"Bread and milk", "", "", false}, {"Eggs only", "", "", false}});
    open();
    window->searchBox()->setText(query);
    QVERIFY(window->currentNote() == nullptr);
    const QString shown = window->noteEditor()->placeholderText();
    QVERIFY2(shown.startsWith(said), qPrintable(shown));
    // The offer to start a new note is no part of this message.
    QVERIFY2(!shown.contains("start a new note"), qPrintable(shown));

    // Once the search is gone, the notes are back.
    window->searchBox()->clear();
    QVERIFY(window->currentNote());
    QVERIFY(window->noteEditor()->placeholderText().isEmpty());
}

// counts is words : characters. Traced: one two three is 3 words and 13 characters; Alpha plus "
// beta\tgamma\ndelta" is 5 + 17 = 22 characters in 4 words; erasing 6 of 13 leaves one two, 2
// words and 7 characters.
void TestMainWindow::wordCountFollowsEveryKeystroke_data()
{
    QTest::addColumn<QString>("seeded");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("erased");
    QTest::addColumn<QString>("counts");

    QTest::newRow("typed into the empty window") << ""
                                                 << "one two three" << 0 << "3 : 13";
    QTest::newRow("added to a note") << "Alpha"
                                     << " beta\tgamma\ndelta" << 0 << "4 : 22";
    QTest::newRow("words erased") << "one two three"
                                  << "" << 6 << "2 : 7";
}

void TestMainWindow::wordCountFollowsEveryKeystroke()
{
    QFETCH(QString, seeded);
    QFETCH(QString, typed);
    QFETCH(int, erased);
    QFETCH(QString, counts);
    if (!seeded.isEmpty())
        seed({{seeded, "", "", false}});
    open();
    window->noteEditor()->setFocus();
    window->noteEditor()->moveCursor(QTextCursor::End);
    // Typed in the editor, as a person does (Return for a line break).
    for (const QChar c : typed) {
        // Return stands in for a line break, and a tab goes in as a character through keyClicks
        // rather than as a Tab key.
        if (c == QLatin1Char('\n'))
            key(Qt::Key_Return);
        else if (c == QLatin1Char('\t'))
            QTest::keyClicks(window->noteEditor(), QStringLiteral("\t"));
        else
            QTest::keyClicks(window->noteEditor(), QString(c));
    }
    for (int i = 0; i < erased; ++i)
        key(Qt::Key_Backspace);
    // No waiting: the label is right after the last key already.
    const QString label = window->countLabel()->text();
    // The label is HTML; the counts follow a non-breaking space and close its font element.
    QVERIFY2(label.contains(QStringLiteral("&nbsp;%1</font>").arg(counts)), qPrintable(label));
}

void TestMainWindow::tagEntryTagsTheNote_data()
{
    // Keys as typed into the entry; "\b" is Backspace.
    QTest::addColumn<QString>("keys");
    // noteTags are the note's tags after Return; tagList is the full user tag list, with any new
    // tag appended after work and home.
    QTest::addColumn<QStringList>("noteTags");
    QTest::addColumn<QStringList>("tagList");

    const QStringList known {"work", "home"};
    QTest::newRow("two letters complete a known tag") << "wo" << QStringList {"work"} << known;
    QTest::newRow("a known tag typed in other case") << "HOME" << QStringList {"home"} << known;
    QTest::newRow("a new tag") << "urgent" << QStringList {"urgent"}
                               << QStringList {"work", "home", "urgent"};
    QTest::newRow("erasing the suggestion keeps what was typed")
        << "wo\b" << QStringList {"wo"} << QStringList {"work", "home", "wo"};
    QTest::newRow("two tags at once") << "work, travel" << QStringList {"work", "travel"}
                                      << QStringList {"work", "home", "travel"};
}

void TestMainWindow::tagEntryTagsTheNote()
{
    QFETCH(QString, keys);
    QFETCH(QStringList, noteTags);
    QFETCH(QStringList, tagList);
    seed({{"Plan", "", "", false}}, {"work", "home"});
    open();
    TagEntry *entry = window->noteTagEntry();
    // While the note has no tags the entry is shown and the label hidden; once a tag is added the
    // label shows it.
    QVERIFY(entry->isVisible() && entry->isEnabled());
    QVERIFY(!window->noteTagLabel()->isVisible());
    QTest::mouseClick(entry, Qt::LeftButton);
    QTRY_VERIFY(entry->hasFocus());
    for (const QChar c : keys) {
        // Each key goes to whatever holds the focus at that moment, and a backslash-b in the row
        // stands for Backspace.
        if (c == QLatin1Char('\b'))
            key(Qt::Key_Backspace);
        else
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
    }
    key(Qt::Key_Return);
    QCOMPARE(window->currentNote()->tags, noteTags);
    QCOMPARE(window->tagList().userTagNames(), tagList);
    // The label joins the note's tags with a comma and a space.
    QCOMPARE(window->noteTagLabel()->text(), noteTags.join(", "));
    QVERIFY(window->noteTagLabel()->isVisible());
    // Nothing typed reached the note, and the entry is ready for the next tag.
    QCOMPARE(window->currentNote()->content, QString("Plan"));
    QVERIFY(entry->hasFocus());
    QVERIFY(entry->text().isEmpty());
}

void TestMainWindow::tagEntryFiltersAndLeaves()
{
    seed({{"Plan", "", "home", false}}, {"work", "home", "shopping"});
    open();
    TagEntry *entry = window->noteTagEntry();
    QTest::mouseClick(entry, Qt::LeftButton);
    QTRY_VERIFY(entry->hasFocus());
    // Letters anywhere in a name find it; the note's own tags are not offered.
    QTest::keyClicks(entry, "o");
    // The completer lists tags containing the typed letters in any position.
    QCompleter *completer = entry->tagCompleter();
    QStringList offered;
    for (int row = 0; row < completer->completionModel()->rowCount(); ++row)
        offered << completer->completionModel()->index(row, 0).data().toString();
    // o is found in work, home and shopping, but home is already on the note, so two are offered;
    // adding p leaves only shopping.
    QCOMPARE(offered, (QStringList {"work", "shopping"}));
    QTest::keyClicks(QApplication::focusWidget(), "p");
    QCOMPARE(completer->completionModel()->rowCount(), 1);

    // Escape leaves: nothing added, the note has the keys again.
    key(Qt::Key_Escape);
    QTRY_VERIFY(window->noteEditor()->hasFocus());
    QVERIFY(entry->text().isEmpty());
    QCOMPARE(window->currentNote()->tags, QStringList {"home"});
    QCOMPARE(window->tagList().userTagNames(), (QStringList {"work", "home", "shopping"}));
    QCOMPARE(window->currentNote()->content, QString("Plan"));
}

void TestMainWindow::currentNoteSurvivesRestart_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("by key") << "k2";
    QTest::newRow("by title, no key") << "";
}

// The note current at close comes back on reopen through the settings file: by its key when it has
// one, otherwise by its title.
void TestMainWindow::currentNoteSurvivesRestart()
{
    QFETCH(QString, key);
    seed({{"Alpha", "k1", "", false}, {"Beta", key, "", false}, {"Gamma", "", "", false}});
    open();
    QCOMPARE(window->currentNote()->title, QString("Alpha"));
    window->noteCollection()->setCurrentNote(window->noteCollection()->findByTitle("Beta", true));
    QVERIFY(window->close());
    window.reset();
    Settings reread;
    reread.dataDir = dir->path();
    QVERIFY(readConfig(&reread));
    settings = reread;
    open();
    QCOMPARE(window->currentNote()->title, QString("Beta"));
    QCOMPARE(window->noteCollection()->currentNote(), window->currentNote());
}

// Starts from the Windows style, so the check after open shows that the window itself switched the
// application to Fusion.
void TestMainWindow::lightThemeUsesFusion()
{
    QApplication::setStyle(QStringLiteral("Windows"));
    QVERIFY(QApplication::style()->objectName().compare("fusion", Qt::CaseInsensitive) != 0);
    open();
    QCOMPARE(QApplication::style()->objectName().toLower(), QString("fusion"));
}

void TestMainWindow::dateColumnFitsEveryMonth_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("Finnish") << "fi_FI";
    QTest::newRow("German") << "de_DE";
    QTest::newRow("Russian") << "ru_RU";
    QTest::newRow("C") << "C";
}

void TestMainWindow::dateColumnFitsEveryMonth()
{
    QFETCH(QString, locale);
    // Made the default so the window formats dates in it; the Restore guard sets C back when the
    // function returns, also after a failed check.
    const QLocale chosen(locale);
    QLocale::setDefault(chosen);
    struct Restore
    {
        ~Restore() { QLocale::setDefault(QLocale::c()); }
    } restore;
    seed({{"a", "", "", false, "2025-11-03 10:00:00"}});
    open();
    // Each date text is measured in the list font made 3 points smaller and must fit the width of
    // column 1 with 8 pixels to spare.
    QFont small = window->noteListView()->font();
    small.setPointSize(small.pointSize() - 3);
    const QFontMetrics metrics(small);
    const int width = window->noteListView()->columnWidth(1);
    const QDate today = QDate::currentDate();
    for (int month = 1; month <= 12; ++month) {
        for (const int year : {today.year(), today.year() - 1}) {
            // Day 28 exists in every month; this year's dates and last year's may be formatted
            // differently, so both are tried.
            const QDateTime time(QDate(year, month, 28), QTime(23, 59));
            const QString text = Note::shortDateText(time, today, chosen);
            QVERIFY2(metrics.horizontalAdvance(text) + 8 <= width,
                     qPrintable(text + " in " + QString::number(width)));
        }
    }
    // The note's own row says it in that language.
    const QString shown = window->noteListView()->model()->index(0, 1).data().toString();
    // The seeded time is read as UTC and shown in local time, in the chosen language.
    QCOMPARE(shown,
             Note::shortDateText(QDateTime(QDate(2025, 11, 3), QTime(10, 0), Qt::UTC).toLocalTime(),
                                 today, chosen));
}

// The data folder sits under a plain file, so saving fails; the quit runs from the event loop, and
// the one queued answer must be the only question even though quitting also closes the window.
void TestMainWindow::quitAsksOnlyOnce()
{
    // Quitting also closes the window; the answer already given stands.
    QFile blocker(dir->filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    settings.dataDir = dir->filePath("blocker/data");
    open();
    typeInEditor("Lost on purpose");
    answers.saveAnswers << SaveFailureAnswer::QuitWithoutSaving;
    // Queued, so the quit happens inside exec below.
    QTimer::singleShot(0, window.get(), &SimpleNote::quitApplication);
    // A safety net, should the quit not happen (exit closes no window).
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(1); });
    // exec returns the code passed to exit: 0 means the quit ended the loop, 1 that the 20-second
    // timer did.
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(answers.saveFailures.size(), 1);
}

void TestMainWindow::failedSaveOnCloseAsks_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("cancel keeps the window") << "cancel";
    QTest::newRow("retry after the cause is fixed") << "retry";
    QTest::newRow("a copy elsewhere") << "copy";
    QTest::newRow("quit without saving, asked for") << "discard";
}

void TestMainWindow::failedSaveOnCloseAsks()
{
    QFETCH(QString, answer);
    // The data folder's parent is a file: neither the folder nor any file
    // in it can be made (whoever runs the test).
    QFile blocker(dir->filePath("blocker"));
    // An empty file named blocker stands where the data folder's parent should be.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString data = dir->filePath("blocker/data");
    settings.dataDir = data;
    open();
    // Said at start, with the path and the reason.
    QTRY_COMPARE(answers.warnings.size(), 1);
    // The warning at start arrives through the event loop, hence the QTRY above; it names the data
    // path and the system's reason.
    QVERIFY(answers.warnings.first().contains(data));
    QVERIFY(answers.warnings.first().contains("Not a directory"));
    typeInEditor("Precious words");

    if (answer == "cancel") {
        answers.saveAnswers << SaveFailureAnswer::Cancel;
    } else if (answer == "retry") {
        answers.saveAnswers << SaveFailureAnswer::Retry;
        // For retry the hook runs while the prompt is open: it removes the blocking file and
        // creates the data folder, so the second attempt can write.
        answers.beforeSaveAnswer = [&] {
            QVERIFY(QFile::remove(dir->filePath("blocker")));
            QVERIFY(QDir().mkpath(data));
        };
    } else if (answer == "copy") {
        answers.saveAnswers << SaveFailureAnswer::SaveCopy;
        answers.copyPath = dir->filePath("copy.xml");
    } else {
        answers.saveAnswers << SaveFailureAnswer::QuitWithoutSaving;
    }
    // close() returns false only for cancel; every case sees exactly one failure prompt naming the
    // notes file and the reason.
    const bool closed = window->close();
    QCOMPARE(answers.saveFailures.size(), 1);
    QVERIFY(answers.saveFailures.first().contains(data + "/vantelnotesdata.xml"));
    QVERIFY(answers.saveFailures.first().contains("Not a directory"));
    QCOMPARE(closed, answer != "cancel");
    QCOMPARE(window->isVisible(), answer == "cancel");

    // Where the note should now be on disk: the data file after retry, the chosen copy after copy,
    // and nowhere for cancel and discard, which end the check here.
    const QString saved = answer == "retry" ? data + "/vantelnotesdata.xml"
        : answer == "copy"                  ? dir->filePath("copy.xml")
                                            : QString();
    if (saved.isEmpty())
        return;
    DatabaseContent content;
    QCOMPARE(readDatabaseFile(saved, NoteFileSettings(), &content), DatabaseReadResult::Ok);
    QCOMPARE(int(content.notes.size()), 1);
    QCOMPARE(content.notes.front()->content, QString("Precious words"));
}

VN_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
