/*
 * Tests how a secret store moves the account password and the proxy password between the
 * configuration file and a keyring reached over the D-Bus session bus. With no session bus, the
 * store reports itself unavailable, load() fails and the written file keeps both passwords byte
 * for byte. With the needed tools installed, one test starts this same binary again inside a
 * private session bus with a freshly unlocked keyring and runs keyringChild there. The parent
 * judges only the child's exit code and its merged output. The child checks that passwords leave
 * the file once the keyring holds them, come back from the keyring on the next start, and that a
 * changed password stays in the file until the keyring confirms it.
 */
#include "config.h"
#include "secretstore.h"
#include "settings.h"

#include "testmain.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QtTest>

// QtTest runs the private slots in declaration order. keyringChild skips in an ordinary run, so it
// only does work when the child process names it on its command line.
class TestSecretStore : public QObject
{
    Q_OBJECT

private slots:
    void noKeyringKeepsTheFileExactly();
    void roundTripThroughSecretService();
    // Runs only inside the private session that the test above starts.
    void keyringChild();

private:
    // Each test starts from the same three account values, so the expected file bytes and the
    // read-back comparisons can be fixed strings.
    static Settings accountSettings(const QString &dataDir);
    // Writes the settings out and returns the raw file, or an empty array if the write or the read
    // fails, which then fails any comparison against real content.
    static QByteArray fileOf(Settings *settings);
};

// Only dataDir and the three account fields are set; every other setting keeps its default, which
// the expected file below spells out.
Settings TestSecretStore::accountSettings(const QString &dataDir)
{
    Settings s;
    s.dataDir = dataDir;
    s.email = QStringLiteral("me@example.org");
    s.password = QStringLiteral("pw one");
    s.proxyPassword = QStringLiteral("proxy pass");
    return s;
}

