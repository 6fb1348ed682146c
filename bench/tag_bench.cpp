/*
 * Times reading a database file in which each note carries its own tag plus one shared tag.
 * runTagMeasures first writes that file with writeTagHeavyDatabase. It then has the harness read
 * the file into a fresh NoteCollection on every run, checks that each read kept every tag, and
 * removes the file at the end. For this measure the harness's note count is set to the tag count
 * and restored afterwards.
 */
#include "tag_bench.h"

#include "harness.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "settings.h"
#include "tag.h"

#include <QDir>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Runs of a few seconds each with a slow tag list: three are enough.
const RunPlan TagReadRuns {3, 20, 2000.0};

// Names of varied length and shape, as tags typed by people are.
QString tagName(int i)
{
    static const char *const stems[] = {"project", "Client", "to read", "recipe", "2024",
                                        "idea",    "work",   "home",    "travel", "x"};
    // Cycles through the ten stems and appends a number computed from the index. For example, i =
    // 1 gives "Client 7919".
    return QStringLiteral("%1 %2").arg(QLatin1String(stems[i % 10])).arg(i * 7919 % 1000003);
}

bool writeTagHeavyDatabase(const QString &path, int tagCount)
{
    Settings settings;
    NoteCollection collection(&settings);
    std::vector<std::unique_ptr<Note>> notes;
    notes.reserve(size_t(tagCount));
    TagList tags;
    for (int i = 0; i < tagCount; ++i) {
        const QString name = tagName(i);
        tags.append(name);
        auto note = std::make_unique<Note>(false, QString(), 0, false);
        note->dbVersion = Note::CurrentDbVersion;
        note->setContent(QStringLiteral("Note %1\nFiled under %2.").arg(i).arg(name));
        note->tags = QStringList {name, QStringLiteral("shared")};
        note->create = note->modify = QStringLiteral("2024-01-01 12:00:00");
        // The index in hex, zero-padded to 32 characters, so each key is distinct.
        note->key = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
        notes.push_back(std::move(note));
    }
    // The shared tag is appended last, so the list holds tagCount + 1 user tags.
    tags.append(QStringLiteral("shared"));
    collection.replaceAll(std::move(notes));
    QString error;
    if (!writeDatabaseFile(path, collection.notes(), tags, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(error));
        return false;
    }
    return true;
}

} // namespace

void runTagMeasures(Harness &harness, int tagCount, const QString &workFolder)
{
    const QString name = QStringLiteral("db_read_tags");
    // Does nothing unless the harness wants this measure and at least one tag is asked for.
    if (!harness.wants(name) || tagCount < 1)
        return;
    std::fprintf(stderr, "%d notes with a tag each\n", tagCount);
    const QString path = QDir(workFolder).filePath(QStringLiteral("tags.xml"));
    if (!writeTagHeavyDatabase(path, tagCount))
        return;
    Settings settings;
    settings.dataDir = workFolder;
    std::unique_ptr<NoteCollection> collection;
    TagList tags;
    bool ok = true;
    const int previousCount = harness.noteCount();
    harness.setNoteCount(tagCount);
    harness.measure(
        name, TagReadRuns,
        [&] {
            // Clears the collection and tag list so that each read starts from empty.
            collection.reset();
            tags = TagList();
            collection = std::make_unique<NoteCollection>(&settings);
        },
        [&] {
            const DatabaseLoad load =
                readDatabase(path, &settings, NoteFileSettings(), collection.get(), &tags, false);
            // A whole read holds every tag plus the shared one, on top of the
            // TagList::FirstUserTag entries that come before user tags. Once any run fails, ok
            // stays false.
            ok = ok && load.ok && tags.size() == tagCount + 1 + TagList::FirstUserTag;
        });
    harness.setNoteCount(previousCount);
    if (!ok)
        std::fprintf(stderr, "  db_read_tags: the file did not read back whole\n");
    collection.reset();
    QFile::remove(path);
}
