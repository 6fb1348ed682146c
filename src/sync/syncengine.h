#pragma once

#include "connectionstatus.h"
#include "notejson.h"
#include "serviceclient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVector>
#include <functional>

class Note;
class NoteCollection;
class QNetworkAccessManager;
class TagList;
struct Settings;

// Keeps the local notes and the notes of the Simplenote service in step.
//
// A pass logs in when needed, reads the service's index page by page and,
// for each entry, fetches the newer copy, pushes the local change or pushes
// the local deletion. When the index is complete, local notes the service
// no longer lists are confirmed one by one and only then removed, and local
// notes that never had a key are uploaded.
//
// The notes' saved flags are the outgoing queue: `edit` (with `sync` false)
// means the service has not yet accepted the local content, tags or deleted
// state, and `deleted` with `sync` false an unsent deletion. A pass sends
// exactly what they say, so a crash or a network fault loses nothing; a
// reply clears them only when the note still holds what was sent.
//
// The engine works on the window's note collection and tag list but knows
// no widgets: it asks for saves through a hook and reports through signals.
class SyncEngine : public QObject
{
    Q_OBJECT

public:
    static constexpr int PageSize = 100;
    static constexpr int MaxCreatesInFlight = 5;
    static constexpr int CreateTickMs = 200;
    // Queued notes given their keys (and saved) in one go.
    static constexpr int KeysAhead = 500;
    static constexpr int QuickReconnectMs = 15000;
    static constexpr int MaxQuickReconnects = 4;
    // Below this many keyed local notes a pass asks the index for the notes
    // themselves: one reply per hundred notes instead of one per note.
    static constexpr int IndexDataThreshold = 200;
    // Growing delays for retries after failures: 15 s, 30 s, 1 min, ... at
    // most 15 min for a whole pass, 1 h for one note.
    static constexpr int FirstRetryMs = 15000;
    static constexpr int MaxPassRetryMs = 15 * 60 * 1000;
    static constexpr qint64 MaxNoteRetryMs = 60 * 60 * 1000;

    SyncEngine(Settings *settings, NoteCollection *collection, TagList *tags,
               QNetworkAccessManager *manager, const ServiceConfig &config,
               QObject *parent = nullptr);
    ~SyncEngine() override;

    // The database is written through this hook: before new keys go out (so
    // that a crash cannot upload a note twice) and when a pass changed notes.
    //
    // Called with true once the notes are durably on disk, false when the save failed.
    using SaveDone = std::function<void(bool saved)>;
    // Asks for the notes to be saved. The hook calls `done` exactly once:
    // at once (a synchronous save) or later, from the event loop. `done` may
    // be empty when the caller does not wait for the result.
    void setSaveHook(std::function<void(SaveDone done)> hook);
    // Asked before many notes are removed because the service no longer has
    // them (a wrong account, say); without an answer of yes they stay.
    void setRemovalConfirmation(std::function<bool(int count)> ask) { confirmRemoval = ask; }
    void setDebugLogging(bool on);
    // How few keyed local notes make a pass ask the index for note data.
    void setIndexDataThreshold(int notes) { dataThreshold = notes; }
    // The first of the growing retry delays (tests shorten it).
    void setRetryBaseMs(int ms) { retryBaseMs = ms; }

    ServiceClient *client() const { return service; }
    const ServiceConfig &config() const { return service->config(); }
    void setConfig(const ServiceConfig &config);

    // State, for the status display, tests and benchmarks.
    bool isLoggedIn() const { return loggedIn; }
    int requestState() const { return state; }
    int networkError() const { return netError; }
    int replyStatus() const { return lastStatus; }
    bool isFirstSyncDone() const { return firstSyncDone; }
    bool isPassRunning() const { return passRunning; }
    int createsInFlight() const { return creates; }
    int quickReconnects() const { return retryCount; }
    const QVector<Note *> &serverNewNotes() const { return placeholders; }
    const QVector<Note *> &createQueue() const { return createList; }
    // New notes whose creates wait for the save that puts their keys on disk.
    bool isWaitingForKeySave() const { return keySaveWaiting; }
    int autoSyncIntervalMs() const;
    bool isAutoSyncRunning() const { return autoSync.isActive(); }
    int autoSyncRemainingMs() const { return autoSync.remainingTime(); }
    bool isRetryScheduled() const { return retryTimer.isActive(); }
    int retryRemainingMs() const { return retryTimer.isActive() ? retryTimer.remainingTime() : -1; }
    // Requests waiting or in flight, notes still waiting for their content,
    // or new notes waiting for their keys to be saved.
    bool hasPendingWork() const;
    bool canSynchronize() const;
    StatusInputs statusInputs() const;
    const StatusView &connectionStatus() const { return status; }

