// The note JSON: the escape table, the reader's key table and value rules,
// the request bodies and the top-level replies.
#include "note.h"
#include "notejson.h"

#include "testmain.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <QtTest>

using namespace NoteJson;

namespace {

QString escaped(const QString &text)
{
    QByteArray out;
    appendEscaped(out, text);
    return QString::fromLatin1(out);
}

// Builds a note with fixed creation and modification texts, so body tests can compare exact bytes.
// These texts come out as 1357000000 and 1357084800 seconds in the bodies below.
Note sampleNote(const QString &content)
{
    Note note(false, QString(), 0, false);
    note.dbVersion = Note::CurrentDbVersion;
    note.setContent(content);
    note.create = QStringLiteral("2013-01-01 00:26:40");
    note.modify = QStringLiteral("2013-01-02 00:00:00");
    return note;
}

} // namespace

class TestNoteJson : public QObject
{
    Q_OBJECT

private slots:
    void escapeTable_data();
    void escapeTable();
    void escapeRanges_data();
    void escapeRanges();
    void keyTable_data();
    void keyTable();
    void valueRules_data();
    void valueRules();
    void roundTrip();
    void bodies();
    void loginBodyIsValidJson_data();
    void loginBodyIsValidJson();
    void dates_data();
    void dates();
    void indexPage();
    void indexPageCutShort();
    void loginReplyAndSecrets();
};

// Makes one row per entry of escapeRules, named by its code unit in hex. The table itself is the
// expectation, so any rule added to it is tested without changing this file.
void TestNoteJson::escapeTable_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("written");
    for (int i = 0; i < escapeRuleCount; ++i)
        QTest::addRow("U+%04X", unsigned(escapeRules[i].unit))
            << int(escapeRules[i].unit) << QString::fromLatin1(escapeRules[i].written);
}

// Escapes each unit on its own, so nothing before or after it can change what is written for it.
void TestNoteJson::escapeTable()
{
    QFETCH(int, unit);
    QFETCH(QString, written);
    QCOMPARE(escaped(QString(QChar(ushort(unit)))), written);
}

void TestNoteJson::escapeRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain ASCII") << "Hello, World 1?"
                                 << "Hello, World 1?";
    QTest::newRow("U+0001") << QString(QChar(1)) << "\\u0001";
    QTest::newRow("U+001B") << QString(QChar(0x1b)) << "\\u001b";
    QTest::newRow("U+001F") << QString(QChar(0x1f)) << "\\u001f";
    QTest::newRow("U+007F passes as itself") << QString(QChar(0x7f)) << QString(QChar(0x7f));
    QTest::newRow("U+0000") << QString(QChar(0)) << "\\u0000";
    QTest::newRow("U+0080") << QString(QChar(0x80)) << "\\u0080";
    QTest::newRow("e acute") << QString::fromUtf8("é") << "\\u00e9";
    QTest::newRow("U+FFFF") << QString(QChar(0xffff)) << "\\uffff";
    QTest::newRow("emoji as two surrogates") << QString::fromUtf8("😀") << "\\ud83d\\ude00";
    QTest::newRow("quote slash tab e")
        << QString::fromUtf8("a\"b/c\td é") << "a\\\"b\\/c\\td \\u00e9";
}

void TestNoteJson::escapeRanges()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    QCOMPARE(escaped(text), written);
}

// Gives each key rule a sample value chosen by the kind of its reader. The Date sample carries a
// fraction, which the reader drops. The List sample is shown joined with '|', so two tags read
// back as work|home.
void TestNoteJson::keyTable_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    const QMap<Reader, QPair<QByteArray, QString>> samples {
        {Reader::String, {"\"ab\\u00e9\"", QString::fromUtf8("abé")}},
        {Reader::Number, {"42", "42"}},
        {Reader::Boolean, {"true", "true"}},
        {Reader::Date, {"1357000000.123456", "2013-01-01 00:26:40"}},
        {Reader::List, {"[\"work\", \"home\"]", "work|home"}},
    };
    for (int i = 0; i < keyRuleCount; ++i) {
        const auto sample = samples.value(keyRules[i].reader);
        QTest::newRow(keyRules[i].key)
            << QByteArray(keyRules[i].key) << sample.first << sample.second;
    }
}

