#include "notecollection.h"
#include "notekey.h"
#include "settings.h"
#include "textencoding.h"
#include "textfolder.h"

#include "testmain.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QtTest>
#include <utility>

// A collection mirrored into a temporary folder, with every question and
// report of the scan recorded.
struct Mirror
{
    explicit Mirror(bool includeTitle = false, int encoding = 0)
    {
        settings.dataDir = data.path();
        settings.filedatabase = true;
        settings.textFolder = folder.path();
        settings.fileincludetitle = includeTitle;
        settings.fileencode = encoding;
        collection = std::make_unique<NoteCollection>(&settings);
        open();
    }
    void open()
    {
        TextFolder::Hooks hooks;
        hooks.modified = [this](Note *note, bool reread) {
            modified << note;
            if (reread)
                reread_ << note;
        };
        hooks.confirmDeletions = [this](int count) {
            asked << count;
            return answer;
        };
        hooks.trash = [this](Note *note) { collection->trashNote(note); };
        hooks.created = [this](Note *note) { created << note; };
        hooks.undecodable = [this](const QString &path) { undecodable << path; };
        hooks.conflict = [this](Note *note, Note *copy) { conflicts << qMakePair(note, copy); };
        hooks.symlink = [this](const QString &path) { links << path; };
        hooks.keptInUtf8 = [this](Note *note) { keptInUtf8 << note; };
        hooks.written = [this](Note *note) { written << note; };
        mirror.reset();
        mirror = std::make_unique<TextFolder>(collection.get(), &settings, hooks);
    }
    QString path(const QString &fileName) const { return folder.filePath(fileName); }
    QByteArray bytes(const QString &fileName) const
    {
        QFile f(path(fileName));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Writes a file as another program would, dated `secondsAhead` from now.
    void writeOutside(const QString &fileName, const QByteArray &content, int secondsAhead = 10)
    {
        QFile f(path(fileName));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.flush();
        QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(secondsAhead),
                              QFileDevice::FileModificationTime));
    }
    QStringList files() const
    {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // A note as the user makes one; its date lies in the past, so that a
    // file written now counts as newer.
    Note *note(const QString &text)
    {
        Note *n = collection->createNote(text);
        n->modify = n->create = QStringLiteral("2020-01-01 00:00:00");
        return n;
    }

    QTemporaryDir data;
    QTemporaryDir folder;
    Settings settings;
    std::unique_ptr<NoteCollection> collection;
    std::unique_ptr<TextFolder> mirror;
    QList<Note *> modified;
    QList<Note *> reread_;
    QList<Note *> created;
    QList<int> asked;
    QStringList undecodable;
    QList<QPair<Note *, Note *>> conflicts;
    QStringList links;
    QList<Note *> keptInUtf8;
    QList<Note *> written;
    bool answer = false;
};

class TestTextFolder : public QObject
{
    Q_OBJECT

private slots:
    void escapeTable_data();
    void escapeTable();
    void resolveFolder();
    void encodings_data();
    void encodings();
    void utf8Validator_data();
    void utf8Validator();
    void newNoteWritesFileAndTitleSetting_data();
    void newNoteWritesFileAndTitleSetting();
    void outsideEditIsReadIn();
    void typingAndOutsideEdit_data();
    void typingAndOutsideEdit();
    void keystrokeInTheSecondOfAWriteReachesTheFile();
    void vanishedFiles_data();
    void vanishedFiles();
    void droppedFileBecomesNote();
    void noteArrivingOtherwiseIsMirrored();
    void renameOntoAnotherNotesFile();
    void notesSharingATitleNeverShareAFile();
    void undecodableFileIsSkippedAndReportedOnce();
    void failedWriteKeepsOldText();
    void symbolicLinksAreLeftAlone();
    void fileFoundInStepCountsAsMirrored();
    void longTitleGetsAShortenedName_data();
    void longTitleGetsAShortenedName();
    void undecodableFileIsNotReadAgainUntilItChanges();
};

void TestTextFolder::escapeTable_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Shopping list"
                           << "Shopping list";
    QTest::newRow("slash colon") << "a/b:c"
                                 << "a%2Fb%3Ac";
    QTest::newRow("every character") << "\\/:*?\"<>|\t"
                                     << "%5C%2F%3A%2A%3F%22%3C%3E%7C%09";
    QTest::newRow("percent stays") << "100% sure"
                                   << "100% sure";
}

