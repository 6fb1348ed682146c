// The connection status: which row of the table applies to a state, and
// what the label, icon, tooltip, hint and button then say and do.
#include "connectionstatus.h"

#include "testmain.h"

#include <QtTest>

namespace {

// Every hint is one of these two suffixes, a "Click to synchronize" line or empty, and rows()
// checks that the button tooltip is just tip followed by hint.
const char *const Retry = "\n\nClick to retry...";
const char *const Config = "\n\nClick to open the account settings";

// Builds a logged-out state from a default StatusInputs with only the network error and the auth
// address set; the certificate tip below quotes that address word for word.
StatusInputs loggedOut(int networkError)
{
    StatusInputs in;
    in.networkError = networkError;
    in.authAddress = QStringLiteral("https://auth.example");
    return in;
}

// loggedIn starts from loggedOut(0), so the auth address is set and there is no network error,
// then marks the user logged in with the given reply status; rows needing other flags change this
// copy afterwards.
StatusInputs loggedIn(int replyStatus)
{
    StatusInputs in = loggedOut(0);
    in.loggedIn = true;
    in.replyStatus = replyStatus;
    return in;
}

} // namespace

// QTest can only carry StatusInputs in a data column once it is registered as a metatype.
Q_DECLARE_METATYPE(StatusInputs)

class TestConnectionStatus : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void everyRowIsReachable();
    void display();
};

