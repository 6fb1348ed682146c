/*
 * Writes a seeded CSV export of 10,000 notes to the work folder, then times importing it through a
 * shown main window, once into an empty data folder and once again over an already filled one.
 * Both dialogs and message boxes are replaced by fixed answers for the duration, and the previous
 * I/O prompts and note count are put back at the end. Each run builds its window from a freshly
 * emptied data folder so the runs do not see each other's notes.
 */
#include "import_bench.h"

#include "harness.h"
#include "ioprompts.h"
#include "notecollection.h"
#include "settings.h"
#include "simplenote.h"
#include "window_bench.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <memory>

namespace {

const int ImportNotes = 10000;

// Titles and bodies of a few lines, with quotes, commas and line breaks
// inside the quoted field, as Outlook writes them.
QByteArray outlookCsv(int count)
{
    static const char *const words[] = {"meeting", "plan", "budget", "call",  "garden",  "trip",
                                        "book",    "idea", "review", "draft", "invoice", "recipe"};
    // A fixed seed makes every run produce the same file, so timings compare across processes.
    QRandomGenerator random(20240611u);
    QByteArray csv = "\"Note Body\",\"Categories\",\"Note Color\",\"Priority\",\"Sensitivity\"\r\n";
    for (int i = 0; i < count; ++i) {
        QByteArray body = "Note " + QByteArray::number(i) + " " + words[random.bounded(12)];
        // bounded(6) yields 0 to 5, so a body has 1 to 6 extra lines, each of 3 to 14 words.
        const int lines = 1 + random.bounded(6);
        for (int line = 0; line < lines; ++line) {
            body += "\r\n";
            const int length = 3 + random.bounded(12);
            for (int w = 0; w < length; ++w) {
                body += words[random.bounded(12)];
                body += w % 5 == 4 ? ", " : " ";
            }
            // A doubled quote is how CSV escapes a quote inside a quoted field; only bodies with
            // at least two lines get one.
            if (line == 1)
                body += "\"\"quoted\"\"";
        }
        csv += "\"" + body + "\",\"\",\"3\",\"Normal\",\"Normal\"\r\n";
    }
    return csv;
}

} // namespace

void runImportMeasures(Harness &harness, const QString &workFolder)
{
    // Returns before writing the 10,000-note file when neither import measure is selected.
    if (!harness.wants(QStringLiteral("import_csv_10000")) &&
        !harness.wants(QStringLiteral("import_csv_10000_again")))
        return;
    const QString csvPath = QDir(workFolder).filePath(QStringLiteral("outlook.csv"));
    {
        // The scope closes the file before any import reads it.
        QFile file(csvPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(outlookCsv(ImportNotes)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(csvPath));
            return;
        }
    }
    const QString dataDir = QDir(workFolder).filePath(QStringLiteral("import-data"));

    Prompts quiet;
    quiet.question = [](QWidget *, const QString &, const QString &) { return false; };
    quiet.warning = [](QWidget *, const QString &, const QString &text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    };
    SimpleNote::setPrompts(quiet);
    IoPrompts io = IoPrompts::standard();
    io.openFiles = [&csvPath](QWidget *, const QString &, const QString &, bool, const QString &) {
        return QStringList {csvPath};
    };
    // The second measure relies on this: every duplicate is kept out with a single answer instead
    // of a dialog per note.
    io.askReplace = [](QWidget *, const QString &) { return ReplaceAnswer::NoToAll; };
    const IoPrompts saved = ioPrompts();
    setIoPrompts(io);

    // Declared before `window`, so it outlives the window that holds a pointer to it.
    Settings settings;
    std::unique_ptr<SimpleNote> window;
    RunPlan slow;
    slow.minRuns = 3;
    slow.maxRuns = 5;
    slow.budgetMs = 3000.0;
    const auto freshWindow = [&] {
        // The old window is destroyed before its data folder is removed and recreated.
        window.reset();
        QDir(dataDir).removeRecursively();
        QDir().mkpath(dataDir);
        settings = windowSettings(dataDir);
        window = std::make_unique<SimpleNote>(&settings);
        window->show();
        settleEvents();
    };

    const int before = harness.noteCount();
    // Results from both measures report 10,000 notes; the caller's count is restored at the end.
    harness.setNoteCount(ImportNotes);
    harness.measure(QStringLiteral("import_csv_10000"), slow, freshWindow, [&] {
        window->importOutlookCsvFile();
        settleEvents();
    });
    // `window` is still null when the first measure was not selected, since measure() then runs
    // nothing.
    if (window && window->noteCollection()->size() != ImportNotes)
        std::fprintf(stderr, "import_csv_10000: %d notes imported\n",
                     window->noteCollection()->size());

    harness.measure(
        QStringLiteral("import_csv_10000_again"), slow,
        [&] {
            // The first import happens in setup, so only the second, all-duplicates import is
            // timed.
            freshWindow();
            window->importOutlookCsvFile();
            settleEvents();
        },
        [&] {
            window->importOutlookCsvFile();
            settleEvents();
        });
    window.reset();
    // Lets deferred work from the destroyed window run before the normal prompts come back.
    settleEvents();
    harness.setNoteCount(before);
    setIoPrompts(saved);
}