// Checks that each key in the table fills only its own field. The nested object holds a "content"
// key, so the reader must skip nested values rather than take their keys as top-level ones. The
// trailing unknown key checks that reading goes on after the known key.
void TestNoteJson::keyTable()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    // The key between two unknown ones, one of them a nested object.
    const QByteArray text =
        "{\"shareURL\": \"x\", \"nested\": {\"content\": \"no\", \"v\": [1]}, \"" + key +
        "\": " + value + ", \"publishURL\": \"\"}";
    NoteFields f;
    QVERIFY(decodeNoteObject(f, text));
    // Shows every field as text: a flag that was never set shows "missing", an unset string shows
    // empty, and an unset version shows "0". The loop below relies on exactly these three forms.
    const QMap<QByteArray, QString> got {
        {"id", f.key},
        {"deleted", f.hasDeleted ? (f.deleted ? "true" : "false") : "missing"},
        {"creationDate", f.creationDate},
        {"modificationDate", f.modificationDate},
        {"tags", f.hasTags ? f.tags.join(QLatin1Char('|')) : "missing"},
        {"systemTags", f.hasSystemTags ? f.systemTags.join(QLatin1Char('|')) : "missing"},
        {"v", QString::number(f.version)},
        {"content", f.hasContent ? f.content : "missing"},
    };
    // A key missing from this map gives an empty string, which would match only an empty
    // expectation.
    QCOMPARE(got.value(key), expected);
    // Nothing else was filled.
    for (auto it = got.constBegin(); it != got.constEnd(); ++it) {
        if (it.key() == key)
            continue;
        QVERIFY2(it.value().isEmpty() || it.value() == "missing" || it.value() == "0",
                 it.key().constData());
    }
}