// Each data row gives an input state and the name of the table row expected to apply to it first,
// followed by that row's label, icon base name, tip, hint, action and effect; several states below
// set more than one condition to show which row wins.
void TestConnectionStatus::rows_data()
{
    QTest::addColumn<StatusInputs>("inputs");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("effect");

    // Shorthands for the effect and action that most rows expect, as ints so they fit the int
    // columns.
    const int none = int(StatusEffect::None);
    const int sync = int(ConnectAction::Synchronize);

    StatusInputs in = loggedIn(200);
    // With both the key and the account missing, "no api key" is expected, so that row outranks
    // "account not set".
    in.apiKeySet = false;
    in.accountSet = false;
    QTest::newRow("no api key") << in << "no api key"
                                << "No API key"
                                << "dbconfig"
                                << "This copy of VantelNotes has no Simplenote API key, so "
                                   "notes are not synchronized.\nThe key is set when VantelNotes "
                                   "is built (the CMake setting VN_API_KEY) or when it starts "
                                   "(the environment variable VANTELNOTES_API_KEY).\nTo "
                                   "synchronize, quit VantelNotes and start it again with your "
                                   "Simperium API key, for example:\nVANTELNOTES_API_KEY=<key> "
                                   "vantelnotes"
                                << "" << int(ConnectAction::Nothing) << none;
    in = loggedOut(0);
    in.apiKeySet = false;
    // With synchronization off, a missing key no longer picks its own row: the state lands on "not
    // connected", just like loggedOut(0).
    in.syncEnabled = false;
    QTest::newRow("no api key, synchronization off")
        << in << "not connected"
        << ""
        << "db"
        << "Not connected"
        << "" << sync << int(StatusEffect::ResetRetries);
    in = loggedIn(200);
    // Being logged in with a 200 reply does not reach "connected" while the account is unset.
    in.accountSet = false;
    QTest::newRow("account not set") << in << "account not set"
                                     << ""
                                     << "dbconfig"
                                     << "Simplenote Account not set.\nPlease set up your account."
                                     << Config << int(ConnectAction::OpenSettings) << none;
    in = loggedOut(3);
    // A login in progress outranks network error 3, which alone gives "no connection".
    in.requestState = 1;
    QTest::newRow("login in flight") << in << "login in flight"
                                     << "Logging in..."
                                     << "dbgo"
                                     << "Login..."
                                     << "" << int(ConnectAction::Nothing) << none;
    QTest::newRow("not connected") << loggedOut(0) << "not connected"
                                   << ""
                                   << "db"
                                   << "Not connected"
                                   << "" << sync << int(StatusEffect::ResetRetries);
    // Only this row and "no connection" expect the QuickReconnect effect.
    QTest::newRow("network not ready") << loggedOut(1) << "network not ready"
                                       << "Network is not ready"
                                       << "disconnect"
                                       << "Network is not ready, please wait..." << Retry << sync
                                       << int(StatusEffect::QuickReconnect);
    QTest::newRow("no connection")
        << loggedOut(3) << "no connection"
        << "No connection"
        << "disconnect"
        << "Network connection error.\nPlease make sure your network is connected." << Retry << sync
        << int(StatusEffect::QuickReconnect);
    in = loggedOut(3);
    // With the proxy on, error 3 keeps the "no connection" row and only adds proxy advice to the
    // tip, while error 6 moves to a row of its own further down.
    in.proxyOn = true;
    QTest::newRow("no connection through proxy")
        << in << "no connection"
        << "No connection"
        << "disconnect"
        << "Network connection error.\nPlease make sure your network is connected.\nAnd check "
           "your proxy settings."
        << Retry << sync << int(StatusEffect::QuickReconnect);
    // The second step quotes the auth address that loggedOut sets, so changing that address
    // changes the expected tip.
    const QString certificate =
        "Possible SSL certificate problem.\n1. Use your web browser and go to "
        "https://auth.example\n2. Exit VantelNotes (not minimize)\n3. Wait a few minutes or "
        "reboot your machine\n4. Restart VantelNotes\nYour web browser should be able to get "
        "the certificate.";
    QTest::newRow("handshake failed") << loggedOut(6) << "no secure connection"
                                      << "No secure connection"
                                      << "delete" << certificate << Retry << sync << none;
    // Error 99 has no row of its own and expects the same row, tip and hint as error 6.
    QTest::newRow("unknown network error") << loggedOut(99) << "no secure connection"
                                           << "No secure connection"
                                           << "delete" << certificate << Retry << sync << none;
    in = loggedOut(6);
    in.proxyOn = true;
    QTest::newRow("handshake failed through proxy")
        << in << "no secure connection through proxy"
        << "No secure connection"
        << "delete"
        << "Secure Sockets Layer error.\n\nYour proxy server may not support HTTPS "
           "protocol.\nPlease try a different server."
        << Retry << sync << none;
    // Like "account not set", this row opens the settings and uses the Config hint instead of
    // Retry.
    QTest::newRow("login failed")
        << loggedOut(299) << "login failed"
        << "Login failed"
        << "loginerror"
        << "Simplenote login error.\nPlease make sure your email and password are correct."
        << Config << int(ConnectAction::OpenSettings) << none;
    // Errors 2 and 5 share a row whose label is empty.
    QTest::newRow("dropped connection")
        << loggedOut(2) << "network error"
        << ""
        << "disconnect"
        << "Unknown network connection error" << Retry << sync << none;
    QTest::newRow("cancelled") << loggedOut(5) << "network error"
                               << ""
                               << "disconnect"
                               << "Unknown network connection error" << Retry << sync << none;
    in = loggedIn(500);
    // Request state 2 outranks both the pending edit and the 500 status, which alone gives "server
    // error".
    in.requestState = 2;
    in.editPending = true;
    QTest::newRow("synchronizing")
        << in << "synchronizing"
        << "Synchronizing..."
        << "dbsync"
        << "Synchronizing notes..."
        << "" << int(ConnectAction::Nothing) << int(StatusEffect::ResetRetries);
    in = loggedIn(500);
    // A pending edit with a push in flight gives "update pending", which offers synchronize and
    // has no effect; a push without a pending edit (below) gives "updating", which offers nothing
    // and resets retries.
    in.editPending = true;
    in.pushInFlight = true;
    QTest::newRow("update pending") << in << "update pending"
                                    << "Update pending"
                                    << "edit"
                                    << "Note modified, update pending..."
                                    << "" << sync << none;
    in = loggedIn(500);
    in.pushInFlight = true;
    QTest::newRow("updating") << in << "updating"
                              << "Updating..."
                              << "dbsync"
                              << "Modifying note..."
                              << "" << int(ConnectAction::Nothing)
                              << int(StatusEffect::ResetRetries);
    const int reset = int(StatusEffect::ResetRetries);
    QTest::newRow("connected") << loggedIn(200) << "connected"
                               << ""
                               << "sync"
                               << "Simplenote connected"
                               << "\nClick to synchronize" << sync << reset;
    // Status 412 expects exactly the same view as 200.
    QTest::newRow("412 is connected") << loggedIn(412) << "connected"
                                      << ""
                                      << "sync"
                                      << "Simplenote connected"
                                      << "\nClick to synchronize" << sync << reset;
    // 400 and 403 share the label "Database error" but are separate rows with their own tips.
    QTest::newRow("400") << loggedIn(400) << "bad request"
                         << "Database error"
                         << "disconnect"
                         << "Bad request sent to server" << Retry << sync << reset;
    // Only the 401 row expects the LogOut effect.
    QTest::newRow("401") << loggedIn(401) << "authorization failed"
                         << "Authorization failed"
                         << "loginerror"
                         << "User invalid, either authorization key expired or user incorrect, "
                            "retry login"
                         << Retry << sync << int(StatusEffect::LogOut);
    QTest::newRow("403") << loggedIn(403) << "forbidden"
                         << "Database error"
                         << "disconnect"
                         << "Command forbidden" << Retry << sync << reset;
    // 404 is the only server status with an empty hint, which matches its "do not retry" tip.
    QTest::newRow("404") << loggedIn(404) << "not found"
                         << "Record not found"
                         << "disconnect"
                         << "Note does not exist, do not retry"
                         << "" << sync << reset;
    QTest::newRow("500") << loggedIn(500) << "server error"
                         << "Server error"
                         << "db_error"
                         << "Simplenote server error" << Retry << sync << reset;
    // Status 503 and a missing status both fall to "unknown error".
    QTest::newRow("503") << loggedIn(503) << "unknown error"
                         << "Server error"
                         << "disconnect"
                         << "Unknown connection error" << Retry << sync << reset;
    QTest::newRow("no status") << loggedIn(0) << "unknown error"
                               << "Server error"
                               << "disconnect"
                               << "Unknown connection error" << Retry << sync << reset;
}

