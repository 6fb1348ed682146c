#include "collection_bench.h"

#include "harness.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "notelistview.h"
#include "settings.h"
#include "synthetic.h"
#include "tag.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// Slow measures stop at five runs; fast ones take up to fifty within the
// time budget, for a steadier median.
const RunPlan FileRuns {5, 20, 2000.0};
const RunPlan KeystrokeRuns {5, 50, 3000.0};
const RunPlan SortRuns {5, 30, 2000.0};
const RunPlan EditRuns {5, 50, 2000.0};

void info(const QString &text)
{
    // Results go to stdout; notes for the reader go to stderr.
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// A note of about 1 KB, as a user would paste or type it.
QString newNoteText()
{
    QString text = QStringLiteral("Weekly planning meeting\n");
    const QString sentences[] = {
        QStringLiteral("Go through the open items from last week and decide who takes which. "),
        QStringLiteral("The budget for the garden project needs another look before Friday. "),
        QStringLiteral("Send the invoice to the client and ask about the next milestone.\n"),
        QStringLiteral("Book a room for the review; the small one was too crowded last time. "),
    };
    for (int i = 0; text.length() < 1000; ++i)
        text += sentences[i % 4];
    return text;
}

// The user tag that the most notes carry, for filtering a database file
// whose tags we do not know in advance.
QString mostUsedTag(const NoteCollection &collection)
{
    QHash<QString, int> uses;
    for (const Note *note : collection.notes()) {
        for (const QString &tag : note->tags)
            ++uses[tag];
    }
    QString best;
    int bestCount = 0;
    for (auto it = uses.cbegin(); it != uses.cend(); ++it) {
        if (it.value() > bestCount || (it.value() == bestCount && it.key() < best)) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

// Counts the paints of the list, so the log can show that a timed run
// really included painting the changed rows.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

class CollectionBench
{
public:
    CollectionBench(Harness &harness, const CollectionSource &source, const QString &workFolder)
        : harness(harness)
        , source(source)
        , workFolder(workFolder)
    {
        settings.dataDir = workFolder;
        settings.sorttype = 0;
        settings.searchmode = true;
    }

    ~CollectionBench()
    {
        // The view looks at the collection's model, so it goes first.
        view.reset();
        collection.reset();
    }

    bool run()
    {
        if (!prepareFile())
            return false;
        logMemory(QStringLiteral("before reading"));
        if (!measureRead())
            return false;
        logMemory(QStringLiteral("with the collection read"));
        chooseWords();
        measureWrite();
        showList();
        measureSearches();
        measureTagFilter();
        measureResort();
        measureAddNote();
        measureReposition();
        logMemory(QStringLiteral("at the end"));
        return true;
    }

    const QString &databaseFile() const { return readPath; }
    const QString &searchWord() const { return word1; }

private:
    // The file the read measure loads: the given database, or the synthetic
    // collection written once.
    bool prepareFile()
    {
        if (!source.databasePath.isEmpty()) {
            readPath = source.databasePath;
            return true;
        }
        const SyntheticChoices choices = syntheticChoices();
        word1 = choices.word1;
        words3 = choices.words3;
        rareWord = choices.rareWord;
        filterTag = choices.filterTag;

        // Written by a child process: the generated notes, a sorted copy and
        // the file's bytes would otherwise set this process's peak memory,
        // and freed heap is not given back to the system.
        readPath = QDir(workFolder).filePath(QStringLiteral("synthetic.xml"));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--write-synthetic"), readPath, QStringLiteral("--notes"),
                     QString::number(source.noteCount)});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            info(QStringLiteral("cannot write the synthetic collection to %1").arg(readPath));
            return false;
        }
        return true;
    }

    bool readOnce()
    {
        // A fresh collection for every read, as at start-up.
        collection.reset();
        tags = TagList();
        collection = std::make_unique<NoteCollection>(&settings);
        const DatabaseLoad load =
            readDatabase(readPath, &settings, NoteFileSettings(), collection.get(), &tags, false);
        if (!load.ok)
            info(QStringLiteral("cannot read %1: %2")
                     .arg(readPath,
                          load.errorText.isEmpty() ? QStringLiteral("missing or unreadable")
                                                   : load.errorText));
        return load.ok;
    }

    bool measureRead()
    {
        // Every result line carries the number of notes read. A synthetic
        // file holds them all; a given file is read once first to count them,
        // which also brings it into the file cache like the synthetic one.
        if (source.databasePath.isEmpty()) {
            harness.setNoteCount(source.noteCount);
        } else {
            if (!readOnce())
                return false;
            harness.setNoteCount(collection->size());
        }
        bool ok = true;
        if (!harness.wants(QStringLiteral("db_read")))
            return collection || readOnce();
        // Replacing the previous run's collection happens in the untimed set-up,
        // so that the last one read stays for the measures that follow.
        harness.measure(
            QStringLiteral("db_read"), FileRuns,
            [this] {
                collection.reset();
                tags = TagList();
                collection = std::make_unique<NoteCollection>(&settings);
            },
            [this, &ok] {
                const DatabaseLoad load = readDatabase(readPath, &settings, NoteFileSettings(),
                                                       collection.get(), &tags, false);
                ok = ok && load.ok;
            });
        if (!ok)
            info(QStringLiteral("cannot read %1").arg(readPath));
        return ok;
    }

    void logMemory(const QString &when)
    {
        info(QStringLiteral("  resident memory %1: %2 MB (peak so far %3 MB)")
                 .arg(when)
                 .arg(currentResidentMb(), 0, 'f', 1)
                 .arg(peakResidentMb(), 0, 'f', 1));
    }

    void chooseWords()
    {
        if (!source.word1.isEmpty())
            word1 = source.word1;
        if (!source.words3.isEmpty())
            words3 = source.words3;
        if (!source.rareWord.isEmpty())
            rareWord = source.rareWord;
        if (!source.filterTag.isEmpty())
            filterTag = source.filterTag;
        if (word1.isEmpty())
            word1 = QStringLiteral("project");
        if (words3.isEmpty())
            words3 = QStringLiteral("meeting budget garden");
        if (rareWord.isEmpty())
            rareWord = word1;
        if (filterTag.isEmpty())
            filterTag = mostUsedTag(*collection);
    }

    void measureWrite()
    {
        // Never over the file that was read: that may be the user's own.
        const QString path = QDir(workFolder).filePath(QStringLiteral("written.xml"));
        QString error;
        harness.measure(QStringLiteral("db_write"), FileRuns, [this, &path, &error] {
            if (!writeDatabase(path, &settings, *collection, tags, &error))
                info(QStringLiteral("cannot write %1: %2").arg(path, error));
        });
    }

    // The list as the window shows it, so that every measure below includes
    // the view's layout and painting of the change.
    void showList()
    {
        view = std::make_unique<NoteListView>();
        view->setModel(collection->model());
        view->setSelectionModel(collection->selectionModel());
        view->resize(400, 600);
        view->show();
        view->viewport()->installEventFilter(&paintCounter);
        settleEvents();
    }

    // Wraps a timed body so that the paints it causes are counted.
    Harness::Step painted(const Harness::Step &body)
    {
        return [this, body] {
            const int before = paintCounter.paints;
            body();
            timedPaints += paintCounter.paints - before;
        };
    }

    Timing measureView(const QString &name, const RunPlan &plan, const Harness::Step &setup,
                       const Harness::Step &body, const Harness::Step &teardown = Harness::Step())
    {
        timedPaints = 0;
        return harness.measure(name, plan, setup, painted(body), teardown);
    }

    void logRows(const QString &what, const Timing &timing)
    {
        if (timing.runs == 0)
            return;
        info(QStringLiteral("  %1: %2 of %3 notes listed, %4 paints per timed run")
                 .arg(what)
                 .arg(collection->model()->rowCount())
                 .arg(collection->size())
                 .arg(double(timedPaints) / timing.runs, 0, 'f', 1));
    }

    void search(const QString &text)
    {
        collection->search(text);
        settleEvents();
    }

    // One keystroke that turns the empty search into `text` (or back).
    void measureSearch(const QString &name, const QString &from, const QString &to)
    {
        if (!harness.wants(name))
            return;
        const Timing timing = measureView(
            name, KeystrokeRuns, [this, &from] { search(from); }, [this, &to] { search(to); });
        logRows(name, timing);
    }

    void measureSearches()
    {
        settings.searchmode = true;
        measureSearch(QStringLiteral("search_1word"), QString(), word1);
        measureSearch(QStringLiteral("search_3words_and"), QString(), words3);
        settings.searchmode = false;
        measureSearch(QStringLiteral("search_3words_or"), QString(), words3);
        settings.searchmode = true;
        measureSearch(QStringLiteral("search_clear"), word1, QString());
        search(QString());
    }

    void filter(const QString &name)
    {
        collection->filterByTags({name}, false);
        settleEvents();
    }

    void measureTagFilter()
    {
        const QString name = QStringLiteral("tag_filter");
        if (!harness.wants(name))
            return;
        if (filterTag.isEmpty()) {
            info(QStringLiteral("  tag_filter: skipped, no note has a tag"));
            return;
        }
        const Timing timing = measureView(
            name, KeystrokeRuns, [this] { filter(TagList::AllNotes); },
            [this] { filter(filterTag); });
        logRows(QStringLiteral("tag_filter \"%1\"").arg(filterTag), timing);
        filter(TagList::AllNotes);
    }

    void measureResort()
    {
        const Timing timing = measureView(
            QStringLiteral("resort"), SortRuns,
            [this] { settings.sorttype = 1 - settings.sorttype; },
            [this] {
                collection->resort();
                settleEvents();
            });
        logRows(QStringLiteral("resort"), timing);
        if (settings.sorttype != 0) {
            settings.sorttype = 0;
            collection->resort();
            settleEvents();
        }
    }

    void measureAddNote()
    {
        const QString text = newNoteText();
        Note *added = nullptr;
        const Timing timing = measureView(
            QStringLiteral("add_note"), EditRuns, Harness::Step(),
            [this, &text, &added] {
                added = collection->createNote(text);
                settleEvents();
            },
            [this, &added] {
                collection->removeNote(added);
                added = nullptr;
                settleEvents();
            });
        logRows(QStringLiteral("add_note"), timing);
        collection->setCurrentNote(nullptr);
        settleEvents();
    }

    // A listed note that holds the rare word below its first line, so that
    // it stays listed whatever its title; null when there is none.
    Note *noteToRetitle() const
    {
        const NoteListModel *rows = collection->model();
        const int count = rows->rowCount();
        Note *fallback = nullptr;
        for (int i = 0; i < count; ++i) {
            Note *note = rows->noteAtRow((count / 2 + i) % count);
            if (note->pinned)
                continue;
            if (!fallback)
                fallback = note;
            const int lineEnd = note->content.indexOf(QLatin1Char('\n'));
            if (lineEnd >= 0 && note->content.indexOf(rareWord, lineEnd, Qt::CaseInsensitive) >= 0)
                return note;
        }
        return fallback;
    }

    void measureReposition()
    {
        const QString name = QStringLiteral("reposition_one");
        if (!harness.wants(name))
            return;
        search(rareWord);
        Note *note = noteToRetitle();
        if (!note) {
            info(QStringLiteral("  reposition_one: skipped, the search lists no note"));
            search(QString());
            return;
        }
        const QString original = note->content;
        const int lineEnd = original.indexOf(QLatin1Char('\n'));
        const QString body = lineEnd >= 0 ? original.mid(lineEnd) : QString();
        // Titles from the two ends of the alphabet, so the note crosses the
        // whole list every run.
        const QString titles[2] = {QStringLiteral("Aardvark sightings by the river"),
                                   QStringLiteral("Zucchini harvest plan")};
        int turn = 0;
        const Timing timing = measureView(
            name, EditRuns,
            [&] {
                note->setContent(titles[turn] + body);
                turn = 1 - turn;
                settleEvents();
            },
            [&] {
                collection->reposition(note, false);
                settleEvents();
            });
        logRows(QStringLiteral("reposition_one, searching \"%1\"").arg(rareWord), timing);
        note->setContent(original);
        collection->reposition(note, false);
        search(QString());
    }

    Harness &harness;
    const CollectionSource &source;
    QString workFolder;
    QString readPath;
    QString word1;
    QString words3;
    QString rareWord;
    QString filterTag;

    Settings settings;
    TagList tags;
    std::unique_ptr<NoteCollection> collection;
    std::unique_ptr<NoteListView> view;
    PaintCounter paintCounter;
    int timedPaints = 0;
};

} // namespace