// Each row names one field and the text expected for it. The complete column is what
// decodeNoteObject must return: true only when the object's closing brace was reached.
void TestNoteJson::valueRules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("complete");
    QTest::newRow("\\u00E9 upper")
        << QByteArray("{\"content\":\"\\u00E9\"}") << "content" << QString::fromUtf8("é") << true;
    QTest::newRow("\\u00e9 lower")
        << QByteArray("{\"content\":\"\\u00e9\"}") << "content" << QString::fromUtf8("é") << true;
    QTest::newRow("raw UTF-8") << QByteArray("{\"content\":\"caf\xc3\xa9 \xe2\x82\xac\"}")
                               << "content" << QString::fromUtf8("café €") << true;
    QTest::newRow("surrogate pair is one character")
        << QByteArray("{\"content\":\"a\\ud83d\\ude00b\"}") << "content" << QString::fromUtf8("a😀b")
        << true;
    // A high surrogate with no low one after it decodes to U+FFFD, written here as its UTF-8 bytes
    // EF BF BD, followed by the next character.
    QTest::newRow("lone surrogate") << QByteArray("{\"content\":\"a\\ud83db\"}") << "content"
                                    << QString::fromUtf8("a\xef\xbf\xbd"
                                                         "b")
                                    << true;
    // An unknown escape drops both the backslash and its letter, so a\qb reads as ab.
    QTest::newRow("unknown escape dropped") << QByteArray("{\"content\":\"a\\qb\"}") << "content"
                                            << "ab" << true;
    QTest::newRow("control characters escaped and raw")
        << QByteArray("{\"content\":\"a\\u0001\\u001Fb\x01\x1f\"}") << "content"
        << QString("a\x01\x1f"
                   "b\x01\x1f")
        << true;
    QTest::newRow("all named escapes") << QByteArray("{\"content\":\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"}")
                                       << "content" << QString("\"/\\\b\f\n\r\t") << true;
    QTest::newRow("escaped quote does not end")
        << QByteArray("{\"id\":\"a\\\"b\", \"v\": 3}") << "id"
        << "a\"b" << true;
    // A number is accepted for deleted: 1 reads as true and 0 as false.
    QTest::newRow("deleted 1") << QByteArray("{\"deleted\": 1}") << "deleted"
                               << "true" << true;
    QTest::newRow("deleted true last") << QByteArray("{\"deleted\":true}") << "deleted"
                                       << "true" << true;
    QTest::newRow("deleted false") << QByteArray("{\"deleted\": false}") << "deleted"
                                   << "false" << true;
    QTest::newRow("deleted 0") << QByteArray("{\"deleted\": 0}") << "deleted"
                               << "false" << true;
    QTest::newRow("deleted missing") << QByteArray("{\"v\": 2}") << "deleted"
                                     << "missing" << true;
    QTest::newRow("date fraction dropped")
        << QByteArray("{\"creationDate\": 1357000000.123456}") << "creationDate"
        << "2013-01-01 00:26:40" << true;
    // A date that is not a number counts as 0 seconds, which shows as the epoch text.
    QTest::newRow("date not a number")
        << QByteArray("{\"modificationDate\": \"soon\"}") << "modificationDate"
        << "1970-01-01 00:00:00" << true;
    // The exponent is applied: 1.357e9 is 1357000000 seconds, the same as the fraction row above.
    QTest::newRow("date with exponent")
        << QByteArray("{\"modificationDate\": 1.357e9}") << "modificationDate"
        << "2013-01-01 00:26:40" << true;
    QTest::newRow("tags empty") << QByteArray("{\"tags\": []}") << "tags"
                                << "" << true;
    QTest::newRow("tags missing") << QByteArray("{\"content\": \"x\"}") << "tags"
                                  << "missing" << true;
    QTest::newRow("tag with bracket and comma")
        << QByteArray("{\"tags\": [\"a]b\", \"c,d\", \"\\u00e9\"]}") << "tags"
        << QString::fromUtf8("a]b|c,d|é") << true;
    QTest::newRow("version with blanks") << QByteArray("{ \"v\" :  17 , \"id\":\"k\"}") << "v"
                                         << "17" << true;
    // A negative version does not go through; the field stays 0.
    QTest::newRow("version negative") << QByteArray("{\"v\": -3}") << "v"
                                      << "0" << true;
    QTest::newRow("key case matters") << QByteArray("{\"Content\": \"x\"}") << "content"
                                      << "missing" << true;
    QTest::newRow("pretty printed") << QByteArray("{\n\t\"content\" :\r\n \"x\"\n}\n") << "content"
                                    << "x" << true;
    // These rows cut the text short. What was read before the cut is kept, but the call reports
    // that the object is incomplete.
    QTest::newRow("cut inside a string") << QByteArray("{\"content\": \"abc") << "content"
                                         << "abc" << false;
    QTest::newRow("cut inside an escape") << QByteArray("{\"content\": \"abc\\u00") << "content"
                                          << "abc" << false;
    QTest::newRow("cut before the end") << QByteArray("{\"content\": \"abc\"") << "content"
                                        << "abc" << false;
    QTest::newRow("cut in a nested value") << QByteArray("{\"x\": {\"y\": [1, 2") << "content"
                                           << "missing" << false;
    QTest::newRow("no object at all") << QByteArray("garbage") << "content"
                                      << "missing" << false;
    QTest::newRow("empty") << QByteArray() << "content"
                           << "missing" << false;
}

