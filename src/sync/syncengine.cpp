// The engine itself: construction and configuration, what it knows about
// the notes' keys, logging in, the passes over the index page by page, the
// replies that drive them, and the retries after failures. Fetching,
// pushing, removals and the status each have a file of their own.
#include "syncengine.h"
#include "syncengine_p.h"

#include "note.h"
#include "notecollection.h"
#include "settings.h"

#include <QNetworkAccessManager>

#include <limits>
#include <utility>

using namespace SyncEngineDetail;

namespace {

// The index mark in its URL form; "+" is written "%2b".
QString encodedMark(const QString &mark)
{
    return encoded(mark).replace(QLatin1String("%2B"), QLatin1String("%2b"));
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
    connect(collection, &NoteCollection::noteCreated, this, &SyncEngine::indexKeylessFileNote);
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
    keySaveRetry.setSingleShot(true);
    connect(&keySaveRetry, &QTimer::timeout, this, &SyncEngine::processCreateNote);
    status = ConnectionStatus::evaluate(statusInputs());
}

SyncEngine::~SyncEngine()
{
    service->abortAll();
    qDeleteAll(placeholders);
}

void SyncEngine::setSaveHook(std::function<void(SaveDone done)> hook)
{
    saveHook = std::move(hook);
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
    keylessFileNotes.clear();
    for (Note *note : collection->notes()) {
        if (!note->key.isEmpty() && !keyIndex.contains(note->key))
            keyIndex.insert(note->key, note);
        else if (note->key.isEmpty())
            indexKeylessFileNote(note);
    }
}

void SyncEngine::indexKeylessFileNote(Note *note)
{
    if (!settings->filedatabase || !note->fileMode || !note->key.isEmpty() || note->deleted ||
        note->title.isEmpty())
        return;
    // The first in the collection's order stands for its title.
    const QString title = note->title.toCaseFolded();
    if (!keylessFileNotes.contains(title))
        keylessFileNotes.insert(title, note);
}

void SyncEngine::forgetNote(Note *note)
{
    if (!note->key.isEmpty() && keyIndex.value(note->key) == note)
        keyIndex.remove(note->key);
    for (auto it = keylessFileNotes.begin(); it != keylessFileNotes.end();) {
        if (it.value() == note)
            it = keylessFileNotes.erase(it);
        else
            ++it;
    }
    createList.removeAll(note);
    // A batch waiting for its keys to be saved goes out without it.
    keyBatch.removeAll(note);
    unsavedKeys.remove(note);
    keysBeingSaved.remove(note);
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
    keylessFileNotes.clear();
    createList.clear();
    // Every note of a waiting batch is gone: nothing waits for that save.
    keyBatch.clear();
    unsavedKeys.clear();
    keysBeingSaved.clear();
    if (keySaveWaiting) {
        keySaveWaiting = false;
        ++keySaveGeneration;
    }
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
    if (keySaveRetry.isActive()) {
        // The new notes' keys are tried again too.
        keySaveRetry.stop();
        keySaveFailures = 0;
        createTimer.start();
    }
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
    // The creates waiting for a save belong to the old session; an answer
    // to that save that still comes is ignored, and the notes wait in the
    // queue again.
    abandonKeySave();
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
    outageStatus = StatusView();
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

qint64 SyncEngine::growingDelay(int failures, int doublings, qint64 most) const
{
    return qMin<qint64>(qint64(retryBaseMs) << qMin(failures - 1, doublings), most);
}

void SyncEngine::scheduleRetry()
{
    // Growing delays, so that a fault never turns into a loop of requests.
    ++failureStreak;
    armRetry(growingDelay(failureStreak, 10, MaxPassRetryMs));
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

// ---------------------------------------------------------------------------
// Retries of single notes

void SyncEngine::noteFailed(Note *note, int status)
{
    failureStatus = status;
    Backoff &b = backoff[note];
    ++b.failures;
    b.notBefore = clock.elapsed() + growingDelay(b.failures, 12, MaxNoteRetryMs);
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

void SyncEngine::save()
{
    if (saveHook)
        saveHook(SaveDone());
}
