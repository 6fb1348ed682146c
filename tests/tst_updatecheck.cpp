// The About box and the check for a newer version: the version rules, the
// report, and the whole check against a local HTTPS server.
#include "aboutsimplenote.h"
#include "httpstestserver.h"
#include "iofixture.h"
#include "updatecheck.h"

#include "testmain.h"
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextBrowser>

#include <QtTest>

// Qt Test runs these private slots in declaration order, calling init before each test and cleanup
// after it, and runs each test once per row of its matching _data function; f and script are
// rebuilt for every test, so tests share no state.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void compareVersions_data();
    void compareVersions();
    void versionReply_data();
    void versionReply();
    void reportIsEscaped();
    void onlyHttpsSites_data();
    void onlyHttpsSites();

    void checkAgainstServer_data();
    void checkAgainstServer();
    void oneCheckAtATime();
    void untrustedServerIsIgnored();
    void noUpdateSite();

    void aboutBoxTabs();
    void aboutBoxWithoutDocs();
    void helpListsTheTrashKey();
    void docFolderCandidates();

private:
    void waitForCheck();

    WindowFixture f;
    IoScript script;
};

void TestUpdateCheck::initTestCase()
{
    // Runs once, before any window exists: points the check at the test server's CA file, so the
    // tests below expect a default HttpsTestServer to be reached while one with
    // Identity::Untrusted receives no request.
    qputenv("VANTELNOTES_CA_FILE", QFile::encodeName(HttpsTestServer::caFile()));
}

void TestUpdateCheck::init()
{
    f.reset();
    // Assigning a fresh IoScript drops the shown messages and dialog hook of the previous test;
    // install is called afterwards so the new object is the one that records.
    script = IoScript();
    script.install();
}

void TestUpdateCheck::cleanup()
{
    // Destroys the window after each test so none outlives it.
    f.window.reset();
}

void TestUpdateCheck::compareVersions_data()
{
    // Each row's order is the expected result of compareVersions(a, b): -1, 0 or 1.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("equal") << "1.8.1"
                           << "1.8.1" << 0;
    // Parts compare as numbers, so 10 > 9 gives 1, whereas comparing the text would put "1.10.0"
    // before "1.9.2".
    QTest::newRow("numbers, not text") << "1.10.0"
                                       << "1.9.2" << 1;
    QTest::newRow("older") << "1.7.9"
                           << "1.8.1" << -1;
    QTest::newRow("missing part is zero") << "1.8"
                                          << "1.8.0" << 0;
    QTest::newRow("longer is newer") << "1.8.1.1"
                                     << "1.8.1" << 1;
    QTest::newRow("leading zeros") << "01.08.01"
                                   << "1.8.1" << 0;
    // 99999999999999999999999 exceeds the 64-bit unsigned maximum of about 1.8e19, so the
    // comparison must not depend on converting a part to a 64-bit integer.
    QTest::newRow("beyond 64 bits") << "1.99999999999999999999999"
                                    << "1.99999999999999999999998" << 1;
}

void TestUpdateCheck::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(UpdateCheck::compareVersions(a, b), order);
    // Swapping the arguments must negate the result; for equal rows this checks 0 both ways.
    QCOMPARE(UpdateCheck::compareVersions(b, a), -order);
}

void TestUpdateCheck::versionReply_data()
{
    // Only status 200 is accepted; an empty expected version means the reply is rejected.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("version");
    QTest::newRow("plain") << 200 << QByteArray("1.9.0") << "1.9.0";
    // Whitespace and CRLF around the body are trimmed before checking, but the two-lines row shows
    // inner newlines are not.
    QTest::newRow("trimmed") << 200 << QByteArray("  1.8.1\r\n") << "1.8.1";
    QTest::newRow("not found") << 404 << QByteArray("1.9.0") << "";
    QTest::newRow("empty") << 200 << QByteArray() << "";
    QTest::newRow("html") << 200 << QByteArray("<b>9.9</b>") << "";
    QTest::newRow("words") << 200 << QByteArray("version 2") << "";
    QTest::newRow("suffix") << 200 << QByteArray("2.0-beta") << "";
    QTest::newRow("two lines") << 200 << QByteArray("2.0\n3.0") << "";
    QTest::newRow("empty part") << 200 << QByteArray("2..0") << "";
    QTest::newRow("leading dot") << 200 << QByteArray(".2") << "";
    // The limit is 32 characters: 32 ones pass and 33 are rejected.
    QTest::newRow("32 characters") << 200 << QByteArray(32, '1') << QString(32, '1');
    QTest::newRow("33 characters") << 200 << QByteArray(33, '1') << "";
    // The row named other digits shows that only ASCII digits count as version digits.
    QTest::newRow("other digits") << 200 << QByteArray("\xd9\xa1.2") << "";
}

