// The window's side of synchronisation, through Qt's real HTTP and TLS
// stack against a local HTTPS server that plays the account: the service
// configured by the environment, the connection label and button, the
// first-start question, the debug window, and notes changing on screen.
#include "configdialog.h"
#include "debugdialog.h"
#include "fakeservice.h"
#include "httpstestserver.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "promptlog.h"
#include "recoverdialog.h"
#include "settings.h"
#include "simplebutton.h"
#include "simplenote.h"
#include "simpletextedit.h"
#include "syncengine.h"

#include "testmain.h"
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <QtTest>
#include <functional>
#include <memory>

namespace {

// One log for the whole run: initTestCase hands its prompts to SimpleNote once, and init clears it
// by assigning a fresh PromptLog to this same object. Each test therefore starts with no replies
// queued and nothing recorded in asked, and queues its replies here before the window can ask.
PromptLog answers;

// cleanup unsets every name in this list after each test, so one test's server address, key, CA
// file or debug flag never reaches the next; a test that leaves one unset relies on that.
const char *const ServiceVariables[] = {
    "VANTELNOTES_AUTH_HOST", "VANTELNOTES_API_HOST", "VANTELNOTES_APP_ID", "VANTELNOTES_API_KEY",
    "VANTELNOTES_BUCKET",    "VANTELNOTES_CA_FILE",  "VANTELNOTES_DEBUG"};

// Waits (without blocking) for the options dialog to open, notes the tab it
// shows, and closes it again as cancelled.
void closeOptionsWhenOpen(int *tab, int attemptsLeft = 500)
{
    // The dialog is modal, so the click or call that shows it runs its own event loop and does not
    // return; the check is queued before that call and polled every 10 ms from inside the loop.
    // With the default 500 attempts it gives up after about 5 seconds. Tests that expect no dialog
    // pass 20 (about 200 ms), so the chain ends before their 300 ms wait, and tab keeps its
    // initial value.
    QTimer::singleShot(10, [tab, attemptsLeft] {
        // activeModalWidget is null when no modal is up, and qobject_cast gives null for any other
        // modal widget; both cases count as not open yet and retry.
        auto *dialog = qobject_cast<ConfigDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (attemptsLeft > 0)
                closeOptionsWhenOpen(tab, attemptsLeft - 1);
            return;
        }
        *tab = dialog->tabWidget()->currentIndex();
        dialog->reject();
    });
}

// Waits (without blocking) for the options dialog to open and hands it to
// `act`, which closes it.
void whenOptionsOpen(const std::function<void(ConfigDialog *)> &act, int attemptsLeft = 500)
{
    // act is captured by copy because the timer outlives this call; what act itself captures by
    // reference must stay alive until it has run, as the caller's later wait on its flag ensures.
    QTimer::singleShot(10, [act, attemptsLeft] {
        auto *dialog = qobject_cast<ConfigDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (attemptsLeft > 0)
                whenOptionsOpen(act, attemptsLeft - 1);
            return;
        }
        // act must close the dialog; otherwise the modal call that opened it never returns and the
        // test stalls.
        act(dialog);
    });
}

} // namespace

// Each test opens a SimpleNote window over a FakeAccount served through a local HTTPS server. init
// builds the fixture, and cleanup tears it down and clears the environment.
class TestSyncWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void debugWindowVariable_data();
    void debugWindowVariable();
    void debugWindowLogsUntilClosed();
    void noApiKey();
    void connectionClickDoesWhatTheTipSays_data();
    void connectionClickDoesWhatTheTipSays();
    void firstStartQuestion_data();
    void firstStartQuestion();
    void firstStartAccountTurnsSyncOn_data();
    void firstStartAccountTurnsSyncOn();
    void syncShowsNotesAndKeepsCursor();
    void typingIsPushed();
    void purgedCurrentNoteLeavesScreen();
    void untrustedServer();
    void textFilesFollowTheService();
    void optionsChangeLogsInAgain();
    void trashAndRestoreWithSyncOff();
    void noteGoesWhileRecoveryIsOpen();

