/*
 * Checks that the note database writer produces exact bytes and that every reader gives the notes,
 * tags and flags back from them: parseDatabase, readDatabaseFile and readDatabase read whole
 * files, streamDatabase serves as the reference reader, and scanDatabase reads in chunks and must
 * either decline a file or agree with the stream reader field for field. Helpers build notes from
 * a positional NoteFields aggregate and flatten notes and read results into string lists, so a
 * failed QCOMPARE names the field that differs. TestDevice records the largest read asked of it,
 * and LoadedState holds a collection and tag list in use so that a failed load can be shown to
 * leave them as they were. init gives each test a fresh temporary folder, and the file tests write
 * the database there under DatabaseFileName. DiskVersion links a load and the saves after it: it
 * must remember the stamp from the read before writeDatabase can tell whether the file changed in
 * between.
 */
#include "atomicfile.h"
#include "databasescanner.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "settings.h"

#include "testmain.h"
#include <QBuffer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>

#include <QtTest>
#include <utility>

namespace {

// Every makeNote call fills these members by position, so reordering them silently moves each
// value into a different field in every fixture.
struct NoteFields
{
    QString key;
    QString create;
    QString modify;
    bool sync;
    bool edit;
    bool deleted;
    int version;
    QStringList tags;
    QStringList systemTags;
    QString filemodify;
    QString content;
};

// The note is returned owned; callers either keep it in a vector of unique_ptr or release it into
// a NoteCollection, which then holds the raw pointer. Content goes through setContent while every
// other field is assigned directly.
std::unique_ptr<Note> makeNote(const NoteFields &f)
{
    auto note = std::make_unique<Note>(false, QString(), 0, false);
    note->key = f.key;
    note->create = f.create;
    note->modify = f.modify;
    note->sync = f.sync;
    note->edit = f.edit;
    note->deleted = f.deleted;
    note->version = f.version;
    note->tags = f.tags;
    note->systemTags = f.systemTags;
    note->filemodify = f.filemodify;
    note->setContent(f.content);
    return note;
}

// Every stored field of a note in one line, so a mismatch shows which.
QString stored(const Note &n)
{
    // Flags become a word or "-" so a flipped bool shows in the diff, and lists are joined with
    // '|' so they can't be mistaken for the field separator. Derived values such as title and
    // counts are left out; everything() adds them.
    return QStringList {n.key,
                        n.create,
                        n.modify,
                        n.sync ? "sync" : "-",
                        n.edit ? "edit" : "-",
                        n.deleted ? "deleted" : "-",
                        QString::number(n.version),
                        n.tags.join('|'),
                        n.systemTags.join('|'),
                        n.filemodify,
                        n.content}
        .join(" / ");
}

// One line per note, in input order, so a comparison also catches notes that were reordered, added
// or dropped.
QStringList storedNotes(const std::vector<std::unique_ptr<Note>> &notes)
{
    QStringList out;
    for (const auto &note : notes)
        out << stored(*note);
    return out;
}

// Two user tags, the second one the saved filter, and four notes: a normal
// one, a trashed one, a bare draft and an empty one that is never stored.
struct Fixture
{
    // Only "two words" is left selected, so FixtureText carries a single listtag and roundTrip
    // reads back that one filter name.
    Fixture()
    {
        tags.addByName("work");
        tags.addByName("two words")->listSelected = true;
        tags.at(0)->listSelected = false;
        // k1 covers every field at once: sync set, two tags, one of them with a space, the
        // "pinned" system tag, a filemodify date and non-ASCII content.
        owned.push_back(makeNote({"k1",
                                  "2024-01-02 03:04:05",
                                  "2024-02-03 04:05:06",
                                  true,
                                  false,
                                  false,
                                  7,
                                  {"work", "two words"},
                                  {"pinned"},
                                  "2024-02-03 04:05:07",
                                  "Title\nbody ü"}));
        // k2 has empty tag lists and an empty filemodify. In FixtureText its object has no tags or
        // systemtags elements but still has an empty filemodify element, so the writer leaves out
        // empty lists but not empty dates.
        owned.push_back(makeNote({"k2",
                                  "2023-05-06 07:08:09",
                                  "2023-06-07 08:09:10",
                                  false,
                                  true,
                                  true,
                                  3,
                                  {},
                                  {},
                                  "",
                                  "gone"}));
        // The draft has version 0, and its object in FixtureText has no version element, whereas
        // k2's version 3 is written. Its markup characters reach the file only inside the Base64
        // content.
        owned.push_back(makeNote({"",
                                  "2025-01-01 00:00:00",
                                  "2025-01-01 00:00:01",
                                  false,
                                  true,
                                  false,
                                  0,
                                  {},
                                  {},
                                  "",
                                  "draft <&>"}));
        // This note has tags and a version, but its key and content are both empty, and
        // FixtureText has no fourth object for it.
        owned.push_back(makeNote({"",
                                  "2025-01-01 00:00:00",
                                  "2025-01-01 00:00:00",
                                  false,
                                  false,
                                  false,
                                  5,
                                  {"work"},
                                  {"pinned"},
                                  "",
                                  ""}));
        // notes only points into owned, so it is valid only while the Fixture lives and only until
        // a test releases the unique_ptrs.
        for (const auto &note : owned)
            notes << note.get();
    }
    // Starts as whatever a default TagList holds; the constructor adds the two user tags after it.
    TagList tags;
    // Owns the four notes; writeDatabaseOwnerOnlyAndLoads releases them into a collection, after
    // which notes still points at the same objects.
    std::vector<std::unique_ptr<Note>> owned;
    // The pointer view that databaseText and the snapshot code take.
    QVector<Note *> notes;
};

// The exact bytes expected for the Fixture: tab indentation, dbv first, then the tag and listtag
// elements, then one object per stored note with fields in the order create, modify, key, sync,
// edit, delete, version. Names, tags and content appear in Base64; dates and flags appear as plain
// text.
const char FixtureText[] = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                           "<database>\n"
                           "\t<dbv>010504</dbv>\n"
                           "\t<tag>d29yaw==</tag>\n"
                           "\t<tag>dHdvIHdvcmRz</tag>\n"
                           "\t<listtag>dHdvIHdvcmRz</listtag>\n"
                           "\t<object>\n"
                           "\t\t<create>2024-01-02 03:04:05</create>\n"
                           "\t\t<modify>2024-02-03 04:05:06</modify>\n"
                           "\t\t<key>k1</key>\n"
                           "\t\t<sync>true</sync>\n"
                           "\t\t<edit>false</edit>\n"
                           "\t\t<delete>false</delete>\n"
                           "\t\t<version>7</version>\n"
                           "\t\t<tags>d29yayx0d28gd29yZHM=</tags>\n"
                           "\t\t<systemtags>cGlubmVk</systemtags>\n"
                           "\t\t<filemodify>2024-02-03 04:05:07</filemodify>\n"
                           "\t\t<content>VGl0bGUKYm9keSDDvA==</content>\n"
                           "\t</object>\n"
                           "\t<object>\n"
                           "\t\t<create>2023-05-06 07:08:09</create>\n"
                           "\t\t<modify>2023-06-07 08:09:10</modify>\n"
                           "\t\t<key>k2</key>\n"
                           "\t\t<sync>false</sync>\n"
                           "\t\t<edit>true</edit>\n"
                           "\t\t<delete>true</delete>\n"
                           "\t\t<version>3</version>\n"
                           "\t\t<filemodify></filemodify>\n"
                           "\t\t<content>Z29uZQ==</content>\n"
                           "\t</object>\n"
                           "\t<object>\n"
                           "\t\t<create>2025-01-01 00:00:00</create>\n"
                           "\t\t<modify>2025-01-01 00:00:01</modify>\n"
                           "\t\t<key></key>\n"
                           "\t\t<sync>false</sync>\n"
                           "\t\t<edit>true</edit>\n"
                           "\t\t<delete>false</delete>\n"
                           "\t\t<filemodify></filemodify>\n"
                           "\t\t<content>ZHJhZnQgPCY+</content>\n"
                           "\t</object>\n"
                           "</database>\n";

// The QBuffer lives only for the call, so parseDatabase must take everything it needs during the
// read. A default NoteFileSettings is used unless a test passes its own.
DatabaseReadResult parseBytes(const QByteArray &bytes, DatabaseContent *content,
                              const NoteFileSettings &fs = {})
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return parseDatabase(&buffer, fs, content);
}