void TestTextFolder::escapeTable()
{
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(TextFiles::escapeTitle(title), name);
    QCOMPARE(TextFiles::unescapeTitle(name), title);
    // A title holding a code cannot be told from the character.
    QCOMPARE(TextFiles::unescapeTitle(QStringLiteral("x%2Fy")), QStringLiteral("x/y"));
}

void TestTextFolder::resolveFolder()
{
    QTemporaryDir base;
    QVERIFY(QDir(base.path()).mkdir(QStringLiteral("notes")));
    const QString canonical = QFileInfo(base.filePath(QStringLiteral("notes"))).canonicalFilePath();
    QCOMPARE(TextFiles::resolve(QStringLiteral("notes"), base.path()), canonical);
    QCOMPARE(TextFiles::resolve(QStringLiteral("missing"), base.path()), QString());
    QCOMPARE(TextFiles::resolve(QStringLiteral("/abs/olute"), base.path()),
             QStringLiteral("/abs/olute"));
    QCOMPARE(TextFiles::resolve(QString(), base.path()), QString());
}

void TestTextFolder::encodings_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readBack");
    const QString text = QStringLiteral("Caf\u00e9 \u20ac5 \u03c0 \U0001F600");
    QTest::newRow("Unicode") << 0 << text.toUtf8() << text;
    QTest::newRow("ISO 8859-1") << 1 << QByteArray("Caf\xe9 ?5 ? ?")
                                << QStringLiteral("Caf\u00e9 ?5 ? ?");
    QTest::newRow("Apple Roman") << 2
                                 << QByteArray("Caf\x8e \xdb"
                                               "5 \xb9 ?")
                                 << QStringLiteral("Caf\u00e9 \u20ac5 \u03c0 ?");
}

void TestTextFolder::encodings()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readBack);
    const QString text = QStringLiteral("Caf\u00e9 \u20ac5 \u03c0 \U0001F600");
    QCOMPARE(TextEncoding::encode(text, encoding), bytes);
    QString decoded;
    QVERIFY(TextEncoding::decode(bytes, encoding, &decoded));
    QCOMPARE(decoded, readBack);

    // Through the mirror, switched to this encoding as the options do: a
    // note the encoding cannot hold keeps its file in UTF-8, with one
    // warning, so that reading the file back never changes the note.
    const bool lossy = readBack != text;
    Mirror m(false, TextEncoding::Utf8);
    Note *note = m.note(QStringLiteral("Title\n\n") + text);
    m.mirror->scan(true);
    m.settings.fileencode = note->encoding = encoding;
    m.mirror->rewriteAll(false);
    QCOMPARE(m.bytes(QStringLiteral("Title.txt")), lossy ? text.toUtf8() : bytes);
    QCOMPARE(m.keptInUtf8.size(), lossy ? 1 : 0);
    m.writeOutside(QStringLiteral("Title.txt"), (text + QStringLiteral(" more")).toUtf8());
    m.mirror->scan(false);
    QCOMPARE(note->content, QStringLiteral("Title\n\n") + text + QStringLiteral(" more"));
    QCOMPARE(m.keptInUtf8.size(), lossy ? 1 : 0);

    // An outside edit in the encoding itself reads back; the note fits it
    // now, and is written in it.
    m.writeOutside(QStringLiteral("Title.txt"),
                   TextEncoding::encode(QStringLiteral("\u00e9t\u00e9"), encoding), 20);
    m.mirror->scan(false);
    QCOMPARE(note->content, QStringLiteral("Title\n\n\u00e9t\u00e9"));
    note->setContent(QStringLiteral("Title\n\n\u00e9t\u00e9!"));
    m.mirror->scan(false);
    QCOMPARE(m.bytes(QStringLiteral("Title.txt")),
             TextEncoding::encode(QStringLiteral("\u00e9t\u00e9!"), encoding));
}

void TestTextFolder::utf8Validator_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ascii") << QByteArray("plain") << true;
    QTest::newRow("two three four") << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") << true;
    QTest::newRow("latin-1 byte") << QByteArray("caf\xe9") << false;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong three") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("cut off") << QByteArray("ok\xe2\x82") << false;
}

void TestTextFolder::utf8Validator()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(TextEncoding::isValidUtf8(bytes), valid);
}

