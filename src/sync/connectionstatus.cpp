/*
 * Maps a snapshot of the sync engine's connection state to what the status display shows and what
 * a click on its button does. The table holds rows in priority order, each with a predicate over
 * StatusInputs; evaluate walks it, takes the first row whose predicate holds, translates its texts
 * and builds the icon's resource path. The last logged-out row and the last logged-in row accept
 * any input of their kind, so every input ends at some row of this table. isOutage and isIdle
 * classify a row index by the row's name, so renaming a row changes their answers.
 */
#include "connectionstatus.h"

#include <QCoreApplication>

#include <initializer_list>

namespace {

// Network error codes the table tells apart (QNetworkReply::NetworkError).
constexpr int NoError = 0;
constexpr int ConnectionRefused = 1;
constexpr int HostNotFound = 3;
constexpr int SslHandshakeFailed = 6;
constexpr int UnknownNetwork = 99;
constexpr int UnknownContent = 299;

// Hints end the button's tooltip after the tip; both start with blank lines so they stand apart
// from it.
const char *const Retry = "\n\nClick to retry...";
const char *const Config =
    QT_TRANSLATE_NOOP("ConnectionStatus", "\n\nClick to open the account settings");

// Logged out and not waiting for a login reply: requestState 1 belongs to the "login in flight"
// row, so the error rows below never show while a login is under way.
bool loggedOut(const StatusInputs &in)
{
    return !in.loggedIn && in.requestState != 1;
}
// Both a failed SSL handshake and an unknown network error lead to the certificate advice row or
// the proxy advice row.
bool secureFailure(const StatusInputs &in)
{
    return in.networkError == SslHandshakeFailed || in.networkError == UnknownNetwork;
}
bool loggedInRow(const StatusInputs &i)
{
    return i.loggedIn;
}

// Order decides, because evaluate takes the first match: the API key and account checks win over
// any connection state, and each catch-all row ("network error", "unknown error") must stay after
// the specific rows of its kind. For example, logged in with requestState 2 and an edit pending
// shows "synchronizing", not "update pending".
const StatusRow table[] = {
    // The key is no option: the options dialog has nothing to offer, so a
    // click does nothing and the tip says what does help.
    {"no api key", [](const StatusInputs &i) { return i.syncEnabled && !i.apiKeySet; },
     QT_TRANSLATE_NOOP("ConnectionStatus", "No API key"), "dbconfig",
     QT_TRANSLATE_NOOP("ConnectionStatus",
                       "This copy of VantelNotes has no Simplenote API key, so notes are not "
                       "synchronized.\n"
                       "The key is set when VantelNotes is built (the CMake setting VN_API_KEY) "
                       "or when it starts (the environment variable VANTELNOTES_API_KEY).\n"
                       "To synchronize, quit VantelNotes and start it again with your Simperium "
                       "API key, for example:\n"
                       "VANTELNOTES_API_KEY=<key> vantelnotes"),
     "", ConnectAction::Nothing, StatusEffect::None},
    {"account not set", [](const StatusInputs &i) { return !i.accountSet; }, "", "dbconfig",
     QT_TRANSLATE_NOOP("ConnectionStatus",
                       "Simplenote Account not set.\nPlease set up your account."),
     Config, ConnectAction::OpenSettings, StatusEffect::None},
    {"login in flight", [](const StatusInputs &i) { return !i.loggedIn && i.requestState == 1; },
     "Logging in...", "dbgo", "Login...", "", ConnectAction::Nothing, StatusEffect::None},
    {"not connected",
     [](const StatusInputs &i) { return loggedOut(i) && i.networkError == NoError; }, "", "db",
     "Not connected", "", ConnectAction::Synchronize, StatusEffect::ResetRetries},
    {"network not ready",
     [](const StatusInputs &i) { return loggedOut(i) && i.networkError == ConnectionRefused; },
     "Network is not ready", "disconnect", "Network is not ready, please wait...", Retry,
     ConnectAction::Synchronize, StatusEffect::QuickReconnect},
    {"no connection",
     [](const StatusInputs &i) { return loggedOut(i) && i.networkError == HostNotFound; },
     "No connection", "disconnect",
     "Network connection error.\nPlease make sure your network is connected.", Retry,
     ConnectAction::Synchronize, StatusEffect::QuickReconnect},
    {"no secure connection",
     [](const StatusInputs &i) { return loggedOut(i) && secureFailure(i) && !i.proxyOn; },
     "No secure connection", "delete",
     "Possible SSL certificate problem.\n"
     "1. Use your web browser and go to %1\n"
     "2. Exit VantelNotes (not minimize)\n"
     "3. Wait a few minutes or reboot your machine\n"
     "4. Restart VantelNotes\n"
     "Your web browser should be able to get the certificate.",
     Retry, ConnectAction::Synchronize, StatusEffect::None},
    {"no secure connection through proxy",
     [](const StatusInputs &i) { return loggedOut(i) && secureFailure(i) && i.proxyOn; },
     "No secure connection", "delete",
     "Secure Sockets Layer error.\n\nYour proxy server may not support HTTPS protocol.\n"
     "Please try a different server.",
     Retry, ConnectAction::Synchronize, StatusEffect::None},
    {"login failed",
     [](const StatusInputs &i) { return loggedOut(i) && i.networkError == UnknownContent; },
     "Login failed", "loginerror",
     QT_TRANSLATE_NOOP("ConnectionStatus",
                       "Simplenote login error.\nPlease make sure your "
                       "email and password are correct."),
     Config, ConnectAction::OpenSettings, StatusEffect::None},
    {"network error", [](const StatusInputs &i) { return loggedOut(i); }, "", "disconnect",
     "Unknown network connection error", Retry, ConnectAction::Synchronize, StatusEffect::None},
    {"synchronizing", [](const StatusInputs &i) { return loggedInRow(i) && i.requestState == 2; },
     "Synchronizing...", "dbsync", "Synchronizing notes...", "", ConnectAction::Nothing,
     StatusEffect::ResetRetries},
    {"update pending", [](const StatusInputs &i) { return loggedInRow(i) && i.editPending; },
     "Update pending", "edit", "Note modified, update pending...", "", ConnectAction::Synchronize,
     StatusEffect::None},
    {"updating", [](const StatusInputs &i) { return loggedInRow(i) && i.pushInFlight; },
     "Updating...", "dbsync", "Modifying note...", "", ConnectAction::Nothing,
     StatusEffect::ResetRetries},
    {"connected",
     [](const StatusInputs &i) {
         return loggedInRow(i) && (i.replyStatus == 200 || i.replyStatus == 412);
     },
     "", "sync", "Simplenote connected", "\nClick to synchronize", ConnectAction::Synchronize,
     StatusEffect::ResetRetries},
    {"bad request", [](const StatusInputs &i) { return loggedInRow(i) && i.replyStatus == 400; },
     "Database error", "disconnect", "Bad request sent to server", Retry,
     ConnectAction::Synchronize, StatusEffect::ResetRetries},
    {"authorization failed",
     [](const StatusInputs &i) { return loggedInRow(i) && i.replyStatus == 401; },
     "Authorization failed", "loginerror",
     "User invalid, either authorization key expired or user incorrect, retry login", Retry,
     ConnectAction::Synchronize, StatusEffect::LogOut},
    {"forbidden", [](const StatusInputs &i) { return loggedInRow(i) && i.replyStatus == 403; },
     "Database error", "disconnect", "Command forbidden", Retry, ConnectAction::Synchronize,
     StatusEffect::ResetRetries},
    {"not found", [](const StatusInputs &i) { return loggedInRow(i) && i.replyStatus == 404; },
     "Record not found", "disconnect", "Note does not exist, do not retry", "",
     ConnectAction::Synchronize, StatusEffect::ResetRetries},
    {"server error", [](const StatusInputs &i) { return loggedInRow(i) && i.replyStatus == 500; },
     "Server error", "db_error", "Simplenote server error", Retry, ConnectAction::Synchronize,
     StatusEffect::ResetRetries},
    {"unknown error", [](const StatusInputs &i) { return loggedInRow(i); }, "Server error",
     "disconnect", "Unknown connection error", Retry, ConnectAction::Synchronize,
     StatusEffect::ResetRetries},
};

// Added to the tip only for the QuickReconnect row with HostNotFound while a proxy is on, which in
// this table is the "no connection" row.
const char *const ProxyNote = "\nAnd check your proxy settings.";

QString text(const char *source)
{
    // An empty source gives an empty QString without a lookup; anything else is translated in the
    // "ConnectionStatus" context, so the table's literals act as translation keys.
    return *source ? QCoreApplication::translate("ConnectionStatus", source) : QString();
}

} // namespace

