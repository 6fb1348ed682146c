#include "notesfile.h"

#include "backups.h"
#include "datadirectory.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "settings.h"
#include "tag.h"

#include <QElapsedTimer>

// A background save being copied off the notes, slice by slice.
struct NotesFile::Copying
{
    quint64 generation = 0;
    // The notes as they were ordered when the save began: the file keeps
    // that order even if notes move meanwhile.
    QVector<Note *> notes;
    int next = 0;
    // Notes destroyed since the save began: their pointers are never read.
    QSet<const Note *> gone;
    DatabaseSnapshot snapshot;
    quint64 tagFingerprint = 0; // of the tags in the snapshot
    QElapsedTimer clock; // since the save began
};

// A save handed to the worker thread, and what it found.
struct NotesFile::Job
{
    quint64 generation = 0;
    quint64 tagFingerprint = 0;
    QString file;
    QString dataDir;
    bool dailyBackup = false;
    QDate today;
    DatabaseSnapshot snapshot;
    DiskVersion disk;
    QElapsedTimer clock; // since the save began

    bool ok = false;
    QString errorText;
    qint64 durationNs = 0;
};

NotesFile::NotesFile(Settings *settings, NoteCollection *collection, TagList *tags, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , collection(collection)
    , tags(tags)
{
    for (QTimer *timer : {&soonTimer, &lazyTimer, &retryTimer, &sliceTimer, &typingWaitTimer})
        timer->setSingleShot(true);
    typingWaitTimer.setInterval(MaxTypingWaitMs);
    connect(&typingWaitTimer, &QTimer::timeout, this, [this] {
        typingWaitOver = true;
        resumeAfterTyping();
    });
    soonTimer.setInterval(SoonMs);
    lazyTimer.setInterval(LazyMs);
    retryTimer.setInterval(RetryMs);
    sliceTimer.setInterval(0);
    connect(&soonTimer, &QTimer::timeout, this, &NotesFile::saveInBackground);
    connect(&lazyTimer, &QTimer::timeout, this, &NotesFile::saveInBackground);
    connect(&retryTimer, &QTimer::timeout, this, [this] {
        // A failed save is tried again, quietly, until one succeeds.
        if (isDirty())
            saveInBackground();
    });
    connect(&sliceTimer, &QTimer::timeout, this, &NotesFile::copySlice);
    connect(collection, &NoteCollection::aboutToDeleteNote, this, [this](Note *note) {
        if (copying)
            copying->gone.insert(note);
    });
    // Every pointer of a copy being made is about to go: the notes that
    // replace them are saved afresh.
    connect(collection, &NoteCollection::aboutToReplaceAll, this, &NotesFile::cancelCopying);
}

NotesFile::~NotesFile()
{
    cancelCopying();
    if (worker.joinable())
        worker.join();
}

QString NotesFile::path() const
{
    return dataDirectory(settings) + QLatin1Char('/') + DatabaseFileName;
}

quint64 NotesFile::fingerprint(const TagList &list)
{
    quint64 hash = 1469598103934665603ull;
    for (int i = TagList::FirstUserTag; i < list.size(); ++i) {
        const Tag *tag = list.at(i);
        hash = (hash ^ quint64(qHash(tag->name))) * 1099511628211ull;
        hash = (hash ^ (tag->listSelected ? 2u : 1u)) * 1099511628211ull;
    }
    return hash;
}

bool NotesFile::tagsChanged() const
{
    return fingerprint(*tags) != savedTags;
}

void NotesFile::takeRead(const FileStamp &stamp)
{
    cancelCopying();
    savedTags = fingerprint(*tags);
    disk.remember(stamp);
    disk.keptAside.clear();
    savedAt = changes;
    urgentAt = changes;
    failing = false;
    soonTimer.stop();
    lazyTimer.stop();
    retryTimer.stop();
}

void NotesFile::markChanged(Urgency urgency)
{
    ++changes;
    if (urgency == Urgency::Soon) {
        urgentAt = changes;
        // While saves fail, the retry timer decides when to try again.
        if (!failing && !isSaving() && !soonTimer.isActive())
            soonTimer.start();
    } else if (urgency == Urgency::Lazy && !lazyTimer.isActive()) {
        lazyTimer.start();
    }
}

bool NotesFile::dailyBackupDue()
{
    // Once a day, before the first save replaces the file: the file as it
    // was last written (or read) in good order.
    const QDate today = QDate::currentDate();
    if (dailyBackupDate == today)
        return false;
    dailyBackupDate = today;
    return true;
}

void NotesFile::setTyping(bool on)
{
    typing = on;
    if (!on)
        resumeAfterTyping();
}

bool NotesFile::holdForTyping()
{
    if (!typing || typingWaitOver)
        return false;
    if (!typingWaitTimer.isActive())
        typingWaitTimer.start();
    return true;
}

void NotesFile::resumeAfterTyping()
{
    typingWaitTimer.stop();
    if (copying) {
        sliceTimer.start();
    } else if (heldStart) {
        heldStart = false;
        saveInBackground();
    }
}

void NotesFile::cancelCopying()
{
    sliceTimer.stop();
    copying.reset();
    heldStart = false;
}

void NotesFile::saveInBackground()
{
    soonTimer.stop();
    if (blocked_ || !isDirty())
        return;
    // One save at a time; the one in flight asks for the next when it ends.
    if (isSaving())
        return;
    if (holdForTyping()) {
        heldStart = true;
        return;
    }
    lazyTimer.stop();
    auto copy = std::make_unique<Copying>();
    copy->clock.start();
    copy->generation = changes;
    copy->notes = collection->notes();
    copy->snapshot.notes.reserve(size_t(copy->notes.size()));
    copy->snapshot.takeTags(*tags);
    copy->tagFingerprint = fingerprint(*tags);
    copying = std::move(copy);
    copySlice();
}

void NotesFile::copySlice()
{
    if (!copying || holdForTyping())
        return;
    QElapsedTimer slice;
    slice.start();
    Copying &copy = *copying;
    const int count = copy.notes.size();
    while (copy.next < count) {
        const Note *note = copy.notes.at(copy.next++);
        if (copy.gone.isEmpty() || !copy.gone.contains(note))
            copy.snapshot.notes.push_back(NoteRecord::of(*note));
        // The clock is read now and then: reading it costs more than a note.
        if ((copy.next & 127) == 0 && slice.nsecsElapsed() >= qint64(SliceMs) * 1000000) {
            longestSlice = qMax(longestSlice, slice.nsecsElapsed());
            sliceTimer.start();
            return;
        }
    }
    longestSlice = qMax(longestSlice, slice.nsecsElapsed());
    typingWaitOver = false;
    typingWaitTimer.stop();
    startJob(std::move(copying));
}

void NotesFile::startJob(std::unique_ptr<Copying> copy)
{
    auto job = std::make_shared<Job>();
    job->generation = copy->generation;
    job->tagFingerprint = copy->tagFingerprint;
    job->file = path();
    job->dataDir = dataDirectory(settings);
    job->dailyBackup = dailyBackupDue();
    job->today = dailyBackupDate;
    job->snapshot = std::move(copy->snapshot);
    job->disk = disk;
    job->clock = copy->clock;
    copy.reset();
    if (worker.joinable())
        worker.join();
    running = job;
    worker = std::thread([this, job] {
        if (job->dailyBackup)
            Backups::makeDaily(job->dataDir, job->file, job->today);
        job->ok = writeDatabase(job->file, job->snapshot, &job->errorText, &job->disk);
        job->durationNs = job->clock.nsecsElapsed();
        // Released here, not on the window's thread: freeing the copy of
        // 100,000 notes takes as long as making it.
        job->snapshot = DatabaseSnapshot();
        // Delivered on this object's thread; the destructor joins this
        // thread first, so the object is still there to post to.
        QMetaObject::invokeMethod(
            this, [this, job] { jobFinished(job); }, Qt::QueuedConnection);
    });
}

void NotesFile::jobFinished(const std::shared_ptr<Job> &job)
{
    // Already taken by waitForSave.
    if (job != running)
        return;
    takeResult(job, true);
    scheduleNext();
}

void NotesFile::waitForSave()
{
    cancelCopying();
    if (running)
        takeResult(running, false);
}

void NotesFile::takeResult(std::shared_ptr<Job> job, bool report)
{
    if (worker.joinable())
        worker.join();
    running.reset();
    lastDurationNs = job->durationNs;
    const QString kept = job->disk.keptAside;
    // Either way the file on disk is now the one this save found or wrote.
    disk = job->disk;
    disk.keptAside.clear();
    if (!kept.isEmpty()) {
        if (report)
            emit keptAside(kept, job->ok);
        else
            untoldKeptAside = kept;
    }
    if (job->ok) {
        savedUpTo(job->generation, job->tagFingerprint);
        return;
    }
    // The caller of a save that waited says what went wrong itself.
    if (report && !failing)
        emit saveFailed(job->file, job->errorText);
    failing = true;
    retryTimer.start();
    finishWaiting(job->generation, false);
}

void NotesFile::savedUpTo(quint64 generation, quint64 tagFingerprint)
{
    savedAt = qMax(savedAt, generation);
    savedTags = tagFingerprint;
    failing = false;
    retryTimer.stop();
    finishWaiting(savedAt, true);
    emit saved();
}

void NotesFile::finishWaiting(quint64 upTo, bool ok)
{
    QVector<Waiting> done;
    for (int i = 0; i < waiting.size();) {
        if (waiting.at(i).upTo <= upTo) {
            done.append(waiting.takeAt(i));
        } else {
            ++i;
        }
    }
    for (const Waiting &w : std::as_const(done))
        w.done(ok);
}

void NotesFile::scheduleNext()
{
    if (!isDirty() || failing)
        return;
    if (urgentAt > savedAt || !waiting.isEmpty()) {
        // Changes made during a long save wait as long as it took, so that
        // a stream of changes keeps the worker busy half the time at most.
        const qint64 spacingMs = lastDurationNs / 1000000;
        soonTimer.start(int(qBound(qint64(SoonMs), spacingMs, qint64(5000))));
    } else if (!lazyTimer.isActive()) {
        lazyTimer.start();
    }
}

void NotesFile::whenSaved(std::function<void(bool)> done)
{
    if (!isDirty()) {
        done(true);
        return;
    }
    waiting.append({changes, std::move(done)});
    if (!isSaving())
        saveInBackground();
}

NotesFile::Outcome NotesFile::saveNow()
{
    Outcome outcome;
    waitForSave();
    outcome.keptAside = untoldKeptAside;
    untoldKeptAside.clear();
    if (blocked_) {
        outcome.errorText = tr("The notes file could not be read at start, so it is not "
                               "saved over.");
        return outcome;
    }
    const quint64 tagState = fingerprint(*tags);
    if (!isDirty() && tagState == savedTags) {
        outcome.ok = true;
        return outcome;
    }
    soonTimer.stop();
    lazyTimer.stop();
    QElapsedTimer clock;
    clock.start();
    const quint64 generation = changes;
    const QString file = path();
    if (dailyBackupDue())
        Backups::makeDaily(dataDirectory(settings), file, dailyBackupDate);
    outcome.ok = writeDatabase(file, settings, *collection, *tags, &outcome.errorText, &disk);
    outcome.wrote = outcome.ok;
    if (!disk.keptAside.isEmpty())
        outcome.keptAside = disk.keptAside;
    disk.keptAside.clear();
    lastDurationNs = clock.nsecsElapsed();
    if (outcome.ok) {
        savedUpTo(generation, tagState);
    } else {
        finishWaiting(generation, false);
    }
    return outcome;
}
