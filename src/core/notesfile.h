#pragma once

#include "filestamp.h"

#include <QDate>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVector>
#include <functional>
#include <memory>
#include <thread>

class Note;
class NoteCollection;
class TagList;
struct Settings;

// The notes file "vantelnotesdata.xml" as this program keeps it: what it
// last read or wrote there, whether the notes changed since, and when they
// go to disk.
//
// A change is on disk moments after it is made, without the window waiting
// for a large file: the stored fields of every note are copied (a slice at a
// time, between events, so that typing never waits), and a worker thread
// turns the copy into the file, flushes it to the disk and renames it into
// place. A save that must be complete before the program goes on (quitting,
// a restore, an account change) is written at once, after any save in
// flight. Nothing is written while nothing changed.
//
// Before the first save of a day the file as it was is kept as that day's
// copy in the backups folder, whichever way the save comes.
class NotesFile : public QObject
{
    Q_OBJECT

public:
    // How soon a change goes to disk.
    enum class Urgency {
        // The notes themselves changed: within moments.
        Soon,
        // Only bookkeeping (the time a text file was written): with the next
        // save, and at the latest after LazyMs.
        Lazy,
        // A keystroke: saved once the typing pauses (the window hands the
        // edit on then), or with any save before that.
        Typing,
    };
    // Changes made together go out in one save.
    static constexpr int SoonMs = 50;
    static constexpr int LazyMs = 300000;
    // After a background save failed, the next try.
    static constexpr int RetryMs = 60000;
    // The longest stretch spent copying notes before other events get a turn.
    static constexpr int SliceMs = 2;
    // While the user types, copying waits at most this long.
    static constexpr int MaxTypingWaitMs = 5000;

    struct Outcome
    {
        bool ok = false;
        bool wrote = false; // false when nothing had changed
        QString errorText;
        // Another program's version of the file, kept aside by this save.
        QString keptAside;
    };

    NotesFile(Settings *settings, NoteCollection *collection, TagList *tags,
              QObject *parent = nullptr);
    ~NotesFile() override;

    NotesFile(const NotesFile &) = delete;
    NotesFile &operator=(const NotesFile &) = delete;

    // The file in the data folder.
    QString path() const;

    // The notes were just read from the file as it is on disk (`stamp`, not
    // existing when there was none): nothing is unsaved.
    void takeRead(const FileStamp &stamp);
    // A file that could not be read, nor moved aside, is never saved over.
    void setBlocked(bool blocked) { blocked_ = blocked; }
    bool isBlocked() const { return blocked_; }

    void markChanged(Urgency urgency = Urgency::Soon);
    // The user is typing (the edit has not settled yet): a background save
    // does not copy notes meanwhile, so that no keystroke waits for it, but
    // for MaxTypingWaitMs at most. The settled edit then goes out at once.
    void setTyping(bool typing);
    bool isDirty() const { return changes != savedAt; }
    // Whether the tag list differs from the one last read or saved. Tags
    // are edited in many small ways (added, moved, picked for the filter);
    // they are compared rather than counted.
    bool tagsChanged() const;
    // A background save is being copied or written.
    bool isSaving() const { return copying != nullptr || running != nullptr; }
    // The last background save failed and no save succeeded since.
    bool isFailing() const { return failing; }

    // Writes on this thread, once a save in flight has finished; writes
    // nothing when nothing changed since the last save.
    Outcome saveNow();
    // Starts a background save now, when anything changed.
    void saveInBackground();
    // `done` learns whether every change made so far reached the disk: true
    // once a save that holds them succeeded (at once when nothing is
    // unsaved), false when that save failed.
    void whenSaved(std::function<void(bool saved)> done);
    // Lets a background save finish, and takes its result.
    void waitForSave();

    const DiskVersion &diskVersion() const { return disk; }
    // How long the last save took from its start to the file in place, and
    // the longest single stretch the window spent on it.
    qint64 lastSaveNs() const { return lastDurationNs; }
    qint64 longestSliceNs() const { return longestSlice; }

signals:
    // A background save failed; said once until a save succeeds again.
    void saveFailed(const QString &path, const QString &errorText);
    // A background save found another program's version of the file and
    // kept it aside as `keptPath`; `saved` when ours then took its place.
    void keptAside(const QString &keptPath, bool saved);
    // A save (of either kind) put the notes on disk.
    void saved();

private:
    struct Copying;
    struct Job;

    void copySlice();
    void startJob(std::unique_ptr<Copying> copy);
    void jobFinished(const std::shared_ptr<Job> &job);
    // `report`: say what happened through the signals; otherwise a kept
    // file is left for the next saveNow to return.
    // By value: `running` is among the callers' arguments, and is cleared.
    void takeResult(std::shared_ptr<Job> job, bool report);
    // A save that held every change up to `generation` is on disk.
    void savedUpTo(quint64 generation, quint64 tagFingerprint);
    void finishWaiting(quint64 upTo, bool ok);
    void scheduleNext();
    bool dailyBackupDue();
    void cancelCopying();
    bool holdForTyping();
    void resumeAfterTyping();
    static quint64 fingerprint(const TagList &list);

    Settings *settings;
    NoteCollection *collection;
    TagList *tags;
    DiskVersion disk;
    bool blocked_ = false;
    bool failing = false;
    // Every change counts up; the file holds the notes as of savedAt.
    quint64 changes = 0;
    quint64 savedAt = 0;
    quint64 urgentAt = 0; // the last change that should not wait
    quint64 savedTags = 0; // fingerprint of the tag list on disk
    QDate dailyBackupDate;
    qint64 lastDurationNs = 0;
    bool typing = false;
    // Held back by typing: a save not begun, and whether the wait is over.
    bool heldStart = false;
    bool typingWaitOver = false;
    // A file kept aside by a background save whose result nobody was told.
    QString untoldKeptAside;
    qint64 longestSlice = 0;

    std::unique_ptr<Copying> copying;
    std::shared_ptr<Job> running;
    std::thread worker;
    struct Waiting
    {
        quint64 upTo;
        std::function<void(bool)> done;
    };
    QVector<Waiting> waiting;

    QTimer soonTimer;
    QTimer lazyTimer;
    QTimer retryTimer;
    QTimer sliceTimer;
    QTimer typingWaitTimer;
};
