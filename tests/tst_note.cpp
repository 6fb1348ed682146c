/*
 * Exercises Note and NoteKey with Qt Test cases covering the title taken from content, tag parsing
 * that depends on the database version, system-tag marks with their pin and list flags, short date
 * text, list normalization, word and character counts, and key and time text. Each _data slot
 * fills rows that its paired slot reads back with QFETCH, and every test that needs a note builds
 * a fresh one from makeNote, so no state carries between rows. FakeRow is set as a note's item to
 * observe which row callbacks the note makes.
 */
#include "note.h"
#include "notekey.h"

#include "testmain.h"
#include <QRegularExpression>

#include <QtTest>

#include <ctime>

namespace {

// Records what a note tells its list row.
struct FakeRow : NoteRow
{
    // Stays empty until titleChanged is called, which is how titleReachesRow detects an unwanted
    // callback.
    QString title;
    // Set on the first icon callback and never reset by the fake.
    bool iconSet = false;
    // Copies the pinned flag as it was at the latest icon callback, not at the time of the check.
    bool iconIsPin = false;
    void titleChanged(Note *note) override { title = note->title; }
    void iconChanged(Note *note) override
    {
        iconSet = true;
        iconIsPin = note->pinned;
    }
};

// Builds every note from the same fixed constructor arguments so each test starts from the same
// state.
Note makeNote()
{
    return Note(false, QString(), 0, false);
}

} // namespace

// Qt Test runs each slot once per row added by the _data slot of the same name.
class TestNote : public QObject
{
    Q_OBJECT

private slots:
    void title_data();
    void title();
    void titleReachesRow();
    void tags_data();
    void tags();
    void systemTags();
    void pinAndListMarks();
    void dateTextShortForm_data();
    void dateTextShortForm();
    void dateTextConvertsToLocalTime();
    void normalizeList_data();
    void normalizeList();
    void counts();
    void keys();
};

void TestNote::title_data()
{
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // A single line of 100 characters must be cut to 80, while a 200-character first line followed
    // by a break is kept whole, so the 80 limit applies only when the text has no break.
    const QString hundred(100, QLatin1Char('x'));
    const QString longLine(200, QLatin1Char('y'));
    QTest::newRow("first line") << ""
                                << "Shopping\nmilk\neggs"
                                << "Shopping";
    QTest::newRow("crlf") << ""
                          << "Hello\r\nWorld"
                          << "Hello";
    QTest::newRow("one line cut at 80") << "" << hundred << hundred.left(80);
    QTest::newRow("long first line kept whole") << "" << longLine + "\nmore" << longLine;
    // A one-line title is cut before a character that does not fit whole.
    const QString emoji = QStringLiteral("\U0001F600");
    // The emoji takes two UTF-16 units; after 79 x it would fill units 80 and 81, so the cut falls
    // before it and leaves 79, whereas after 78 x it ends at unit 80 and is kept.
    QTest::newRow("cut before a pair that would be split")
        << "" << QString(79, 'x') + emoji + hundred << QString(79, 'x');
    QTest::newRow("pair that fits kept")
        << "" << QString(78, 'x') + emoji + hundred << QString(78, 'x') + emoji;
    // The letter e plus a combining accent is two units; after 79 x the accent would fall at unit
    // 81, so both are dropped rather than keeping a bare e.
    QTest::newRow("cut before a letter whose accent would be lost")
        << "" << QString(79, 'x') + "e" + QChar(0x0301) + hundred << QString(79, 'x');
    QTest::newRow("accented letter that fits kept")
        << "" << QString(78, 'x') + "e" + QChar(0x0301) + hundred
        << QString(78, 'x') + "e" + QChar(0x0301);
    // A leading break gives an empty first line, and an empty result never replaces the old title.
    QTest::newRow("leading break keeps old title") << "Old"
                                                   << "\nnew text"
                                                   << "Old";
    QTest::newRow("empty text keeps old title") << "Old"
                                                << ""
                                                << "Old";
    QTest::newRow("replaces old title") << "Old"
                                        << "New\nbody"
                                        << "New";
}