// Hand-written test files encode tag names and content this way, so they match what the reader
// decodes.
QByteArray b64(const QByteArray &text)
{
    return text.toBase64();
}

// The declaration here has no standalone attribute, unlike the writer's, and no dbv unless the
// body includes Dbv. readHandWritten uses that to show how tag text is read with and without one.
QByteArray file(const QByteArray &body)
{
    return "<?xml version=\"1.0\"?>\n<database>\n" + body + "</database>\n";
}

// Each object has key "k" and the same modify date but no create, so readHandWritten expects
// create to come back equal to modify. The tags element is left out when tags is empty, not
// written empty.
QByteArray object(const QByteArray &tags, const QByteArray &content = "body")
{
    QByteArray out = "<object><key>k</key><modify>2024-01-01 00:00:00</modify>";
    if (!tags.isEmpty())
        out += "<tags>" + b64(tags) + "</tags>";
    return out + "<content>" + b64(content) + "</content></object>\n";
}

// Its position matters: readHandWritten shows tag text read before a dbv is split at spaces, and
// tag text read after it is kept whole.
const QByteArray Dbv = "<dbv>010504</dbv>\n";

// QVERIFY and QCOMPARE return only from this helper, so after a failed write the calling test goes
// on with a missing or partial file; Qt Test has already recorded the failure.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Gives an empty array when the file can't be opened, so a missing file and an empty file compare
// the same here.
QByteArray readRaw(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A collection and tag list in use, to show that a failed load leaves them be.
struct LoadedState
{
    // The note is released into the collection and its pointer is kept, so verifyUntouched can
    // check that the same object is still there.
    explicit LoadedState(Settings *settings)
        : collection(settings)
    {
        note =
            makeNote({"old", "", "2020-01-01 00:00:00", true, false, false, 1, {}, {}, "", "old"})
                .release();
        collection.addNote(note, false);
        tags.addByName("keep");
        tags.selectForFilter("keep");
    }
    // Checks pointer identity as well as content: a load that swapped in an equal but new note
    // would still fail this check. The filter must still be "keep" alone.
    void verifyUntouched() const
    {
        QCOMPARE(collection.size(), 1);
        QCOMPARE(collection.notes().first(), note);
        QCOMPARE(note->content, QString("old"));
        QCOMPARE(tags.userTagNames(), QStringList {"keep"});
        QCOMPARE(tags.filterNames(), QStringList {"keep"});
    }
    NoteCollection collection;
    TagList tags;
    Note *note;
};

// Everything a read gives, one line per item, so that two reads compare whole.
QStringList everything(DatabaseReadResult result, const DatabaseContent &content)
{
    // result is a DatabaseReadResult, printed as its number; version and hasListTags come next, so
    // two reads compare on these as well as on the notes.
    QStringList out {QString("result %1").arg(int(result)), "version " + content.version,
                     QString("list tags %1").arg(int(content.hasListTags))};
    // Includes the system tags with their isSystem and listSelected flags, not only user names, so
    // differences in the filter state show.
    for (int i = 0; i < content.tags.size(); ++i) {
        const Tag *tag = content.tags.at(i);
        out << QString("tag %1 %2 %3")
                   .arg(tag->name)
                   .arg(int(tag->isSystem))
                   .arg(int(tag->listSelected));
    }
    // Each note adds to stored() the fields the reader derives or fills from NoteFileSettings,
    // which SomeFileSettings makes distinct from defaults.
    for (const auto &note : content.notes) {
        const Note &n = *note;
        // The two-string arg fills %1 and %2 at once; the single-value calls then fill %3 to %11
        // in order. %5%6%7 print side by side, so pinned, list and shared show as three digits
        // such as "100".
        out << stored(n) +
                QString(
                    " / db %1 / title %2 / words %3 / chars %4 / marks %5%6%7 / file %8 %9 %10 %11")
                    .arg(n.dbVersion, n.title)
                    .arg(n.wordCount)
                    .arg(n.charCount)
                    .arg(int(n.pinned))
                    .arg(int(n.listNote))
                    .arg(int(n.shared))
                    .arg(int(n.fileMode))
                    .arg(n.folder)
                    .arg(n.encoding)
                    .arg(int(n.includeTitle));
    }
    return out;
}

// A device over some bytes, random-access or sequential, that remembers the
// largest read asked of it.
class TestDevice : public QIODevice
{
public:
    // Opened in the constructor, so callers can read straight away; device.read and position work
    // through the base class as usual.
    explicit TestDevice(const QByteArray &bytes, bool sequential = false)
        : bytes(bytes)
        , sequential(sequential)
    {
        // Unbuffered: every read reaches readData with the size asked for.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A sequential device refuses seek below, which is how
    // declinedFileIsReadFromWhereTheDeviceStood tests a reader that can't rewind.
    bool isSequential() const override { return sequential; }
    qint64 size() const override { return bytes.size(); }
    // The remaining bytes past offset, plus whatever the base class itself is holding.
    qint64 bytesAvailable() const override
    {
        return bytes.size() - offset + QIODevice::bytesAvailable();
    }
    // The base class seek runs before offset is set, so QIODevice's position and offset change
    // together. A position past the end, a negative one or any seek on a sequential device returns
    // false and leaves offset as it was.
    bool seek(qint64 pos) override
    {
        if (sequential || pos < 0 || pos > bytes.size() || !QIODevice::seek(pos))
            return false;
        offset = pos;
        return true;
    }
    // The largest maxSize passed to readData, which is what was asked for and not what was
    // delivered; scannerKeepsToItsReadSize checks it against the scanner's chunk size.
    qint64 largestRead = 0;

protected:
    // Copies min(maxSize, remaining) bytes. At the end this is 0, so the read returns 0 rather
    // than -1, and memcpy copies nothing.
    qint64 readData(char *data, qint64 maxSize) override
    {
        largestRead = qMax(largestRead, maxSize);
        const qint64 n = qMin(maxSize, bytes.size() - offset);
        std::memcpy(data, bytes.constData() + offset, size_t(n));
        offset += n;
        return n;
    }
    // Writing always fails with -1; the device is opened read-only.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray bytes;
    const bool sequential;
    qint64 offset = 0;
};

// The same values as roundTrip's settings. Because they are not defaults, everything() shows
// whether each reader gives them to every note.
const NoteFileSettings SomeFileSettings {true, "/some/folder", 2, true};

// The stream reader's result is the reference that the scanner and parseDatabase are compared
// with.
QStringList streamed(const QByteArray &bytes)
{
    TestDevice device(bytes);
    DatabaseContent content;
    const DatabaseReadResult result = streamDatabase(&device, SomeFileSettings, &content);
    return everything(result, content);
}

// Whether the scanner took the file, and what it made of it.
bool scanned(const QByteArray &bytes, int chunkSize, QStringList *read)
{
    TestDevice device(bytes);
    DatabaseContent content;
    const bool taken = scanDatabase(&device, SomeFileSettings, &content, chunkSize);
    *read = everything(DatabaseReadResult::Ok, content);
    return taken;
}

// Every kind of field and text the program writes: tags with spaces, a new
// tag only a note carries, pinned and list marks, a trashed note, version 0,
// an empty key, multi-byte and four-byte UTF-8, a zero byte, CRLF in a text
// and one element far larger than a small read.
QByteArray richDatabase()
{
    // The third tag has multi-byte characters and the euro sign, which the third note also
    // carries, and "only here" is on k1 without being in the list.
    TagList tags;
    tags.addByName("work");
    tags.addByName("two words")->listSelected = true;
    tags.at(0)->listSelected = false;
    tags.addByName("ünï €");
    const QString date = "2024-01-02 03:04:05";
    std::vector<std::unique_ptr<Note>> owned;
    owned.push_back(makeNote({"k1",
                              date,
                              "2024-02-03 04:05:06",
                              true,
                              false,
                              false,
                              7,
                              {"work", "two words", "only here"},
                              {"pinned", "list"},
                              "2024-02-03 04:05:07",
                              "Title\r\n- open\n! done ü €"}));
    owned.push_back(makeNote({"k2", date, date, false, true, true, 3, {}, {}, "", "trashed one"}));
    // Its content holds "]]>" and both quote marks next to markup characters, and its key is
    // empty, so it is stored only because the content is not.
    owned.push_back(makeNote(
        {"", date, date, false, true, false, 0, {"ünï €"}, {"shared"}, "", "draft <&> ]]> \"'"}));
    // 5000 characters of three UTF-8 bytes plus "\nend" make 15004 bytes, which is 4 * ceil(15004
    // / 3) = 20008 Base64 characters, far more than the 1 to 80 byte reads in
    // scannerReadsInSmallPieces. Its create and modify are empty.
    owned.push_back(makeNote({"k4",
                              "",
                              "",
                              false,
                              false,
                              false,
                              1,
                              {},
                              {},
                              "",
                              QString(5000, QChar(0x4E2D)) + "\nend"}));
    // A negative version, a four-byte emoji, a tab and a zero character. Stream and scan read the
    // same bytes, so they must agree whatever becomes of the zero.
    owned.push_back(makeNote({"k5",
                              date,
                              date,
                              false,
                              false,
                              false,
                              -2,
                              {},
                              {},
                              date,
                              "\U0001F600 emoji\tline\n" + QString("abc") + QChar(0) + "def"}));
    // Sync and edit are both set, and "work" is its only tag, so it checks a note whose tags are
    // all in the list.
    owned.push_back(makeNote({"k6", date, date, true, true, false, 12, {"work"}, {}, "", "x"}));
    QVector<Note *> notes;
    for (const auto &note : owned)
        notes << note.get();
    return databaseText(notes, tags);
}

} // namespace

// Qt Test runs each private slot as a test and calls init before each one; slots ending in _data
// supply rows to the slot of the same name.
class TestNoteDatabase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writtenBytes();
    void roundTrip();
    void commaInTagNameReadsBackAsTwoTags_knownFormatLimit();
    void plainFieldsEscaped_data();
    void plainFieldsEscaped();
    void zeroCharactersLeftOut();
    void readHandWritten_data();
    void readHandWritten();
    void notWellFormed_data();
    void notWellFormed();
    void missingFileLeavesEverything();
    void moveAsideName_data();
    void moveAsideName();
    void writeDatabaseOwnerOnlyAndLoads();
    void changedOnDiskIsKeptAside_data();
    void changedOnDiskIsKeptAside();
    void scannerAgreesWithStreamReader_data();
    void scannerAgreesWithStreamReader();
    void scannerReadsInSmallPieces_data();
    void scannerReadsInSmallPieces();
    void scannerKeepsToItsReadSize();
    void declinedFileIsReadFromWhereTheDeviceStood_data();
    void declinedFileIsReadFromWhereTheDeviceStood();

private:
    // The file that readDatabase and writeDatabase use when given an empty path with
    // settingsInDir's settings, as the tests check by looking at this path.
    QString dbPath() const { return dir->filePath(DatabaseFileName); }
    // A default Settings with only dataDir changed to point into this test's temporary folder.
    Settings settingsInDir() const
    {
        Settings s;
        s.dataDir = dir->path();
        return s;
    }

    // Replaced by init before each test; the old QTemporaryDir removes its folder when destroyed,
    // so no files carry over from one test to the next.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestNoteDatabase::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Three ways of saving must give FixtureText byte for byte: from the live notes, from a snapshot
// of copies, and through writeDatabase to a file.
void TestNoteDatabase::writtenBytes()
{
    const Fixture f;
    QCOMPARE(databaseText(f.notes, f.tags), QByteArray(FixtureText));
    // A background save writes from copies of the notes: the same bytes.
    DatabaseSnapshot snapshot;
    for (const Note *note : f.notes)
        snapshot.notes.push_back(NoteRecord::of(*note));
    // Copies the tag list into the snapshot, so the listtag selection is written from the copy and
    // not from f.tags.
    snapshot.takeTags(f.tags);
    QCOMPARE(databaseText(snapshot), QByteArray(FixtureText));
    const QString path = dir->filePath("snapshot.xml");
    DiskVersion disk;
    // With a DiskVersion given, the save records its own file's stamp in disk.known, which
    // changedOnDiskIsKeptAside relies on so the next save doesn't treat that file as changed by
    // someone else.
    QVERIFY(writeDatabase(path, snapshot, nullptr, &disk));
    QCOMPARE(readRaw(path), QByteArray(FixtureText));
    QCOMPARE(disk.known, fileStamp(path));
}

// Writes and reads back the fixture plus extra notes, comparing every stored field, the fields
// filled from NoteFileSettings and the counts worked out at load.
void TestNoteDatabase::roundTrip()
{
    const Fixture f;
    // Lengths of 1, 2 and 3 bytes and surrogate pairs exercise every Base64 tail.
    std::vector<std::unique_ptr<Note>> extra;
    // Keys come from the text length: "a", "ab" and "abc" give e1, e2 and e3, whose one to three
    // UTF-8 bytes end their Base64 with "==", "=" and no padding. The emoji text is 14 QChars (a
    // surrogate pair counts 2) and gives e14; the long text gives e5000.
    for (const QString &text : {QString("a"), QString("ab"), QString("abc"),
                                QString("\U0001F600 emoji\r\nline"), QString(5000, QChar(0x4E2D))})
        extra.push_back(makeNote({"e" + QString::number(text.size()),
                                  "",
                                  "",
                                  false,
                                  false,
                                  false,
                                  1,
                                  {},
                                  {},
                                  "",
                                  text}));
    QVector<Note *> notes = f.notes;
    for (const auto &note : extra)
        notes << note.get();
    const NoteFileSettings fs {true, "/some/folder", 2, true};

    DatabaseContent content;
    QCOMPARE(parseBytes(databaseText(notes, f.tags), &content, fs), DatabaseReadResult::Ok);

    // Notes whose key and content are both empty are not expected back, which drops only the
    // fixture's fourth note; all the others are compared in written order.
    QStringList expected;
    for (const Note *note : std::as_const(notes)) {
        if (!note->key.isEmpty() || !note->content.isEmpty())
            expected << stored(*note);
    }
    QCOMPARE(storedNotes(content.notes), expected);
    for (const auto &note : content.notes) {
        // Each note gets the version from the file's dbv, which the writer always puts first, and
        // the four file settings given to the reader.
        QCOMPARE(note->dbVersion, DatabaseVersion);
        QCOMPARE(note->fileMode, fs.fileMode);
        QCOMPARE(note->folder, fs.folder);
        QCOMPARE(note->encoding, fs.encoding);
        QCOMPARE(note->includeTitle, fs.includeTitle);
        // Loading counts words and characters as typing them would.
        QCOMPARE(note->wordCount, Note::countWords(note->content));
        // Characters are counted as QString length, so the surrogate pair in the emoji counts as
        // 2.
        QCOMPARE(note->charCount, note->content.length());
    }
    // Index 0 is k1, the only note with the "pinned" system tag; its title is the first line of
    // its content.
    QVERIFY(content.notes[0]->pinned);
    QCOMPARE(content.notes[0]->title, QString("Title"));
    QCOMPARE(content.tags.userTagNames(), f.tags.userTagNames());
    QCOMPARE(content.tags.filterNames(), QStringList {"two words"});
    // Set because the file had a non-empty listtag; readHandWritten shows that an empty listtag
    // alone leaves it false.
    QVERIFY(content.hasListTags);
    QCOMPARE(content.version, DatabaseVersion);
}

void TestNoteDatabase::commaInTagNameReadsBackAsTwoTags_knownFormatLimit()
{
    // Note tags are stored joined with commas, so "x,y" cannot survive; the
    // tag list stores names one per element and keeps it whole.
    TagList tags;
    tags.addByName("x,y");
    const auto note = makeNote({"k", "", "", false, false, false, 1, {"x,y"}, {}, "", "text"});
    DatabaseContent content;
    QCOMPARE(parseBytes(databaseText({note.get()}, tags), &content), DatabaseReadResult::Ok);
    // The note's tag list comes back as two names.
    QCOMPARE(content.notes.at(0)->tags, (QStringList {"x", "y"}));
    // The list element's "x,y" comes first, then the note's two names are added after it in the
    // order the note gives them.
    QCOMPARE(content.tags.userTagNames(), (QStringList {"x,y", "x", "y"}));
}

// Keys are written as plain text, so these rows check that escaping keeps the file well-formed and
// gives back the same text.
void TestNoteDatabase::plainFieldsEscaped_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // as read back

    // Keys come from the service, so any text can arrive in one.
    QTest::newRow("markup") << "a&b<c>d"
                            << "a&b<c>d";
    QTest::newRow("looks like a reference") << "&amp;&#0;"
                                            << "&amp;&#0;";
    QTest::newRow("end of CDATA and quotes") << "x]]>\"'"
                                             << "x]]>\"'";
    QTest::newRow("closing tag") << "</key></object></database>"
                                 << "</key></object></database>";
    QTest::newRow("CR kept, not made a line feed") << "a\rb\nc\td"
                                                   << "a\rb\nc\td";
    // A zero, 0x01, 0x1f, U+FFFE and a lone high surrogate are each left out, so only a, b, c and
    // d remain.
    QTest::newRow("characters XML cannot hold are left out") << QString("a") + QChar(0) +
            "b\x01"
            "c\x1f" +
            QChar(0xFFFE) + QChar(0xD800) + "d"
                                                             << "abcd";
    QTest::newRow("non-ASCII and a pair") << "k\u00fc\U0001F600"
                                          << "k\u00fc\U0001F600";
}

