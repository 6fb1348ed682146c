/*
 * Checks readConfig and writeConfig, which move a Settings between memory and an XML file named
 * ConfigFileName in Settings::dataDir. Covered are round trips, the exact written layout, lenient
 * reading of odd files, the local password field, conversion of the scrambled ud keys, unreadable
 * files kept aside, permissions and a failed write. Each slot gets a new temporary folder from
 * init and freshSettings points a default Settings at it, so slots share no files. configText is
 * used as a fingerprint of every stored field, and writeRaw puts bytes the writer would never
 * produce in front of the reader.
 */
#include "config.h"
#include "settings.h"

#include "testmain.h"
#include <QDomDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The writing side of the old scrambled form, so the reader can be checked
// against values we make ourselves: the bytes as they are scrambled, the
// length byte first.
QString legacyScrambleBytes(const QByteArray &plain, int rotationDigit,
                            unsigned mask = LegacyScrambleMask)
{
    // Out of 62 digit characters the first one written is the rotation digit, and the rest form
    // base-62 numbers.
    const char *digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const quint64 bits63 = (quint64(1) << 63) - 1;
    // rotationDigit runs from 0 to 61, so the rotation r is 1 to 62 bits, always less than the
    // 63-bit width.
    const unsigned r = unsigned(rotationDigit + 1);
    QByteArray out;
    out += digits[rotationDigit];
    // Nine 7-bit groups fill 63 bits.
    for (int start = 0; start < plain.size(); start += 9) {
        const QByteArray chunk = plain.mid(start, 9);
        quint64 v = 0;
        for (const char c : chunk)
            v = (v << 7) | ((quint64(uchar(c)) ^ mask) & 0x7F);
        // Rotates left by r within 63 bits; the final AND drops the bits pushed past bit 62.
        v = ((v << r) | (v >> (63 - r))) & bits63;
        out += ':';
        // Digits are written least significant first, and a chunk whose value is 0 writes none,
        // giving the bare ':' that the "only zeros" row uses.
        for (; v != 0; v /= 62)
            out += digits[v % 62];
    }
    return QString::fromLatin1(out);
}

QString legacyScramble(const QString &text, int rotationDigit)
{
    const QByteArray utf8 = text.toUtf8();
    // The length byte is size + 65: "x" gets 66, an empty text 65. The 40-character text gives 41
    // bytes, so five chunks.
    return legacyScrambleBytes(char(utf8.size() + 1 + 64) + utf8, rotationDigit);
}

// Text of the first direct child of the root with that tag name; empty when absent or when the
// bytes do not parse.
QString elementText(const QByteArray &xml, const QString &key)
{
    QDomDocument doc;
    doc.setContent(xml);
    return doc.documentElement().firstChildElement(key).text();
}

QByteArray base64(const char *text)
{
    return QByteArray(text).toBase64();
}

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void roundTripEveryKey();
    void defaultsWhenFileMissingOrBroken_data();
    void defaultsWhenFileMissingOrBroken();
    void writtenDefaults();
    void anyOrderAndUnknownKeys();
    void unchosenHotKeysTakeTheDefaults();
    void localPassword_data();
    void localPassword();
    void proxyServerIsPlainAndSafe();
    void legacyUnscramble_data();
    void legacyUnscramble();
    void legacyKeysConvertedOnWrite();
    void legacyKeysKeptWhenNotPlausible_data();
    void legacyKeysKeptWhenNotPlausible();
    void unreadableFileKeptAside_data();
    void unreadableFileKeptAside();
    void unreadableFileThatCannotMoveIsNeverReplaced();
    void deepNestingReadsWithoutRecursion();
    void ownerOnlyPermissions();
    void failedWriteKeepsOldFile();