// Uses the overload that also returns a read position. Even for cut or garbage input, that
// position must not pass the end of the text.
void TestNoteJson::valueRules()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QFETCH(bool, complete);
    NoteFields f;
    int position = 0;
    QCOMPARE(decodeNoteObject(f, text, position), complete);
    QVERIFY(position <= text.size());
    QString got;
    // Only the fields named in the data rows are handled; any other name leaves got empty.
    if (field == "content")
        got = f.hasContent ? f.content : "missing";
    else if (field == "id")
        got = f.key;
    else if (field == "deleted")
        got = f.hasDeleted ? (f.deleted ? "true" : "false") : "missing";
    else if (field == "creationDate")
        got = f.creationDate;
    else if (field == "modificationDate")
        got = f.modificationDate;
    else if (field == "tags")
        got = f.hasTags ? f.tags.join(QLatin1Char('|')) : "missing";
    else if (field == "v")
        got = QString::number(f.version);
    QCOMPARE(got, expected);
}

// The seed is fixed, so a failing round repeats on every run.
void TestNoteJson::roundTrip()
{
    // Whatever a note holds comes back unchanged from its own JSON, and a
    // general JSON parser reads the same text.
    QRandomGenerator random(12345);
    // The alphabet mixes characters the writer must escape (quote, backslash, slash, controls
    // including 0), 0x7F, characters from 0x80 to 0xFFFF, and characters beyond 0xFFFF up to the
    // last code point.
    const QVector<uint> alphabet {'a', ' ',  '"',  '\\', '/',    '\n',   '\r',    '\t',     0,
                                  1,   0x1f, 0x7f, 0xe9, 0x20ac, 0xfffd, 0x1f600, 0x10ffff, 0x4e2d};
    for (int round = 0; round < 200; ++round) {
        QString text;
        // bounded(40) gives 0 to 39 characters. Characters beyond 0xFFFF take two UTF-16 units, so
        // a string can hold up to 78 units.
        const int length = int(random.bounded(40));
        for (int i = 0; i < length; ++i) {
            const uint code = alphabet.at(int(random.bounded(alphabet.size())));
            // A QChar holds one UTF-16 unit, so a code point above 0xFFFF is added as its high and
            // low surrogates.
            if (code > 0xffff) {
                const QChar pair[2] = {QChar::highSurrogate(code), QChar::lowSurrogate(code)};
                text.append(pair, 2);
            } else {
                text.append(QChar(ushort(code)));
            }
        }
        Note note = sampleNote(text);
        // The body is checked three ways: no raw byte below 0x20, the note decoder gives back the
        // same content, and QJsonDocument reads the same string. A failing byte check prints the
        // body in hex.
        const QByteArray body = modifyNoteBody(note);
        // Strict JSON: no raw control character anywhere.
        for (const char c : body)
            QVERIFY2(uchar(c) >= 0x20, body.toHex(' ').constData());
        NoteFields f;
        QVERIFY(decodeNoteObject(f, body));
        QCOMPARE(f.content, text);
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        QVERIFY(doc.isObject());
        QCOMPARE(doc.object().value("content").toString(), text);
    }
}