private:
    void recover(const std::function<void(RecoverDialog *)> &drive);
    void turnSyncOn();
    SimpleNote *open();
    void pointAtServer(bool withKey = true);
    QString statusName() const;

    // Read by the server handler on every request, so notes, faults and fields a test adds after
    // init take effect. Tests also query it (requestsTo, loginCount, content) to see what the
    // window actually sent.
    FakeAccount account;
    // Recreated in each init; untrustedServer replaces it before pointAtServer, so the environment
    // carries the replacement's port.
    std::unique_ptr<HttpsTestServer> server;
    std::unique_ptr<QTemporaryDir> dir;
    // The window gets its address, so values set before open() configure it, and changes made
    // through the options dialog show up here directly.
    Settings settings;
    // Created by open(), and reset first in cleanup while the server and data directory it was
    // given still exist.
    std::unique_ptr<SimpleNote> window;
};

void TestSyncWindow::initTestCase()
{
    // Installed once for all tests; per-test state lives in answers, not here.
    Prompts prompts = answers.prompts();
    SimpleNote::setPrompts(prompts);
}

void TestSyncWindow::init()
{
    answers = PromptLog();
    account = FakeAccount();
    // A fresh server per test, so requests recorded by one test never count in another.
    server = std::make_unique<HttpsTestServer>();
    QVERIFY(server->start());
    // The handler captures this and reads account at request time, translating between the
    // server's request and response types and FakeAccount's. A Drop fault becomes a dropped
    // connection rather than an answer.
    server->setHandler([this](const TestHttpRequest &in) {
        const FakeResponse out = account.handle({in.method, in.target, in.headers, in.body});
        TestHttpResponse response;
        response.status = out.status;
        response.body = out.body;
        response.headers = out.headers;
        if (out.fault == FakeResponse::Fault::Drop)
            response.fault = TestHttpResponse::Fault::DropConnection;
        return response;
    });
    dir = std::make_unique<QTemporaryDir>();
    // Baseline: configLoaded true, so no first-start question; sync on with the account's own
    // credentials, so a window opened after pointAtServer logs in at once. Tests wanting otherwise
    // change these fields before open().
    settings = Settings();
    settings.dataDir = dir->path();
    settings.configLoaded = true;
    settings.enablesync = true;
    settings.email = account.username;
    settings.password = account.password;
}

void TestSyncWindow::cleanup()
{
    // Window first, then server, then directory.
    window.reset();
    server.reset();
    dir.reset();
    for (const char *name : ServiceVariables)
        qunsetenv(name);
}

// Auth and API hosts both point at the one local server. With withKey false the key variable stays
// unset, since cleanup removed any earlier one; noApiKey relies on that. The CA file lets the
// window trust this server's certificate.
void TestSyncWindow::pointAtServer(bool withKey)
{
    qputenv("VANTELNOTES_AUTH_HOST", server->hostAndPort().toLatin1());
    qputenv("VANTELNOTES_API_HOST", server->hostAndPort().toLatin1());
    qputenv("VANTELNOTES_APP_ID", account.appId.toLatin1());
    if (withKey)
        qputenv("VANTELNOTES_API_KEY", account.apiKey.toLatin1());
    qputenv("VANTELNOTES_CA_FILE", HttpsTestServer::caFile().toLocal8Bit());
}

SimpleNote *TestSyncWindow::open()
{
    // Replaces any earlier window; settings must be final before this line because the window is
    // built from them.
    window = std::make_unique<SimpleNote>(&settings);
    window->show();
    return window.get();
}

QString TestSyncWindow::statusName() const
{
    // A negative row means no status is shown and gives an empty string; otherwise the row's name
    // from the ConnectionStatus table, such as "connected", is what tests compare against.
    const StatusView &view = window->syncEngine()->connectionStatus();
    return view.row < 0 ? QString() : QString::fromLatin1(ConnectionStatus::rows()[view.row].name);
}

void TestSyncWindow::debugWindowVariable_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("opens");
    // Only the exact value "1" opens the window. A trailing or leading blank, a leading zero,
    // "true" and an empty value all leave it closed; "unset" leaves the variable absent, while
    // "empty" sets it with no bytes.
    QTest::newRow("unset") << false << QByteArray() << false;
    QTest::newRow("1") << true << QByteArray("1") << true;
    QTest::newRow("1 and a blank") << true << QByteArray("1 ") << false;
    QTest::newRow("blank and 1") << true << QByteArray(" 1") << false;
    QTest::newRow("01") << true << QByteArray("01") << false;
    QTest::newRow("true") << true << QByteArray("true") << false;
    QTest::newRow("empty") << true << QByteArray() << false;
}