void TestUpdateCheck::versionReply()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, version);
    QCOMPARE(UpdateCheck::parseVersionReply(status, body), version);
}

void TestUpdateCheck::reportIsEscaped()
{
    // Starting rich at true proves reportText clears it for plain-text reports.
    bool rich = true;
    QCOMPARE(UpdateCheck::reportText("1.8.1", "1.8.1", "https://example.org", &rich),
             QString("VantelNotes (1.8.1) is up to date."));
    QVERIFY(!rich);
    // A latest version that is not a valid version gives the same up-to-date text as an equal one,
    // so its markup never reaches the report.
    QCOMPARE(UpdateCheck::reportText("<script>9</script>", "1.8.1", "https://example.org", &rich),
             QString("VantelNotes (1.8.1) is up to date."));
    QVERIFY(!rich);
    // A newer version gives rich HTML in which the site's "&" is escaped to "&amp;" inside the
    // href.
    const QString text =
        UpdateCheck::reportText("1.9", "1.8.1", "https://example.org/?a=1&b=2", &rich);
    QVERIFY(rich);
    QCOMPARE(text,
             QString("<h4>A newer version (1.9) is available at "
                     "<a href=\"https://example.org/?a=1&amp;b=2\">"
                     "VantelNotes</a>.</h4>\n"
                     "Please exit VantelNotes when you install the new version."));
}

void TestUpdateCheck::onlyHttpsSites_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("url");
    // versionUrl appends others/vnversion.txt to the site path without doubling a trailing slash;
    // plain http, empty and hostless sites give an empty URL.
    QTest::newRow("https") << "https://example.org"
                           << "https://example.org/others/vnversion.txt";
    QTest::newRow("trailing slash") << "https://example.org/vn/"
                                    << "https://example.org/vn/others/vnversion.txt";
    QTest::newRow("http refused") << "http://example.org"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no host") << "https://"
                             << "";
}

void TestUpdateCheck::onlyHttpsSites()
{
    QFETCH(QString, site);
    QFETCH(QString, url);
    QCOMPARE(UpdateCheck::versionUrl(site).toString(), url);
}

void TestUpdateCheck::waitForCheck()
{
    // Polls for up to 20 s, which matches the longest update timeout these tests set.
    QTRY_VERIFY_WITH_TIMEOUT(!f.window->isUpdateCheckPending(), 20000);
    // The report comes on the next turn of the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void TestUpdateCheck::checkAgainstServer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("noReply");
    // A report is "kind|title|text" and is matched by prefix, so rich reports only compare their
    // opening.
    QTest::addColumn<QString>("report"); // empty: nothing shown

    const QString upToDate =
        "info|VantelNotes - Check for Updates|VantelNotes (1.8.1) is up to date.";
    QTest::newRow("up to date") << 200 << QByteArray("1.8.1\n") << false << upToDate;
    QTest::newRow("newer") << 200 << QByteArray("1.10.0") << false
                           << "rich|VantelNotes - Check for Updates|<h4>A newer version (1.10.0)";
    QTest::newRow("older") << 200 << QByteArray("1.7.9") << false << upToDate;
    QTest::newRow("garbage") << 200 << QByteArray("\x01\x02 not a version") << false << "";
    QTest::newRow("html") << 200 << QByteArray("<img src=x onerror=alert(1)>2.0") << false << "";
    QTest::newRow("not found") << 404 << QByteArray("2.0") << false << "";
    // The server accepts the request but never answers; the update timeout is cut to 1000 ms for
    // this row so the check gives up quickly.
    QTest::newRow("no reply") << 200 << QByteArray() << true << "";
}