void TestNoteDatabase::plainFieldsEscaped()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // The dates get the same treatment; they are cut to 19 characters when read.
    const auto note = makeNote(
        {key, "<&>", "2024-01-01 & <x>", false, false, false, 1, {}, {}, "\x02&\r", "text"});
    const QByteArray bytes = databaseText({note.get()}, TagList());

    // Both whole-file readers must accept it: the file stays well-formed.
    DatabaseContent content;
    QCOMPARE(parseBytes(bytes, &content), DatabaseReadResult::Ok);
    QCOMPARE(int(content.notes.size()), 1);
    const Note &read = *content.notes.front();
    QCOMPARE(read.key, expected);
    QCOMPARE(read.create, QString("<&>"));
    QCOMPARE(read.modify, QString("2024-01-01 & <x>"));
    QCOMPARE(read.filemodify, QString("&"));
    QCOMPARE(read.content, QString("text"));
    // Checks only the first line, the stream reader's result for these same bytes.
    QCOMPARE(streamed(bytes).first(), QString("result 0"));
}

void TestNoteDatabase::zeroCharactersLeftOut()
{
    // A zero character (from a sync or an import) in a text or a tag ends the
    // text for every reader; it is left out, so nothing after it is lost.
    const QChar zero(0);
    TagList tags;
    // The zero inside the list tag's name goes too, so it reads back as "list".
    tags.addByName(QString("li") + zero + "st");
    tags.addByName("later");
    const auto first = makeNote({"k1",
                                 "",
                                 "",
                                 false,
                                 false,
                                 false,
                                 1,
                                 {QString("x") + zero + "y", "later"},
                                 {"pinned"},
                                 "",
                                 QString("before") + zero + " after\nmore" + zero});
    const auto second = makeNote({"k2", "", "", false, false, false, 1, {"later"}, {}, "", "two"});
    const QByteArray bytes = databaseText({first.get(), second.get()}, tags);

    DatabaseContent content;
    QCOMPARE(parseBytes(bytes, &content), DatabaseReadResult::Ok);
    QCOMPARE(int(content.notes.size()), 2);
    // Both zeros are dropped and the text on either side is joined, and the system tag after them
    // is still read.
    QCOMPARE(content.notes[0]->content, QString("before after\nmore"));
    QCOMPARE(content.notes[0]->tags, (QStringList {"xy", "later"}));
    QVERIFY(content.notes[0]->pinned);
    QCOMPARE(content.notes[1]->content, QString("two"));
    // Names from tag elements come first, then note tags that the list lacked; "later" is in both
    // and appears once.
    QCOMPARE(content.tags.userTagNames(), (QStringList {"list", "later", "xy"}));
}