bool runCollectionMeasures(Harness &harness, const CollectionSource &source,
                           const QString &workFolder, QString *usedFile, QString *usedWord)
{
    CollectionBench bench(harness, source, workFolder);
    const bool ok = bench.run();
    if (usedFile)
        *usedFile = bench.databaseFile();
    if (usedWord)
        *usedWord = bench.searchWord();
    return ok;
}

bool writeSyntheticDatabase(const QString &path, int noteCount)
{
    QElapsedTimer timer;
    timer.start();
    SyntheticCollection synthetic = makeSynthetic(noteCount, SyntheticSeed);
    const qint64 generated = timer.restart();

    TagList tags;
    for (const QString &name : std::as_const(synthetic.tagNames))
        tags.addByName(name);
    // The file holds the notes in list order, as the program writes it.
    Settings settings;
    NoteCollection collection(&settings);
    collection.replaceAll(std::move(synthetic.notes));
    const qint64 listed = timer.restart();
    QString error;
    if (!writeDatabaseFile(path, collection.notes(), tags, &error)) {
        info(QStringLiteral("cannot write %1: %2").arg(path, error));
        return false;
    }
    // Untimed preparation, reported because it hints at costs too.
    info(QStringLiteral("  %1 synthetic notes: generated in %2 ms, collected in %3 ms, "
                        "file of %4 MB written in %5 ms")
             .arg(noteCount)
             .arg(generated)
             .arg(listed)
             .arg(double(QFileInfo(path).size()) / 1048576.0, 0, 'f', 1)
             .arg(timer.elapsed()));
    return true;
}
