/*
 * Times a scan of the text-file mirror over a folder in which nothing changed. The synthetic
 * collection is moved into a NoteCollection, and a TextFolder is built on it with hooks that count
 * changes. A first scan(true) writes the files, then both the timed scans and ten further scans
 * for thread CPU time use scan(false). Any change counted after that first scan is reported on
 * standard error.
 */
#include "textfolder_bench.h"

#include "harness.h"
#include "notecollection.h"
#include "settings.h"
#include "synthetic.h"
#include "textfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <ctime>

void runTextFolderMeasures(Harness &harness, int noteCount, const QString &workFolder)
{
    if (!harness.wants(QStringLiteral("text_folder_scan")))
        return;
    const QString folder = QDir(workFolder).filePath(QStringLiteral("text-files"));
    QDir().mkpath(folder);

    Settings settings;
    settings.dataDir = workFolder;
    settings.filedatabase = true;
    settings.textFolder = folder;
    NoteCollection collection(&settings);
    SyntheticCollection synthetic = makeSynthetic(noteCount, SyntheticSeed);
    collection.replaceAll(std::move(synthetic.notes));

    int changes = 0;
    TextFolder::Hooks hooks;
    hooks.modified = [&changes](Note *, bool) { ++changes; };
    hooks.created = [&changes](Note *) { ++changes; };
    // Every deletion question is answered false, and the other hooks only count.
    hooks.confirmDeletions = [](int) { return false; };
    hooks.trash = [&changes](Note *) { ++changes; };
    TextFolder mirror(&collection, &settings, hooks);

    // Turning the mirror on writes every file once.
    QElapsedTimer first;
    first.start();
    mirror.scan(true);
    const int files = QDir(folder).entryList(QDir::Files).size();
    std::fprintf(stderr, "text folder: %d files written in %lld ms\n", files,
                 static_cast<long long>(first.elapsed()));

    RunPlan plan;
    plan.minRuns = 5;
    plan.maxRuns = 30;
    plan.budgetMs = 2000.0;
    // Reset so that only changes from the no-change scans are counted.
    changes = 0;
    harness.measure(QStringLiteral("text_folder_scan"), plan, [&mirror] { mirror.scan(false); });
    // The processor time of one scan as well: on a busy machine the time on
    // the clock says more about the neighbours than about the scan.
    const auto cpuMs = [] {
        timespec t {};
        // CPU time of the calling thread only, so work in other threads is left out.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    };
    const double before = cpuMs();
    for (int i = 0; i < 10; ++i)
        mirror.scan(false);
    // The average over the ten scans.
    harness.report(QStringLiteral("text_folder_scan_cpu_ms"), (cpuMs() - before) / 10.0);
    if (changes != 0)
        std::fprintf(stderr, "text folder: %d notes changed in scans that should find nothing\n",
                     changes);
}
