#include "save_bench.h"

#include "harness.h"
#include "notebook.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "settings.h"
#include "simplenote.h"
#include "window_bench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

void info(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// A copy of the file in a data folder of its own: saves replace it.
QString placeDatabase(const QString &databaseFile, const QString &workFolder, const QString &name)
{
    const QString dataDir = QDir(workFolder).filePath(name);
    QDir().mkpath(dataDir);
    const QString target = QDir(dataDir).filePath(DatabaseFileName);
    QFile::remove(target);
    if (!QFile::copy(databaseFile, target)) {
        info(QStringLiteral("cannot place %1 for the saves").arg(databaseFile));
        return QString();
    }
    return dataDir;
}

// Runs the event loop until the notebook has nothing unsaved and no save in
// flight; meanwhile a timer ticking every millisecond notes the longest gap
// between two of its ticks: the longest the loop was kept from its events.
qint64 untilSaved(Notebook &notebook, qint64 *longestGapNs = nullptr)
{
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = qMax(longest, now - lastTick);
        lastTick = now;
        if (!notebook.isDirty() && !notebook.notesFile()->isSaving())
            loop.quit();
    });
    ticker.start();
    loop.exec();
    if (longestGapNs)
        *longestGapNs = longest;
    return clock.nsecsElapsed();
}

} // namespace

void runSaveMeasures(Harness &harness, const QString &databaseFile, const QString &workFolder)
{
    const bool wantNotebook = harness.wants(QStringLiteral("save_settled_edit")) ||
        harness.wants(QStringLiteral("save_stall"));
    if (wantNotebook) {
        const QString dataDir =
            placeDatabase(databaseFile, workFolder, QStringLiteral("save-data"));
        if (dataDir.isEmpty())
            return;
        Settings settings = windowSettings(dataDir);
        Notebook notebook(&settings);
        notebook.load();
        NoteCollection *notes = notebook.collection();
        Note *note = notes->firstVisible();
        int edits = 0;
        const auto type = [&] {
            // Typed into one note; the typing has just paused.
            note->setContent(note->content + QStringLiteral(" word%1").arg(++edits));
            note->edit = true;
            notebook.markChanged(NotesFile::Urgency::Typing);
        };
        // From the moment the window hands the paused edit on until the file
        // holding it is in place on the disk.
        RunPlan saves;
        saves.minRuns = 5;
        saves.maxRuns = 15;
        saves.budgetMs = 4000.0;
        harness.measure(QStringLiteral("save_settled_edit"), saves, type, [&] {
            notebook.noteModify(note);
            untilSaved(notebook);
        });

        // The longest the event loop waits for a background save (the notes
        // are copied between events, the file written on another thread).
        if (harness.wants(QStringLiteral("save_stall"))) {
            std::vector<qint64> stalls;
            for (int run = 0; run < saves.minRuns; ++run) {
                type();
                notebook.noteModify(note);
                qint64 longest = 0;
                untilSaved(notebook, &longest);
                stalls.push_back(longest);
            }
            harness.reportTimings(QStringLiteral("save_stall"), stalls);
        }
    }

    // Quitting with nothing changed: the save on the way out and the window
    // going away, as the program does before it ends.
    if (harness.wants(QStringLiteral("window_quit_unchanged"))) {
        const QString dataDir =
            placeDatabase(databaseFile, workFolder, QStringLiteral("quit-data"));
        if (dataDir.isEmpty())
            return;
        useQuietPrompts();
        Settings settings;
        std::unique_ptr<SimpleNote> window;
        std::vector<std::unique_ptr<Note>> left;
        const FileStamp before = fileStamp(QDir(dataDir).filePath(DatabaseFileName));
        RunPlan quits;
        quits.minRuns = 5;
        quits.maxRuns = 10;
        quits.budgetMs = 1000.0;
        harness.measure(
            QStringLiteral("window_quit_unchanged"), quits,
            [&] {
                settings = windowSettings(dataDir);
                window = std::make_unique<SimpleNote>(&settings);
                window->show();
                settleEvents();
            },
            [&] {
                // What Ctrl+Q does (closing the window runs the same save
                // without ending the benchmark's application), then what
                // main() does once the event loop has returned.
                window->close();
                left = window->notebook()->takeNotesForExit();
                window.reset();
            },
            // The program leaves them to the system; here they go untimed.
            [&] { left.clear(); });
        if (fileStamp(QDir(dataDir).filePath(DatabaseFileName)) != before)
            info(QStringLiteral("window_quit_unchanged: the notes file was written"));
    }
}