    static int autoSyncInterval(int autosyncfreq);

public slots:
    // Starts a pass (the auto-sync timer, the options, a retry).
    void syncNotes();
    // Starts a pass at the user's request: earlier failures wait no longer.
    void syncNow();
    void noteLogin();
    void noteIndex();
    void noteGet(Note *note);
    // Pushes the note's content (a note without a key is created instead).
    void noteModify(Note *note);
    void noteNew(Note *note);
    void noteDelete(Note *note, bool permanent = false);
    void noteTags(Note *note, bool systemtag = false);
    void processCreateNote();
    // Fetches every note again; notes with unsent changes push them instead.
    void resyncNotes();
    // A note made locally: uploaded shortly, at most five at a time.
    void queueCreate(Note *note);
    // The window's edit-settle timer runs (an edit is about to be pushed).
    void setEditPending(bool pending);
    // The account, the switch or the proxy changed: log in afresh.
    void resetSession();
    // No automatic pass while the options are open; afterwards the timer
    // starts again from the interval the settings give now.
    void pauseAutoSync();
    void restartAutoSync();
    void updateConnectionStatus();

signals:
    // A fetched copy changed a note that is in the list.
    void noteUpdated(Note *note);
    // A note from the service joined the list.
    void noteAdded(Note *note);
    // The service no longer has this note; it is about to be destroyed.
    void noteAboutToBeRemoved(Note *note);
    // Notes arrived from the service (for the tray's new-notes mark).
    void newNotesArrived();
    // Notes changed: the database needs saving.
    void databaseChanged();
    // The number of notes may have changed (the window title).
    void notesCountChanged();
    void statusChanged(const StatusView &view);
    void logLine(const QString &text);
    // A pass ended; `complete` when the whole index was read.
    void passFinished(bool complete);

private:
    enum class Purpose {
        Fetch, // get the newer copy
        Adopt, // a note whose create was never confirmed: learn the service's copy
        Confirm, // not in the index: does the service still have it?
        Rebase, // the service did not know our base version
        // Before local changes go out again: has the service got them
        // already (an answer that never arrived)?
        Verify,
        Push,
    };
    struct Flight
    {
        Note *note = nullptr;
        RequestKind kind = RequestKind::None;
        Purpose purpose = Purpose::Push;
        bool permanent = false;
        bool systemTags = false;
        // What was sent, to tell on the reply whether the user changed the
        // note meanwhile.
        QString content;
        bool deleted = false;
        QStringList tags;
        QStringList systemTagList;
        bool hadUnsentEdit = false;
        int baseVersion = 0;
    };
    struct Backoff
    {
        int failures = 0;
        qint64 notBefore = 0;
    };

    // Requests.
    bool canSend() const;
    quint64 sendNoteRequest(Note *note, const ServiceRequest &request, const Flight &flight);
    Flight snapshot(Note *note, RequestKind kind, Purpose purpose) const;
    QString versionedPath(const Note *note) const;
    QString newNotePath(const Note *note) const;
    void fetch(Note *note, Purpose purpose);
    void pushModify(Note *note);
    void pushCreate(Note *note);
    // Gives the note a key, not on disk until a key save says so.
    void giveKey(Note *note);
    bool keyOnDisk(Note *note) const;
    // Sends the creates, after a save when a key is not yet on disk.
    void createWhenKeysSaved(const QVector<Note *> &batch);
    void keysSaved(quint64 generation, bool saved);
    // A waiting batch is no longer waited for: back to the queue's front.
    void abandonKeySave();
    void requeueFirst(const QVector<Note *> &notes);
    // hadUnsentEdit: -1 to take it from the note.
    void pushDelete(Note *note, bool permanent, int hadUnsentEdit = -1);

    // Replies.
    void onReply(const ServiceReply &reply);
    void onLoginReply(const ServiceReply &reply);
    void onIndexReply(const ServiceReply &reply);
    void onNoteReply(const ServiceReply &reply, Flight flight);
    void onFetchReply(const ServiceReply &reply, const Flight &flight, Note *note);
    void onPushReply(const ServiceReply &reply, const Flight &flight, Note *note);
    void sessionExpired();
    void release(Note *note);
    bool unchangedSince(const Note *note, const Flight &flight) const;
    void followUp(Note *note);
    void noteFailed(Note *note, int status);
    void noteSucceeded(Note *note);
    bool inBackoff(Note *note) const;
    void passFailed();
    void endPass(bool complete);