void TestTextFolder::newNoteWritesFileAndTitleSetting_data()
{
    QTest::addColumn<bool>("includeTitle");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("without title") << false << "Title\n\n  Body\nmore" << QByteArray("Body\nmore");
    QTest::newRow("with title") << true << "Title\n\n  Body\nmore"
                                << QByteArray("Title\n\n  Body\nmore");
    QTest::newRow("title only") << false << "Title" << QByteArray();
    // A title kept from an earlier text does not cut the current one.
    QTest::newRow("text not led by its title") << false << "\nBody" << QByteArray("\nBody");
}

void TestTextFolder::newNoteWritesFileAndTitleSetting()
{
    QFETCH(bool, includeTitle);
    QFETCH(QString, content);
    QFETCH(QByteArray, file);
    Mirror m(includeTitle);
    Note *note = m.note(QStringLiteral("Title\nfirst"));
    QCOMPARE(m.files(), QStringList {"Title.txt"});
    note->setContent(content);
    note->modify = NoteKey::nowText();
    TextFiles::syncFile(*note, 2);
    QCOMPARE(m.bytes(QStringLiteral("Title.txt")), file);

    // An empty new note waits for a title before it has a file.
    Note *empty = m.collection->createNote(QString());
    QVERIFY(empty->filePending);
    QCOMPARE(m.files(), QStringList {"Title.txt"});
}

void TestTextFolder::outsideEditIsReadIn()
{
    Mirror m;
    Note *note = m.note(QStringLiteral("Plan\n\nold body"));
    note->edit = false;
    m.mirror->scan(true);
    m.writeOutside(QStringLiteral("Plan.txt"), "new body\r\nsecond line");
    m.mirror->scan(false);
    QCOMPARE(note->content, QStringLiteral("Plan\n\nnew body\nsecond line"));
    QCOMPARE(m.reread_, QList<Note *> {note});
    // The change is an edit for the service, until the service has it.
    QVERIFY(note->edit);
    QVERIFY(!note->sync);
    QVERIFY(!note->fileChanged);
    QCOMPARE(note->modify, note->filemodify);

    // Nothing changed since: the next scan reads nothing.
    m.reread_.clear();
    m.mirror->scan(false);
    QVERIFY(m.reread_.isEmpty());
}

void TestTextFolder::typingAndOutsideEdit_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QByteArray>("outside"); // empty: no outside edit
    QTest::addColumn<int>("outsideAt"); // seconds from now; the keystroke is at +5
    QTest::addColumn<bool>("restarted"); // the program started afresh before the scan
    QTest::addColumn<QString>("noteText");
    QTest::addColumn<QString>("copyText"); // empty: no conflict copy
    QTest::newRow("outside only") << false << QByteArray("theirs") << 10 << false
                                  << "Plan\n\ntheirs" << QString();
    QTest::newRow("typing only") << true << QByteArray() << 0 << false << "Plan\n\nmine"
                                 << QString();
    QTest::newRow("both, file later")
        << true << QByteArray("theirs") << 10 << false << "Plan\n\nmine"
        << "Plan (conflict)\n\ntheirs";
    QTest::newRow("both, file earlier")
        << true << QByteArray("theirs") << -10 << false << "Plan\n\nmine"
        << "Plan (conflict)\n\ntheirs";
    QTest::newRow("both, same second")
        << true << QByteArray("theirs") << 5 << false << "Plan\n\nmine"
        << "Plan (conflict)\n\ntheirs";
    QTest::newRow("both, after a restart")
        << true << QByteArray("theirs") << 10 << true << "Plan\n\nmine"
        << "Plan (conflict)\n\ntheirs";
    // Only the file's time changed: nothing to keep.
    QTest::newRow("typing, file touched")
        << true << QByteArray("old") << 10 << false << "Plan\n\nmine" << QString();
}