void TestNote::title()
{
    QFETCH(QString, previous);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Note note = makeNote();
    note.title = previous;
    note.setContent(text);
    QCOMPARE(note.title, expected);
    // Content is stored verbatim, whatever the title rule did.
    QCOMPARE(note.content, text);
}

void TestNote::titleReachesRow()
{
    Note note = makeNote();
    FakeRow row;
    note.item = &row;
    note.setContent("First\nsecond");
    QCOMPARE(row.title, QString("First"));
    // The same first line also becomes fileTitle.
    QCOMPARE(note.fileTitle, QString("First"));
    row.title.clear();
    // Same first line as before, so no title callback may reach the row.
    note.updateTitle("First\nchanged body");
    QVERIFY2(row.title.isEmpty(), "an unchanged title must not touch the row");
}

void TestNote::tags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dbVersion");
    QTest::addColumn<QStringList>("expected");

    // With the current version, commas separate tags and quotes allow spaces; with an empty or
    // older version the text is split on spaces and quotes are stripped.
    const QString current = Note::CurrentDbVersion;
    QTest::newRow("quoted tag with space, then second")
        << "\"two words\", second" << current << QStringList {"two words", "second"};
    QTest::newRow("written form") << "\"a b\", \"c\"" << current << QStringList {"a b", "c"};
    QTest::newRow("unquoted two words, current db")
        << "two words" << current << QStringList {"two words"};
    QTest::newRow("unquoted two words, no version") << "two words"
                                                    << "" << QStringList {"two", "words"};
    QTest::newRow("unquoted two words, older db") << "two words"
                                                  << "010503" << QStringList {"two", "words"};
    QTest::newRow("quoted single tag, older db") << "\"two words\""
                                                 << "" << QStringList {"two", "words"};
    QTest::newRow("space separated quoted, older db") << "\"one\" \"two\""
                                                      << "" << QStringList {"one", "two"};
    // Parts are trimmed and empty ones, including blank quoted names, are dropped.
    QTest::newRow("empty parts dropped") << " a , , b ," << current << QStringList {"a", "b"};
    QTest::newRow("repeats kept") << "x, x" << current << QStringList {"x", "x"};
    QTest::newRow("only quotes") << "\"\"" << current << QStringList {};
    QTest::newRow("empty quoted name after a comma") << "a, \"\"" << current << QStringList {"a"};
    QTest::newRow("empty quoted names around") << "\"\", b, \" \"" << current << QStringList {"b"};
    QTest::newRow("empty quoted name, older db") << "\"\" x"
                                                 << "" << QStringList {"x"};
    QTest::newRow("blank") << "   " << current << QStringList {};
    QTest::newRow("empty") << "" << current << QStringList {};
}

void TestNote::tags()
{
    QFETCH(QString, text);
    QFETCH(QString, dbVersion);
    QFETCH(QStringList, expected);
    Note note = makeNote();
    note.dbVersion = dbVersion;
    // Seeding a stale tag proves setTags replaces the list instead of appending to it.
    note.tags = QStringList {"stale"};
    note.setTags(text);
    QCOMPARE(note.tags, expected);
}

void TestNote::systemTags()
{
    Note note = makeNote();
    note.dbVersion = Note::CurrentDbVersion;
    FakeRow row;
    note.item = &row;

    // Returns true only when something changed; "markdown" is kept in systemTags although no flag
    // for it is checked here.
    QVERIFY(note.setSystemTags("pinned, list, markdown"));
    QVERIFY(note.pinned);
    QVERIFY(note.listNote);
    QVERIFY(!note.shared);
    QCOMPARE(note.systemTags, (QStringList {"pinned", "list", "markdown"}));
    QVERIFY(row.iconSet && row.iconIsPin);

    QVERIFY2(!note.setSystemTags("pinned, list, markdown"), "same marks: nothing changed");

    // Replacing the marks clears every flag whose tag is no longer named.
    QVERIFY(note.setSystemTags("shared"));
    QVERIFY(!note.pinned);
    QVERIFY(!note.listNote);
    QVERIFY(note.shared);
    QCOMPARE(note.systemTags, QStringList {"shared"});
    QVERIFY(!row.iconIsPin);

    QVERIFY(note.setSystemTags(""));
    QVERIFY(!note.shared);
    QVERIFY(note.systemTags.isEmpty());

    // Case matters: "Pinned" is some other system tag.
    QVERIFY(!note.setSystemTags("Pinned"));
    QVERIFY(!note.pinned);
}

