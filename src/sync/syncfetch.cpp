// Fetching the service's copies and applying them: single fetches, the
// index entries of a pass, checking whether an unanswered push arrived, and
// notes that are new from the service.
#include "syncengine.h"
#include "syncengine_p.h"

#include "note.h"
#include "notecollection.h"
#include "settings.h"
#include "tag.h"

#include <utility>

using namespace SyncEngineDetail;

void SyncEngine::noteGet(Note *note)
{
    if (!note || note->key.isEmpty())
        return;
    fetch(note, Purpose::Fetch);
}

void SyncEngine::fetch(Note *note, Purpose purpose)
{
    if (!canSend() || note->pendingRequest != 0 || !isAddressable(note->key))
        return;
    ServiceRequest request;
    request.kind = RequestKind::GetNote;
    request.method = ServiceRequest::Method::Get;
    request.path = QStringLiteral("i/") + encoded(note->key);
    request.key = note->key;
    sendNoteRequest(note, request, snapshot(note, RequestKind::GetNote, purpose));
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

// ---------------------------------------------------------------------------
// Index entries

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
    if (!isAddressable(entry.key)) {
        log(QStringLiteral("   Key %1 cannot be written in a URL: the note is left alone.")
                .arg(entry.key));
        return;
    }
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
        if (Note *twin = fileTwinOf(*note)) {
            mergeIntoFileTwin(twin, *note, normalized);
            delete note;
            changed();
            return true;
        }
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

// A text folder kept in step between computers (by a file-sharing service)
// brings a note written on one of them to the others as a file, and so as
// a new keyless note; the service brings the same note under the key the
// first computer gave it. Uploading the file's note would double it on the
// service, on every computer, at every round. The two are one note: the
// local one takes the service's key.
Note *SyncEngine::fileTwinOf(const Note &fetched) const
{
    if (!settings->filedatabase || fetched.deleted || fetched.title.isEmpty())
        return nullptr;
    Note *twin = keylessFileNotes.value(fetched.title.toCaseFolded());
    // Typing may have changed it since it was noted down.
    if (!twin || !twin->key.isEmpty() || twin->deleted ||
        twin->title.compare(fetched.title, Qt::CaseInsensitive) != 0)
        return nullptr;
    return twin;
}

void SyncEngine::mergeIntoFileTwin(Note *twin, const Note &fetched, bool fetchedChanged)
{
    for (auto it = keylessFileNotes.begin(); it != keylessFileNotes.end();) {
        if (it.value() == twin)
            it = keylessFileNotes.erase(it);
        else
            ++it;
    }
    createList.removeAll(twin); // the service has it already
    twin->key = fetched.key;
    keyIndex.insert(twin->key, twin);
    twin->version = fetched.version;
    twin->onServer = true;
    if (!fetched.create.isEmpty())
        twin->create = fetched.create;

    const QString oldTitle = twin->title;
    const QString oldModify = twin->modify;
    const bool wasPinned = twin->pinned;
    // The newer text wins; a local text that is newer goes to the service.
    if (!(fetched.modify < twin->modify)) {
        if (fetched.content != twin->content) {
            twin->wordCount = 0;
            twin->setContent(fetched.content);
        }
        twin->modify = fetched.modify;
    }
    // A text file carries no tags: the service's are kept, and any given
    // here are added to them.
    QStringList tagNames = fetched.tags;
    for (const QString &tag : std::as_const(twin->tags)) {
        if (!tagNames.contains(tag))
            tagNames << tag;
    }
    twin->tags = tagNames;
    QStringList systemTagNames = fetched.systemTags;
    for (const QString &tag : std::as_const(twin->systemTags)) {
        if (!systemTagNames.contains(tag))
            systemTagNames << tag;
    }
    twin->setSystemTags(NoteJson::listText(systemTagNames));

    const bool same = !fetchedChanged && twin->content == fetched.content &&
        twin->tags == fetched.tags && twin->systemTags == fetched.systemTags;
    twin->sync = same;
    twin->edit = !same;
    if (twin->item) {
        const bool byTitle = settings->sorttype == 0 && twin->title != oldTitle;
        const bool byDate = settings->sorttype == 1 && twin->modify != oldModify;
        if (byTitle || byDate || wasPinned != twin->pinned)
            collection->reposition(twin, false);
        if (twin->modify != oldModify)
            collection->refreshDate(twin);
        emit noteUpdated(twin);
    }
    if (!same)
        pushModify(twin);
}

void SyncEngine::addFromService(Note *note)
{
    keyIndex.insert(note->key, note);
    note->onServer = true;
    collection->addNote(note, false);
    arrivals = true;
    emit noteAdded(note);
}
