// vantelnotes-bench: speed and memory of the note list with many notes.
//
//   vantelnotes-bench --notes 10000      one size per process (preferred:
//   vantelnotes-bench --notes 100000     the peak memory is then per size)
//   vantelnotes-bench                    10,000 then 100,000 in one process;
//                                        the second peak includes the first
//   vantelnotes-bench --only db_read_tags --tags 50000
//                                        reading a file with this many tags
//   vantelnotes-bench --db FILE --word1 W --words3 "A B C"
//                                        the same measures on a real database
//
// Every result is one JSON line on stdout; progress notes go to stderr.

#include "collection_bench.h"
#include "editor_bench.h"
#include "harness.h"
#include "import_bench.h"
#include "save_bench.h"
#include "sync_bench.h"
#include "synthetic.h"
#include "tag_bench.h"
#include "textfolder_bench.h"
#include "window_bench.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <utility>

namespace {

void printStats(int noteCount)
{
    const SyntheticCollection synthetic = makeSynthetic(noteCount, SyntheticSeed);
    const CollectionStats stats = collectionStats(synthetic.notes);
    std::fprintf(stderr,
                 "synthetic %d notes: length avg %.1f (min %d, max %d), words avg %.1f, "
                 "tagged %.1f%%, pinned %.1f%%, trashed %.1f%%, non-ASCII %.1f%%, "
                 "URL %.1f%%, e-mail %.1f%%\n",
                 stats.notes, stats.averageLength, stats.minLength, stats.maxLength,
                 stats.averageWords, stats.taggedPercent, stats.pinnedPercent, stats.trashedPercent,
                 stats.nonAsciiPercent, stats.urlPercent, stats.emailPercent);
    QStringList words = synthetic.words3.split(QLatin1Char(' '));
    words.prepend(synthetic.word1);
    words.append(synthetic.rareWord);
    for (const QString &word : std::as_const(words))
        std::fprintf(stderr, "  \"%s\" in %.2f%% of notes\n", qPrintable(word),
                     percentContaining(synthetic.notes, word));
}

} // namespace

int main(int argc, char **argv)
{
    // Nothing may touch the user's own files, not even Qt's or fontconfig's
    // caches: home and the XDG folders point into a folder that goes away.
    QTemporaryDir sandbox;
    if (!sandbox.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const QDir root(sandbox.path());
    for (const char *name : {"home", "config", "data", "cache", "runtime", "work"})
        root.mkdir(QString::fromLatin1(name));
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath(QStringLiteral("runtime"))));
    // Nor the user's keyring.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Headless unless the caller asks for a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Later measures (the editor, the window) need widgets, so the
    // application is a full QApplication from the start.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vantelnotes-bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times loading, saving, searching and reordering the note list. Prefer one --notes "
        "size per process: the peak memory reported is that of the whole process."));
    parser.addHelpOption();
    const QCommandLineOption notesOption(QStringLiteral("notes"),
                                         QStringLiteral("Size of the synthetic collection."),
                                         QStringLiteral("N"));
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("Measure this database file instead."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption word1Option(QStringLiteral("word1"),
                                         QStringLiteral("Word of the one-word search."),
                                         QStringLiteral("W"));
    const QCommandLineOption words3Option(QStringLiteral("words3"),
                                          QStringLiteral("Words of the three-word searches."),
                                          QStringLiteral("\"A B C\""));
    const QCommandLineOption rareOption(
        QStringLiteral("rare"),
        QStringLiteral("A rare word, searched while a note is retitled (default: word1)."),
        QStringLiteral("W"));
    const QCommandLineOption tagOption(QStringLiteral("tag"),
                                       QStringLiteral("Tag to filter by (default: the most used)."),
                                       QStringLiteral("T"));
    const QCommandLineOption onlyOption(
        QStringLiteral("only"), QStringLiteral("Run only these measures (comma-separated)."),
        QStringLiteral("NAMES"));
    const QCommandLineOption tagsOption(
        QStringLiteral("tags"),
        QStringLiteral("Distinct tags of the tag-heavy read (default 50000, 0 skips it)."),
        QStringLiteral("N"), QStringLiteral("50000"));
    const QCommandLineOption outOption(
        QStringLiteral("out"), QStringLiteral("Also append every result line to this file."),
        QStringLiteral("FILE"));
    const QCommandLineOption statsOption(
        QStringLiteral("stats"),
        QStringLiteral("Print the synthetic collection's shape to stderr and stop."));
    // How the measures have the synthetic file written in a child process.
    QCommandLineOption writeOption(QStringLiteral("write-synthetic"),
                                   QStringLiteral("Write the synthetic collection and stop."),
                                   QStringLiteral("FILE"));
    writeOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({notesOption, dbOption, word1Option, words3Option, rareOption, tagOption,
                       onlyOption, outOption, statsOption, writeOption, tagsOption});
    parser.process(app);

    QList<int> sizes;
    if (parser.isSet(notesOption)) {
        bool ok = false;
        const int count = parser.value(notesOption).toInt(&ok);
        if (!ok || count < 1) {
            std::fprintf(stderr, "--notes needs a positive number\n");
            return 2;
        }
        sizes << count;
    } else {
        sizes << 10000 << 100000;
    }

    if (parser.isSet(writeOption)) {
        if (sizes.size() != 1)
            return 2;
        return writeSyntheticDatabase(parser.value(writeOption), sizes.first()) ? 0 : 1;
    }

    if (parser.isSet(statsOption)) {
        for (const int count : std::as_const(sizes))
            printStats(count);
        return 0;
    }

    Harness harness(parser.value(onlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts));
    if (parser.isSet(outOption) && !harness.setResultsFile(parser.value(outOption))) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(parser.value(outOption)));
        return 2;
    }

    CollectionSource source;
    source.word1 = parser.value(word1Option);
    source.words3 = parser.value(words3Option);
    source.rareWord = parser.value(rareOption);
    source.filterTag = parser.value(tagOption);
    if (parser.isSet(dbOption)) {
        source.databasePath = parser.value(dbOption);
        // The file decides the size.
        sizes = {0};
    }

    for (const int count : std::as_const(sizes)) {
        source.noteCount = count;
        // Each size writes its files into a folder of its own, removed at once.
        QTemporaryDir work(root.filePath(QStringLiteral("work/XXXXXX")));
        if (!work.isValid()) {
            std::fprintf(stderr, "cannot create a work folder\n");
            return 1;
        }
        if (source.databasePath.isEmpty())
            std::fprintf(stderr, "%d notes\n", count);
        else
            std::fprintf(stderr, "%s\n", qPrintable(source.databasePath));
        QString usedFile;
        QString usedWord;
        if (!runCollectionMeasures(harness, source, work.path(), &usedFile, &usedWord))
            return 1;
        runWindowMeasures(harness, usedFile, usedWord, work.path());
        runSaveMeasures(harness, usedFile, work.path());
        if (source.databasePath.isEmpty())
            runTextFolderMeasures(harness, count, work.path());
        harness.report(QStringLiteral("peak_rss_mb"), peakResidentMb());
    }
    runEditorMeasures(harness);
    {
        QTemporaryDir work(root.filePath(QStringLiteral("work/XXXXXX")));
        if (work.isValid()) {
            runImportMeasures(harness, work.path());
            runTagMeasures(harness, parser.value(tagsOption).toInt(), work.path());
        }
    }
    runSyncMeasures(harness);
    return 0;
}