// Each row is a file written by hand; the columns give what readDatabaseFile should make of the
// first note and of the tag list.
void TestNoteDatabase::readHandWritten_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("noteCount");
    QTest::addColumn<QStringList>("firstTags");
    QTest::addColumn<QString>("firstContent");
    QTest::addColumn<QString>("firstCreate");
    QTest::addColumn<QString>("firstModify");
    QTest::addColumn<QStringList>("userTags");
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<bool>("hasListTags");

    const QString date = "2024-01-01 00:00:00";
    // With no listtag read, the filter is AllNotes alone.
    const QStringList all {TagList::AllNotes};
    const QStringList split {"two", "words"};
    const QStringList whole {"two words"};

    QTest::newRow("dbv first: one-part tag text kept whole")
        << file(Dbv + object("two words")) << 1 << whole << "body" << date << date << whole << all
        << false;
    QTest::newRow("no dbv: split at spaces") << file(object("two words")) << 1 << split << "body"
                                             << date << date << split << all << false;
    // The first object comes before the dbv and is split; the second comes after and is kept
    // whole, so the user tags are "two", "words" and then "two words".
    QTest::newRow("dbv after an object: only later notes keep it whole")
        << file(object("two words") + Dbv + object("two words")) << 2 << split << "body" << date
        << date << (split + whole) << all << false;
    // The length argument keeps the zero bytes; built from the literal alone, the array would end
    // at the first zero.
    QTest::newRow("zero bytes in decoded content left out, the rest kept")
        << file(object("", QByteArray("abc\0def\0\nmore", 13))) << 1 << QStringList()
        << "abcdef\nmore" << date << date << QStringList() << all << false;
    QTest::newRow("zero byte in a tag name left out")
        << file(Dbv + object(QByteArray("wo\0rk", 5))) << 1 << QStringList {"work"} << "body"
        << date << date << QStringList {"work"} << all << false;
    // The text pieces around the nested elements and the white space are gathered into one Base64
    // string, read without its '=' padding. The object has no dates, so create and modify are
    // empty.
    QTest::newRow("Base64 over lines and nested elements, unpadded")
        << file("<object><content>QW<i>Jj<b/></i>\r\n\t ZGU</content></object>") << 1
        << QStringList() << "Abcde"
        << ""
        << "" << QStringList() << all << false;
    // The listtag names a tag no note carries; it still enters the user tags after "work" and
    // becomes the whole filter, and hasListTags is set.
    QTest::newRow("listtag of a tag no note carries")
        << file(Dbv + "<tag>" + b64("work") + "</tag><listtag>" + b64("later") + "</listtag>" +
                object("work"))
        << 1 << QStringList {"work"} << "body" << date << date << QStringList {"work", "later"}
        << QStringList {"later"} << true;
    // An object nested in an unknown element, a prefixed object and an unknown field inside an
    // object are all skipped, so only the note with "yes" is read.
    QTest::newRow("unknown elements ignored, also nested and prefixed")
        << file("<misc a='1'><object><content>" + b64("no") + "</content></object></misc>\n" +
                "<x:object><content>" + b64("no") + "</content></x:object>\n" +
                "<object><extra><content>" + b64("no") + "</content></extra><content>" +
                b64("yes") + "</content></object>")
        << 1 << QStringList() << "yes"
        << ""
        << "" << QStringList() << all << false;
    // modify is read before create; both are trimmed of white space and then cut to 19 characters,
    // which drops ".5Z" and "+01:00".
    QTest::newRow("modify before create, dates trimmed to 19 characters")
        << file("<object><modify> 2024-02-02 00:00:00.5Z </modify>"
                "<create>\n2024-01-01 00:00:00+01:00</create></object>")
        << 1 << QStringList() << "" << date << "2024-02-02 00:00:00" << QStringList() << all
        << false;
    // create is 18 characters then an emoji of two QChars, 20 in all; cutting at 19 would split
    // the pair, so the whole emoji goes and 18 characters remain.
    QTest::newRow("a date is never cut inside a character")
        << file("<object><modify>2024-02-02 00:00:00</modify><create>2024-01-01 00:00:0"
                "\xF0\x9F\x98\x80</create></object>")
        << 1 << QStringList() << ""
        << "2024-01-01 00:00:0"
        << "2024-02-02 00:00:00" << QStringList() << all << false;
    QTest::newRow("create missing takes modify")
        << file("<object><modify>2024-02-02 00:00:00</modify></object>") << 1 << QStringList() << ""
        << "2024-02-02 00:00:00"
        << "2024-02-02 00:00:00" << QStringList() << all << false;
    // The name of the built-in AllNotes entry in a tag element does not add a user tag, so only
    // "work" is listed.
    QTest::newRow("[All Notes] as a tag is not added again")
        << file("<tag>" + b64("[All Notes]") + "</tag><tag>" + b64("work") + "</tag>") << 0
        << QStringList() << ""
        << ""
        << "" << QStringList {"work"} << all << false;
    // Empty tag and listtag elements are skipped, and so is the part of the note's tags made only
    // of a space and two quotes. The empty listtag does not count: the filter stays AllNotes and
    // hasListTags stays false.
    QTest::newRow("empty tag names never enter the tag list")
        << file(Dbv + "<tag></tag><tag>" + b64("work") + "</tag><listtag></listtag>" +
                object("a, \"\""))
        << 1 << QStringList {"a"} << "body" << date << date << QStringList {"work", "a"} << all
        << false;
    // The replace runs over the whole file, so every line ends in CRLF; the Base64 texts hold no
    // line feed and are not changed.
    QTest::newRow("CRLF line ends")
        << file(Dbv + "<tag>" + b64("work") + "</tag>\n" + object("two words"))
               .replace("\n", "\r\n")
        << 1 << whole << "body" << date << date << QStringList {"work", "two words"} << all
        << false;
}