void TestSyncWindow::debugWindowVariable()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(bool, opens);
    if (set)
        qputenv("VANTELNOTES_DEBUG", value);
    // Sync off and no pointAtServer: this test looks only at the debug window, with no traffic.
    settings.enablesync = false;
    open();
    QCOMPARE(window->debugDialog() != nullptr, opens);
    if (opens) {
        QVERIFY(window->debugDialog()->isVisible());
        QCOMPARE(window->debugDialog()->windowTitle(), QString("VantelNotes - Debug Window"));
        // No parent: the debug window is a top-level window of its own.
        QVERIFY(!window->debugDialog()->parent());
    }
}

void TestSyncWindow::debugWindowLogsUntilClosed()
{
    // One note, so the wait for a collection of size 1 ends only after the login and index
    // exchanges have been logged.
    account.addNote("hello");
    pointAtServer();
    qputenv("VANTELNOTES_DEBUG", "1");
    open();
    QTextBrowser *log = window->debugDialog()->textBrowser();
    QTRY_VERIFY_WITH_TIMEOUT(window->noteCollection()->size() == 1, 20000);
    const QString text = log->toPlainText();
    QVERIFY(text.contains("=== [Login] Request ==="));
    QVERIFY(text.contains("=== [Index] Request ==="));
    // The exchanges appear, but secrets are masked: "<hidden>" is present while neither the
    // account's token nor its password appears anywhere in the text.
    QVERIFY(text.contains("CommCode:2"));
    QVERIFY(text.contains("<hidden>"));
    QVERIFY(!text.contains(account.token));
    QVERIFY(!text.contains(account.password));

    // After the window is closed, later traffic must not be appended to it.
    window->debugDialog()->accept();
    QVERIFY(!window->debugDialog()->isVisible());
    const QString before = log->toPlainText();
    window->syncNotes();
    // Wait until the service has seen the second index request and the engine is back to request
    // state 0, so the comparison happens after the whole pass and not in the middle of it.
    QTRY_COMPARE_WITH_TIMEOUT(account.requestsTo("index").size(), 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(window->syncEngine()->requestState() == 0, 20000);
    QCOMPARE(log->toPlainText(), before);
    QVERIFY(!window->debugDialog()->isVisible());
}

void TestSyncWindow::noApiKey()
{
    pointAtServer(false);
    open();
    // Gives the window time to start any request it would make; none may reach the server.
    QTest::qWait(50);
    QCOMPARE(server->requests().size(), 0); // an empty key is never sent
    QCOMPARE(window->connectionLabel()->text(), QString("<font size=\"-1\">No API key</font>"));
    QCOMPARE(window->connectionPlainLabel()->text(), window->connectionLabel()->text());
    // The tip says where the key comes from; the options have no field for
    // it, so a click opens none.
    const QString tip = window->connectionButton()->toolTip();
    QVERIFY(tip.contains("VANTELNOTES_API_KEY"));
    QVERIFY(tip.contains("VN_API_KEY"));
    QVERIFY(!tip.contains("Click"));
    QVERIFY(window->connectionButton()->isEnabled());
    int tab = -1;
    // Only 20 attempts, about 200 ms, so the poll has ended before the 300 ms wait, and tab
    // staying -1 shows that no dialog opened.
    closeOptionsWhenOpen(&tab, 20);
    QTest::mouseClick(window->connectionButton(), Qt::LeftButton);
    QTest::qWait(300);
    QCOMPARE(tab, -1);
    QCOMPARE(server->requests().size(), 0);
}

void TestSyncWindow::connectionClickDoesWhatTheTipSays_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status"); // what the service answers the index with
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("tab"); // the options page a click opens, -1 for none
    // A wrong or empty password leads to a status row whose click opens the account page; an index
    // answered with 500 gives "server error", whose click retries. Status 200 means no fault is
    // added.
    QTest::newRow("wrong password")
        << "wrong" << 200 << "login failed" << int(ConfigDialog::SimplenoteTab);
    QTest::newRow("no account") << "" << 200 << "account not set"
                                << int(ConfigDialog::SimplenoteTab);
    QTest::newRow("server error") << "secret" << 500 << "server error" << -1;
}