void TestUpdateCheck::checkAgainstServer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, noReply);
    QFETCH(QString, report);
    HttpsTestServer server;
    QVERIFY(server.start());
    // The handler captures the fetched row values by reference and serves them to every request.
    server.setHandler([&](const TestHttpRequest &) {
        TestHttpResponse response;
        response.status = status;
        response.body = body;
        response.header("Content-Type", "text/plain");
        if (noReply)
            response.fault = TestHttpResponse::Fault::NoReply;
        return response;
    });
    SimpleNote *window = f.open();
    window->setUpdateSite("https://" + server.hostAndPort());
    window->setUpdateTimeout(noReply ? 1000 : 20000);
    // Cleared so the test can tell whether the check stored a version.
    f.settings.latestVersion.clear();
    window->checkForUpdates();
    // The check is asynchronous: it is pending as soon as checkForUpdates returns.
    QVERIFY(window->isUpdateCheckPending());
    waitForCheck();
    const QList<TestHttpRequest> requests = server.requests();
    // Even failed replies must come from exactly one GET of the version path.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("GET"));
    QCOMPARE(requests.first().path(), QByteArray("/others/vnversion.txt"));

    const QStringList shown = script.shown;
    if (report.isEmpty()) {
        QCOMPARE(shown, QStringList());
        QVERIFY(f.settings.latestVersion.isEmpty());
    } else {
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(report), qPrintable(shown.first()));
        // The stored version is the trimmed body, e.g. "1.8.1\n" becomes "1.8.1"; an older version
        // such as 1.7.9 is stored too while the report says up to date.
        QCOMPARE(f.settings.latestVersion, QString::fromLatin1(body.trimmed()));
    }
}

void TestUpdateCheck::oneCheckAtATime()
{
    HttpsTestServer server;
    QVERIFY(server.start());
    server.setHandler([](const TestHttpRequest &) {
        TestHttpResponse response;
        response.body = "1.8.1";
        // The 200 ms delay keeps the first request in flight while the second click lands.
        response.delayMs = 200;
        return response;
    });
    SimpleNote *window = f.open();
    window->setUpdateSite("https://" + server.hostAndPort() + "/");
    // From the About box, clicked twice quickly.
    script.dialog = [](QDialog *dialog) {
        // Falls back to the first push button if none has the expected text.
        auto *check = dialog->findChild<QPushButton *>();
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == "&Check for Updates")
                check = button;
        }
        check->click();
        check->click();
        return int(QDialog::Accepted);
    };
    window->buttonAboutClicked();
    waitForCheck();
    QCOMPARE(server.requests().size(), 1);
    // Two clicks during one check give one request and one report.
    QCOMPARE(script.shownOf("info").size(), 1);
    // Done: the next click asks again.
    window->checkForUpdates();
    waitForCheck();
    QCOMPARE(server.requests().size(), 2);
}

void TestUpdateCheck::untrustedServerIsIgnored()
{
    HttpsTestServer server(HttpsTestServer::Identity::Untrusted);
    QVERIFY(server.start());
    server.setHandler([](const TestHttpRequest &) {
        TestHttpResponse response;
        response.body = "9.9.9";
        return response;
    });
    SimpleNote *window = f.open();
    window->setUpdateSite("https://" + server.hostAndPort());
    window->checkForUpdates();
    waitForCheck();
    // No request reaches the handler, and no message is shown, not even an error.
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(script.shown, QStringList());
}

void TestUpdateCheck::noUpdateSite()
{
    SimpleNote *window = f.open();
    // This build's own site: none unless configured.
    if (!UpdateCheck::configuredSite().isEmpty())
        QSKIP("built with an update site");
    window->checkForUpdates();
    // An http site is refused like no site at all, so both calls show the same message and leave
    // no check pending.
    window->setUpdateSite("http://example.org");
    window->checkForUpdates();
    const QString noSite =
        "VantelNotes - Check for Updates|This build of VantelNotes has no update site to check.";
    QCOMPARE(script.shownOf("info"), QStringList({noSite, noSite}));
    QVERIFY(!window->isUpdateCheckPending());
}

