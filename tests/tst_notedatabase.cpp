#include "notecollection.h"
#include "notedatabase.h"
#include "settings.h"

#include "testmain.h"
#include <QBuffer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QtTest>

namespace {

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
    Fixture()
    {
        tags.addByName("work");
        tags.addByName("two words")->listSelected = true;
        tags.at(0)->listSelected = false;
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
        for (const auto &note : owned)
            notes << note.get();
    }
    TagList tags;
    std::vector<std::unique_ptr<Note>> owned;
    QVector<Note *> notes;
};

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

DatabaseReadResult parseBytes(const QByteArray &bytes, DatabaseContent *content,
                              const NoteFileSettings &fs = {})
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return parseDatabase(&buffer, fs, content);
}

QByteArray b64(const QByteArray &text)
{
    return text.toBase64();
}

QByteArray file(const QByteArray &body)
{
    return "<?xml version=\"1.0\"?>\n<database>\n" + body + "</database>\n";
}

QByteArray object(const QByteArray &tags, const QByteArray &content = "body")
{
    QByteArray out = "<object><key>k</key><modify>2024-01-01 00:00:00</modify>";
    if (!tags.isEmpty())
        out += "<tags>" + b64(tags) + "</tags>";
    return out + "<content>" + b64(content) + "</content></object>\n";
}

const QByteArray Dbv = "<dbv>010504</dbv>\n";

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readRaw(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A collection and tag list in use, to show that a failed load leaves them be.
struct LoadedState
{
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

} // namespace

class TestNoteDatabase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writtenBytes();
    void roundTrip();
    void commaInTagNameReadsBackAsTwoTags_knownFormatLimit();
    void readHandWritten_data();
    void readHandWritten();
    void notWellFormed_data();
    void notWellFormed();
    void missingFileLeavesEverything();
    void moveAsideName_data();
    void moveAsideName();
    void writeDatabaseOwnerOnlyAndLoads();

private:
    QString dbPath() const { return dir->filePath(DatabaseFileName); }
    Settings settingsInDir() const
    {
        Settings s;
        s.dataDir = dir->path();
        return s;
    }

    std::unique_ptr<QTemporaryDir> dir;
};

void TestNoteDatabase::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestNoteDatabase::writtenBytes()
{
    const Fixture f;
    QCOMPARE(databaseText(f.notes, f.tags), QByteArray(FixtureText));
}