// Reads through the file on disk, the way the program does, and expects no error text when the
// result is Ok.
void TestNoteDatabase::readHandWritten()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, noteCount);
    QFETCH(QStringList, firstTags);
    QFETCH(QString, firstContent);
    QFETCH(QString, firstCreate);
    QFETCH(QString, firstModify);
    QFETCH(QStringList, userTags);
    QFETCH(QStringList, filter);
    QFETCH(bool, hasListTags);

    writeRaw(dbPath(), bytes);
    DatabaseContent content;
    QString error;
    QCOMPARE(readDatabaseFile(dbPath(), {}, &content, &error), DatabaseReadResult::Ok);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(int(content.notes.size()), noteCount);
    if (noteCount > 0) {
        const Note &first = *content.notes.front();
        QCOMPARE(first.tags, firstTags);
        QCOMPARE(first.content, firstContent);
        QCOMPARE(first.create, firstCreate);
        QCOMPARE(first.modify, firstModify);
    }
    // The two system entries lead the list whether or not the file named any tags.
    QCOMPARE(content.tags.at(0)->name, TagList::AllNotes);
    QCOMPARE(content.tags.at(1)->name, TagList::NoTagNotes);
    QCOMPARE(content.tags.userTagNames(), userTags);
    QCOMPARE(content.tags.filterNames(), filter);
    QCOMPARE(content.hasListTags, hasListTags);
}

