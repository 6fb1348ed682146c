#include "textfolder_bench.h"

#include "harness.h"
#include "notecollection.h"
#include "settings.h"
#include "synthetic.h"
#include "textfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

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
    changes = 0;
    harness.measure(QStringLiteral("text_folder_scan"), plan, [&mirror] { mirror.scan(false); });
    if (changes != 0)
        std::fprintf(stderr, "text folder: %d notes changed in scans that should find nothing\n",
                     changes);
}
