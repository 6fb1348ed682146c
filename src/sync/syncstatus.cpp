// What the engine tells the window about the connection, and whether it
// can work at all: the status inputs, the quick reconnects while the network
// comes up, and the auto-sync intervals.
#include "syncengine.h"

#include "settings.h"

int SyncEngine::autoSyncInterval(int autosyncfreq)
{
    switch (autosyncfreq) {
    case 1:
        return 60000;
    case 2:
        return 180000;
    case 3:
        return 300000;
    case 4:
        return 600000;
    case 5:
        return 1800000;
    case 6:
        return 3600000;
    default:
        return 0;
    }
}

int SyncEngine::autoSyncIntervalMs() const
{
    return autoSyncInterval(settings->autosyncfreq);
}

bool SyncEngine::canSynchronize() const
{
    return settings->enablesync && service->config().hasApiKey() && !settings->email.isEmpty() &&
        !settings->password.isEmpty();
}

bool SyncEngine::canSend() const
{
    return settings->enablesync && loggedIn && service->config().hasApiKey();
}

bool SyncEngine::hasPendingWork() const
{
    return service->outstanding() > 0 || !placeholders.isEmpty() || state != 0 || keySaveWaiting;
}

StatusInputs SyncEngine::statusInputs() const
{
    StatusInputs in;
    in.syncEnabled = settings->enablesync;
    in.apiKeySet = service->config().hasApiKey();
    in.accountSet = !settings->email.isEmpty() && !settings->password.isEmpty();
    // A session ended by a 401 is still described as such until the next
    // login starts.
    in.loggedIn = loggedIn || expired;
    in.requestState = state;
    in.networkError = netError;
    // While a note keeps failing, its failure is what the display tells.
    in.replyStatus = backoff.isEmpty() ? lastStatus : failureStatus;
    in.proxyOn = settings->enableproxy;
    in.editPending = editPending;
    in.pushInFlight = pushesInFlight > 0;
    in.authAddress = service->config().authAddress();
    return in;
}

void SyncEngine::updateConnectionStatus()
{
    StatusView view = ConnectionStatus::evaluate(statusInputs());
    if (view.effect == StatusEffect::ResetRetries || view.effect == StatusEffect::LogOut)
        retryCount = 0;
    // A service outage fails in more than one way: refused connections,
    // 5xx answers, a login that works while the data requests do not. Shown
    // as they come, the row would change with every pass; the first failure
    // stands for the whole run of failed passes instead, until a pass
    // completes or the user asks for one.
    if (failureStreak == 0 || !settings->enablesync)
        outageStatus = StatusView();
    else if (outageStatus.row < 0 && ConnectionStatus::isOutage(view.row))
        outageStatus = view;
    else if (outageStatus.row >= 0 &&
             (ConnectionStatus::isOutage(view.row) || ConnectionStatus::isIdle(view.row)))
        view = outageStatus;
    if (view != status) {
        status = view;
        emit statusChanged(status);
    }
}

void SyncEngine::setEditPending(bool pending)
{
    if (editPending == pending)
        return;
    editPending = pending;
    updateConnectionStatus();
}

void SyncEngine::quickReconnect()
{
    // The network may just be coming up: try again in 15 s, four times at
    // most, before falling back to the normal interval.
    const StatusView view = ConnectionStatus::evaluate(statusInputs());
    if (view.effect != StatusEffect::QuickReconnect)
        return;
    if (settings->enablesync && retryCount < MaxQuickReconnects && autoSync.isActive()) {
        ++retryCount;
        autoSync.start(QuickReconnectMs);
    }
}
