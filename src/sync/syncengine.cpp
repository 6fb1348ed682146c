#include "syncengine.h"

#include "note.h"
#include "notecollection.h"
#include "notekey.h"
#include "settings.h"
#include "tag.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <limits>
#include <utility>

namespace {

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The index mark in its URL form; "+" is written "%2b".
QString encodedMark(const QString &mark)
{
    return encoded(mark).replace(QLatin1String("%2B"), QLatin1String("%2b"));
}

// Any 2xx: 200 is what the service sends, but a 201 or 204 says the same.
bool isOk(int status)
{
    return status >= 200 && status < 300;
}

bool isSuccess(int status)
{
    // 412: nothing changed; 409: this change was seen before. Both say the
    // service holds what was sent.
    return isOk(status) || status == 412 || status == 409;
}

} // namespace

SyncEngine::SyncEngine(Settings *settings, NoteCollection *collection, TagList *tags,
                       QNetworkAccessManager *manager, const ServiceConfig &config, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , collection(collection)
    , tags(tags)
    , service(new ServiceClient(manager, config, this))
{
    clock.start();
    connect(service, &ServiceClient::replied, this, &SyncEngine::onReply);
    connect(service, &ServiceClient::logLine, this, &SyncEngine::logLine);
    connect(collection, &NoteCollection::aboutToDeleteNote, this, &SyncEngine::forgetNote);
    connect(collection, &NoteCollection::aboutToReplaceAll, this,
            &SyncEngine::forgetAllCollectionNotes);

    autoSync.setSingleShot(true);
    autoSync.setTimerType(Qt::CoarseTimer);
    connect(&autoSync, &QTimer::timeout, this, &SyncEngine::syncNotes);
    createTimer.setSingleShot(true);
    createTimer.setInterval(CreateTickMs);
    connect(&createTimer, &QTimer::timeout, this, &SyncEngine::processCreateNote);
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &SyncEngine::syncNotes);
    status = ConnectionStatus::evaluate(statusInputs());
}

SyncEngine::~SyncEngine()
{
    service->abortAll();
    qDeleteAll(placeholders);
}

void SyncEngine::setDebugLogging(bool on)
{
    logging = on;
    service->setLogging(on);
}

void SyncEngine::setConfig(const ServiceConfig &config)
{
    service->setConfig(config);
    resetSession();
}

void SyncEngine::log(const QString &text)
{
    if (logging)
        emit logLine(text);
}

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
    return service->outstanding() > 0 || !placeholders.isEmpty() || state != 0;
}

bool SyncEngine::isPlaceholder(const Note *note) const
{
    return note->filePending && placeholderIndex.value(note->key) == note;
}

// ---------------------------------------------------------------------------
// Keys

Note *SyncEngine::findByKey(const QString &key) const
{
    if (Note *note = keyIndex.value(key))
        return note;
    return placeholderIndex.value(key);
}

void SyncEngine::rebuildKeyIndex()
{
    keyIndex.clear();
    keyIndex.reserve(collection->size());
    for (Note *note : collection->notes()) {
        if (!note->key.isEmpty() && !keyIndex.contains(note->key))
            keyIndex.insert(note->key, note);
    }
}

void SyncEngine::forgetNote(Note *note)
{
    if (!note->key.isEmpty() && keyIndex.value(note->key) == note)
        keyIndex.remove(note->key);
    createList.removeAll(note);
    removals.removeAll(note);
    backoff.remove(note);
    unacked.remove(note);
    const auto it = requestOf.find(note);
    if (it != requestOf.end()) {
        auto flight = flights.find(it.value());
        if (flight != flights.end())
            flight->note = nullptr;
        requestOf.erase(it);
    }
}

