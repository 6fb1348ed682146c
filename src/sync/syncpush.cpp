// Sending local changes: modifications, tags, deletions, and the queue of
// notes to create (new keys go to disk before they go out), with the
// replies to all of them.
#include "syncengine.h"
#include "syncengine_p.h"

#include "note.h"
#include "notecollection.h"
#include "notekey.h"
#include "tag.h"

#include <QPointer>

#include <utility>

using namespace SyncEngineDetail;

QString SyncEngine::versionedPath(const Note *note) const
{
    return QStringLiteral("i/") + encoded(note->key) + QStringLiteral("/v/") +
        QString::number(note->version) + QStringLiteral("?clientid=") +
        encoded(NoteKey::clientId()) + QStringLiteral("&ccid=") + encoded(NoteKey::newKey());
}

QString SyncEngine::newNotePath(const Note *note) const
{
    return QStringLiteral("i/") + encoded(note->key) + QStringLiteral("?clientid=") +
        encoded(NoteKey::clientId()) + QStringLiteral("&ccid=") + encoded(NoteKey::newKey());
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
    if (!canSend() || note->pendingRequest != 0 || !isAddressable(note->key))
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
    if (!note || note->pendingRequest != 0 || !canSend() || keyBatch.contains(note))
        return;
    if (note->key.isEmpty())
        giveKey(note);
    if (keyOnDisk(note)) {
        pushCreate(note);
        return;
    }
    createList.removeAll(note);
    if (keySaveWaiting || keySaveRetry.isActive()) {
        // Another key save is on its way, or failed a moment ago: first in
        // the queue, the note goes out with the next one.
        createList.prepend(note);
        return;
    }
    createWhenKeysSaved({note});
    updateConnectionStatus();
}