    // The pass.
    void beginPass();
    void processEntry(const NoteJson::IndexEntry &entry);
    void sweep();
    void checkCompletion();
    void finishRemovals();
    // The retry delay after `failures` failures in a row: the base delay
    // doubled for each one after the first, `doublings` times at most.
    qint64 growingDelay(int failures, int doublings, qint64 most) const;
    void scheduleRetry();
    void armRetry(qint64 delay);
    void armNoteRetries();
    void quickReconnect();

    // Applying what the service sent.
    Note *makeServiceNote(const QString &key);
    bool applyFetched(Note *note, const NoteJson::NoteFields &fields, int version);
    void verifyAgainst(Note *note, const NoteJson::NoteFields &fields, int version);
    void addFromService(Note *note);
    // The local note a note new from the service duplicates, if any.
    Note *fileTwinOf(const Note &fetched) const;
    void mergeIntoFileTwin(Note *twin, const Note &fetched, bool fetchedChanged);
    void indexKeylessFileNote(Note *note);
    void goneFromService(Note *note);
    void detachAndReupload(Note *note);
    void changed();
    Note *findByKey(const QString &key) const;
    void rebuildKeyIndex();
    void forgetNote(Note *note);
    void forgetAllCollectionNotes();
    bool isPlaceholder(const Note *note) const;
    void log(const QString &text);
    // A save whose outcome nobody waits for.
    void save();

    Settings *settings;
    NoteCollection *collection;
    TagList *tags;
    ServiceClient *service;
    std::function<void(SaveDone)> saveHook;
    std::function<bool(int)> confirmRemoval;
    bool logging = false;

    // Login and paging.
    bool loggedIn = false;
    bool expired = false; // a 401 ended the session; shown until the next login
    int state = 0; // 0 idle, 1 login, 2 index page in flight
    int afterLogin = 0;
    QString indexMark;
    QSet<QString> marksSeen;
    bool useData = false;
    int dataThreshold = IndexDataThreshold;
    int retryBaseMs = FirstRetryMs;
    quint64 loginRequest = 0;
    quint64 indexRequest = 0;
    int netError = 0;
    int lastStatus = 200;
    int retryCount = 0;
    bool editPending = false;

    // The pass.
    bool passRunning = false;
    bool firstPage = true;
    bool indexComplete = false;
    bool passHadFailure = false;
    bool passChanged = false;
    bool firstSyncDone = false;
    bool syncAgain = false;
    bool arrivals = false;
    int failureStreak = 0;
    QVector<Note *> removals;
    QSet<QString> keptKeys; // the user chose to keep these though the service lost them

    QHash<quint64, Flight> flights;
    QHash<Note *, quint64> requestOf;
    QHash<QString, Note *> keyIndex; // collection notes by key
    // Keyless notes of the text folder by case-folded title, as they were
    // at the start of the pass or when they were made.
    QHash<QString, Note *> keylessFileNotes;
    QHash<QString, Note *> placeholderIndex;
    QVector<Note *> placeholders; // notes from the index waiting for their content
    QVector<Note *> createList;
    int creates = 0;
    // Creating needs the new keys on disk first. Keys given since the last
    // key save, the batch waiting for a save and the keys that save writes:
    // only its success lets them out. A failed save makes the queue wait.
    QSet<Note *> unsavedKeys;
    QVector<Note *> keyBatch;
    QSet<Note *> keysBeingSaved;
    bool keySaveWaiting = false;
    // Tells the answer of the save awaited now from late ones.
    quint64 keySaveGeneration = 0;
    int keySaveFailures = 0;
    int pushesInFlight = 0;
    QHash<Note *, Backoff> backoff;
    int failureStatus = 0; // of the latest note request that failed
    // Content of a push whose outcome is unknown (no answer, or a server
    // error): it may have been applied, so it is never sent blindly again.
    QHash<Note *, QString> unacked;
    QElapsedTimer clock;

    QTimer autoSync;
    QTimer createTimer;
    QTimer retryTimer;
    QTimer keySaveRetry;
    StatusView status;
    StatusView outageStatus; // what a run of failed passes shows (row -1: none)
};