private:
    // Default settings aimed at this slot's temporary folder, both for writing and for a clean
    // re-read.
    Settings freshSettings() const
    {
        Settings s;
        s.dataDir = dir->path();
        return s;
    }
    QString configPath() const { return dir->filePath(ConfigFileName); }
    // Truncates and writes any bytes as the config file; a failed QVERIFY here returns only from
    // this helper.
    void writeRaw(const QByteArray &bytes)
    {
        QFile f(configPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Replaced in init for each slot; the previous QTemporaryDir removes its folder when
    // destroyed.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestConfig::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestConfig::roundTripEveryKey()
{
    // Every stored field set to a value other than its default.
    Settings s = freshSettings();
    s.userPasswordOn = true;
    s.userPassword = "l0cal ünïcode";
    s.email = "me@example.org";
    s.password = "pa<ss>&\"word";
    s.enablesync = true;
    s.autosyncfreq = 6;
    s.enableproxy = true;
    s.proxyserver = "proxy.example.org";
    s.proxyport = 3128;
    s.proxyUser = "pu";
    s.proxyPassword = "pp";
    s.sorttype = 1;
    s.displaymode = 1;
    s.startminimized = true;
    s.systray = false;
    s.esctominimize = true;
    s.alwaysontop = true;
    s.tagsupport = false;
    s.righttoleft = true;
    s.internallink = true;
    s.textformat = false;
    s.lighttrayicon = true;
    s.hideicons = true;
    s.autoindent = false;
    s.optoutdelete = true;
    s.showmodifydate = false;
    s.enablemarkdown = false;
    s.noextramarkdown = true;
    s.theme = Settings::ThemeDark;
    s.hashotkey = true;
    s.hotkeyctrl = false;
    s.hotkeyshift = false;
    s.hotkeyalt = false;
    s.hotkeywin = true;
    s.hotkeykey = 65;
    s.hashotnewkey = true;
    s.hotnewkeyctrl = false;
    s.hotnewkeyshift = false;
    s.hotnewkeyalt = false;
    s.hotnewkeywin = true;
    s.hotnewkeykey = 66;
    s.hashotsearchkey = true;
    s.hotsearchkeyctrl = false;
    s.hotsearchkeyshift = false;
    s.hotsearchkeyalt = false;
    s.hotsearchkeywin = true;
    s.hotsearchkeykey = 67;
    s.listFontFamily = "DejaVu Sans";
    s.listFontStyle = "Bold Italic";
    s.listfontsize = 12;
    s.noteFontFamily = "DejaVu Serif";
    s.noteFontStyle = "Italic";
    s.notefontsize = 14;
    s.printFontFamily = "Liberation Mono";
    s.printFontStyle = "Bold";
    s.printfontsize = 9;
    s.filedatabase = true;
    s.textFolder = "notes/текст";
    s.fileencode = 2;
    s.fileincludetitle = true;
    s.latestVersion = "1.9.0";
    s.searchmode = false;
    s.hx = 10;
    s.hy = 20;
    s.hwidth = 800;
    s.hheight = 600;
    s.hsplit = 33;
    s.vx = -5;
    s.vy = 7;
    s.vwidth = 500;
    s.vheight = 900;
    s.vsplit = 61;
    // Every field above differs from its default, so a key the writer skips or the reader ignores
    // shows up as a difference in configText.
    QVERIFY(writeConfig(&s));

    Settings r = freshSettings();
    QVERIFY(readConfig(&r));
    QVERIFY(r.configLoaded);
    // Everything that is stored must come back; the run-time fields are ours.
    r.configLoaded = s.configLoaded;
    // configText covers every stored field; the explicit compares add the non-ASCII passwords and
    // folder and the markup characters in the account password.
    QCOMPARE(configText(r), configText(s));
    QCOMPARE(r.userPassword, s.userPassword);
    QCOMPARE(r.password, s.password);
    QCOMPARE(r.textFolder, s.textFolder);
}

// Missing, empty, non-XML and cut-off files must all leave pure defaults and report nothing
// loaded.
void TestConfig::defaultsWhenFileMissingOrBroken_data()
{
    QTest::addColumn<bool>("create");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("missing") << false << QByteArray();
    QTest::newRow("empty") << true << QByteArray();
    QTest::newRow("not xml") << true << QByteArray("hello");
    QTest::newRow("truncated")
        << true
        << QByteArray("<?xml version=\"1.0\"?>\n<config>\n\t<sorttype>1</sorttype>\n\t<sys");
}

void TestConfig::defaultsWhenFileMissingOrBroken()
{
    QFETCH(bool, create);
    QFETCH(QByteArray, bytes);
    if (create)
        writeRaw(bytes);
    Settings s = freshSettings();
    QVERIFY(!readConfig(&s));
    QVERIFY(!s.configLoaded);
    QCOMPARE(configText(s), configText(freshSettings()));
    // Spot checks of particular defaults, so a change in a default value also fails here rather
    // than only a change in reading.
    QCOMPARE(s.sorttype, 0);
    QCOMPARE(s.autosyncfreq, 3);
    QCOMPARE(s.proxyport, -1);
    QCOMPARE(s.systray, true);
    QCOMPARE(s.listFontFamily, QString("Tahoma"));
    QCOMPARE(s.hwidth, 720);
    QCOMPARE(s.vheight, 560);
}

void TestConfig::writtenDefaults()
{
    Settings s = freshSettings();
    QVERIFY(writeConfig(&s));
    QFile f(configPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    const QList<QByteArray> lines = text.split('\n');
    // The layout is pinned line by line: the header, the root, then userdata3 first holding the
    // Base64 of the default list font, and userdata21 holding an off, empty local password.
    QCOMPARE(lines.at(0), QByteArray("<?xml version=\"1.0\" standalone=\"yes\"?>"));
    QCOMPARE(lines.at(1), QByteArray("<config>"));
    QCOMPARE(lines.at(2), "\t<userdata3>" + base64("Tahoma") + "</userdata3>");
    QCOMPARE(lines.at(8), "\t<userdata21>" + base64("xyz[]") + "</userdata21>");
    QCOMPARE(lines.at(9), QByteArray("\t<listfontsize>10</listfontsize>"));
    QVERIFY(text.contains("\t<sorttype>0</sorttype>\n"));
    QVERIFY(text.contains("\t<systray>true</systray>\n"));
    QVERIFY(text.endsWith("\t<fileincludetitle>false</fileincludetitle>\n</config>\n"));
    // Keys left empty or unset, and the proxy keys with their defaults, are not written. The
    // closing '>' keeps "userdata1>" from matching inside "userdata10>" or "userdata12>".
    for (const char *absent : {"userdata1>", "userdata2>", "userdata7>", "userdata8>", "userdata9>",
                               "userdata12>", "proxyserver", "proxyport"})
        QVERIFY2(!text.contains(absent), absent);
    for (const char *present : {"userdata4>", "userdata5>", "userdata6>", "userdata10>",
                                "userdata11>", "<vsplit>40</vsplit>"})
        QVERIFY2(text.contains(present), present);
}

void TestConfig::anyOrderAndUnknownKeys()
{
    // CRLF line ends, a root with any name, unknown and nested keys, a non-number, an upper-case
    // boolean and a padded number. A present boolean that is not exactly "true" reads as false,
    // which overrides the true default of systray.
    writeRaw("<?xml version=\"1.0\"?>\r\n<anything>\r\n"
             "  <vsplit>55</vsplit>\r\n"
             "  <futurekey>whatever</futurekey>\r\n"
             "  <nested><sorttype>1</sorttype></nested>\r\n"
             "  <userdata1>" +
             base64("a@b.c") +
             "</userdata1>\r\n"
             "  <listfontsize>twelve</listfontsize>\r\n"
             "  <systray>TRUE</systray>\r\n"
             "  <enablesync>true</enablesync>\r\n"
             "  <hx> 42 </hx>\r\n"
             "</anything>\r\n");
    Settings s = freshSettings();
    QVERIFY(readConfig(&s));
    QVERIFY(s.configLoaded);
    QCOMPARE(s.vsplit, 55);
    QCOMPARE(s.email, QString("a@b.c"));
    QCOMPARE(s.sorttype, 0); // only direct children count
    QCOMPARE(s.listfontsize, 0); // not a number
    QCOMPARE(s.systray, false); // only "true" is true
    QCOMPARE(s.enablesync, true);
    // Whitespace round the number is ignored.
    QCOMPARE(s.hx, 42);
}

void TestConfig::unchosenHotKeysTakeTheDefaults()
{
    // As an earlier run wrote it: the global key never chosen (Ctrl and key
    // 0, but switched on), the new-note key chosen, the search key never
    // chosen and off.
    writeRaw("<?xml version=\"1.0\" standalone=\"yes\"?>\n<config>\n"
             "\t<hashotkey>true</hashotkey>\n\t<hotkeyctrl>true</hotkeyctrl>\n"
             "\t<hotkeyshift>false</hotkeyshift>\n\t<hotkeyalt>false</hotkeyalt>\n"
             "\t<hotkeywin>false</hotkeywin>\n\t<hotkeykey>0</hotkeykey>\n"
             "\t<hashotnewkey>true</hashotnewkey>\n\t<hotnewkeyctrl>true</hotnewkeyctrl>\n"
             "\t<hotnewkeyshift>false</hotnewkeyshift>\n\t<hotnewkeyalt>false</hotnewkeyalt>\n"
             "\t<hotnewkeywin>false</hotnewkeywin>\n\t<hotnewkeykey>82</hotnewkeykey>\n"
             "\t<hashotsearchkey>false</hashotsearchkey>\n"
             "\t<hotsearchkeyctrl>true</hotsearchkeyctrl>\n"
             "\t<hotsearchkeyshift>false</hotsearchkeyshift>\n"
             "\t<hotsearchkeyalt>false</hotsearchkeyalt>\n"
             "\t<hotsearchkeywin>false</hotsearchkeywin>\n"
             "\t<hotsearchkeykey>0</hotsearchkeykey>\n</config>\n");
    // Hot key 0 marks a combination never chosen: the key and all four modifiers are replaced by
    // the current defaults, while the on or off flag keeps its stored value.
    Settings s = freshSettings();
    QVERIFY(readConfig(&s));
    const Settings defaults;
    // Never chosen: today's default combination; on or off as stored.
    QVERIFY(s.hashotkey);
    QCOMPARE(s.hotkeykey, defaults.hotkeykey);
    QCOMPARE(s.hotkeyctrl, defaults.hotkeyctrl);
    QCOMPARE(s.hotkeyshift, defaults.hotkeyshift);
    QCOMPARE(s.hotkeyalt, defaults.hotkeyalt);
    QCOMPARE(s.hotkeywin, defaults.hotkeywin);
    QVERIFY(!s.hashotsearchkey);
    QCOMPARE(s.hotsearchkeykey, defaults.hotsearchkeykey);
    QCOMPARE(s.hotsearchkeyshift, defaults.hotsearchkeyshift);
    // Chosen: kept exactly (Ctrl+R).
    QVERIFY(s.hashotnewkey);
    // 82 is the code of 'R'.
    QCOMPARE(s.hotnewkeykey, int('R'));
    QVERIFY(s.hotnewkeyctrl && !s.hotnewkeyshift && !s.hotnewkeyalt && !s.hotnewkeywin);
    // None of the three alike.
    const auto combination = [](bool c, bool sh, bool a, bool w, int key) {
        return QString::number(key) + (c ? "c" : "") + (sh ? "s" : "") + (a ? "a" : "") +
            (w ? "w" : "");
    };
    const QSet<QString> combinations {
        combination(s.hotkeyctrl, s.hotkeyshift, s.hotkeyalt, s.hotkeywin, s.hotkeykey),
        combination(s.hotnewkeyctrl, s.hotnewkeyshift, s.hotnewkeyalt, s.hotnewkeywin,
                    s.hotnewkeykey),
        combination(s.hotsearchkeyctrl, s.hotsearchkeyshift, s.hotsearchkeyalt, s.hotsearchkeywin,
                    s.hotsearchkeykey)};
    QCOMPARE(combinations.size(), 3);
}

void TestConfig::localPassword_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("password");
    // The value is three marker characters, a bracket, the password and a closing bracket. "abc"
    // switches the password on and "xyz" off, and the password is taken by position, from the
    // fifth character to the next to last, so "abcdefg" gives "ef". A four-character value
    // switches it off and keeps the previous text.
    QTest::newRow("on") << base64("abc[secret]") << true << "secret";
    QTest::newRow("off keeps text") << base64("xyz[secret]") << false << "secret";
    QTest::newRow("on, empty") << base64("abc[]") << true << "";
    QTest::newRow("too short switches off") << base64("abc[") << false << "previous";
    QTest::newRow("no bracket") << base64("abcdefg") << true << "ef";
}

void TestConfig::localPassword()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, on);
    QFETCH(QString, password);
    writeRaw("<config><userdata21>" + stored + "</userdata21></config>");
    Settings s = freshSettings();
    s.userPasswordOn = true;
    s.userPassword = "previous";
    QVERIFY(readConfig(&s));
    QCOMPARE(s.userPasswordOn, on);
    QCOMPARE(s.userPassword, password);

    // And written back, the state survives another round.
    QVERIFY(writeConfig(&s));
    Settings again = freshSettings();
    QVERIFY(readConfig(&again));
    QCOMPARE(again.userPasswordOn, on);
    QCOMPARE(again.userPassword, password);
}