void TestTextFolder::typingAndOutsideEdit()
{
    QFETCH(bool, typed);
    QFETCH(QByteArray, outside);
    QFETCH(int, outsideAt);
    QFETCH(bool, restarted);
    QFETCH(QString, noteText);
    QFETCH(QString, copyText);
    Mirror m;
    Note *note = m.note(QStringLiteral("Plan\n\nold"));
    m.mirror->scan(true);
    QCOMPARE(m.bytes(QStringLiteral("Plan.txt")), QByteArray("old"));
    if (typed) {
        note->setContent(QStringLiteral("Plan\n\nmine"));
        note->modify = NoteKey::dateTimeText(QDateTime::currentDateTimeUtc().addSecs(5));
    }
    if (!outside.isEmpty())
        m.writeOutside(QStringLiteral("Plan.txt"), outside, outsideAt);
    if (restarted)
        note->fileSeen.reset();
    m.mirror->scan(false);

    QCOMPARE(note->content, noteText);
    QCOMPARE(m.bytes(QStringLiteral("Plan.txt")), noteText.mid(6).toUtf8());
    QCOMPARE(m.conflicts.size(), copyText.isEmpty() ? 0 : 1);
    if (!copyText.isEmpty()) {
        Note *copy = m.conflicts.first().second;
        QCOMPARE(m.conflicts.first().first, note);
        QCOMPARE(copy->content, copyText);
        QCOMPARE(m.bytes(QStringLiteral("Plan (conflict).txt")), QByteArray("theirs"));
        QVERIFY(m.created.contains(copy));
    }
    // Agreed now: the next scan changes nothing.
    const QStringList files = m.files();
    m.mirror->scan(false);
    QCOMPARE(note->content, noteText);
    QCOMPARE(m.conflicts.size(), copyText.isEmpty() ? 0 : 1);
    QCOMPARE(m.files(), files);
}

void TestTextFolder::keystrokeInTheSecondOfAWriteReachesTheFile()
{
    Mirror m;
    Note *note = m.note(QStringLiteral("Plan\n\nfirst"));
    // The file is written in the very second of the note's last change...
    for (int tries = 0; tries < 5 && note->filemodify != note->modify; ++tries) {
        note->modify = NoteKey::nowText();
        m.mirror->rewriteAll(false);
    }
    QCOMPARE(note->filemodify, note->modify);
    // ...and a keystroke later in that second changes the text, not the time.
    note->setContent(QStringLiteral("Plan\n\nfirst and more"));
    m.mirror->scan(false);
    QCOMPARE(m.bytes(QStringLiteral("Plan.txt")), QByteArray("first and more"));
    QCOMPARE(note->content, QStringLiteral("Plan\n\nfirst and more"));
}

void TestTextFolder::vanishedFiles_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("trashed");
    QTest::newRow("3, silent") << 3 << false << true;
    QTest::newRow("20, answered No") << 20 << false << false;
    QTest::newRow("20, answered Yes") << 20 << true << true;
}

void TestTextFolder::vanishedFiles()
{
    QFETCH(int, count);
    QFETCH(bool, answer);
    QFETCH(bool, trashed);
    Mirror m;
    m.answer = answer;
    QList<Note *> notes;
    for (int i = 0; i < count; ++i) {
        notes << m.note(QStringLiteral("Note %1\n\nbody").arg(i, 2, 10, QLatin1Char('0')));
        notes.last()->key = QStringLiteral("key%1").arg(i);
    }
    m.note(QStringLiteral("Keeper\n\nstays"));
    m.mirror->scan(true);
    QCOMPARE(m.files().size(), count + 1);
    for (int i = 0; i < count; ++i)
        QVERIFY(
            QFile::remove(m.path(QStringLiteral("Note %1.txt").arg(i, 2, 10, QLatin1Char('0')))));

    m.mirror->scan(false);
    QCOMPARE(m.asked, count > 10 ? QList<int> {count} : QList<int>());
    for (Note *note : std::as_const(notes))
        QCOMPARE(note->deleted, trashed);
    // Answered No: the files are written again from the notes.
    QCOMPARE(m.files().size(), trashed ? 1 : count + 1);
    if (!trashed)
        QCOMPARE(m.bytes(QStringLiteral("Note 07.txt")), QByteArray("body"));
}

void TestTextFolder::droppedFileBecomesNote()
{
    Mirror m;
    Note *current = m.note(QStringLiteral("Current\n\nbeing typed"));
    m.collection->setCurrentNote(current);
    m.writeOutside(QStringLiteral("shopping.txt"), "milk\neggs");
    m.writeOutside(QStringLiteral("image.png"), "not a note");
    m.writeOutside(QStringLiteral("a%2Fb.TXT"), "slash");
    QVERIFY(QDir(m.folder.path()).mkdir(QStringLiteral("sub.txt")));
    m.mirror->scan(false);

    QCOMPARE(m.created.size(), 2);
    Note *shopping = m.collection->findByTitle(QStringLiteral("shopping"), true);
    QVERIFY(shopping);
    QCOMPARE(shopping->content, QStringLiteral("shopping\n\nmilk\neggs"));
    QCOMPARE(shopping->modify, TextFiles::fileState(m.path(QStringLiteral("shopping.txt"))).time());
    QVERIFY(m.collection->findByTitle(QStringLiteral("a/b"), true));
    // The note being worked on stays the current one.
    QCOMPARE(m.collection->currentNote(), current);

    // Known now: a second scan makes nothing new, and leaves the file as is.
    m.mirror->scan(false);
    QCOMPARE(m.created.size(), 2);
    QCOMPARE(m.bytes(QStringLiteral("shopping.txt")), QByteArray("milk\neggs"));
}