// The bodies are compared as exact bytes, which fixes both key order and spacing. newNoteBody also
// sends creationDate and empty shareURL and publishURL. modifyNoteBody leaves those three out.
// Both write the pinned flag as systemTags.
void TestNoteJson::bodies()
{
    Note note = sampleNote(QString::fromUtf8("Title \"x\"\nbody é"));
    note.tags = QStringList {"work", "a\"b"};
    // Pinning shows up as the "pinned" entry in systemTags in both bodies.
    note.setPinned(true);
    QCOMPARE(newNoteBody(note),
             QByteArray("{\"tags\":[\"work\",\"a\\\"b\"],\"deleted\":false,\"shareURL\":\"\","
                        "\"publishURL\":\"\",\"systemTags\":[\"pinned\"],"
                        "\"creationDate\":1357000000,\"modificationDate\":1357084800,"
                        "\"content\":\"Title \\\"x\\\"\\nbody \\u00e9\"}"));
    QCOMPARE(modifyNoteBody(note),
             QByteArray("{\"tags\":[\"work\",\"a\\\"b\"],\"systemTags\":[\"pinned\"],"
                        "\"deleted\":false,\"modificationDate\":1357084800,"
                        "\"content\":\"Title \\\"x\\\"\\nbody \\u00e9\"}"));
    // tagsBody writes with a space after each colon and comma, and uses the systemTags key when
    // its second argument is true.
    QCOMPARE(tagsBody({}, false), QByteArray("{\"tags\": []}"));
    QCOMPARE(tagsBody({"work", "home"}, false), QByteArray("{\"tags\": [\"work\", \"home\"]}"));
    QCOMPARE(tagsBody({"pinned"}, true), QByteArray("{\"systemTags\": [\"pinned\"]}"));
    QCOMPARE(deletedBody(true), QByteArray("{\"deleted\":true}"));
    QCOMPARE(deletedBody(false), QByteArray("{\"deleted\":false}"));

    // A date that cannot be read is sent as the largest 32-bit number; a
    // missing creation date takes the modification date.
    note.modify = "not a date";
    // With no creation text, newNoteBody falls back to the modification text. That text cannot be
    // read either, so both dates come out as 4294967295.
    note.create.clear();
    QVERIFY(modifyNoteBody(note).contains("\"modificationDate\":4294967295,"));
    QVERIFY(newNoteBody(note).contains("\"creationDate\":4294967295,"));
}

// The rows add a quote, a trailing backslash, and tab, newline, a non-ASCII letter and a character
// beyond 0xFFFF. A general JSON parser must still read each of them back unchanged.
void TestNoteJson::loginBodyIsValidJson_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "me@example.com"
                           << "secret";
    QTest::newRow("quote") << "me@example.com"
                           << "pa\"ss";
    QTest::newRow("backslash") << "me@example.com"
                               << "pa\\ss\\";
    QTest::newRow("control and unicode")
        << QString::fromUtf8("mé@example.com") << QString::fromUtf8("p\tw\n€😀");
}

void TestNoteJson::loginBodyIsValidJson()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    const QByteArray body = loginBody(user, password);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doc.object().value("username").toString(), user);
    QCOMPARE(doc.object().value("password").toString(), password);
    // Only the plain row pins the exact bytes, including the space after the comma.
    if (user == "me@example.com" && password == "secret")
        QCOMPARE(body, QByteArray("{\"username\":\"me@example.com\", \"password\":\"secret\"}"));
}

// Text that cannot be read (garbage, empty, or a time before the epoch) maps to 4294967295. Both a
// space and a T are accepted between the date and the time.
void TestNoteJson::dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("seconds");
    QTest::newRow("epoch") << "1970-01-01 00:00:00" << quint32(0);
    QTest::newRow("2013") << "2013-01-01 00:26:40" << quint32(1357000000);
    QTest::newRow("T separator") << "2013-01-01T00:26:40" << quint32(1357000000);
    QTest::newRow("leap day") << "2024-02-29 12:00:00" << quint32(1709208000);
    QTest::newRow("garbage") << "yesterday" << quint32(4294967295u);
    QTest::newRow("empty") << "" << quint32(4294967295u);
    QTest::newRow("before 1970") << "1969-12-31 23:59:59" << quint32(4294967295u);
}

// Readable texts are also turned back with dateTextOf. That function writes a space between date
// and time, so any T is replaced before comparing. The row value 4294967295 marks a failed read
// and is not turned back.
void TestNoteJson::dates()
{
    QFETCH(QString, text);
    QFETCH(quint32, seconds);
    QCOMPARE(secondsOf(text), seconds);
    if (seconds != 4294967295u)
        QCOMPARE(dateTextOf(seconds), QString(text).replace('T', ' '));
}