void TestConfig::proxyServerIsPlainAndSafe()
{
    Settings s = freshSettings();
    s.proxyserver = "host&<evil>";
    s.proxyport = -1;
    QVERIFY(writeConfig(&s));
    QFile f(configPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The host is escaped as XML text, and a port of -1 is not written at all.
    QVERIFY(text.contains("\t<proxyserver>host&amp;&lt;evil&gt;</proxyserver>\n"));
    QVERIFY(!text.contains("proxyport"));

    // Whitespace and the newline round the host are trimmed, and the key after it is still read.
    writeRaw("<config><proxyserver>  proxy.lan \n</proxyserver><sorttype>1</sorttype></config>");
    Settings r = freshSettings();
    QVERIFY(readConfig(&r));
    QCOMPARE(r.proxyserver, QString("proxy.lan"));
    QCOMPARE(r.proxyport, -1);
    QCOMPARE(r.sorttype, 1);
}

void TestConfig::legacyUnscramble_data()
{
    QTest::addColumn<QString>("scrambled");
    QTest::addColumn<QString>("expected");
    // Round trips at rotation digits 0, 61, 17, 5 and 3, one char and empty included. A value with
    // no colon, an empty value or one with only empty chunks all give an empty result.
    QTest::newRow("email, rotation 1") << legacyScramble("me@example.org", 0) << "me@example.org";
    QTest::newRow("rotation 62") << legacyScramble("Tahoma", 61) << "Tahoma";
    QTest::newRow("long text") << legacyScramble("a much longer password of 40 characters!", 17)
                               << "a much longer password of 40 characters!";
    QTest::newRow("single char") << legacyScramble("x", 5) << "x";
    QTest::newRow("empty value") << legacyScramble("", 3) << "";
    QTest::newRow("no colon") << "5abc"
                              << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only zeros") << "3:::"
                                << "";
}

void TestConfig::legacyUnscramble()
{
    QFETCH(QString, scrambled);
    QFETCH(QString, expected);
    // Qualified with :: because the slot of the same name hides the free function.
    QCOMPARE(::legacyUnscramble(scrambled), expected);
}

void TestConfig::legacyKeysConvertedOnWrite()
{
    // A NUL and bytes after the scrambled text must not change the result, which still reads as
    // the plain address.
    const QByteArray ud1 = legacyScramble("old@example.org", 9).toLatin1() + '\0' + "junk";
    writeRaw("<config><ud1>" + ud1.toBase64() + "</ud1><ud4>" +
             legacyScramble("Courier", 30).toLatin1().toBase64() + "</ud4></config>");
    Settings s = freshSettings();
    QVERIFY(readConfig(&s));
    QCOMPARE(s.email, QString("old@example.org"));
    QCOMPARE(s.noteFontFamily, QString("Courier"));

    // After one write the scrambled ud1 and ud4 are gone and the plain Base64 userdata1 and
    // userdata4 hold the values.
    QVERIFY(writeConfig(&s));
    QFile f(configPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(!text.contains("<ud1>"));
    QVERIFY(!text.contains("<ud4>"));
    QCOMPARE(elementText(text, "userdata1"), QString::fromLatin1(base64("old@example.org")));
    QCOMPARE(elementText(text, "userdata4"), QString::fromLatin1(base64("Courier")));
}

void TestConfig::legacyKeysKeptWhenNotPlausible_data()
{
    QTest::addColumn<QByteArray>("stored"); // the element text
    QTest::addColumn<QString>("otherEmail"); // from a userdata1 beside it

    const auto b64 = [](const QString &scrambled) { return scrambled.toLatin1().toBase64(); };
    // Each row must fail the plausibility check: a different mask, a length byte that disagrees
    // with the text, a control character, plain Base64, or text that is not Base64 at all. The
    // last row adds a userdata1 beside the implausible ud1.
    QTest::newRow("another mask")
        << b64(legacyScrambleBytes(char(15 + 1 + 64) + QByteArray("old@example.org"), 9, 0x2A))
        << QString();
    QTest::newRow("length byte longer than the text")
        << b64(legacyScrambleBytes(char(20 + 1 + 64) + QByteArray("old@example.org"), 4))
        << QString();
    QTest::newRow("length byte shorter than the text")
        << b64(legacyScrambleBytes(char(3 + 1 + 64) + QByteArray("old@example.org"), 4))
        << QString();
    QTest::newRow("control character")
        << b64(legacyScrambleBytes(char(3 + 1 + 64) + QByteArray("a\x01z"), 2)) << QString();
    QTest::newRow("not scrambled at all") << base64("plain@example.org") << QString();
    QTest::newRow("not Base64, with markup") << QByteArray("&lt;?&amp;") << QString();
    QTest::newRow("newer key beside it")
        << b64(legacyScrambleBytes(char(15 + 1 + 64) + QByteArray("old@example.org"), 9, 0x2A))
        << "new@example.org";
}

void TestConfig::legacyKeysKeptWhenNotPlausible()
{
    // Only a value that unscrambles into a text of exactly the stated length,
    // all printable, is taken; anything else may be the only copy of the
    // account and is written back untouched.
    QFETCH(QByteArray, stored);
    QFETCH(QString, otherEmail);
    QByteArray element = stored;
    // Undoes the XML escaping of the two stored rows that hold markup, giving the text a reader
    // would see, so the direct call gets the same input as readConfig.
    element.replace("&lt;", "<").replace("&amp;", "&");
    bool plausible = true;
    ::legacyUnscramble(QString::fromUtf8(QByteArray::fromBase64(element)), &plausible);
    QVERIFY(!plausible);

    QByteArray file = "<config><ud1>" + stored + "</ud1>";
    if (!otherEmail.isEmpty())
        file += "<userdata1>" + otherEmail.toUtf8().toBase64() + "</userdata1>";
    writeRaw(file + "<ud4>" + legacyScramble("Courier", 30).toLatin1().toBase64() +
             "</ud4></config>");
    Settings s = freshSettings();
    QVERIFY(readConfig(&s));
    // The email comes only from a userdata1 beside it; an implausible ud1 never fills it.
    QCOMPARE(s.email, otherEmail);
    QCOMPARE(s.noteFontFamily, QString("Courier")); // a good one beside it still converts

    // Written back twice: the old key stays exactly as it was.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(writeConfig(&s));
        QFile f(configPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY2(text.contains("\t<ud1>" + stored + "</ud1>\n"), text.constData());
        QVERIFY(!text.contains("<ud4>"));
        QCOMPARE(elementText(text, "userdata1").isEmpty(), otherEmail.isEmpty());
        s = freshSettings();
        QVERIFY(readConfig(&s));
        QCOMPARE(s.email, otherEmail);
    }
}

void TestConfig::unreadableFileKeptAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not xml") << QByteArray("hello");
    QTest::newRow("truncated") << QByteArray(
        "<?xml version=\"1.0\"?>\n<config>\n\t<userdata1>bWVAZXhhbXBsZS5vcmc=</userdata1>\n\t<sys");
    // Two root elements make the XML invalid even though each element is well formed.
    QTest::newRow("second root") << QByteArray("<config/><config/>");
}

void TestConfig::unreadableFileKeptAside()
{
    // The account, proxy, hot keys and text folder live only here: a file
    // that cannot be read is moved out of the way, never saved over.
    QFETCH(QByteArray, bytes);
    writeRaw(bytes);
    Settings s = freshSettings();
    QVERIFY(!readConfig(&s));
    QVERIFY(!s.configLoaded);
    QCOMPARE(configText(s), configText(freshSettings()));
    // The kept copy sits beside the config as its path plus ".unreadable-", eight digits, a dash
    // and six digits.
    const QRegularExpression name("^" + QRegularExpression::escape(configPath()) +
                                  "\\.unreadable-\\d{8}-\\d{6}$");
    QVERIFY2(name.match(s.configMovedAside).hasMatch(), qPrintable(s.configMovedAside));
    QVERIFY(!s.configError.isEmpty());
    // The unreadable file has been moved, not copied, so no config file is left at the usual path.
    QVERIFY(!QFile::exists(configPath()));

    // Closing the program writes the settings afresh; the copy stays as it was.
    QVERIFY(writeConfig(&s));
    QFile kept(s.configMovedAside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), bytes);
    Settings again = freshSettings();
    QVERIFY(readConfig(&again));
    QVERIFY(again.configMovedAside.isEmpty());
    QVERIFY(again.configError.isEmpty());
}