void TestTextFolder::noteArrivingOtherwiseIsMirrored()
{
    // A note put into the collection directly (as one from the service is),
    // without the text-file settings, gets its file at the next scan and is
    // not taken for one whose file was deleted.
    Mirror m;
    auto *note = new Note(false, QString(), 0, false);
    note->setContent(QStringLiteral("From elsewhere\n\ntext"));
    note->key = QStringLiteral("k1");
    note->modify = note->create = QStringLiteral("2024-01-01 00:00:00");
    m.collection->addNote(note, false);
    m.mirror->scan(false);
    QVERIFY(!note->deleted);
    QVERIFY(note->fileMode);
    QCOMPARE(m.bytes(QStringLiteral("From elsewhere.txt")), QByteArray("text"));
}

void TestTextFolder::renameOntoAnotherNotesFile()
{
    Mirror m;
    Note *alpha = m.note(QStringLiteral("Alpha\n\nfirst"));
    m.note(QStringLiteral("Beta\n\nsecond"));
    QCOMPARE(m.files(), (QStringList {"Alpha.txt", "Beta.txt"}));

    alpha->setContent(QStringLiteral("Beta\n\nfirst, renamed"));
    // The other note's file is untouched; the renamed note has a file of its own.
    QCOMPARE(m.bytes(QStringLiteral("Beta.txt")), QByteArray("second"));
    QCOMPARE(m.files(), (QStringList {"Beta (2).txt", "Beta.txt"}));
    QCOMPARE(m.bytes(QStringLiteral("Beta (2).txt")), QByteArray("first, renamed"));

    // A plain rename moves the file.
    alpha->setContent(QStringLiteral("Gamma\n\nfirst"));
    QCOMPARE(m.files(), (QStringList {"Beta.txt", "Gamma.txt"}));
}

void TestTextFolder::notesSharingATitleNeverShareAFile()
{
    Mirror m;
    m.settings.filedatabase = false;
    Note *older = m.note(QStringLiteral("Same\n\nolder text"));
    Note *newer = m.note(QStringLiteral("Same\n\nnewer text"));
    m.settings.filedatabase = true;
    m.mirror->scan(true);
    QCOMPARE(m.files(), (QStringList {"Same (2).txt", "Same.txt"}));
    const QString olderFile = older->fileTitle;
    // Written at different times, as they would be in real use.
    int age = 100;
    for (Note *note : {older, newer}) {
        QFile file(m.path(note->fileTitle + QStringLiteral(".txt")));
        QVERIFY(file.open(QIODevice::Append));
        const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-(age -= 40));
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        note->filemodify = NoteKey::dateTimeText(time);
    }

    // A later start works the file titles out again and finds each note's
    // own file by its time, even in the other order.
    older->fileTitle = newer->fileTitle = QStringLiteral("Same");
    m.mirror->assignFileTitles(TextFiles::listFolder(m.folder.path()));
    QCOMPARE(older->fileTitle, olderFile);
    QVERIFY(newer->fileTitle != olderFile);
    m.mirror->scan(false);
    QCOMPARE(older->content, QStringLiteral("Same\n\nolder text"));
    QCOMPARE(newer->content, QStringLiteral("Same\n\nnewer text"));
}