QByteArray TestSecretStore::fileOf(Settings *settings)
{
    // writeConfig has to succeed first, so the bytes read afterwards are the ones just written
    // from *settings.
    if (!writeConfig(settings))
        return QByteArray();
    // The file is looked up as ConfigFileName directly under dataDir.
    QFile file(settings->dataDir + QLatin1Char('/') + ConfigFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestSecretStore::noKeyringKeepsTheFileExactly()
{
    // No session bus: nothing is asked (asking would start a bus of its
    // own), and the file keeps both passwords as it always did.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // This checks the premise of the test: if a bus were still detected here, the rest of the test
    // would not exercise the no-keyring path at all.
    QVERIFY(!SecretStore::sessionBusExists());
    QTemporaryDir dir;
    Settings s = accountSettings(dir.path());
    SecretStore store(&s);
    // load() returns false when no keyring can be reached, and the password already in Settings is
    // left untouched, as the next comparison checks.
    QVERIFY(!store.load());
    QVERIFY(!store.isAvailable());
    QCOMPARE(s.password, QStringLiteral("pw one"));
    // store() is called as the application would call it, and must leave both passwords in
    // Settings for the file written next.
    store.store();

    // The whole file is compared, not just the password elements, so any element the store adds or
    // drops changes the result. The encoded values are whatever writeConfig produces for the three
    // account fields.
    const QByteArray expected = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                                "<config>\n"
                                "\t<userdata1>bWVAZXhhbXBsZS5vcmc=</userdata1>\n"
                                "\t<userdata2>cHcgb25l</userdata2>\n"
                                "\t<userdata3>VGFob21h</userdata3>\n"
                                "\t<userdata4>VGFob21h</userdata4>\n"
                                "\t<userdata5>Tm9ybWFs</userdata5>\n"
                                "\t<userdata6>Tm9ybWFs</userdata6>\n"
                                "\t<userdata8>cHJveHkgcGFzcw==</userdata8>\n"
                                "\t<userdata10>VGFob21h</userdata10>\n"
                                "\t<userdata11>Tm9ybWFs</userdata11>\n"
                                "\t<userdata21>eHl6W10=</userdata21>\n"
                                "\t<listfontsize>10</listfontsize>\n"
                                "\t<notefontsize>10</notefontsize>\n"
                                "\t<printfontsize>10</printfontsize>\n"
                                "\t<enablesync>false</enablesync>\n"
                                "\t<autosyncfreq>3</autosyncfreq>\n"
                                "\t<enableproxy>false</enableproxy>\n"
                                "\t<searchmode>true</searchmode>\n"
                                "\t<sorttype>0</sorttype>\n"
                                "\t<displaymode>0</displaymode>\n"
                                "\t<startminimized>false</startminimized>\n"
                                "\t<systray>true</systray>\n"
                                "\t<esctominimize>false</esctominimize>\n"
                                "\t<alwaysontop>false</alwaysontop>\n"
                                "\t<enablemarkdown>true</enablemarkdown>\n"
                                "\t<noextramarkdown>false</noextramarkdown>\n"
                                "\t<optoutdelete>false</optoutdelete>\n"
                                "\t<showmodifydate>true</showmodifydate>\n"
                                "\t<autoindent>true</autoindent>\n"
                                "\t<tagsupport>true</tagsupport>\n"
                                "\t<righttoleft>false</righttoleft>\n"
                                "\t<internallink>false</internallink>\n"
                                "\t<textformat>true</textformat>\n"
                                "\t<lighttrayicon>false</lighttrayicon>\n"
                                "\t<hideicons>false</hideicons>\n"
                                "\t<theme>0</theme>\n"
                                "\t<hashotkey>false</hashotkey>\n"
                                "\t<hotkeyctrl>true</hotkeyctrl>\n"
                                "\t<hotkeyshift>true</hotkeyshift>\n"
                                "\t<hotkeyalt>true</hotkeyalt>\n"
                                "\t<hotkeywin>false</hotkeywin>\n"
                                "\t<hotkeykey>79</hotkeykey>\n"
                                "\t<hashotnewkey>false</hashotnewkey>\n"
                                "\t<hotnewkeyctrl>true</hotnewkeyctrl>\n"
                                "\t<hotnewkeyshift>true</hotnewkeyshift>\n"
                                "\t<hotnewkeyalt>true</hotnewkeyalt>\n"
                                "\t<hotnewkeywin>false</hotnewkeywin>\n"
                                "\t<hotnewkeykey>78</hotnewkeykey>\n"
                                "\t<hashotsearchkey>false</hashotsearchkey>\n"
                                "\t<hotsearchkeyctrl>true</hotsearchkeyctrl>\n"
                                "\t<hotsearchkeyshift>true</hotsearchkeyshift>\n"
                                "\t<hotsearchkeyalt>true</hotsearchkeyalt>\n"
                                "\t<hotsearchkeywin>false</hotsearchkeywin>\n"
                                "\t<hotsearchkeykey>70</hotsearchkeykey>\n"
                                "\t<hx>-1</hx>\n"
                                "\t<hy>-1</hy>\n"
                                "\t<hwidth>720</hwidth>\n"
                                "\t<hheight>480</hheight>\n"
                                "\t<hsplit>40</hsplit>\n"
                                "\t<vx>-1</vx>\n"
                                "\t<vy>-1</vy>\n"
                                "\t<vwidth>480</vwidth>\n"
                                "\t<vheight>560</vheight>\n"
                                "\t<vsplit>40</vsplit>\n"
                                "\t<filedatabase>false</filedatabase>\n"
                                "\t<fileencode>0</fileencode>\n"
                                "\t<fileincludetitle>false</fileincludetitle>\n"
                                "</config>\n";
    QCOMPARE(fileOf(&s), expected);

    // Read back, both passwords come from the file.
    Settings back;
    // A fresh Settings read from disk, as on the next start of the application.
    back.dataDir = dir.path();
    QVERIFY(readConfig(&back));
    SecretStore again(&back);
    // With still no bus, load() fails again, so both passwords below can only have come from the
    // file.
    QVERIFY(!again.load());
    QCOMPARE(back.password, QStringLiteral("pw one"));
    QCOMPARE(back.proxyPassword, QStringLiteral("proxy pass"));
}

void TestSecretStore::roundTripThroughSecretService()
{
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    // Both tools are looked up on PATH; if either is missing the test is skipped rather than
    // failed.
    if (session.isEmpty() || keyring.isEmpty())
        QSKIP("needs dbus-run-session and gnome-keyring-daemon (packages dbus and gnome-keyring) "
              "to start a Secret Service on a private bus");

    // A private session bus with an unlocked keyring of its own, in this
    // test's throw-away home; the child half of this test runs inside it.
    // Exit code 77 means the keyring could not be started there.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this variable keyringChild skips itself, so the child would pass without testing
    // anything.
    env.insert(QStringLiteral("VN_KEYRING_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("VN_PRIVATE_BUS"), QStringLiteral("1"));
    // Offscreen platform and no DISPLAY, so the child needs no display server.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    child.setProcessEnvironment(env);
    // Output and error output are merged, so a single readAll() captures both the QtTest report
    // and any daemon messages for the failure text.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Under sh -c, $0 is this test binary and $1 is the keyring daemon. The piped string is the
    // unlock password for the new keyring. If the daemon fails, the shell exits with 77. Otherwise
    // exec replaces the shell with the test binary running only keyringChild, inside the private
    // bus that dbus-run-session ends once the child exits.
    child.start(session,
                {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("printf vn-test | \"$1\" --unlock --components=secrets "
                                "--daemonize >/dev/null 2>&1 || exit 77; "
                                "exec \"$0\" keyringChild"),
                 QCoreApplication::applicationFilePath(), keyring});
    QVERIFY(child.waitForStarted());
    // 90 seconds leaves room for the child's several 20-second waits on top of the keyring
    // start-up.
    QVERIFY2(child.waitForFinished(90000), "the private keyring session did not finish");
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitCode() == 77)
        QSKIP(qPrintable(QStringLiteral("gnome-keyring-daemon could not be started on a "
                                        "private bus:\n") +
                         output));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(output));
    // Exit code 0 alone is not enough: a child that lost VN_KEYRING_CHILD would skip and still
    // exit 0, so its report must show the function passed.
    QVERIFY2(output.contains(QLatin1String("PASS   : TestSecretStore::keyringChild()")),
             qPrintable(output));
}

void TestSecretStore::keyringChild()
{
    // In an ordinary run this slot is reported as skipped.
    if (qEnvironmentVariable("VN_KEYRING_CHILD") != QLatin1String("1"))
        QSKIP("runs inside the private keyring session of roundTripThroughSecretService");
    QVERIFY(SecretStore::sessionBusExists());
    QTemporaryDir dir;

    // A configuration file that holds both passwords, as written where no
    // keyring answered: they move into the keyring.
    Settings first = accountSettings(dir.path());
    {
        // Kept in its own scope so this store is destroyed before the next one is made.
        SecretStore store(&first);
        QSignalSpy stored(&store, &SecretStore::stored);
        // The argument is a wait limit in milliseconds.
        QVERIFY(store.load(20000));
        // Two emissions, one for the account password and one for the proxy password, once both
        // are in the keyring.
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 2, 20000);
        // Rewritten after both are stored, the file still has userdata1 but no longer the
        // userdata2 and userdata8 elements it holds when no keyring answers.
        const QByteArray file = fileOf(&first);
        QVERIFY(file.contains("<userdata1>"));
        QVERIFY(!file.contains("<userdata2>"));
        QVERIFY(!file.contains("<userdata8>"));
    }

    // The next start reads them from the keyring.
    Settings second;
    second.dataDir = dir.path();
    QVERIFY(readConfig(&second));
    // The file read back has no password, so the value checked after load() can only have come
    // from the keyring.
    QVERIFY(second.password.isEmpty());
    SecretStore store(&second);
    QVERIFY(store.load(20000));
    QCOMPARE(second.password, QStringLiteral("pw one"));
    QCOMPARE(second.proxyPassword, QStringLiteral("proxy pass"));

    // A new password stays in the file until the keyring has it.
    QSignalSpy stored(&store, &SecretStore::stored);
    second.password = QStringLiteral("pw two");
    store.store();
    // Right after store() the new password is still written to the file, since the keyring has not
    // confirmed it yet.
    QVERIFY(fileOf(&second).contains("<userdata2>"));
    QVERIFY(stored.wait(20000));
    // Once stored has fired, the password element is gone from the file.
    QVERIFY(!fileOf(&second).contains("<userdata2>"));

    // An emptied proxy password leaves the keyring too.
    second.proxyPassword.clear();
    store.store();
    // Storing an empty proxy password also ends in stored.
    QVERIFY(stored.wait(20000));
    Settings third;
    third.dataDir = dir.path();
    QVERIFY(readConfig(&third));
    SecretStore thirdStore(&third);
    // A third, independent start: the keyring still gives the new password, but nothing for the
    // proxy password.
    QVERIFY(thirdStore.load(20000));
    QCOMPARE(third.password, QStringLiteral("pw two"));
    QVERIFY(third.proxyPassword.isEmpty());
}

VN_TEST_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