void TestConnectionStatus::rows()
{
    QFETCH(StatusInputs, inputs);
    QFETCH(QString, row);
    QFETCH(QString, label);
    QFETCH(QString, icon);
    QFETCH(QString, tip);
    QFETCH(QString, hint);
    QFETCH(int, action);
    QFETCH(int, effect);
    // The row is checked by looking up its name through the index that evaluate returns, so the
    // index must be non-negative before it is used.
    const StatusView view = ConnectionStatus::evaluate(inputs);
    QVERIFY(view.row >= 0);
    QCOMPARE(QString(ConnectionStatus::rows()[view.row].name), row);
    QCOMPARE(view.label, label);
    // The icon is always a ":/note/<name>.png" resource, and the next check fails if the resource
    // file is missing.
    QCOMPARE(view.icon, ":/note/" + icon + ".png");
    QVERIFY(QFile::exists(view.icon));
    QCOMPARE(view.tip, tip);
    QCOMPARE(view.hint, hint);
    // The button tooltip must be plain concatenation, with no separator between tip and hint.
    QCOMPARE(view.buttonTip(), tip + hint);
    QCOMPARE(int(view.action), action);
    QCOMPARE(int(view.effect), effect);
}

void TestConnectionStatus::everyRowIsReachable()
{
    // Each row of the table is the first that applies for some state in
    // the table above; walking a grid of states finds them all.
    QSet<int> seen;
    // The grid holds 2·2·2·3·7·9·2·2·2 = 12096 states; syncEnabled and authAddress are not varied
    // and keep the default StatusInputs values.
    for (int key = 0; key < 2; ++key)
        for (int account = 0; account < 2; ++account)
            for (int in = 0; in < 2; ++in)
                for (int state = 0; state < 3; ++state)
                    for (int error : {0, 1, 2, 3, 6, 99, 299})
                        for (int status : {0, 200, 400, 401, 403, 404, 412, 500, 503})
                            for (int proxy = 0; proxy < 2; ++proxy)
                                for (int edit = 0; edit < 2; ++edit)
                                    for (int push = 0; push < 2; ++push) {
                                        // A fresh default StatusInputs for every state keeps
                                        // fields outside the grid at their defaults.
                                        StatusInputs i;
                                        i.apiKeySet = key;
                                        i.accountSet = account;
                                        i.loggedIn = in;
                                        i.requestState = state;
                                        i.networkError = error;
                                        i.replyStatus = status;
                                        i.proxyOn = proxy;
                                        i.editPending = edit;
                                        i.pushInFlight = push;
                                        const StatusView view = ConnectionStatus::evaluate(i);
                                        QVERIFY(view.row >= 0);
                                        seen.insert(view.row);
                                    }
    // The number of distinct row indices seen must equal rowCount.
    QCOMPARE(seen.size(), ConnectionStatus::rowCount());
}

void TestConnectionStatus::display()
{
    // A logged-in 200 state gives an empty label, so this checks the non-breaking-space filler.
    StatusView view = ConnectionStatus::evaluate(loggedIn(200));
    // An empty label keeps the bar's height.
    QCOMPARE(view.labelHtml(), QString("<font size=\"-1\">&nbsp;</font>"));
    view = ConnectionStatus::evaluate(loggedIn(500));
    // A non-empty label goes inside the same small-font wrapper in place of the filler.
    QCOMPARE(view.labelHtml(), QString("<font size=\"-1\">Server error</font>"));
}

VN_TEST_MAIN(TestConnectionStatus)
#include "tst_connectionstatus.moc"