void TestConfig::unreadableFileThatCannotMoveIsNeverReplaced()
{
    writeRaw("<config><userdata1>");
    Settings s = freshSettings();
    // What readConfig reports when the file could not be moved either.
    s.configError = "Premature end of document.";
    s.configMovedAside.clear();
    s.configUnreadable = true;
    QVERIFY(!writeConfig(&s));
    QFile f(configPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("<config><userdata1>"));

    // Root ignores folder permissions, so the rename below would succeed and the check would mean
    // nothing.
    if (::geteuid() == 0)
        QSKIP("the folder cannot be made read-only for root");
    // A folder without write permission makes moving the file aside fail.
    QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    Settings r = freshSettings();
    const bool read = readConfig(&r);
    // Restored before any check, so a failing check cannot leave a folder the temporary directory
    // cannot remove.
    QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!read);
    QVERIFY(r.configUnreadable);
    QVERIFY(r.configMovedAside.isEmpty());
    QVERIFY(!writeConfig(&r));
    // The file was opened before the permission change, so it can be read again from the start.
    QVERIFY(f.seek(0));
    QCOMPARE(f.readAll(), QByteArray("<config><userdata1>"));
}

void TestConfig::deepNestingReadsWithoutRecursion()
{
    // Far deeper than any stack holds one call per level.
    const int depth = 200000;
    QByteArray deep;
    // Each level takes 3 bytes to open and 4 to close, hence 7 per level, plus room for the rest.
    deep.reserve(depth * 7 + 200);
    deep += "<config>";
    for (int i = 0; i < depth; ++i)
        deep += "<a>";
    deep += "x";
    for (int i = 0; i < depth; ++i)
        deep += "</a>";
    deep += "<userdata1>";
    for (int i = 0; i < depth; ++i)
        deep += "<b>";
    deep += base64("me@example.org");
    for (int i = 0; i < depth; ++i)
        deep += "</b>";
    deep += "</userdata1><sorttype>1</sorttype></config>";
    writeRaw(deep);
    Settings s = freshSettings();
    QVERIFY(readConfig(&s));
    QCOMPARE(s.email, QString("me@example.org"));
    QCOMPARE(s.sorttype, 1);

    // Broken that deep: unreadable, kept aside, no crash.
    writeRaw(deep.left(deep.size() / 2));
    Settings broken = freshSettings();
    QVERIFY(!readConfig(&broken));
    QVERIFY(!broken.configMovedAside.isEmpty());
}