// setPinned and setList return whether the state changed and keep systemTags in step, appending in
// call order.
void TestNote::pinAndListMarks()
{
    Note note = makeNote();
    QVERIFY(note.setPinned(true));
    QVERIFY(!note.setPinned(true));
    QCOMPARE(note.systemTags, QStringList {"pinned"});
    QVERIFY(note.setList(true));
    QCOMPARE(note.systemTags, (QStringList {"pinned", "list"}));

    // Turning a mark off removes every copy of its tag.
    note.systemTags << "pinned";
    // Both copies of "pinned" must go, not just the first.
    QVERIFY(note.setPinned(false));
    QCOMPARE(note.systemTags, QStringList {"list"});
    QVERIFY(note.setList(false));
    QVERIFY(!note.setList(false));
    QVERIFY(note.systemTags.isEmpty());
}

void TestNote::dateTextShortForm_data()
{
    QTest::addColumn<QString>("modify");
    QTest::addColumn<QString>("expected");
    // "Now" is 2026-06-15 12:00 in the test's time zone (UTC).
    QTest::newRow("today") << "2026-06-15 15:07:00"
                           << "3:07 pm";
    // Seconds are dropped, not rounded: 09:05:59 shows as 9:05.
    QTest::newRow("today, morning") << "2026-06-15 09:05:59"
                                    << "9:05 am";
    QTest::newRow("this year") << "2026-03-05 10:00:00"
                               << "Mar 5";
    // Dates outside the current year add a two-digit year.
    QTest::newRow("earlier year") << "2024-12-25 08:00:00"
                                  << "Dec 25 24";
    QTest::newRow("ISO with T") << "2026-01-02T10:00:00"
                                << "Jan 2";
}

void TestNote::dateTextShortForm()
{
    QFETCH(QString, modify);
    QFETCH(QString, expected);
    Note note = makeNote();
    note.modify = modify;
    // Passing "now" in keeps the expected strings independent of the real clock.
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
    QCOMPARE(note.dateText(false, now), expected);
    // The long form is only checked for being non-empty.
    QVERIFY(!note.dateText(true, now).isEmpty());
}

void TestNote::dateTextConvertsToLocalTime()
{
    // TZ is saved so it can be restored; tzset makes the C library reread it after each change.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Asia/Tokyo");
    tzset();
    Note note = makeNote();
    // 20:30 UTC is 05:30 the next morning in Tokyo: "today" there.
    note.modify = "2026-06-15 20:30:00";
    const QDateTime now(QDate(2026, 6, 16), QTime(10, 0), Qt::LocalTime);
    const QString text = note.dateText(false, now);
    // Restored before QCOMPARE, because a failing QCOMPARE returns from the slot and would leave
    // TZ changed for later tests.
    qputenv("TZ", oldTz);
    tzset();
    QCOMPARE(text, QString("5:30 am"));
}