void TestSyncWindow::connectionClickDoesWhatTheTipSays()
{
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, row);
    QFETCH(int, tab);
    pointAtServer();
    settings.password = password;
    if (status != 200)
        account.addFault(FakeFault::answer("GET", "index", status, -1));
    open();
    QTRY_COMPARE_WITH_TIMEOUT(statusName(), row, 20000);
    const QString tip = window->connectionButton()->toolTip();
    QVERIFY2(tip.endsWith(tab >= 0 ? "Click to open the account settings" : "Click to retry..."),
             qPrintable(tip));
    // Counted before the click, so a retry shows as growth past this number.
    const int indexes = account.requestsTo("index").size();
    int opened = -1;
    // A long poll when a dialog is expected; a short one otherwise, so it ends inside the 300 ms
    // wait.
    closeOptionsWhenOpen(&opened, tab >= 0 ? 500 : 20);
    QTest::mouseClick(window->connectionButton(), Qt::LeftButton);
    if (tab >= 0) {
        QTRY_COMPARE(opened, tab);
    } else {
        // A retry: the index is asked for again, and no dialog opens.
        QTRY_VERIFY_WITH_TIMEOUT(account.requestsTo("index").size() > indexes, 20000);
        QTest::qWait(300);
        QCOMPARE(opened, -1);
    }
}

void TestSyncWindow::firstStartQuestion_data()
{
    QTest::addColumn<bool>("configLoaded");
    QTest::addColumn<bool>("yes");
    QTest::newRow("first start, yes") << false << true;
    QTest::newRow("first start, no") << false << false;
    // Configured: no question is asked, and the queued reply goes unused.
    QTest::newRow("configured") << true << true;
}

void TestSyncWindow::firstStartQuestion()
{
    QFETCH(bool, configLoaded);
    QFETCH(bool, yes);
    settings.configLoaded = configLoaded;
    settings.enablesync = false;
    // Queued before open(), since the question is asked while the window starts.
    answers.replies << yes;
    int tab = -1;
    // Only a yes on first start should open the options, so only then is the poll queued.
    if (yes && !configLoaded)
        closeOptionsWhenOpen(&tab);
    open();
    QTest::qWait(20);
    if (configLoaded) {
        QVERIFY(answers.asked.isEmpty());
        return;
    }
    QCOMPARE(answers.asked,
             QStringList {"Setup Simplenote|Do you want to set up your Simplenote account?"});
    // Yes opens the options on the account page.
    QTRY_COMPARE(tab, yes ? int(ConfigDialog::SimplenoteTab) : -1);
}

void TestSyncWindow::firstStartAccountTurnsSyncOn_data()
{
    QTest::addColumn<bool>("firstStart");
    QTest::addColumn<bool>("untickByHand");
    QTest::addColumn<bool>("syncOn");
    QTest::newRow("first start") << true << false << true;
    QTest::newRow("first start, box unticked by hand") << true << true << false;
    QTest::newRow("options opened later") << false << false << false;
}

void TestSyncWindow::firstStartAccountTurnsSyncOn()
{
    QFETCH(bool, firstStart);
    QFETCH(bool, untickByHand);
    QFETCH(bool, syncOn);
    account.addNote("Echo");
    pointAtServer();
    // A fresh profile: no account, sync off.
    settings.configLoaded = !firstStart;
    settings.enablesync = false;
    settings.email.clear();
    settings.password.clear();
    answers.replies << true;
    bool driven = false;
    // Queued before open(), because on first start the dialog opens while the window starts.
    whenOptionsOpen([&](ConfigDialog *dialog) {
        // The guard presses OK even when a QVERIFY below returns early from the lambda, so the
        // modal loop always ends, and a failed check shows up as driven staying false instead of a
        // hang.
        auto close = qScopeGuard([dialog] { dialog->buttonOkClicked(); });
        auto *box = dialog->findChild<QCheckBox *>("enablesync");
        QTest::keyClicks(dialog->findChild<QLineEdit *>("userdata1"), account.username);
        // Nothing to synchronize until both are there.
        QVERIFY(!box->isChecked());
        QTest::keyClicks(dialog->findChild<QLineEdit *>("userdata2"), account.password);
        // Once both fields are filled, the box ticks itself only on first start.
        QCOMPARE(box->isChecked(), firstStart);
        if (untickByHand) {
            box->click();
            QVERIFY(!box->isChecked());
            // Set by hand, it stays as set.
            QTest::keyClick(dialog->findChild<QLineEdit *>("userdata2"), Qt::Key_X);
            QVERIFY(!box->isChecked());
        }
        // Reached only if every check above passed.
        driven = true;
    });
    open();
    if (!firstStart)
        window->openConfigDialog(ConfigDialog::SimplenoteTab);
    QTRY_VERIFY(driven);
    // OK has saved the typed account into settings, which the window shares.
    QTRY_COMPARE(settings.email, account.username);
    QCOMPARE(settings.enablesync, syncOn);
    if (syncOn) {
        QTRY_COMPARE_WITH_TIMEOUT(window->noteCollection()->size(), 1, 20000);
        QCOMPARE(statusName(), QString("connected"));
    } else {
        // With sync left off, no login may happen within 50 ms.
        QTest::qWait(50);
        QCOMPARE(account.loginCount(), 0);
    }
}

