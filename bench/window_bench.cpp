/*
 * Times the main window on its own copy or link of a database: start-up, a search keystroke,
 * moving to the next note and typing into a note. Each measure passes two callbacks, the first
 * restoring a starting state and the second doing the step. Both end in settleEvents.
 * useQuietPrompts runs before any window is made, so no dialog waits for a click. The later
 * measures reuse the window left by window_startup, or one built right after it if none was left.
 */
#include "window_bench.h"

#include "harness.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "notelistview.h"
#include "settings.h"
#include "simplelineedit.h"
#include "simplenote.h"
#include "simpletextedit.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdio>
#include <memory>

namespace {

void info(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

Settings windowSettings(const QString &dataDir)
{
    Settings settings;
    settings.dataDir = dataDir;
    settings.configLoaded = true;
    settings.hwidth = 900;
    settings.hheight = 600;
    return settings;
}

void useQuietPrompts()
{
    Prompts quiet;
    quiet.question = [](QWidget *, const QString &, const QString &) { return false; };
    quiet.warning = [](QWidget *, const QString &, const QString &text) { info(text); };
    SimpleNote::setPrompts(quiet);
}

void runWindowMeasures(Harness &harness, const QString &databaseFile, const QString &word,
                       const QString &workFolder)
{
    const QString dataDir = QDir(workFolder).filePath(QStringLiteral("window-data"));
    QDir().mkpath(dataDir);
    const QString target = QDir(dataDir).filePath(DatabaseFileName);
    QFile::remove(target);
    // Links the file when possible and copies it otherwise. The old target is removed first
    // because neither call overwrites an existing file.
    if (!QFile::link(databaseFile, target) && !QFile::copy(databaseFile, target)) {
        info(QStringLiteral("cannot place %1 for the window").arg(databaseFile));
        return;
    }
    useQuietPrompts();
    Settings settings = windowSettings(dataDir);
    std::unique_ptr<SimpleNote> window;
    RunPlan slow;
    slow.minRuns = 5;
    slow.maxRuns = 10;
    slow.budgetMs = 1000.0;

    // Construct (which reads the database), show, until the loop is idle.
    // Closing would save; the windows are dropped without closing.
    harness.measure(
        QStringLiteral("window_startup"), slow,
        [&] {
            // The window holds the settings by address, so it is dropped before the settings are
            // replaced.
            window.reset();
            settings = windowSettings(dataDir);
            settleEvents();
        },
        [&] {
            window = std::make_unique<SimpleNote>(&settings);
            window->show();
            settleEvents();
        });
    // window_startup may have been skipped, leaving no window for the measures that follow.
    if (!window) {
        settings = windowSettings(dataDir);
        window = std::make_unique<SimpleNote>(&settings);
        window->show();
        settleEvents();
    }
    // Falls back to "project" if no word is given. The word must have at least one letter, because
    // its last letter is the one typed.
    const QString searchWord = word.isEmpty() ? QStringLiteral("project") : word;

    // The last letter of a word typed into the search box.
    RunPlan fast;
    harness.measure(
        QStringLiteral("window_search_keystroke"), fast,
        [&] {
            window->searchBox()->setFocus();
            // Each run starts with all but the last letter in the box, so the timed keystroke
            // always completes the same word.
            window->searchBox()->setText(searchWord.left(searchWord.length() - 1));
            settleEvents();
        },
        [&] {
            QTest::keyClick(window->searchBox(), searchWord.at(searchWord.length() - 1).toLatin1());
            settleEvents();
        });
    window->searchBox()->clear();
    settleEvents();

    // Ctrl+Down in the note list, until the editor shows the next note.
    QAbstractItemView *list = window->noteListView();
    harness.measure(
        QStringLiteral("window_select_note"), fast,
        [&] {
            list->setFocus();
            // At the last visible note there is nothing below to move to, so the run restarts from
            // the first one.
            if (!window->noteCollection()->visibleAfter(window->currentNote()))
                window->noteCollection()->setCurrentNote(window->noteCollection()->firstVisible());
            settleEvents();
        },
        [&] {
            QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
            settleEvents();
        });

    // A letter typed into a note further down while the list is sorted by
    // date: the note moves to the top.
    window->toggleSortType();
    // toggleSortType is called once, then again if sorttype is not 1, so the list always ends with
    // sorttype 1.
    if (settings.sorttype != 1)
        window->toggleSortType();
    settleEvents();
    int pick = 0;
    harness.measure(
        QStringLiteral("window_type_in_note"), fast,
        [&] {
            NoteCollection *collection = window->noteCollection();
            Note *note = collection->firstVisible();
            // Walks 50 to 99 notes down the list, a different count on each run, so the runs type
            // into different notes. If the list is shorter, it uses the last visible note.
            for (int i = 0; i < 50 + (pick++ % 50) && note; ++i)
                note = collection->visibleAfter(note);
            collection->setCurrentNote(note ? note : collection->lastVisible());
            window->noteEditor()->setFocus();
            // Puts the cursor at the end, so the letter is appended.
            window->noteEditor()->moveCursor(QTextCursor::End);
            settleEvents();
        },
        [&] {
            QTest::keyClick(window->noteEditor(), Qt::Key_X);
            settleEvents();
        });
    // Dropped without closing, like the start-up windows.
    window.reset();
    settleEvents();
}