// The second entry's "d" object is read as note fields. Inside it, a nested value holds "}" within
// a string, so only a brace outside strings may close the object. The third entry has no id and is
// dropped.
void TestNoteJson::indexPage()
{
    const QByteArray text =
        "{\"current\": \"5f0c\", \"index\": [{\"id\": \"k1\", \"v\": 3}, "
        "{\"id\": \"k2\", \"v\": 12, \"d\": {\"content\": \"two\", \"tags\": [\"t\"], "
        "\"deleted\": false, \"x\": {\"y\": [1, {\"z\": \"}\"}]}}}, {\"v\": 4}], "
        "\"mark\": \"k3+x\"}";
    const IndexPage page = parseIndexPage(text);
    QVERIFY(page.complete);
    QCOMPARE(page.entries.size(), 2); // the entry without a key is no entry
    QCOMPARE(page.entries.at(0).key, QString("k1"));
    QCOMPARE(page.entries.at(0).version, 3);
    QVERIFY(!page.entries.at(0).hasData);
    QCOMPARE(page.entries.at(1).version, 12);
    QVERIFY(page.entries.at(1).hasData);
    QCOMPARE(page.entries.at(1).data.content, QString("two"));
    QCOMPARE(page.entries.at(1).data.tags, QStringList {"t"});
    QVERIFY(page.hasMark);
    QCOMPARE(page.mark, QString("k3+x"));
    QCOMPARE(page.current, QString("5f0c"));

    // An empty index with no mark still parses as complete, and it reports no mark.
    const IndexPage last = parseIndexPage("{\"index\": [], \"current\": \"1\"}");
    QVERIFY(last.complete);
    QVERIFY(!last.hasMark);
}

// The escaped quote followed by } in the content means that a cut just after that brace ends
// inside a string. The reader must still see the page as unfinished.
void TestNoteJson::indexPageCutShort()
{
    // Every prefix of a page is incomplete: a listing cut short is never
    // taken for the whole index.
    const QByteArray text = "{\"index\": [{\"id\": \"k1\", \"v\": 3}, {\"id\": \"k2\", \"v\": 4, "
                            "\"d\": {\"content\": \"a\\\"}\"}}], \"current\": \"9\"}";
    QVERIFY(parseIndexPage(text).complete);
    // The loop tries every length from 0 up to one byte short of the whole text.
    for (int n = 0; n < text.size(); ++n)
        QVERIFY2(!parseIndexPage(text.left(n)).complete, text.left(n).constData());
    // No "index" at all is not a listing either.
    QVERIFY(!parseIndexPage("{\"current\": \"9\"}").complete);
}

// parseLoginReply takes the token and user id from the reply. hideSecrets replaces only the
// token's string value with "<hidden>" and keeps the rest of the text, spacing included. In the
// second check, the escaped quote inside the value is hidden with it rather than ending the value
// early. Without the final brace, the reply is reported incomplete.
void TestNoteJson::loginReplyAndSecrets()
{
    const QByteArray text = "{\"username\": \"me@example.com\", \"access_token\": "
                            "\"847bd4413ec275e0469aa2a5e96936d2\", \"userid\": \"f506\"}";
    const LoginReply reply = parseLoginReply(text);
    QVERIFY(reply.complete);
    QCOMPARE(reply.accessToken, QString("847bd4413ec275e0469aa2a5e96936d2"));
    QCOMPARE(reply.userId, QString("f506"));
    const QByteArray shown = hideSecrets(text);
    QVERIFY(!shown.contains("84f27d20"));
    QVERIFY(shown.contains("\"access_token\": \"<hidden>\""));
    QVERIFY(shown.contains("me@example.com"));
    QCOMPARE(hideSecrets("{\"access_token\":\"a\\\"b\"}"),
             QByteArray("{\"access_token\":\"<hidden>\"}"));
    QVERIFY(!parseLoginReply(text.left(text.size() - 1)).complete);
}

VN_TEST_MAIN(TestNoteJson)
#include "tst_notejson.moc"