void TestSyncWindow::syncShowsNotesAndKeepsCursor()
{
    // Several lines, so the cursor can sit inside the text; the key is kept to find the note and
    // edit it on the service.
    const QString key = account.addNote("Alpha\nfirst line\nsecond line");
    account.addNote("Beta\ntext");
    pointAtServer();
    open();
    QTRY_COMPARE_WITH_TIMEOUT(window->noteCollection()->size(), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(statusName(), QString("connected"), 20000);
    QCOMPARE(window->connectionLabel()->toolTip(), QString("Simplenote connected"));
    QVERIFY(window->connectionButton()->toolTip().endsWith("\nClick to synchronize"));
    QCOMPARE(window->windowTitle(), QString("VantelNotes 1.8.1 - 2 notes"));

    Note *alpha = nullptr;
    for (Note *note : window->noteCollection()->notes())
        if (note->key == key)
            alpha = note;
    QVERIFY(alpha);
    window->noteCollection()->setCurrentNote(alpha);
    QCOMPARE(window->currentNote(), alpha);
    QTextCursor cursor = window->noteEditor()->textCursor();
    // "Alpha\n" takes positions 0 to 5, so 8 lies two characters into "first line". The remote
    // edit only appends a line, so the position should survive the refresh.
    cursor.setPosition(8);
    window->noteEditor()->setTextCursor(cursor);

    // Changed on another device; a click on the connection button fetches it.
    account.editNote(key, "Alpha\nfirst line\nsecond line\nthird line from the phone");
    QTest::mouseClick(window->connectionButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->noteEditor()->toPlainText().contains("third line"), 20000);
    QCOMPARE(window->currentNote(), alpha);
    QCOMPARE(window->noteEditor()->textCursor().position(), 8);
    // The refresh must not leave unsaved local changes unless the note is marked synced.
    QVERIFY(!window->isDatabaseDirty() || alpha->sync);
}

void TestSyncWindow::typingIsPushed()
{
    const QString key = account.addNote("Diary");
    pointAtServer();
    open();
    QTRY_COMPARE_WITH_TIMEOUT(window->noteCollection()->size(), 1, 20000);
    window->noteCollection()->setCurrentNote(window->noteCollection()->notes().first());
    window->noteEditor()->setFocus();
    window->noteEditor()->moveCursor(QTextCursor::End);
    // Return then "Today" at the end of "Diary" gives "Diary\nToday", the content the service must
    // receive.
    QTest::keyClick(window->noteEditor(), Qt::Key_Return);
    QTest::keyClicks(window->noteEditor(), "Today");
    // Checked straight after typing: the status changes before any request goes out.
    QCOMPARE(statusName(), QString("update pending"));
    QCOMPARE(window->connectionLabel()->text(), QString("<font size=\"-1\">Update pending</font>"));
    // The edit settles, goes out, and is confirmed.
    QTRY_COMPARE_WITH_TIMEOUT(account.content(key), QString("Diary\nToday"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(window->currentNote()->sync, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(statusName(), QString("connected"), 20000);
}

void TestSyncWindow::purgedCurrentNoteLeavesScreen()
{
    // A second note, so the collection still has one left after the purge, and the editor must
    // move off the purged one.
    const QString key = account.addNote("Temporary\nnote");
    account.addNote("Keeper");
    pointAtServer();
    open();
    QTRY_COMPARE_WITH_TIMEOUT(window->noteCollection()->size(), 2, 20000);
    Note *temporary = nullptr;
    for (Note *note : window->noteCollection()->notes())
        if (note->key == key)
            temporary = note;
    window->noteCollection()->setCurrentNote(temporary);
    QCOMPARE(window->currentNote(), temporary);
    // Purged means gone from the service entirely, not moved to its trash.
    account.purge(key);
    window->syncNotes();
    QTRY_COMPARE_WITH_TIMEOUT(window->noteCollection()->size(), 1, 20000);
    QVERIFY(window->currentNote() != temporary);
    QVERIFY(!window->noteEditor()->toPlainText().contains("Temporary"));
}

void TestSyncWindow::untrustedServer()
{
    // Replaces init's server before pointAtServer, so the environment names the untrusted one.
    server = std::make_unique<HttpsTestServer>(HttpsTestServer::Identity::Untrusted);
    QVERIFY(server->start());
    pointAtServer();
    open();
    QTRY_COMPARE_WITH_TIMEOUT(statusName(), QString("no secure connection"), 20000);
    QCOMPARE(window->connectionLabel()->text(),
             QString("<font size=\"-1\">No secure connection</font>"));
    QVERIFY(window->connectionLabel()->toolTip().contains("https://" + server->hostAndPort()));
    // The TLS handshake fails first, so no request ever reaches the handler.
    QCOMPARE(server->requests().size(), 0);
}

void TestSyncWindow::textFilesFollowTheService()
{
    // Another device's clock is behind: its changes carry older times than
    // the file written here, and the file must follow all the same.
    const qint64 past = 1000000000; // 2001
    const QString key = account.addNote("Gamma\n\nfrom the service");
    account.setField(key, "modificationDate", double(past));
    const QString folder = dir->filePath("texts");
    QVERIFY(QDir().mkpath(folder));
    // With the file database on, a note is written as a text file in the folder: "Gamma\n\nfrom
    // the service" becomes Gamma.txt containing "from the service".
    settings.filedatabase = true;
    settings.textFolder = folder;
    pointAtServer();
    open();
    const auto fileText = [&] {
        QFile file(folder + "/Gamma.txt");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(fileText(), QString("from the service"), 20000);

    account.editNote(key, "Gamma\n\nchanged there");
    // Sixty seconds later is still older than the file written here; the file must follow the
    // service anyway.
    account.setField(key, "modificationDate", double(past + 60));
    window->syncNotes();
    QTRY_COMPARE_WITH_TIMEOUT(fileText(), QString("changed there"), 20000);

    // Trashed there: the file goes, the note stays in the trash.
    account.setField(key, "deleted", true);
    window->syncNotes();
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(folder + "/Gamma.txt"), 20000);
    QCOMPARE(window->noteCollection()->size(), 1);
}

void TestSyncWindow::optionsChangeLogsInAgain()
{
    account.addNote("Delta");
    pointAtServer();
    // Sync off at first, so no login may happen until the options turn it on.
    settings.enablesync = false;
    open();
    QTest::qWait(50);
    QCOMPARE(account.loginCount(), 0);
    // Switching sync on in the options: the first pass starts at once.
    turnSyncOn();
    QTRY_COMPARE_WITH_TIMEOUT(window->noteCollection()->size(), 1, 20000);
    // Exactly one login: switching sync on starts one pass, not two.
    QCOMPARE(account.loginCount(), 1);
}

void TestSyncWindow::recover(const std::function<void(RecoverDialog *)> &drive)
{
    bool driven = false;
    // Queued with a zero delay so it runs inside recoverNote's modal loop; window is the timer's
    // context object. Capturing by reference is sound because recoverNote returns only after the
    // dialog closes, and the check below confirms the lambda ran. The guard accepts the dialog
    // even if drive returns early.
    QTimer::singleShot(0, window.get(), [&] {
        RecoverDialog *dialog = window->recoveryDialog();
        QVERIFY(dialog && dialog->isVisible());
        auto close = qScopeGuard([dialog] { dialog->accept(); });
        drive(dialog);
        driven = true;
    });
    window->recoverNote();
    QVERIFY(driven);
}

void TestSyncWindow::turnSyncOn()
{
    // A single 10 ms shot with no retry, so the dialog must already be up by then; ticking
    // enablesync and pressing OK closes it.
    QTimer::singleShot(10, [] {
        auto *dialog = qobject_cast<ConfigDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChild<QCheckBox *>("enablesync")->setChecked(true);
        dialog->buttonOkClicked();
    });
    window->openConfigDialog(ConfigDialog::SimplenoteTab);
    // openConfigDialog returns only after OK, so the shared settings are already updated.
    QVERIFY(settings.enablesync);
}

void TestSyncWindow::trashAndRestoreWithSyncOff()
{
    // Kept without sync: a note the service never had, and one it has in
    // its trash; both were deleted here.
    const QString key = account.addNote("Kept\nin the trash", {}, true);
    {
        // owned keeps the notes alive until the file is written; list hands raw pointers to
        // writeDatabaseFile.
        std::vector<std::unique_ptr<Note>> owned;
        QVector<Note *> list;
        for (const QString &text :
             {QStringLiteral("Draft\nnever uploaded"), QStringLiteral("Kept\nin the trash")}) {
            auto note = std::make_unique<Note>(false, QString(), 0, false);
            note->dbVersion = Note::CurrentDbVersion;
            note->setContent(text);
            note->deleted = true;
            // Both are flagged deleted and synced, so the window starts with two notes in its
            // trash and nothing to upload.
            note->sync = true;
            note->modify = note->create = QStringLiteral("2026-01-01 10:00:00");
            list << note.get();
            owned.push_back(std::move(note));
        }
        // Only the second note gets the service's key and current version, matching the note in
        // the service's trash; the draft stays keyless.
        list.last()->key = key;
        list.last()->version = account.version(key);
        // Written before open(), so the window loads both notes from this file.
        QVERIFY(writeDatabaseFile(dir->filePath(DatabaseFileName), list, TagList()));
    }
    pointAtServer();
    settings.enablesync = false;
    open();
    // The note the service has comes back while sync is off...
    recover([](RecoverDialog *d) {
        QCOMPARE(d->count(), 2);
        // Row 1 is taken as the note the service has; the draft is recovered later.
        d->listWidget()->item(1)->setSelected(true);
        d->recoverButton()->click();
    });
    // ...and the service learns of it once sync is on; the draft stays in
    // the trash, here only.
    turnSyncOn();
    QTRY_VERIFY_WITH_TIMEOUT(!account.data(key).value("deleted").toBool(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(statusName(), QString("connected"), 20000);
    // The draft was never uploaded while trashed, so the service still holds just the one note.
    QCOMPARE(account.count(), 1);
    Note *draft = nullptr;
    for (Note *note : window->noteCollection()->notes())
        if (note->title == QLatin1String("Draft"))
            draft = note;
    QVERIFY(draft && draft->deleted && draft->key.isEmpty());

    // Brought back, the draft is uploaded as a new note.
    recover([](RecoverDialog *d) {
        // Only the draft is left in the trash.
        QCOMPARE(d->count(), 1);
        d->listWidget()->item(0)->setSelected(true);
        d->recoverButton()->click();
    });
    // Exactly one note on the service has the draft's text: it is uploaded once.
    QTRY_COMPARE_WITH_TIMEOUT(account.keysWithContent("Draft\nnever uploaded").size(), 1, 20000);
    QVERIFY(!draft->deleted);
    QTRY_VERIFY_WITH_TIMEOUT(draft->sync, 20000);
}

void TestSyncWindow::noteGoesWhileRecoveryIsOpen()
{
    // Trashed on the service, so the recovery dialog lists it once synced.
    const QString key = account.addNote("Purged\nelsewhere", {}, true);
    account.addNote("Keeper");
    pointAtServer();
    open();
    QTRY_COMPARE_WITH_TIMEOUT(window->noteCollection()->size(), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(statusName(), QString("connected"), 20000);
    // Runs inside the dialog's modal loop; the QTRY macros keep processing events, so the sync
    // proceeds while the dialog stays open.
    recover([&](RecoverDialog *d) {
        QCOMPARE(d->count(), 1);
        d->listWidget()->item(0)->setSelected(true);
        // Emptied from the trash on another device while the dialog is open.
        account.purge(key);
        window->syncNotes();
        QTRY_COMPARE_WITH_TIMEOUT(window->noteCollection()->size(), 1, 20000);
        // The dialog's list follows the collection: the purged note drops out, and the button is
        // disabled.
        QCOMPARE(d->count(), 0);
        QVERIFY(!d->recoverButton()->isEnabled());
        d->recoverButton()->click(); // nothing left to act on
    });
    // After the dialog closes, only "Keeper" remains.
    QCOMPARE(window->noteCollection()->size(), 1);
    QCOMPARE(window->noteCollection()->notes().first()->content, QStringLiteral("Keeper"));
}

VN_TEST_MAIN(TestSyncWindow)
#include "tst_syncwindow.moc"