void TestNote::normalizeList_data()
{
    QTest::addColumn<bool>("listNote");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("alreadyNormal");

    // Tracing: "!milk" and "|bread" become done items "! milk" and "! bread", "eggs" gains "- ",
    // the blank line is dropped, "-butter" becomes "- butter", and a final break is added; the
    // text changed, so the call returns false.
    QTest::newRow("mixed marks") << true << "Groceries\n!milk\n|bread\neggs\n\n-butter"
                                 << "Groceries\n! milk\n! bread\n- eggs\n- butter\n"
                                 << false;
    QTest::newRow("already normal") << true << "Todo\n! done\n- open\n"
                                    << "Todo\n! done\n- open\n"
                                    << true;
    QTest::newRow("title trimmed, crlf") << true << "  Todo  \r\n  ! a \r\n"
                                         << "Todo\n! a\n"
                                         << false;
    // A bang with nothing after it is not a done mark, so it becomes the open item text "!".
    QTest::newRow("lone bang is an open item") << true << "T\n!"
                                               << "T\n- !\n"
                                               << false;
    // A note that is not a list is left untouched and reports itself as already normal.
    QTest::newRow("not a list note") << false << "T\n!x"
                                     << "T\n!x" << true;
    QTest::newRow("empty list note") << true << ""
                                     << "" << true;
}

void TestNote::normalizeList()
{
    QFETCH(bool, listNote);
    QFETCH(QString, content);
    QFETCH(QString, expected);
    QFETCH(bool, alreadyNormal);
    Note note = makeNote();
    note.listNote = listNote;
    note.content = content;
    QCOMPARE(note.normalizeList(), alreadyNormal);
    QCOMPARE(note.content, expected);
    // Normalized output must be stable, so a second pass always reports it as already normal.
    QVERIFY(note.normalizeList());
}

void TestNote::counts()
{
    Note note = makeNote();
    // Length traced: 1 space + "one" + space + "two" + tab + "three" + 2 breaks + "four" + CR LF +
    // "five" + 2 spaces = 28; splitting on whitespace gives 5 words.
    note.setContent(" one two\tthree\n\nfour\r\nfive  ");
    QCOMPARE(note.wordCount, 5);
    QCOMPARE(note.charCount, 28);

    // Words are recounted only while the count is 0; characters always.
    note.setContent("just two");
    QCOMPARE(note.wordCount, 5);
    QCOMPARE(note.charCount, 8);
    // Zeroing wordCount is what lets the next setContent recount words.
    note.wordCount = 0;
    note.setContent("just two");
    QCOMPARE(note.wordCount, 2);

    // Characters are UTF-16 code units.
    Note emoji = makeNote();
    // These four UTF-8 bytes decode to one character stored as two UTF-16 units, so charCount is 2
    // while wordCount is 1.
    emoji.setContent(QString::fromUtf8("\xF0\x9F\x98\x80"));
    QCOMPARE(emoji.charCount, 2);
    QCOMPARE(emoji.wordCount, 1);

    // Whitespace alone, including tab, CR and LF, counts as zero words.
    QCOMPARE(Note::countWords("  \t\r\n "), 0);
}

void TestNote::keys()
{
    // A key is exactly 32 lowercase hexadecimal digits.
    const QRegularExpression keyShape("^[0-9a-f]{32}$");
    const QString a = NoteKey::newKey();
    const QString b = NoteKey::newKey();
    QVERIFY2(keyShape.match(a).hasMatch(), qPrintable(a));
    QVERIFY(a != b);

    const QString client = NoteKey::clientId();
    // The client id is a fixed six-letter prefix followed by a key-shaped string.
    QVERIFY(client.startsWith("vantel"));
    QVERIFY(keyShape.match(client.mid(6)).hasMatch());
    // A second call must return the same id, not a new one.
    QCOMPARE(NoteKey::clientId(), client);

    const QDateTime t(QDate(2026, 12, 13), QTime(7, 8, 9, 500), Qt::OffsetFromUTC, 3600);
    // 07:08:09.500 at UTC+1 becomes 06:08:09: the time is converted to UTC and milliseconds are
    // dropped.
    QCOMPARE(NoteKey::dateTimeText(t), QString("2026-12-13 06:08:09"));
    // 19 characters is the length of the yyyy-MM-dd hh:mm:ss shape shown above.
    QCOMPARE(NoteKey::nowText().length(), 19);
}

VN_TEST_MAIN(TestNote)
#include "tst_note.moc"