// protect says whether readDatabase is asked to move an unreadable file aside.
void TestNoteDatabase::notWellFormed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("protect");

    const QByteArray good = FixtureText;
    // Cuts FixtureText at half its length, which falls inside an object.
    QTest::newRow("truncated inside an object") << good.left(good.size() / 2) << true;
    QTest::newRow("garbage after </database>") << good + "junk" << true;
    QTest::newRow("second root element") << good + "<database/>" << true;
    QTest::newRow("broken tag after the last object")
        << QByteArray(good).replace("</database>", "<tag></tog></database>") << true;
    QTest::newRow("empty file") << QByteArray() << true;
    // The same broken bytes as the row with junk after the root, so only the protect flag differs.
    QTest::newRow("not protected: stays in place") << good + "junk" << false;
}

void TestNoteDatabase::notWellFormed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, protect);
    writeRaw(dbPath(), bytes);

    DatabaseContent content;
    QString error;
    QCOMPARE(readDatabaseFile(dbPath(), {}, &content, &error), DatabaseReadResult::Unreadable);
    QVERIFY(!error.isEmpty());
    QVERIFY(content.notes.empty());
    // An unreadable file gives no notes and no user tags at all, not the part read before the
    // error.
    QCOMPARE(content.tags.size(), TagList::FirstUserTag);

    Settings settings = settingsInDir();
    LoadedState state(&settings);
    // An empty path: the database in the data folder.
    const DatabaseLoad load =
        readDatabase(QString(), &settings, {}, &state.collection, &state.tags, protect);
    QVERIFY(!load.ok);
    QCOMPARE(load.result, DatabaseReadResult::Unreadable);
    QVERIFY(!load.errorText.isEmpty());
    state.verifyUntouched();
    if (protect) {
        // The moved file sits next to the database, named with ".unreadable-" and an eight-digit
        // and a six-digit number, as moveAsideName builds them from the time.
        const QRegularExpression name("^" + QRegularExpression::escape(dbPath()) +
                                      "\\.unreadable-\\d{8}-\\d{6}$");
        QVERIFY2(name.match(load.movedAsidePath).hasMatch(), qPrintable(load.movedAsidePath));
        QVERIFY(!QFile::exists(dbPath()));
        QCOMPARE(readRaw(load.movedAsidePath), bytes);
    } else {
        QVERIFY(load.movedAsidePath.isEmpty());
        QCOMPARE(readRaw(dbPath()), bytes);
    }
}

// A missing file is reported as Missing, not as Unreadable, and nothing is moved aside or created:
// the folder stays empty even though protect is true.
void TestNoteDatabase::missingFileLeavesEverything()
{
    DatabaseContent content;
    QCOMPARE(readDatabaseFile(dbPath(), {}, &content), DatabaseReadResult::Missing);

    Settings settings = settingsInDir();
    LoadedState state(&settings);
    const DatabaseLoad load =
        readDatabase(dbPath(), &settings, {}, &state.collection, &state.tags, true);
    QVERIFY(!load.ok);
    QCOMPARE(load.result, DatabaseReadResult::Missing);
    QVERIFY(load.movedAsidePath.isEmpty());
    QVERIFY(QDir(dir->path()).isEmpty());
    state.verifyUntouched();
}

// taken is how many earlier copies already hold the stamped name and its numbered forms.
void TestNoteDatabase::moveAsideName_data()
{
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<int>("taken"); // earlier copies already in the folder
    QTest::addColumn<QString>("expectedSuffix"); // empty: the move fails

    // With the stamp taken, numbering starts at -2 and counts up past each name that is in use.
    QTest::newRow("free name") << true << 0 << ".unreadable-20240506-070809";
    QTest::newRow("name taken") << true << 1 << ".unreadable-20240506-070809-2";
    QTest::newRow("two taken") << true << 2 << ".unreadable-20240506-070809-3";
    QTest::newRow("no file to move") << false << 0 << "";
}

void TestNoteDatabase::moveAsideName()
{
    QFETCH(bool, sourceExists);
    QFETCH(int, taken);
    QFETCH(QString, expectedSuffix);

    // A fixed local time makes the stamp "20240506-070809" and the expected names exact.
    const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::LocalTime);
    const QString stamped = dbPath() + ".unreadable-20240506-070809";
    // Creates the plain stamped name first, then "-2", "-3" and so on, one for each earlier copy.
    for (int i = 0; i < taken; ++i)
        writeRaw(i == 0 ? stamped : stamped + "-" + QString::number(i + 1), "earlier");
    if (sourceExists)
        writeRaw(dbPath(), "broken");

    const QString moved = moveAsideUnreadable(dbPath(), now);
    if (expectedSuffix.isEmpty()) {
        QVERIFY(moved.isEmpty());
        return;
    }
    QCOMPARE(moved, dbPath() + expectedSuffix);
    QCOMPARE(readRaw(moved), QByteArray("broken"));
    // The earlier copy at the plain name keeps its own bytes; without earlier copies that name is
    // where the broken file went.
    QCOMPARE(readRaw(stamped), taken > 0 ? QByteArray("earlier") : QByteArray("broken"));
    QVERIFY(!QFile::exists(dbPath()));
}

// Saves a collection through writeDatabase and loads it back into a collection already in use.
void TestNoteDatabase::writeDatabaseOwnerOnlyAndLoads()
{
    Settings settings = settingsInDir();
    Fixture f;
    NoteCollection source(&settings);
    for (auto &note : f.owned)
        source.addNote(note.release(), false);
    QString error;
    QVERIFY2(writeDatabase(QString(), &settings, source, f.tags, &error), qPrintable(error));

    // The "User" bits only repeat the owner's for the owner.
    const QFile::Permissions userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    // After the User bits are masked out, the file must have exactly owner read and write: no
    // group, other or execute bits.
    QCOMPARE(int(QFile::permissions(dbPath()) & ~userBits),
             int(QFile::ReadOwner | QFile::WriteOwner));
    // The file holds the collection's notes in the collection's order, not the Fixture's.
    QCOMPARE(readRaw(dbPath()), databaseText(source.notes(), f.tags));

    LoadedState state(&settings);
    const DatabaseLoad load =
        readDatabase(QString(), &settings, {}, &state.collection, &state.tags, true);
    QVERIFY(load.ok);
    QCOMPARE(load.result, DatabaseReadResult::Ok);
    QVERIFY(load.hasListTags);
    QVERIFY(load.movedAsidePath.isEmpty());
    QStringList keys;
    for (const Note *note : state.collection.notes())
        keys << note->key;
    keys.sort();
    // Sorted because the collection's order is not under test. Three keys come back, not four,
    // because the note with empty key and content was never written.
    QCOMPARE(keys, (QStringList {"", "k1", "k2"})); // the old note is gone
    QCOMPARE(state.tags.userTagNames(), (QStringList {"work", "two words"}));
    QCOMPARE(state.tags.filterNames(), QStringList {"two words"});
}

