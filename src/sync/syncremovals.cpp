// Notes the service no longer lists: the end-of-index sweep asks the
// service about each one, and only its own "not found" removes a note here
// (after the user's yes when many go at once). Notes purged elsewhere with
// unsent changes are uploaded again as new notes.
#include "syncengine.h"

#include "note.h"
#include "notecollection.h"

void SyncEngine::sweep()
{
    for (Note *note : collection->notes()) {
        if (note->onServer || note->pendingRequest != 0)
            continue;
        if (note->key.isEmpty()) {
            // Nothing to upload yet; a trashed one goes up if it is brought
            // back.
            if (note->content.isEmpty() || note->deleted)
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
    // A save of the old key says nothing about the new one.
    unsavedKeys.remove(note);
    keysBeingSaved.remove(note);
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