void TestConfig::ownerOnlyPermissions()
{
    // A file left readable by everyone by an older version is tightened.
    writeRaw("<config/>");
    // Group and others may read the file before the write.
    QVERIFY(QFile::setPermissions(
        configPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    Settings s = freshSettings();
    s.password = "secret";
    QVERIFY(writeConfig(&s));
    const auto perms = QFile::permissions(configPath());
    // After the write no group or other bit of any kind is left, while the owner can still read
    // and write.
    QCOMPARE(perms &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther |
                  QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
    QVERIFY(perms & QFile::ReadOwner);
    QVERIFY(perms & QFile::WriteOwner);

    // A file created afresh is owner-only from the start.
    QVERIFY(QFile::remove(configPath()));
    QVERIFY(writeConfig(&s));
    QCOMPARE(QFile::permissions(configPath()) & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
}

void TestConfig::failedWriteKeepsOldFile()
{
    Settings s = freshSettings();
    s.email = "keep@example.org";
    QVERIFY(writeConfig(&s));
    QFile f(configPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    // A file-size limit makes every write past 64 bytes fail, as a full disk
    // would; it works for root too, unlike permissions.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tiny = old;
    tiny.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    s.email = "lost@example.org";
    const bool written = writeConfig(&s);
    // The old limit is restored right after the write, before any check can return early.
    setrlimit(RLIMIT_FSIZE, &old);

    QVERIFY(!written);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The earlier file must be unchanged, and listing hidden files too shows that no other file is
    // left beside it in the folder.
    QCOMPARE(f.readAll(), before);
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList {ConfigFileName});
}

VN_TEST_MAIN(TestConfig)
#include "tst_config.moc"