void TestNoteDatabase::roundTrip()
{
    const Fixture f;
    // Lengths of 1, 2 and 3 bytes and surrogate pairs exercise every Base64 tail.
    std::vector<std::unique_ptr<Note>> extra;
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

    QStringList expected;
    for (const Note *note : qAsConst(notes)) {
        if (!note->key.isEmpty() || !note->content.isEmpty())
            expected << stored(*note);
    }
    QCOMPARE(storedNotes(content.notes), expected);
    for (const auto &note : content.notes) {
        QCOMPARE(note->dbVersion, DatabaseVersion);
        QCOMPARE(note->fileMode, fs.fileMode);
        QCOMPARE(note->folder, fs.folder);
        QCOMPARE(note->encoding, fs.encoding);
        QCOMPARE(note->includeTitle, fs.includeTitle);
        // Loading counts words and characters as typing them would.
        QCOMPARE(note->wordCount, Note::countWords(note->content));
        QCOMPARE(note->charCount, note->content.length());
    }
    QVERIFY(content.notes[0]->pinned);
    QCOMPARE(content.notes[0]->title, QString("Title"));
    QCOMPARE(content.tags.userTagNames(), f.tags.userTagNames());
    QCOMPARE(content.tags.filterNames(), QStringList {"two words"});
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
    QCOMPARE(content.notes.at(0)->tags, (QStringList {"x", "y"}));
    QCOMPARE(content.tags.userTagNames(), (QStringList {"x,y", "x", "y"}));
}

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
    const QStringList all {TagList::AllNotes};
    const QStringList split {"two", "words"};
    const QStringList whole {"two words"};

    QTest::newRow("dbv first: one-part tag text kept whole")
        << file(Dbv + object("two words")) << 1 << whole << "body" << date << date << whole << all
        << false;
    QTest::newRow("no dbv: split at spaces") << file(object("two words")) << 1 << split << "body"
                                             << date << date << split << all << false;
    QTest::newRow("dbv after an object: only later notes keep it whole")
        << file(object("two words") + Dbv + object("two words")) << 2 << split << "body" << date
        << date << (split + whole) << all << false;
    QTest::newRow("zero byte ends decoded content")
        << file(object("", QByteArray("abc\0def", 7))) << 1 << QStringList() << "abc" << date
        << date << QStringList() << all << false;
    QTest::newRow("Base64 over lines and nested elements, unpadded")
        << file("<object><content>QW<i>Jj<b/></i>\r\n\t ZGU</content></object>") << 1
        << QStringList() << "Abcde"
        << ""
        << "" << QStringList() << all << false;
    QTest::newRow("listtag of a tag no note carries")
        << file(Dbv + "<tag>" + b64("work") + "</tag><listtag>" + b64("later") + "</listtag>" +
                object("work"))
        << 1 << QStringList {"work"} << "body" << date << date << QStringList {"work", "later"}
        << QStringList {"later"} << true;
    QTest::newRow("unknown elements ignored, also nested and prefixed")
        << file("<misc a='1'><object><content>" + b64("no") + "</content></object></misc>\n" +
                "<x:object><content>" + b64("no") + "</content></x:object>\n" +
                "<object><extra><content>" + b64("no") + "</content></extra><content>" +
                b64("yes") + "</content></object>")
        << 1 << QStringList() << "yes"
        << ""
        << "" << QStringList() << all << false;
    QTest::newRow("modify before create, dates trimmed to 19 characters")
        << file("<object><modify> 2024-02-02 00:00:00.5Z </modify>"
                "<create>\n2024-01-01 00:00:00+01:00</create></object>")
        << 1 << QStringList() << "" << date << "2024-02-02 00:00:00" << QStringList() << all
        << false;
    QTest::newRow("create missing takes modify")
        << file("<object><modify>2024-02-02 00:00:00</modify></object>") << 1 << QStringList() << ""
        << "2024-02-02 00:00:00"
        << "2024-02-02 00:00:00" << QStringList() << all << false;
    QTest::newRow("[All Notes] as a tag is not added again")
        << file("<tag>" + b64("[All Notes]") + "</tag><tag>" + b64("work") + "</tag>") << 0
        << QStringList() << ""
        << ""
        << "" << QStringList {"work"} << all << false;
    QTest::newRow("CRLF line ends")
        << file(Dbv + "<tag>" + b64("work") + "</tag>\n" + object("two words"))
               .replace("\n", "\r\n")
        << 1 << whole << "body" << date << date << QStringList {"work", "two words"} << all
        << false;
}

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
    QCOMPARE(content.tags.at(0)->name, TagList::AllNotes);
    QCOMPARE(content.tags.at(1)->name, TagList::NoTagNotes);
    QCOMPARE(content.tags.userTagNames(), userTags);
    QCOMPARE(content.tags.filterNames(), filter);
    QCOMPARE(content.hasListTags, hasListTags);
}

void TestNoteDatabase::notWellFormed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("protect");

    const QByteArray good = FixtureText;
    QTest::newRow("truncated inside an object") << good.left(good.size() / 2) << true;
    QTest::newRow("garbage after </database>") << good + "junk" << true;
    QTest::newRow("second root element") << good + "<database/>" << true;
    QTest::newRow("broken tag after the last object")
        << QByteArray(good).replace("</database>", "<tag></tog></database>") << true;
    QTest::newRow("empty file") << QByteArray() << true;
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

void TestNoteDatabase::moveAsideName_data()
{
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<int>("taken"); // earlier copies already in the folder
    QTest::addColumn<QString>("expectedSuffix"); // empty: the move fails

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

    const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::LocalTime);
    const QString stamped = dbPath() + ".unreadable-20240506-070809";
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
    QCOMPARE(readRaw(stamped), taken > 0 ? QByteArray("earlier") : QByteArray("broken"));
    QVERIFY(!QFile::exists(dbPath()));
}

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
    QCOMPARE(int(QFile::permissions(dbPath()) & ~userBits),
             int(QFile::ReadOwner | QFile::WriteOwner));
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
    QCOMPARE(keys, (QStringList {"", "k1", "k2"})); // the old note is gone
    QCOMPARE(state.tags.userTagNames(), (QStringList {"work", "two words"}));
    QCOMPARE(state.tags.filterNames(), QStringList {"two words"});
}

VN_TEST_MAIN(TestNoteDatabase)
#include "tst_notedatabase.moc"