// meanwhile says what happens to the file between the load and our save; keptAside says whether
// the save must first copy that file aside.
void TestNoteDatabase::changedOnDiskIsKeptAside_data()
{
    QTest::addColumn<bool>("existsAtRead");
    QTest::addColumn<QString>("meanwhile"); // what another program does before our save
    QTest::addColumn<bool>("keptAside");

    QTest::newRow("untouched") << true << "" << false;
    QTest::newRow("replaced by another save") << true << "replace" << true;
    QTest::newRow("rewritten in place, same size") << true << "rewrite" << true;
    // A file that appears where the load found none counts as changed.
    QTest::newRow("created where there was none") << false << "replace" << true;
    // A file deleted since the load leaves nothing to keep aside.
    QTest::newRow("deleted") << true << "delete" << false;
    QTest::newRow("still none") << false << "" << false;
}

void TestNoteDatabase::changedOnDiskIsKeptAside()
{
    QFETCH(bool, existsAtRead);
    QFETCH(QString, meanwhile);
    QFETCH(bool, keptAside);

    // An empty database, standing for the file another program saved.
    const QByteArray theirs = databaseText({}, TagList());
    if (existsAtRead) {
        writeRaw(dbPath(), theirs);
        // File times tick in steps of a few milliseconds: an old time makes
        // sure a rewrite in place shows.
        QFile f(dbPath());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC),
                              QFileDevice::FileModificationTime));
    }
    Settings settings = settingsInDir();
    NoteCollection collection(&settings);
    TagList tags;
    const DatabaseLoad load = readDatabase(QString(), &settings, {}, &collection, &tags, true);
    // The load's stamp records whether the file existed when it was read, which the save later
    // compares with the disk.
    QCOMPARE(load.stamp.exists, existsAtRead);
    DiskVersion disk;
    disk.remember(load.stamp);

    QByteArray onDisk = theirs;
    if (meanwhile == "replace") {
        onDisk = QByteArray(FixtureText);
        // Replaces the file with a new one holding other bytes, as another program's save would.
        QVERIFY(writeFileAtomically(dbPath(), onDisk));
    } else if (meanwhile == "rewrite") {
        // Same length and the same file: only its time differs.
        onDisk = QByteArray(theirs).replace("010504", "010503");
        QFile f(dbPath());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(onDisk), onDisk.size());
    } else if (meanwhile == "delete") {
        QVERIFY(QFile::remove(dbPath()));
    }

    // Gives the save a note of its own, so the saved file differs from every version above.
    collection.createNote("mine");
    QString error;
    QVERIFY2(writeDatabase(QString(), &settings, collection, tags, &error, &disk),
             qPrintable(error));
    // A kept-aside copy is named ".conflict-" with the same date and time pattern as an unreadable
    // one, and holds the other program's bytes unchanged.
    QCOMPARE(!disk.keptAside.isEmpty(), keptAside);
    if (keptAside) {
        const QRegularExpression name("^" + QRegularExpression::escape(dbPath()) +
                                      "\\.conflict-\\d{8}-\\d{6}$");
        QVERIFY2(name.match(disk.keptAside).hasMatch(), qPrintable(disk.keptAside));
        QCOMPARE(readRaw(disk.keptAside), onDisk);
    }
    QCOMPARE(readRaw(dbPath()), databaseText(collection.notes(), tags));
    // The folder holds the new database plus, when one was made, the conflict copy.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files).size(), keptAside ? 2 : 1);

    // Our own file is known now: the next save replaces it quietly.
    QVERIFY(writeDatabase(QString(), &settings, collection, tags, &error, &disk));
    QVERIFY(disk.keptAside.isEmpty());
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files).size(), keptAside ? 2 : 1);
}

// Rows marked scannable must be taken by the scanner and give the stream reader's exact output;
// the others must be declined, whatever the stream reader makes of them.
void TestNoteDatabase::scannerAgreesWithStreamReader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("scannable"); // false: the scanner must decline

    const QByteArray rich = richDatabase();
    const QByteArray good = FixtureText;
    // Each declined row changes one spot in FixtureText, so only that change can be why the
    // scanner declines.
    const auto edited = [&good](const QByteArray &from, const QByteArray &to) {
        return QByteArray(good).replace(from, to);
    };
    const QByteArray head = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<database>\n";
    const QByteArray two = b64("two words");

    QTest::newRow("written") << rich << true;
    QTest::newRow("written, CRLF") << QByteArray(rich).replace("\n", "\r\n") << true;
    QTest::newRow("written, fixture") << good << true;
    QTest::newRow("written, nothing in it") << databaseText({}, TagList()) << true;
    QTest::newRow("short declaration, white space everywhere")
        << "<?xml version=\"1.0\"?>\r\n \t<database>\r\t" + Dbv + "\n" + object("two words") +
            " \n</database>\r\n\t\n"
        << true;
    QTest::newRow("fields in any order and repeated")
        << head + "<object><content>" + b64("one\ntwo") +
            "</content><modify>2024-02-02 00:00:00</modify>"
            "<tags>" +
            two + "</tags><content>" + b64("\nno title") +
            "</content>"
            "<create>2024-01-01 00:00:00</create><key>a</key><key>b</key></object></database>"
        << true;
    // Padded and mixed-case flags, a version with a sign and line breaks, and dates with a time
    // zone are all read in the scanner the same as in the stream reader.
    QTest::newRow("plain texts with spaces, tabs and line breaks") << head +
            "<object><key> a\rb\r\nc\n\t</key><create>\r\n 2024-01-01 00:00:00.123+01:00 "
            "</create><filemodify>\t2024-01-01\r\n00:00</filemodify><version> +12\r\n</version>"
            "<sync> true\n</sync><edit>TRUE</edit><delete>true false</delete></object>"
            "</database>" << true;
    // "12x", an empty version and 99999999999, which is beyond a 32-bit int's 2147483647, must be
    // read the same by both readers.
    QTest::newRow("versions that are not numbers") << head +
            "<object><version>12x</version></object><object><version>99999999999</version>"
            "</object><object><version></version></object></database>"
                                                   << true;
    QTest::newRow("dbv late and padded, listtag first and twice") << head + object("two words") +
            "<listtag>" + b64("later") + "</listtag><dbv> 010504 </dbv>" + object("two words") +
            "<dbv>010504</dbv>" + object("two words") + "<listtag>" + two + "</listtag><tag>" +
            two + "</tag></database>" << true;
    // An empty tag element, Base64 split over lines and tabs, and a tags element that is only "=".
    QTest::newRow("Base64 over lines, unpadded, empty") << head +
            "<tag></tag><object><content>QW\r\n Jj\tZGU</content><tags>=</tags></object>"
            "</database>" << true;

    QTest::newRow("comment") << edited("<database>\n", "<database>\n<!-- saved -->\n") << false;
    QTest::newRow("CDATA") << edited("<key>k1</key>", "<key><![CDATA[k1]]></key>") << false;
    QTest::newRow("entity reference") << edited("<key>k1</key>", "<key>k&amp;1</key>") << false;
    QTest::newRow("character reference") << edited("<key>k1</key>", "<key>k&#49;</key>") << false;
    QTest::newRow("attribute") << edited("<object>", "<object id=\"1\">") << false;
    QTest::newRow("white space in a tag") << edited("<key>k1</key>", "<key >k1</key >") << false;
    QTest::newRow("unknown root child") << edited("\t<dbv>", "<misc>x</misc><dbv>") << false;
    QTest::newRow("unknown field") << edited("<key>k1</key>", "<key>k1</key><x>1</x>") << false;
    QTest::newRow("prefixed field") << edited("<key>k1</key>", "<x:key>k1</x:key>") << false;
    // The stream reader takes any root element; the scanner still declines this one.
    QTest::newRow("other root element")
        << edited("database>", "notes>") << false; // the stream reader accepts any root
    QTest::newRow("empty element") << edited("<key></key>", "<key/>") << false;
    QTest::newRow("element in a field")
        << edited("<content>Z29uZQ==</content>", "<content>Z29u<b>ZQ==</b></content>") << false;
    QTest::newRow("text between fields") << edited("<key>k1</key>", "<key>k1</key>x") << false;
    QTest::newRow("non-ASCII byte in a text")
        << edited("<key>k1</key>", "<key>k\xc3\xbc</key>") << false;
    QTest::newRow("control character in a text")
        << edited("<key>k1</key>", "<key>k\x01</key>") << false;
    QTest::newRow("> in a text") << edited("<key>k1</key>", "<key>k>1</key>") << false;
    QTest::newRow("]]> in a text") << edited("<key>k1</key>", "<key>k]]>1</key>") << false;
    QTest::newRow("mismatched end tag") << edited("<key>k1</key>", "<key>k1</kex>") << false;
    QTest::newRow("byte order mark") << "\xef\xbb\xbf" + good << false;
    QTest::newRow("encoding declared")
        << edited("standalone", "encoding=\"UTF-8\" standalone") << false;
    QTest::newRow("DOCTYPE") << edited("?>\n", "?>\n<!DOCTYPE database>\n") << false;
    QTest::newRow("processing instruction")
        << edited("<database>\n", "<database><?app x?>") << false;
    // Cut at half the fixture's length, as in notWellFormed.
    QTest::newRow("truncated") << good.left(good.size() / 2) << false;
    QTest::newRow("root not closed") << edited("</database>\n", "") << false;
    QTest::newRow("junk after the root") << good + "junk" << false;
    QTest::newRow("second root") << good + "<database/>" << false;
    QTest::newRow("empty file") << QByteArray() << false;
}