void TestTextFolder::undecodableFileIsSkippedAndReportedOnce()
{
    Mirror m;
    Note *note = m.note(QStringLiteral("Notes\n\nkept"));
    m.mirror->scan(true);
    m.writeOutside(QStringLiteral("Notes.txt"), "caf\xe9 in Latin-1");
    m.writeOutside(QStringLiteral("dropped.txt"), "\xff\xfe bytes");
    m.mirror->scan(false);
    m.mirror->scan(false);
    QCOMPARE(note->content, QStringLiteral("Notes\n\nkept"));
    QVERIFY(m.reread_.isEmpty());
    QVERIFY(m.created.isEmpty());
    QCOMPARE(m.undecodable.size(), 2);

    // Fixed, it is taken in at the next scan.
    m.writeOutside(QStringLiteral("Notes.txt"), "caf\xc3\xa9", 20);
    m.mirror->scan(false);
    QCOMPARE(note->content, QStringLiteral("Notes\n\ncaf\u00e9"));
}

void TestTextFolder::failedWriteKeepsOldText()
{
    Mirror m;
    Note *note = m.note(QStringLiteral("Diary\n\nold text"));
    QCOMPARE(m.bytes(QStringLiteral("Diary.txt")), QByteArray("old text"));
    note->setContent(QStringLiteral("Diary\n\n") + QString(4096, QLatin1Char('x')));
    note->modify = NoteKey::dateTimeText(QDateTime::currentDateTimeUtc().addSecs(5));

    // A file-size limit stops the write halfway, as a full disk or a crash
    // would; it works for root too.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tiny = old;
    tiny.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const TextFiles::SyncResult result = TextFiles::syncFile(*note, 2);
    setrlimit(RLIMIT_FSIZE, &old);

    QCOMPARE(result, TextFiles::SyncResult::Failed);
    QCOMPARE(m.bytes(QStringLiteral("Diary.txt")), QByteArray("old text"));
    QCOMPARE(m.files(), QStringList {"Diary.txt"});
    // The scan does not mistake the old file for a newer outside edit.
    m.mirror->scan(false);
    QVERIFY(note->content.endsWith(QLatin1String("xxxx")));
    QCOMPARE(m.bytes(QStringLiteral("Diary.txt")).size(), 4096);
}

void TestTextFolder::symbolicLinksAreLeftAlone()
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target.txt"));
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("outside");
    }
    const QFileDevice::Permissions targetPermissions = QFile::permissions(target);
    Mirror m;
    Note *diary = m.note(QStringLiteral("Diary\n\nold"));
    Note *plan = m.note(QStringLiteral("Plan\n\nmine"));
    m.mirror->scan(true);

    // A link planted under the temporary name is not written through.
    QVERIFY(QFile::link(target, m.path(QStringLiteral("Diary.txt.vn-part"))));
    // A link in place of a note's file, and a new one, are not read.
    QVERIFY(QFile::remove(m.path(QStringLiteral("Plan.txt"))));
    QVERIFY(QFile::link(target, m.path(QStringLiteral("Plan.txt"))));
    QVERIFY(QFile::link(target, m.path(QStringLiteral("Leak.txt"))));
    diary->setContent(QStringLiteral("Diary\n\nnew"));
    plan->setContent(QStringLiteral("Plan\n\nmine, typed"));
    diary->modify = plan->modify =
        NoteKey::dateTimeText(QDateTime::currentDateTimeUtc().addSecs(5));
    m.mirror->scan(false);
    m.mirror->scan(false);

    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("outside"));
    QCOMPARE(QFile::permissions(target), targetPermissions);
    QCOMPARE(m.bytes(QStringLiteral("Diary.txt")), QByteArray("new"));
    QVERIFY(!QFileInfo(m.path(QStringLiteral("Diary.txt"))).isSymLink());
    QVERIFY(!QFileInfo::exists(m.path(QStringLiteral("Diary.txt.vn-part"))));
    QCOMPARE(plan->content, QStringLiteral("Plan\n\nmine, typed"));
    QVERIFY(!plan->deleted);
    QVERIFY(m.created.isEmpty());
    QVERIFY(!m.collection->findByTitle(QStringLiteral("Leak"), true));
    QVERIFY(QFileInfo(m.path(QStringLiteral("Plan.txt"))).isSymLink());
    // Said once for each link.
    QStringList links = m.links;
    links.sort();
    QCOMPARE(
        links,
        (QStringList {m.path(QStringLiteral("Leak.txt")), m.path(QStringLiteral("Plan.txt"))}));
}