QString StatusView::labelHtml() const
{
    // An empty label becomes &nbsp; so the font element always holds some text.
    return QStringLiteral("<font size=\"-1\">") +
        (label.isEmpty() ? QStringLiteral("&nbsp;") : label) + QStringLiteral("</font>");
}

bool StatusView::operator==(const StatusView &other) const
{
    // Compares every field except effect, so two views that differ only in their side effect are
    // equal.
    return row == other.row && label == other.label && icon == other.icon && tip == other.tip &&
        hint == other.hint && action == other.action;
}

namespace ConnectionStatus {

const StatusRow *rows()
{
    return table;
}

int rowCount()
{
    // Counted from the array itself, so adding or removing a row needs no other change here.
    return int(sizeof(table) / sizeof(table[0]));
}

StatusView evaluate(const StatusInputs &in)
{
    // The default view has row -1; it is returned only if no row applies.
    StatusView view;
    for (int i = 0; i < rowCount(); ++i) {
        const StatusRow &row = table[i];
        if (!row.applies(in))
            continue;
        view.row = i;
        view.label = text(row.label);
        view.icon = QStringLiteral(":/note/") + QLatin1String(row.icon) + QStringLiteral(".png");
        view.tip = text(row.tip);
        // The tip is translated before %1 is filled, so a translation must keep the placeholder;
        // only the certificate advice row uses it, and it receives authAddress.
        if (view.tip.contains(QLatin1String("%1")))
            view.tip = view.tip.arg(in.authAddress);
        if (row.effect == StatusEffect::QuickReconnect && in.networkError == HostNotFound &&
            in.proxyOn)
            view.tip += text(ProxyNote);
        view.hint = text(row.hint);
        view.action = row.action;
        view.effect = row.effect;
        break;
    }
    return view;
}

namespace {

bool named(int row, std::initializer_list<const char *> names)
{
    // An index outside the table, such as -1 from a default view, belongs to no group.
    if (row < 0 || row >= rowCount())
        return false;
    for (const char *name : names) {
        if (qstrcmp(table[row].name, name) == 0)
            return true;
    }
    return false;
}

} // namespace

// Matched by row name, so these lists must follow any renaming in the table.
bool isOutage(int row)
{
    return named(
        row,
        {"network not ready", "no connection", "network error", "server error", "unknown error"});
}

// Idle rows: logged out with no error, or logged in with a 200 or 412 reply.
bool isIdle(int row)
{
    return named(row, {"not connected", "connected"});
}

} // namespace ConnectionStatus