void SyncEngine::pushCreate(Note *note)
{
    if (!canSend() || note->pendingRequest != 0 || !isAddressable(note->key))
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
    if (!canSend() || note->pendingRequest != 0 || !isAddressable(note->key))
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
    if (!canSend() || note->pendingRequest != 0 || !isAddressable(note->key))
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

// ---------------------------------------------------------------------------
// The create queue

void SyncEngine::queueCreate(Note *note)
{
    // A note waiting for its key save goes out as it is then.
    if (!note || createList.contains(note) || keyBatch.contains(note))
        return;
    createList.append(note);
    if (!createTimer.isActive())
        createTimer.start();
}

void SyncEngine::processCreateNote()
{
    createTimer.stop();
    // One batch at a time waits for its keys to reach the disk; the end of
    // that save (or the retry after a failed one) runs the queue again.
    if (keySaveWaiting || keySaveRetry.isActive())
        return;
    int room = MaxCreatesInFlight - creates;
    QVector<Note *> batch;
    while (room > 0 && !createList.isEmpty()) {
        Note *note = createList.takeFirst();
        // An empty note is not uploaded; the first text typed into it
        // queues it again. Nor is one the service never had that went to
        // the trash meanwhile: it goes up if it is brought back.
        if (note->key.isEmpty() && (note->content.isEmpty() || note->deleted))
            continue;
        if (!canSend() || note->pendingRequest != 0) {
            // Left to a later pass: the note keeps no key and is uploaded
            // by the end-of-index sweep.
            continue;
        }
        batch.append(note);
        --room;
    }
    bool keysToSave = false;
    for (Note *note : std::as_const(batch)) {
        if (note->key.isEmpty())
            giveKey(note);
        if (!keyOnDisk(note))
            keysToSave = true;
    }
    // The notes queued behind this batch get their keys now too, so that
    // one save puts them on disk: a long queue (an import) would otherwise
    // save the whole database five notes at a time.
    if (keysToSave) {
        int ahead = 0;
        for (Note *note : std::as_const(createList)) {
            if (ahead == KeysAhead)
                break;
            if (note->key.isEmpty() && !note->content.isEmpty() && !note->deleted) {
                giveKey(note);
                ++ahead;
            }
        }
    }
    if (!batch.isEmpty())
        createWhenKeysSaved(batch);
    if (!createList.isEmpty() && !keySaveWaiting && !keySaveRetry.isActive() &&
        !createTimer.isActive())
        createTimer.start();
    updateConnectionStatus();
}

void SyncEngine::giveKey(Note *note)
{
    note->key = NoteKey::newKey();
    keyIndex.insert(note->key, note);
    unsavedKeys.insert(note);
}

bool SyncEngine::keyOnDisk(Note *note) const
{
    return !unsavedKeys.contains(note) && !keysBeingSaved.contains(note);
}

void SyncEngine::createWhenKeysSaved(const QVector<Note *> &batch)
{
    bool keysSavedAlready = true;
    for (Note *note : batch)
        keysSavedAlready = keysSavedAlready && keyOnDisk(note);
    if (keysSavedAlready) {
        for (Note *note : batch)
            pushCreate(note);
        return;
    }
    // Keys are on disk before they go out, so that after a crash a note is
    // sent again under the same key, never as a second note. The save may
    // end later (or never, for an engine gone meanwhile): its answer counts
    // only for this engine and this batch.
    keyBatch = batch;
    keysBeingSaved = std::exchange(unsavedKeys, {});
    keySaveWaiting = true;
    const quint64 generation = ++keySaveGeneration;
    if (!saveHook) {
        keysSaved(generation, true);
        return;
    }
    const QPointer<SyncEngine> engine(this);
    saveHook([engine, generation](bool saved) {
        if (engine)
            engine->keysSaved(generation, saved);
    });
}

void SyncEngine::keysSaved(quint64 generation, bool saved)
{
    if (!keySaveWaiting || generation != keySaveGeneration)
        return; // an answer nobody waits for any more
    keySaveWaiting = false;
    const QVector<Note *> batch = std::exchange(keyBatch, {});
    if (!saved) {
        // Nothing goes out: the notes keep their keys, and the queue waits
        // a growing delay before the keys are saved again.
        unsavedKeys.unite(keysBeingSaved);
        keysBeingSaved.clear();
        requeueFirst(batch);
        ++keySaveFailures;
        const qint64 delay = growingDelay(keySaveFailures, 10, MaxPassRetryMs);
        keySaveRetry.start(int(delay));
        log(QStringLiteral("   The new notes' keys could not be saved: nothing was sent, "
                           "next try in %1 s.")
                .arg(double(delay) / 1000.0));
        updateConnectionStatus();
        return;
    }
    keysBeingSaved.clear();
    keySaveFailures = 0;
    for (Note *note : batch)
        pushCreate(note);
    if (!createList.isEmpty() && !createTimer.isActive())
        createTimer.start();
    updateConnectionStatus();
}

void SyncEngine::abandonKeySave()
{
    if (!keySaveWaiting)
        return;
    keySaveWaiting = false;
    ++keySaveGeneration;
    // The save may yet succeed, but nobody hears of it: the keys are saved
    // again before they go out.
    unsavedKeys.unite(keysBeingSaved);
    keysBeingSaved.clear();
    requeueFirst(std::exchange(keyBatch, {}));
    if (!createList.isEmpty() && !keySaveRetry.isActive() && !createTimer.isActive())
        createTimer.start();
}

void SyncEngine::requeueFirst(const QVector<Note *> &notes)
{
    for (auto it = notes.crbegin(); it != notes.crend(); ++it) {
        createList.removeAll(*it);
        createList.prepend(*it);
    }
}

// ---------------------------------------------------------------------------
// Replies

bool SyncEngine::unchangedSince(const Note *note, const Flight &flight) const
{
    return note->content == flight.content && note->deleted == flight.deleted &&
        note->tags == flight.tags && note->systemTags == flight.systemTagList;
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