void SyncEngine::forgetAllCollectionNotes()
{
    keyIndex.clear();
    createList.clear();
    removals.clear();
    backoff.clear();
    unacked.clear();
    for (auto it = flights.begin(); it != flights.end(); ++it) {
        if (it->note && !isPlaceholder(it->note)) {
            requestOf.remove(it->note);
            it->note = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------
// Status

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
    const StatusView view = ConnectionStatus::evaluate(statusInputs());
    if (view.effect == StatusEffect::ResetRetries || view.effect == StatusEffect::LogOut)
        retryCount = 0;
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

// ---------------------------------------------------------------------------
// Passes

void SyncEngine::pauseAutoSync()
{
    autoSync.stop();
}

void SyncEngine::restartAutoSync()
{
    const int interval = autoSyncIntervalMs();
    if (settings->enablesync && interval > 0)
        autoSync.start(interval);
    else
        autoSync.stop();
}

void SyncEngine::syncNow()
{
    backoff.clear();
    failureStreak = 0;
    syncNotes();
}

void SyncEngine::syncNotes()
{
    autoSync.stop();
    retryTimer.stop();
    if (canSynchronize()) {
        // A pass always starts from the first page; a listing cut off
        // earlier is not continued.
        if (state == 0)
            indexMark.clear();
        if (!loggedIn) {
            afterLogin = 2;
            noteLogin();
        } else {
            noteIndex();
        }
    }
    restartAutoSync();
    updateConnectionStatus();
}

void SyncEngine::resetSession()
{
    service->abortAll();
    for (auto it = flights.cbegin(); it != flights.cend(); ++it) {
        if (it->note)
            it->note->pendingRequest = 0;
    }
    flights.clear();
    requestOf.clear();
    creates = 0;
    pushesInFlight = 0;
    loggedIn = false;
    expired = false;
    state = 0;
    afterLogin = 0;
    netError = 0;
    lastStatus = 200;
    indexMark.clear();
    passRunning = false;
    service->setAccessToken(QString());
    updateConnectionStatus();
}

void SyncEngine::noteLogin()
{
    loggedIn = false;
    if (!canSynchronize() || state != 0)
        return;
    expired = false;
    state = 1;
    loginRequest = service->sendLogin(settings->email, settings->password);
    updateConnectionStatus();
}

void SyncEngine::noteIndex()
{
    if (!canSend() || state != 0)
        return;
    if (indexMark.isEmpty())
        beginPass();
    QString path = QStringLiteral("index?limit=%1").arg(PageSize);
    if (!indexMark.isEmpty())
        path += QStringLiteral("&mark=") + encodedMark(indexMark);
    if (useData)
        path += QStringLiteral("&data=1");
    ServiceRequest request;
    request.kind = RequestKind::Index;
    request.method = ServiceRequest::Method::Get;
    request.path = path;
    request.urgent = true;
    state = 2;
    indexRequest = service->send(request);
    updateConnectionStatus();
}

void SyncEngine::beginPass()
{
    passRunning = true;
    firstPage = true;
    indexComplete = false;
    passHadFailure = false;
    passChanged = false;
    arrivals = false;
    marksSeen.clear();
    removals.clear();
    rebuildKeyIndex();
    // A fresh account (or one barely synchronised yet) is fetched with the
    // index itself; afterwards only the changed notes are fetched.
    useData = keyIndex.size() < dataThreshold;
}

void SyncEngine::passFailed()
{
    passHadFailure = true;
}

void SyncEngine::armRetry(qint64 delay)
{
    delay = qMax<qint64>(delay, 1);
    if (!retryTimer.isActive() || retryTimer.remainingTime() > delay)
        retryTimer.start(int(delay));
}

void SyncEngine::scheduleRetry()
{
    // Growing delays, so that a fault never turns into a loop of requests.
    ++failureStreak;
    armRetry(qMin<qint64>(qint64(retryBaseMs) << qMin(failureStreak - 1, 10), MaxPassRetryMs));
}

void SyncEngine::armNoteRetries()
{
    // A pass when the first failed note may be tried again.
    if (backoff.isEmpty())
        return;
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const Backoff &b : std::as_const(backoff))
        earliest = qMin(earliest, b.notBefore);
    armRetry(earliest - clock.elapsed());
}

void SyncEngine::endPass(bool complete)
{
    // A pass that could not finish: what it changed is kept, nothing is
    // judged missing, and the next attempt comes after a growing delay.
    passRunning = false;
    if (passChanged)
        save();
    passChanged = false;
    if (passHadFailure)
        scheduleRetry();
    armNoteRetries();
    emit passFinished(complete);
}

void SyncEngine::checkCompletion()
{
    if (!passRunning || !indexComplete || state != 0 || service->outstanding() > 0)
        return;
    passRunning = false;
    finishRemovals();
    firstSyncDone = true;
    if (passChanged)
        save();
    if (passHadFailure)
        scheduleRetry();
    else
        failureStreak = 0;
    armNoteRetries();
    const bool again = syncAgain;
    syncAgain = false;
    if (again)
        QTimer::singleShot(0, this, &SyncEngine::syncNotes);
    emit notesCountChanged();
    updateConnectionStatus();
    emit passFinished(true);
}

// ---------------------------------------------------------------------------
// Note requests

SyncEngine::Flight SyncEngine::snapshot(Note *note, RequestKind kind, Purpose purpose) const
{
    Flight flight;
    flight.note = note;
    flight.kind = kind;
    flight.purpose = purpose;
    flight.content = note->content;
    flight.deleted = note->deleted;
    flight.tags = note->tags;
    flight.systemTagList = note->systemTags;
    flight.hadUnsentEdit = note->edit && !note->sync;
    flight.baseVersion = note->version;
    return flight;
}

quint64 SyncEngine::sendNoteRequest(Note *note, const ServiceRequest &request, const Flight &flight)
{
    note->pendingRequest = int(request.kind);
    const quint64 id = service->send(request);
    flights.insert(id, flight);
    requestOf.insert(note, id);
    if (request.kind == RequestKind::DeleteNote || request.kind == RequestKind::ModifyNote ||
        request.kind == RequestKind::NewNote)
        ++pushesInFlight;
    return id;
}

QString SyncEngine::versionedPath(const Note *note) const
{
    return QStringLiteral("i/%1/v/%2?clientid=%3&ccid=%4")
        .arg(encoded(note->key))
        .arg(note->version)
        .arg(NoteKey::clientId(), NoteKey::newKey());
}

QString SyncEngine::newNotePath(const Note *note) const
{
    return QStringLiteral("i/%1?clientid=%2&ccid=%3")
        .arg(encoded(note->key), NoteKey::clientId(), NoteKey::newKey());
}

void SyncEngine::noteGet(Note *note)
{
    if (!note || note->key.isEmpty())
        return;
    fetch(note, Purpose::Fetch);
}

void SyncEngine::fetch(Note *note, Purpose purpose)
{
    if (!canSend() || note->pendingRequest != 0 || note->key.isEmpty())
        return;
    ServiceRequest request;
    request.kind = RequestKind::GetNote;
    request.method = ServiceRequest::Method::Get;
    request.path = QStringLiteral("i/") + encoded(note->key);
    request.key = note->key;
    sendNoteRequest(note, request, snapshot(note, RequestKind::GetNote, purpose));
}

void SyncEngine::noteModify(Note *note)
{
    if (!note)
        return;
    emit databaseChanged();
    if (note->key.isEmpty()) {
        // Never on the service yet: it is created instead, once it has text.
        if (!note->deleted && !note->content.isEmpty())
            queueCreate(note);
        return;
    }
    if (note->sync && !note->edit)
        return; // nothing the service does not have
    // Whatever the caller changed stays in the saved flags until the
    // service has it.
    note->sync = false;
    note->edit = true;
    pushModify(note);
    updateConnectionStatus();
}

void SyncEngine::pushModify(Note *note)
{
    if (!canSend() || note->pendingRequest != 0 || note->key.isEmpty())
        return;
    if (note->version <= 0) {
        // The service never confirmed this note: it is written whole under
        // its key, which is harmless if an earlier create did arrive.
        queueCreate(note);
        return;
    }
    if (unacked.contains(note)) {
        // The last push may have arrived after all; sending its change
        // again would apply it twice.
        fetch(note, Purpose::Verify);
        return;
    }
    ServiceRequest request;
    request.kind = RequestKind::ModifyNote;
    request.method = ServiceRequest::Method::Post;
    // response=1: the reply carries the note as the service now has it, so
    // a merge with a change made elsewhere is seen at once.
    request.path = versionedPath(note) + QStringLiteral("&response=1");
    request.body = NoteJson::modifyNoteBody(*note);
    request.key = note->key;
    request.urgent = true;
    sendNoteRequest(note, request, snapshot(note, RequestKind::ModifyNote, Purpose::Push));
}

void SyncEngine::noteNew(Note *note)
{
    if (!note || note->pendingRequest != 0 || !canSend())
        return;
    if (note->key.isEmpty()) {
        note->key = NoteKey::newKey();
        keyIndex.insert(note->key, note);
        // The key is on disk before it goes out: after a crash the note is
        // sent under the same key again, never as a second note.
        save();
    }
    pushCreate(note);
}

void SyncEngine::pushCreate(Note *note)
{
    if (!canSend() || note->pendingRequest != 0 || note->key.isEmpty())
        return;
    note->onServer = true;
    ServiceRequest request;
    request.kind = RequestKind::NewNote;
    request.method = ServiceRequest::Method::Post;
    request.path = newNotePath(note);
    request.body = NoteJson::newNoteBody(*note);
    request.key = note->key;
    request.urgent = true;
    ++creates;
    sendNoteRequest(note, request, snapshot(note, RequestKind::NewNote, Purpose::Push));
    emit databaseChanged();
}

void SyncEngine::noteDelete(Note *note, bool permanent)
{
    if (!note)
        return;
    emit databaseChanged();
    const bool hadUnsentEdit = note->edit && !note->sync;
    if (!permanent && !note->deleted && !note->sync) {
        // A restore: remembered in the saved flags, so that it is sent
        // again after a failure or a restart (the note's whole state goes
        // with its next modify).
        note->edit = true;
    }
    pushDelete(note, permanent, hadUnsentEdit ? 1 : 0);
    updateConnectionStatus();
}

void SyncEngine::pushDelete(Note *note, bool permanent, int hadUnsentEdit)
{
    if (!canSend() || note->pendingRequest != 0 || note->key.isEmpty())
        return;
    if (!permanent && note->version <= 0) {
        queueCreate(note); // the create carries the deleted flag
        return;
    }
    ServiceRequest request;
    request.kind = RequestKind::DeleteNote;
    request.key = note->key;
    request.detail = QStringLiteral("   Permanent=%1, Delete=%2")
                         .arg(permanent ? 1 : 0)
                         .arg(note->deleted ? 1 : 0);
    request.urgent = true;
    if (permanent) {
        request.method = ServiceRequest::Method::Delete;
        request.path =
            note->version > 0 ? versionedPath(note) : QStringLiteral("i/") + encoded(note->key);
    } else {
        request.method = ServiceRequest::Method::Post;
        request.path = versionedPath(note);
        request.body = NoteJson::deletedBody(note->deleted);
    }
    Flight flight = snapshot(note, RequestKind::DeleteNote, Purpose::Push);
    flight.permanent = permanent;
    if (hadUnsentEdit >= 0)
        flight.hadUnsentEdit = hadUnsentEdit != 0;
    sendNoteRequest(note, request, flight);
}

void SyncEngine::noteTags(Note *note, bool systemtag)
{
    if (!note)
        return;
    emit databaseChanged();
    if (note->key.isEmpty())
        return; // the tags go with the create
    const bool hadUnsentEdit = note->edit && !note->sync;
    // Kept in the saved flags until the service confirms it: a failed or
    // unsent tag change goes with the note's next modify.
    note->sync = false;
    note->edit = true;
    if (!canSend() || note->pendingRequest != 0)
        return;
    if (note->version <= 0) {
        queueCreate(note); // the create carries the tags
        return;
    }
    ServiceRequest request;
    request.kind = RequestKind::TagNote;
    request.method = ServiceRequest::Method::Post;
    request.path = versionedPath(note);
    request.body = NoteJson::tagsBody(systemtag ? note->systemTags : note->tags, systemtag);
    request.key = note->key;
    request.urgent = true;
    Flight flight = snapshot(note, RequestKind::TagNote, Purpose::Push);
    flight.systemTags = systemtag;
    flight.hadUnsentEdit = hadUnsentEdit;
    sendNoteRequest(note, request, flight);
    updateConnectionStatus();
}

void SyncEngine::queueCreate(Note *note)
{
    if (!note || createList.contains(note))
        return;
    createList.append(note);
    if (!createTimer.isActive())
        createTimer.start();
}

void SyncEngine::processCreateNote()
{
    createTimer.stop();
    int room = MaxCreatesInFlight - creates;
    QVector<Note *> batch;
    while (room > 0 && !createList.isEmpty()) {
        Note *note = createList.takeFirst();
        // An empty note is not uploaded; the first text typed into it
        // queues it again.
        if (note->content.isEmpty() && note->key.isEmpty())
            continue;
        if (!canSend() || note->pendingRequest != 0) {
            // Left to a later pass: the note keeps no key and is uploaded
            // by the end-of-index sweep.
            continue;
        }
        batch.append(note);
        --room;
    }
    bool newKeys = false;
    for (Note *note : std::as_const(batch)) {
        if (note->key.isEmpty()) {
            note->key = NoteKey::newKey();
            keyIndex.insert(note->key, note);
            newKeys = true;
        }
    }
    // Keys are on disk before they go out, so that after a crash a note is
    // sent again under the same key, never as a second note. The notes
    // queued behind this batch get theirs now too: a long queue (an
    // import) would otherwise save the whole database five notes at a time.
    if (newKeys) {
        int ahead = 0;
        for (Note *note : std::as_const(createList)) {
            if (ahead == KeysAhead)
                break;
            if (note->key.isEmpty() && !note->content.isEmpty()) {
                note->key = NoteKey::newKey();
                keyIndex.insert(note->key, note);
                ++ahead;
            }
        }
        save();
    }
    for (Note *note : std::as_const(batch))
        pushCreate(note);
    if (!createList.isEmpty())
        createTimer.start();
    updateConnectionStatus();
}

void SyncEngine::resyncNotes()
{
    for (Note *note : collection->notes()) {
        if (note->key.isEmpty() || note->pendingRequest != 0)
            continue;
        // Unsent changes are pushed, not fetched over.
        if (!note->sync && note->edit)
            pushModify(note);
        else
            fetch(note, Purpose::Fetch);
    }
}

// ---------------------------------------------------------------------------
// Replies

void SyncEngine::onReply(const ServiceReply &reply)
{
    switch (reply.kind) {
    case RequestKind::Login:
        onLoginReply(reply);
        break;
    case RequestKind::Index:
        onIndexReply(reply);
        break;
    default: {
        const auto it = flights.find(reply.id);
        if (it == flights.end())
            break;
        const Flight flight = it.value();
        flights.erase(it);
        onNoteReply(reply, flight);
        break;
    }
    }
    if (arrivals) {
        arrivals = false;
        emit newNotesArrived();
        emit notesCountChanged();
    }
    checkCompletion();
    updateConnectionStatus();
}

void SyncEngine::onLoginReply(const ServiceReply &reply)
{
    if (reply.id != loginRequest)
        return;
    state = 0;
    lastStatus = isSuccess(reply.status) ? 200 : reply.status;
    const int takeAfter = afterLogin;
    afterLogin = 0;
    if (isOk(reply.status)) {
        const NoteJson::LoginReply login = NoteJson::parseLoginReply(reply.body);
        if (login.complete && !login.accessToken.isEmpty()) {
            loggedIn = true;
            netError = 0;
            retryCount = 0;
            service->setAccessToken(login.accessToken);
            if (takeAfter == 2)
                QTimer::singleShot(0, this, &SyncEngine::noteIndex);
            return;
        }
        // No token: the service did not accept us after all.
        netError = QNetworkReply::UnknownContentError;
        endPass(false);
        return;
    }
    if (reply.status >= 400 && reply.status <= 403) {
        // The service refused the user name or password (or the key).
        netError = QNetworkReply::UnknownContentError;
    } else {
        // A network error of its own, or a server error (5xx).
        netError = reply.timedOut ? int(QNetworkReply::HostNotFoundError) : int(reply.error);
        if (netError == 0)
            netError = QNetworkReply::UnknownServerError;
        quickReconnect();
        passFailed();
    }
    endPass(false);
}

void SyncEngine::onIndexReply(const ServiceReply &reply)
{
    if (reply.id != indexRequest)
        return;
    state = 0;
    lastStatus = isSuccess(reply.status) ? 200 : reply.status;
    NoteJson::IndexPage page;
    if (isOk(reply.status))
        page = NoteJson::parseIndexPage(reply.body);
    if (!isOk(reply.status) || !page.complete) {
        // An incomplete listing: nothing is judged missing from it.
        netError = reply.timedOut ? int(QNetworkReply::HostNotFoundError) : int(reply.error);
        if (isOk(reply.status)) {
            lastStatus = 0;
            log(QStringLiteral("   Index page could not be read; the pass stops here."));
        }
        indexMark.clear();
        if (reply.status == 401) {
            sessionExpired();
        } else if (reply.status == 0) {
            // No answer at all: the network or the service is out of reach.
            // The status then tells which, the next pass logs in afresh,
            // and the quick reconnects apply as for a failed login.
            loggedIn = false;
            quickReconnect();
        }
        passFailed();
        endPass(false);
        return;
    }
    netError = 0;
    retryCount = 0;
    if (firstPage) {
        for (Note *note : collection->notes())
            note->onServer = false;
        firstPage = false;
    }
    for (const NoteJson::IndexEntry &entry : std::as_const(page.entries))
        processEntry(entry);

    if (page.hasMark) {
        if (marksSeen.contains(page.mark)) {
            // The same mark again: the listing would go round in circles.
            log(QStringLiteral("   Index mark repeated; the pass stops here."));
            indexMark.clear();
            passFailed();
            endPass(false);
            return;
        }
        marksSeen.insert(page.mark);
        indexMark = page.mark;
        QTimer::singleShot(0, this, &SyncEngine::noteIndex);
        return;
    }
    indexMark.clear();
    indexComplete = true;
    sweep();
}

void SyncEngine::sessionExpired()
{
    loggedIn = false;
    expired = true;
    service->setAccessToken(QString());
    // Requests not yet sent would only meet the same answer.
    const QList<quint64> dropped = service->dropQueued();
    for (const quint64 id : dropped) {
        const auto it = flights.find(id);
        if (it == flights.end())
            continue;
        const Flight flight = it.value();
        flights.erase(it);
        if (flight.kind == RequestKind::NewNote && creates > 0)
            --creates;
        if (flight.note)
            release(flight.note);
        if (flight.kind == RequestKind::DeleteNote || flight.kind == RequestKind::ModifyNote ||
            flight.kind == RequestKind::NewNote)
            pushesInFlight = qMax(0, pushesInFlight - 1);
    }
    if (state == 2 && dropped.contains(indexRequest)) {
        // The next page never went out: this pass ends here.
        state = 0;
        indexMark.clear();
        passFailed();
        endPass(false);
    }
}

void SyncEngine::release(Note *note)
{
    note->pendingRequest = 0;
    requestOf.remove(note);
}

bool SyncEngine::unchangedSince(const Note *note, const Flight &flight) const
{
    return note->content == flight.content && note->deleted == flight.deleted &&
        note->tags == flight.tags && note->systemTags == flight.systemTagList;
}

void SyncEngine::onNoteReply(const ServiceReply &reply, Flight flight)
{
    if (flight.kind == RequestKind::NewNote && creates > 0)
        --creates;
    if (flight.kind == RequestKind::DeleteNote || flight.kind == RequestKind::ModifyNote ||
        flight.kind == RequestKind::NewNote)
        pushesInFlight = qMax(0, pushesInFlight - 1);
    Note *note = flight.note;
    if (!note)
        return; // the note went away meanwhile
    release(note);

    // Expected answers are successes for the status display: a missing
    // note that was being confirmed, a change the service already had.
    const bool expected404 = reply.status == 404 &&
        (flight.purpose == Purpose::Confirm || flight.kind == RequestKind::DeleteNote);
    lastStatus = isSuccess(reply.status) || expected404 ? 200 : reply.status;
    if (reply.status == 401) {
        // The session's fault, not the note's: the next login retries it.
        sessionExpired();
        failureStatus = 401;
        passFailed();
        if (!passRunning)
            scheduleRetry();
        return;
    }
    if (flight.kind == RequestKind::GetNote)
        onFetchReply(reply, flight, note);
    else
        onPushReply(reply, flight, note);
}

void SyncEngine::onFetchReply(const ServiceReply &reply, const Flight &flight, Note *note)
{
    const bool placeholder = isPlaceholder(note);
    if (reply.status == 404) {
        noteSucceeded(note);
        if (placeholder) {
            // Listed a moment ago, gone now: nothing to show.
            placeholders.removeAll(note);
            placeholderIndex.remove(note->key);
            delete note;
            return;
        }
        goneFromService(note);
        return;
    }
    NoteJson::NoteFields fields;
    const bool complete = isOk(reply.status) && NoteJson::decodeNoteObject(fields, reply.body);
    if (!complete) {
        if (isOk(reply.status))
            lastStatus = 0; // a reply cut short
        noteFailed(note, lastStatus);
        passFailed();
        return;
    }
    if (flight.purpose != Purpose::Rebase)
        noteSucceeded(note);
    note->onServer = true;
    const int version = reply.hasVersion ? reply.version : note->version;
    if (flight.purpose == Purpose::Confirm && !placeholder) {
        // Still there after all: an ordinary entry.
        if (!note->sync && (note->edit || note->deleted)) {
            followUp(note);
            return;
        }
        if (version <= note->version)
            return;
    }
    if (flight.purpose == Purpose::Verify && !placeholder) {
        verifyAgainst(note, fields, version);
        return;
    }
    if (flight.purpose == Purpose::Rebase && note->edit) {
        // The service did not know our base: its current copy is the base
        // now, and the local text goes on top of it.
        if (version > 0)
            note->version = version;
        pushModify(note);
        return;
    }
    applyFetched(note, fields, version);
}

void SyncEngine::onPushReply(const ServiceReply &reply, const Flight &flight, Note *note)
{
    const bool gone = reply.status == 404;
    const bool unknownOutcome = reply.status == 0 || reply.status >= 500;
    if (flight.kind == RequestKind::ModifyNote || flight.kind == RequestKind::NewNote) {
        if (unknownOutcome)
            unacked.insert(note, flight.content);
        else
            unacked.remove(note);
    }
    if (isSuccess(reply.status) || (gone && flight.kind == RequestKind::DeleteNote)) {
        noteSucceeded(note);
        if (reply.hasVersion)
            note->version = reply.version;
        else if (flight.kind == RequestKind::NewNote && note->version <= 0)
            note->version = 1;
        if (flight.kind == RequestKind::DeleteNote && flight.permanent) {
            // Gone on the service; the next pass confirms it and removes it here.
            note->sync = true;
            emit databaseChanged();
            return;
        }
        const bool same = unchangedSince(note, flight);
        const bool contentToo = flight.kind == RequestKind::ModifyNote ||
            flight.kind == RequestKind::NewNote || !flight.hadUnsentEdit;
        if (same && contentToo) {
            note->sync = true;
            note->edit = false;
        } else {
            note->sync = false;
            if (!same || flight.hadUnsentEdit)
                note->edit = true;
        }
        emit databaseChanged();

        // The service's copy after a modify: when it merged a change made
        // elsewhere it differs from what was sent, and the local copy must
        // follow it.
        if (isOk(reply.status) && flight.kind == RequestKind::ModifyNote) {
            NoteJson::NoteFields fields;
            const bool merged = reply.hasVersion && reply.version > flight.baseVersion + 1;
            if (NoteJson::decodeNoteObject(fields, reply.body) && fields.hasContent) {
                if (merged || fields.content != flight.content)
                    applyFetched(note, fields, note->version);
            } else if (merged) {
                fetch(note, Purpose::Fetch);
                return;
            }
        } else if (isOk(reply.status) && flight.kind == RequestKind::TagNote) {
            NoteJson::NoteFields fields;
            if (NoteJson::decodeNoteObject(fields, reply.body)) {
                if (fields.hasTags && !note->edit) {
                    note->tags = fields.tags;
                    for (const QString &tag : std::as_const(note->tags))
                        tags->addByName(tag);
                }
                if (fields.hasSystemTags && !note->edit &&
                    note->setSystemTags(NoteJson::listText(fields.systemTags)) && note->item)
                    collection->reposition(note, false);
                if (note->item)
                    emit noteUpdated(note);
            }
        }
        followUp(note);
        return;
    }
    if ((gone || reply.status == 405) && flight.kind != RequestKind::NewNote) {
        // 404: the service does not know the base version (or the note);
        // 405: the base is too old. Learn the service's copy and write the
        // local text on top of it.
        if (backoff.value(note).failures == 0) {
            noteFailed(note, reply.status);
            fetch(note, Purpose::Rebase);
            return;
        }
    }
    // Nothing changes; the saved flags keep the change for a later attempt.
    noteFailed(note, reply.status);
    passFailed();
    if (!passRunning)
        armNoteRetries();
}

void SyncEngine::followUp(Note *note)
{
    // The user changed the note while its request was on the way: send
    // the new state now (one request per note at a time).
    if (note->sync || note->pendingRequest != 0 || inBackoff(note))
        return;
    if (note->edit)
        pushModify(note);
    else if (note->deleted)
        pushDelete(note, false);
}

void SyncEngine::noteFailed(Note *note, int status)
{
    failureStatus = status;
    Backoff &b = backoff[note];
    ++b.failures;
    const qint64 delay =
        qMin<qint64>(qint64(retryBaseMs) << qMin(b.failures - 1, 12), MaxNoteRetryMs);
    b.notBefore = clock.elapsed() + delay;
}

void SyncEngine::noteSucceeded(Note *note)
{
    backoff.remove(note);
}

bool SyncEngine::inBackoff(Note *note) const
{
    const auto it = backoff.constFind(note);
    return it != backoff.constEnd() && it->notBefore > clock.elapsed();
}

// ---------------------------------------------------------------------------
// Index entries and the sweep

Note *SyncEngine::makeServiceNote(const QString &key)
{
    auto *note = new Note(settings->filedatabase, QString(), settings->fileencode,
                          settings->fileincludetitle);
    note->dbVersion = Note::CurrentDbVersion;
    note->filePending = true;
    note->key = key;
    note->version = 0;
    return note;
}

void SyncEngine::processEntry(const NoteJson::IndexEntry &entry)
{
    if (entry.key.isEmpty())
        return;
    Note *note = findByKey(entry.key);
    if (!note) {
        note = makeServiceNote(entry.key);
        if (entry.hasData) {
            applyFetched(note, entry.data, entry.version);
            return;
        }
        placeholders.append(note);
        placeholderIndex.insert(entry.key, note);
        passChanged = true;
        fetch(note, Purpose::Fetch);
        return;
    }
    note->onServer = true;
    if (note->pendingRequest != 0 || inBackoff(note))
        return; // its reply, or a later pass, decides
    if (isPlaceholder(note)) {
        if (entry.hasData)
            applyFetched(note, entry.data, entry.version);
        else
            fetch(note, Purpose::Fetch);
        return;
    }
    if (note->version <= 0) {
        // Created here, but the service's answer never arrived: the
        // service has it, so its copy is learnt before anything is sent.
        if (entry.hasData)
            applyFetched(note, entry.data, entry.version);
        else
            fetch(note, Purpose::Adopt);
        return;
    }
    // Local unsent changes come first, so that the service merges them with
    // whatever changed there (the request carries the local base version).
    if (!note->sync && note->edit) {
        if (note->deleted) {
            pushDelete(note, false);
        } else if (entry.version > note->version) {
            // The service moved on since our base: perhaps by our own
            // change, sent before a crash or whose answer was lost. Look
            // before sending it again.
            if (entry.hasData)
                verifyAgainst(note, entry.data, entry.version);
            else
                fetch(note, Purpose::Verify);
        } else {
            unacked.remove(note); // the service has not moved: nothing arrived
            pushModify(note);
        }
        passChanged = true;
    } else if (!note->sync && note->deleted) {
        pushDelete(note, false);
        passChanged = true;
    } else if (entry.version > note->version) {
        if (entry.hasData)
            applyFetched(note, entry.data, entry.version);
        else
            fetch(note, Purpose::Fetch);
    }
}

void SyncEngine::sweep()
{
    for (Note *note : collection->notes()) {
        if (note->onServer || note->pendingRequest != 0)
            continue;
        if (note->key.isEmpty()) {
            if (note->content.isEmpty())
                continue;
            note->onServer = true;
            if (firstSyncDone)
                queueCreate(note);
            else
                syncAgain = true;
            continue;
        }
        if (keptKeys.contains(note->key) || inBackoff(note))
            continue;
        // Not listed: only the service's own "not found" for this very note
        // lets it go. A short or changing listing proves nothing.
        fetch(note, Purpose::Confirm);
    }
    checkCompletion();
}

void SyncEngine::goneFromService(Note *note)
{
    if (note->version <= 0) {
        // Our own create never arrived: send it again under the same key.
        queueCreate(note);
        return;
    }
    if (!note->deleted && !note->sync) {
        // Purged elsewhere while it has changes here: the text survives
        // as a new note.
        detachAndReupload(note);
        return;
    }
    if (!removals.contains(note))
        removals.append(note);
    if (!passRunning)
        finishRemovals();
}

void SyncEngine::detachAndReupload(Note *note)
{
    if (keyIndex.value(note->key) == note)
        keyIndex.remove(note->key);
    note->key.clear();
    note->version = 0;
    note->sync = false;
    note->edit = true;
    note->onServer = true;
    changed();
    queueCreate(note);
}

void SyncEngine::finishRemovals()
{
    if (removals.isEmpty())
        return;
    const QVector<Note *> gone = removals;
    removals.clear();
    const int keyed = keyIndex.size();
    const int count = gone.size();
    // Many notes missing at once is more likely a wrong account or a fault
    // on the service than the user's doing: ask first.
    if (count > 10 || (count >= 3 && count * 2 > keyed)) {
        if (!confirmRemoval || !confirmRemoval(count)) {
            for (Note *note : gone)
                keptKeys.insert(note->key);
            log(QStringLiteral("   %1 notes missing on the service were kept.").arg(count));
            return;
        }
    }
    for (Note *note : gone) {
        if (collection->indexOf(note) < 0)
            continue;
        emit noteAboutToBeRemoved(note);
        collection->removeNote(note);
    }
    changed();
    emit notesCountChanged();
}

// ---------------------------------------------------------------------------
// Applying a fetched copy

void SyncEngine::changed()
{
    passChanged = true;
    emit databaseChanged();
}

void SyncEngine::verifyAgainst(Note *note, const NoteJson::NoteFields &fields, int version)
{
    const QString sent = unacked.take(note);
    if (!note->edit || note->sync) {
        // Nothing to send any more: an ordinary newer copy.
        if (version > note->version)
            applyFetched(note, fields, version);
        return;
    }
    if (fields.hasContent && fields.content == note->content) {
        // The service already has the local text.
        if (version > 0)
            note->version = version;
        const bool rest = (!fields.hasTags || fields.tags == note->tags) &&
            (!fields.hasSystemTags || fields.systemTags == note->systemTags) &&
            (!fields.hasDeleted || fields.deleted == note->deleted);
        if (rest) {
            note->sync = true;
            note->edit = false;
            changed();
            return;
        }
    } else if (fields.hasContent && !sent.isNull() && fields.content == sent) {
        // Our earlier push arrived; what was typed since goes on top of it.
        if (version > 0)
            note->version = version;
    }
    // Otherwise the service merges the local change with its own.
    changed();
    pushModify(note);
}

bool SyncEngine::applyFetched(Note *note, const NoteJson::NoteFields &fields, int version)
{
    const bool placeholder = note->filePending;
    // Just before the service's copy replaces the note: has the user typed
    // into it since? Then the local text wins and is pushed on top of the
    // version it was based on; nothing typed is ever replaced.
    const bool localWins = !placeholder && note->edit && !note->sync &&
        !(fields.hasContent && fields.content == note->content);
    if (localWins) {
        if (note->version <= 0 && version > 0)
            note->version = version;
        followUp(note);
        return false;
    }

    const bool wasDeleted = note->deleted;
    const bool wasPinned = note->pinned;
    const QString oldTitle = note->title;
    const QString oldModify = note->modify;
    if (version > 0)
        note->version = version;
    note->sync = true;
    note->edit = false;
    if (fields.hasDeleted)
        note->deleted = fields.deleted;
    if (!fields.creationDate.isEmpty())
        note->create = fields.creationDate.left(19);
    if (!fields.modificationDate.isEmpty())
        note->modify = fields.modificationDate.left(19);
    if (note->create.isEmpty())
        note->create = note->modify;
    if (fields.hasTags) {
        note->tags = fields.tags;
        for (const QString &tag : std::as_const(note->tags))
            tags->addByName(tag);
    }
    if (fields.hasSystemTags)
        note->setSystemTags(NoteJson::listText(fields.systemTags));
    if (fields.hasContent && (fields.content != note->content || placeholder)) {
        note->wordCount = 0;
        note->setContent(fields.content);
    }
    // A list note is kept in its normal form; a change that makes goes back.
    bool normalized = false;
    if (note->listNote && !note->normalizeList()) {
        note->updateTitle(note->content);
        note->wordCount = Note::countWords(note->content);
        note->charCount = note->content.length();
        note->sync = false;
        note->edit = true;
        normalized = true;
    }

    if (placeholder) {
        note->filePending = false;
        placeholders.removeAll(note);
        placeholderIndex.remove(note->key);
        addFromService(note);
    } else if (note->item) {
        const int index = collection->indexOf(note);
        if (wasDeleted != note->deleted && index >= 0)
            collection->model()->noteVisibilityChanged(index);
        const bool byTitle = settings->sorttype == 0 && note->title != oldTitle;
        const bool byDate = settings->sorttype == 1 && note->modify != oldModify;
        if (byTitle || byDate || wasPinned != note->pinned)
            collection->reposition(note, false);
        if (note->modify != oldModify)
            collection->refreshDate(note);
        emit noteUpdated(note);
    }
    changed();
    if (normalized)
        pushModify(note);
    return true;
}

void SyncEngine::addFromService(Note *note)
{
    keyIndex.insert(note->key, note);
    note->onServer = true;
    collection->addNote(note, false);
    arrivals = true;
    emit noteAdded(note);
}

bool SyncEngine::save()
{
    return saveHook ? saveHook() : false;
}