void TestUpdateCheck::aboutBoxTabs()
{
    QDir docs(f.path("doc"));
    QVERIFY(docs.mkpath("."));
    QFile info(docs.filePath("info.txt"));
    QVERIFY(info.open(QIODevice::WriteOnly));
    // info.txt is rendered as HTML, so its plain text reads "Info site" and its link opens
    // externally; help.txt is shown as plain text with its newline kept.
    info.write("<h3>About</h3><p>Info <a href=\"https://example.org\">site</a></p>");
    info.close();
    QFile help(docs.filePath("help.txt"));
    QVERIFY(help.open(QIODevice::WriteOnly));
    help.write("Plain help text\nsecond line");
    help.close();

    // Here the first argument is false and a site is given; aboutBoxWithoutDocs passes true and
    // omits the site.
    AboutSimpleNote about(false, nullptr, docs.path(), "https://example.org");
    QCOMPARE(about.windowTitle(), QString("About VantelNotes"));
    QVERIFY(about.tabs());
    QCOMPARE(about.tabs()->count(), 2);
    QCOMPARE(about.tabs()->tabText(0), QString("Info"));
    QCOMPARE(about.tabs()->tabText(1), QString("Help"));
    auto *infoView = about.tabs()->widget(0)->findChild<QTextBrowser *>();
    auto *helpView = about.tabs()->widget(1)->findChild<QTextBrowser *>();
    QVERIFY(infoView->toPlainText().contains("Info site"));
    QVERIFY(infoView->openExternalLinks());
    QCOMPARE(helpView->toPlainText(), QString("Plain help text\nsecond line"));
    QSignalSpy check(&about, &AboutSimpleNote::checkForUpdates);
    // The Check button only emits checkForUpdates; the window, not the box, runs the check.
    about.buttonCheckClicked();
    QCOMPARE(check.size(), 1);
    QCOMPARE(about.size().height(), 360);

    // F1 opens it on the Help tab, the About button on the Info tab, with
    // the program's own texts (beside the test programs in the build tree).
    QList<int> tabs;
    QString shownInfo;
    script.dialog = [&](QDialog *dialog) {
        auto *tabWidget = dialog->findChild<QTabWidget *>();
        // Records -1 when the dialog has no tab widget, so a box without tabs shows up in the
        // comparison.
        tabs << (tabWidget ? tabWidget->currentIndex() : -1);
        if (tabWidget)
            shownInfo = tabWidget->widget(0)->findChild<QTextBrowser *>()->toPlainText();
        return int(QDialog::Accepted);
    };
    f.open();
    f.key(Qt::Key_F1);
    f.key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(script.shownOf("dialog"), QStringList({"About VantelNotes", "About VantelNotes"}));
    // F1 opened the Help tab (1), Ctrl+Shift+A the Info tab (0).
    QCOMPARE(tabs, QList<int>({1, 0}));
    // The window reads the program's own info.txt, not the temporary doc folder made above.
    QVERIFY(shownInfo.contains(".VantelNotes"));
}

void TestUpdateCheck::aboutBoxWithoutDocs()
{
    // A folder that does not exist gives a box with no tabs and no text views at all.
    AboutSimpleNote about(true, nullptr, f.path("nowhere"));
    QVERIFY(!about.tabs());
    QVERIFY(about.findChildren<QTextBrowser *>().isEmpty());
}

void TestUpdateCheck::helpListsTheTrashKey()
{
    // F1 shows the program's own help (beside the test programs in the
    // build tree); the trash has a key of its own there.
    QString help;
    script.dialog = [&](QDialog *dialog) {
        if (auto *tabWidget = dialog->findChild<QTabWidget *>())
            help = tabWidget->currentWidget()->findChild<QTextBrowser *>()->toPlainText();
        return int(QDialog::Accepted);
    };
    f.open();
    f.key(Qt::Key_F1);
    // Any whitespace may separate the key from its description in the help text.
    QVERIFY2(help.contains(QRegularExpression("Ctrl\\+Shift\\+D\\s+The trash")), qPrintable(help));
}

void TestUpdateCheck::docFolderCandidates()
{
    const QStringList candidates = AboutSimpleNote::docFolderCandidates("/opt/vn/bin");
    QVERIFY(candidates.size() >= 2);
    QCOMPARE(candidates.at(0), QString("/opt/vn/bin/doc"));
    // The second candidate is share/vantelnotes/doc beside the bin folder: /opt/vn/bin gives
    // /opt/vn/share/vantelnotes/doc.
    QCOMPARE(candidates.at(1), QString("/opt/vn/share/vantelnotes/doc"));
    QDir build(f.path("bin"));
    QVERIFY(build.mkpath("doc"));
    QFile help(build.filePath("doc/help.txt"));
    QVERIFY(help.open(QIODevice::WriteOnly));
    help.close();
    // An empty help.txt in bin/doc is enough for findDocFolder to choose that folder.
    QCOMPARE(AboutSimpleNote::findDocFolder(build.path()), build.filePath("doc"));
}

VN_TEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