void TestTextFolder::fileFoundInStepCountsAsMirrored()
{
    // A note and its file agree, though the program never wrote or read the
    // file (the folder came from another computer, say).
    Mirror m;
    Note *note = m.note(QStringLiteral("Plan\n\nbody"));
    note->modify = TextFiles::fileState(m.path(QStringLiteral("Plan.txt"))).time();
    note->filemodify.clear();
    m.written.clear();
    m.mirror->scan(false);
    QCOMPARE(note->filemodify, note->modify);
    QCOMPARE(m.written, QList<Note *> {note});

    // Deleted outside later, it takes the note to the trash.
    QVERIFY(QFile::remove(m.path(QStringLiteral("Plan.txt"))));
    m.mirror->scan(false);
    QVERIFY(note->deleted);
    QVERIFY(m.files().isEmpty());
}

void TestTextFolder::longTitleGetsAShortenedName_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("200 x \u00fc") << QString(200, QChar(0xfc));
    QTest::newRow("300 x a") << QString(300, QLatin1Char('a'));
    QTest::newRow("emoji") << QString::fromUtf8("\xf0\x9f\x98\x80").repeated(100);
    QTest::newRow("escaped") << QStringLiteral("a:").repeated(150);
    QTest::newRow("accents") << QStringLiteral("e\u0301").repeated(150);
}

void TestTextFolder::longTitleGetsAShortenedName()
{
    QFETCH(QString, title);
    Mirror m;
    Note *first = m.note(title + QStringLiteral("\n\nfirst"));
    Note *second = m.note(title + QStringLiteral("\n\nsecond"));
    QCOMPARE(m.files().size(), 2);
    for (Note *note : {first, second}) {
        const QString name = TextFiles::escapeTitle(note->fileTitle) + QStringLiteral(".txt");
        QVERIFY2(QFile::encodeName(name).size() <= 255, qPrintable(name));
        QCOMPARE(m.bytes(name), note->content.mid(title.size() + 2).toUtf8());
        // Cut where a character ends, with the number that keeps it unique.
        QString kept = note->fileTitle;
        if (note == second) {
            QVERIFY(kept.endsWith(QLatin1String(" (2)")));
            kept.chop(4);
        }
        QVERIFY(!kept.isEmpty() && title.startsWith(kept));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
        finder.setPosition(kept.size());
        QVERIFY(finder.isAtBoundary());
    }

    // At the next start each note finds its own file again (told apart by
    // their times, as files written at different times are).
    int age = 100;
    for (Note *note : {first, second}) {
        QFile file(TextFiles::fileName(*note));
        QVERIFY(file.open(QIODevice::Append));
        const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-(age -= 40));
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        note->filemodify = NoteKey::dateTimeText(time);
    }
    const QString firstFile = first->fileTitle;
    const QString secondFile = second->fileTitle;
    first->fileTitle = second->fileTitle = title;
    m.open();
    m.mirror->scan(false);
    QCOMPARE(first->fileTitle, firstFile);
    QCOMPARE(second->fileTitle, secondFile);
    QVERIFY(!first->deleted && !second->deleted);
    QVERIFY(m.created.isEmpty());

    // An edit outside reaches the note.
    m.writeOutside(TextFiles::escapeTitle(firstFile) + QStringLiteral(".txt"), "edited", 100);
    m.mirror->scan(false);
    QCOMPARE(first->content, title + QStringLiteral("\n\nedited"));
    QVERIFY(m.created.isEmpty());
}

void TestTextFolder::undecodableFileIsNotReadAgainUntilItChanges()
{
    Mirror m;
    Note *note = m.note(QStringLiteral("Notes\n\nkept"));
    m.mirror->scan(true);
    m.writeOutside(QStringLiteral("Notes.txt"), "caf\xe9 in Latin-1");
    m.writeOutside(QStringLiteral("dropped.txt"), "\xff\xfe bytes");
    m.mirror->scan(false);
    QCOMPARE(m.undecodable.size(), 2);

    // New bytes of the same size under the very same time are not seen: the
    // scans do not read the files again (however large they are) before
    // they change.
    for (const QString &name : {QStringLiteral("Notes.txt"), QStringLiteral("dropped.txt")}) {
        const QByteArray path = QFile::encodeName(m.path(name));
        struct stat before;
        QCOMPARE(::stat(path.constData(), &before), 0);
        QFile file(m.path(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(int(before.st_size), 'x'));
        file.close();
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
    m.mirror->scan(false);
    QCOMPARE(note->content, QStringLiteral("Notes\n\nkept"));
    QVERIFY(m.created.isEmpty());
}

VN_TEST_MAIN(TestTextFolder)
#include "tst_textfolder.moc"
