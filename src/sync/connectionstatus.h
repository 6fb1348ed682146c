#pragma once

#include <QString>

// What the engine knows about the connection, as the status display needs it.
struct StatusInputs
{
    bool syncEnabled = true; // the "enablesync" switch
    bool apiKeySet = true;
    bool accountSet = true; // user name and password both given
    bool loggedIn = false;
    int requestState = 0; // 0 idle, 1 login in flight, 2 index page in flight
    int networkError = 0; // QNetworkReply::NetworkError of the last login or index reply
    int replyStatus = 200; // HTTP status of the last reply, 412 counted as 200
    bool proxyOn = false;
    bool editPending = false; // the edit-settle timer is running
    bool pushInFlight = false; // a delete, modify or create is on its way
    QString authAddress; // "https://auth-host", for the certificate advice
};

// What a click on the connection button does.
enum class ConnectAction { Nothing = 0, Synchronize = 1, OpenSettings = 2 };

// Side effects a row asks for.
enum class StatusEffect {
    None,
    QuickReconnect, // retry soon: the network may come back
    ResetRetries, // connected again: quick reconnects start afresh
    LogOut, // the session is no longer valid
};

// One row of the status table: the first row whose condition holds decides
// what the label, icon, tooltip and hint say and what a click does.
struct StatusRow
{
    const char *name; // for tests and the log
    bool (*applies)(const StatusInputs &in);
    const char *label; // empty: the label shows a non-breaking space
    const char *icon; // resource name under ":/note/", without ".png"
    const char *tip;
    const char *hint;
    ConnectAction action;
    StatusEffect effect;
};

struct StatusView
{
    int row = -1; // index into the table
    QString label;
    QString icon; // ":/note/....png"
    QString tip;
    QString hint;
    ConnectAction action = ConnectAction::Synchronize;
    StatusEffect effect = StatusEffect::None;

    // The label's rich text: "<font size="-1">label</font>".
    QString labelHtml() const;
    // The button's tooltip: the tip followed by the hint.
    QString buttonTip() const { return tip + hint; }
    bool operator==(const StatusView &other) const;
    bool operator!=(const StatusView &other) const { return !(*this == other); }
};

namespace ConnectionStatus {

const StatusRow *rows();
int rowCount();
StatusView evaluate(const StatusInputs &in);
// Whether a row says that the service cannot be reached or fails: the rows
// a service outage shows, in whichever way its requests fail.
bool isOutage(int row);
// Whether a row says that all is well, or that nothing was tried yet.
bool isIdle(int row);

} // namespace ConnectionStatus