// The stream reader's output is the reference for every row, including its result for files it
// rejects.
void TestNoteDatabase::scannerAgreesWithStreamReader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, scannable);

    const QStringList expected = streamed(bytes);
    QStringList read;
    // Uses the scanner's own chunk size, as the program does.
    QCOMPARE(scanned(bytes, DatabaseScanChunk, &read), scannable);
    if (scannable)
        QCOMPARE(read, expected);

    // The reader the program uses gives the same whichever way it went.
    TestDevice device(bytes);
    DatabaseContent content;
    const DatabaseReadResult result = parseDatabase(&device, SomeFileSettings, &content);
    QCOMPARE(everything(result, content), expected);
}

// The last row is broken only in its final byte, so the scanner reads everything before it has to
// decline.
void TestNoteDatabase::scannerReadsInSmallPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("scannable");

    const QByteArray rich = richDatabase();
    QTest::newRow("written") << rich << true;
    QTest::newRow("written, CRLF") << QByteArray(rich).replace("\n", "\r\n") << true;
    QTest::newRow("broken at the very end") << rich + "<" << false;
}

// Reads of 1 to 80 bytes, each size over the whole file, for every row.
void TestNoteDatabase::scannerReadsInSmallPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, scannable);

    // Every small read size puts the ends of reads at other places in the
    // tags and texts; the longest content is far larger than any of them.
    const QStringList expected = streamed(bytes);
    for (int chunk = 1; chunk <= 80; ++chunk) {
        QStringList read;
        QCOMPARE(scanned(bytes, chunk, &read), scannable);
        if (scannable)
            QCOMPARE(read, expected);
    }
}

// Three hundred notes with contents of 0 to 299 letters and versions 0 to 299.
void TestNoteDatabase::scannerKeepsToItsReadSize()
{
    // A few hundred small notes: no element is larger than a read, so the
    // file is never asked for in larger pieces.
    std::vector<std::unique_ptr<Note>> owned;
    QVector<Note *> notes;
    // k0 has empty content but a key, so it is still written; the largest content is 299 bytes,
    // 400 Base64 characters, well under one read.
    for (int i = 0; i < 300; ++i) {
        owned.push_back(makeNote({"k" + QString::number(i),
                                  "2024-01-01 00:00:00",
                                  "",
                                  false,
                                  false,
                                  false,
                                  i,
                                  {},
                                  {},
                                  "",
                                  QString(i, QChar('a' + i % 26))}));
        notes << owned.back().get();
    }
    const QByteArray bytes = databaseText(notes, TagList());
    const int chunk = 1024;
    // More than 20 reads of 1024 bytes are needed, so many elements cross from one read into the
    // next.
    QVERIFY(bytes.size() > 20 * chunk);

    TestDevice device(bytes);
    DatabaseContent content;
    QVERIFY(scanDatabase(&device, SomeFileSettings, &content, chunk));
    // No element made the scanner ask for more than one chunk at a time.
    QVERIFY(device.largestRead <= chunk);
    QCOMPARE(everything(DatabaseReadResult::Ok, content), streamed(bytes));
}

void TestNoteDatabase::declinedFileIsReadFromWhereTheDeviceStood_data()
{
    QTest::addColumn<bool>("sequential");
    QTest::newRow("random access") << false;
    QTest::newRow("sequential: never scanned") << true;
}

// The prefix is read first, so the database starts at position 7; parseDatabase must read from
// there and not from the start of the device.
void TestNoteDatabase::declinedFileIsReadFromWhereTheDeviceStood()
{
    QFETCH(bool, sequential);

    // Declined late, after the scanner has read every note.
    const QByteArray bytes =
        QByteArray(FixtureText).replace("</database>", "<!-- end --></database>");
    const QByteArray before = "ignored";
    TestDevice device(before + bytes, sequential);
    QCOMPARE(device.read(before.size()), before);

    DatabaseContent content;
    QString error;
    // For random access the fallback has to go back to position 7 after the scanner's reads; a
    // sequential device is never scanned and is read straight on.
    const DatabaseReadResult result = parseDatabase(&device, SomeFileSettings, &content, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(result, DatabaseReadResult::Ok);
    QCOMPARE(int(content.notes.size()), 3);
    // The result must equal a plain stream read of the bytes without the prefix, so nothing from
    // the declined scan is left in content.
    QCOMPARE(everything(result, content), streamed(bytes));
}

VN_TEST_MAIN(TestNoteDatabase)
#include "tst_notedatabase.moc"
