// The notebook without a window: one way to read the notes, one way to save
// them, the daily copy on every save, and edits that survive a kill.
#include "backups.h"
#include "notebook.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "settings.h"
#include "textfolder.h"

#include "testmain.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QtTest>

#include <csignal>

namespace {

// One note to put in a seed database. Deleted, tags and pinned default to a live, untagged,
// unpinned note, so most seeds give only content and key.
struct Seed
{
    QString content;
    QString key;
    bool deleted = false;
    // Handed to Note::setTags as one string. The title test seeds "work" here and later expects
    // the note's tags to equal the list {"work"}.
    QString tags {};
    bool pinned = false;
};

// Builds a Note for each seed, adds each tag name to a TagList, and returns whether
// writeDatabaseFile wrote them all. The notes are destroyed on return, so the write must be
// finished with them by then.
bool writeNotes(const QString &path, const QList<Seed> &seeds, const QStringList &tagNames = {})
{
    // owned keeps each Note alive while list holds the raw pointers that writeDatabaseFile takes.
    // Both go out of scope together at return.
    std::vector<std::unique_ptr<Note>> owned;
    QVector<Note *> list;
    TagList tags;
    for (const Seed &s : seeds) {
        auto note = std::make_unique<Note>(false, QString(), 0, false);
        note->dbVersion = Note::CurrentDbVersion;
        note->setContent(s.content);
        note->key = s.key;
        note->deleted = s.deleted;
        note->setTags(s.tags);
        note->setPinned(s.pinned);
        // Every seeded note gets one fixed create and modify time, so a test can check after
        // reloads that the create time was carried over unchanged.
        note->modify = note->create = QStringLiteral("2026-01-01 10:00:00");
        list << note.get();
        owned.push_back(std::move(note));
    }
    for (const QString &name : tagNames)
        tags.addByName(name);
    return writeDatabaseFile(path, list, tags);
}

// Gives an empty array for a missing or unreadable file. Comparing a daily copy that was never
// made against real bytes then fails instead of aborting the test.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// With a nonzero secondsAhead, the file's modification time is moved that far from now. A
// text-folder rescan then sees the file as newer even within the same second. A failed QVERIFY
// here returns only from this helper.
void writeBytes(const QString &path, const QByteArray &bytes, int secondsAhead = 0)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.flush();
    if (secondsAhead != 0)
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(secondsAhead),
                                 QFileDevice::FileModificationTime));
}

// Returns the content of every note stored in the file, in file order, with none filtered out. Any
// read result other than Ok gives an empty list.
QStringList contentsOf(const QString &path)
{
    DatabaseContent content;
    QStringList texts;
    if (readDatabaseFile(path, NoteFileSettings(), &content) == DatabaseReadResult::Ok) {
        for (const auto &note : content.notes)
            texts << note->content;
    }
    return texts;
}

// Returns the first note in the collection whose title matches, or null when none does.
Note *noteTitled(Notebook &notebook, const QString &title)
{
    for (Note *note : notebook.collection()->notes()) {
        if (note->title == title)
            return note;
    }
    return nullptr;
}

} // namespace

// Each test runs with a fresh temporary folder and default settings from init(). A test adjusts
// settings before calling open(), because the Notebook is built from them.
class TestNotebook : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nothingChangedWritesNothing();
    void changesReachTheDiskInTheBackground();
    void savesWaitWhileTheUserTypes();
    void everySavePathMakesTheDailyCopyOnce_data();
    void everySavePathMakesTheDailyCopyOnce();
    void backgroundSaveKeepsAnotherWindowsFile();
    void failedBackgroundSaveIsSaidOnceAndRetried();
    void notesAreCopiedWhileTheyChange();
    void quittingDuringABackgroundSave();
    void restoreInTextModeKeepsTheMirror();
    void titleChangedInItsFileRenamesTheFile_data();
    void titleChangedInItsFileRenamesTheFile();
    void takingInALargeFileKeepsTheScanPace();
    void accountChangeGoesThroughTheLoadPath_data();
    void accountChangeGoesThroughTheLoadPath();
    void killedWhileSavingKeepsSettledEdits();

private:
    QString dataPath(const QString &name) const { return dir->filePath(name); }
    QString notesPath() const { return dataPath(DatabaseFileName); }
    // The path of today's backup inside the temporary data folder, built with the same Backups
    // helpers the notebook uses.
    QString dailyCopy() const
    {
        return Backups::folder(dir->path()) + '/' + Backups::dailyFileName(QDate::currentDate());
    }
    // The new Notebook is constructed before the assignment destroys the one held before. Tests
    // that reopen therefore call notebook.reset() first, so that two notebooks never share the
    // folder.
    Notebook *open();

    // The folder is held by pointer so cleanup() can remove it only after the notebook that writes
    // into it is gone.
    std::unique_ptr<QTemporaryDir> dir;
    Settings settings;
    std::unique_ptr<Notebook> notebook;
};

void TestNotebook::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // Settings are reset on each run so that fields a test changes, such as filedatabase or email,
    // don't carry over to the next test.
    settings = Settings();
    settings.dataDir = dir->path();
    settings.configLoaded = true;
}

void TestNotebook::cleanup()
{
    // The notebook goes first, so nothing still writes into a folder that is being removed.
    notebook.reset();
    dir.reset();
}

Notebook *TestNotebook::open()
{
    notebook = std::make_unique<Notebook>(&settings);
    notebook->load();
    return notebook.get();
}

void TestNotebook::nothingChangedWritesNothing()
{
    // One synced note with a key, one local note without, and a tag. The tag is what the later
    // filter choice refers to.
    QVERIFY(writeNotes(notesPath(), {{"Alpha", "k1"}, {"Beta", ""}}, {"work"}));
    // The stamp is taken before open(), so a write during load, save or rescue would all show as a
    // different stamp.
    const FileStamp before = fileStamp(notesPath());
    Notebook *nb = open();
    QCOMPARE(nb->collection()->size(), 2);

    // Every way a save comes, with nothing to write.
    nb->notesFile()->saveInBackground();
    // With nothing dirty, a background save must not even start.
    QVERIFY(!nb->notesFile()->isSaving());
    const NotesFile::Outcome outcome = nb->save();
    QVERIFY(outcome.ok);
    QVERIFY(!outcome.wrote);
    QString report;
    QVERIFY(nb->saveOrRescue(&report));
    QCOMPARE(fileStamp(notesPath()), before);
    // No backup folder exists: the daily copy is made only when a save actually writes.
    QVERIFY(!QFileInfo::exists(Backups::folder(dir->path())));

    // A tag picked for the filter is stored with the tags: that is a change.
    nb->tags().selectForFilter("work");
    // The filter choice makes the next save write, and only then does the stamp differ.
    QVERIFY(nb->save().wrote);
    QVERIFY(fileStamp(notesPath()) != before);
}

void TestNotebook::changesReachTheDiskInTheBackground()
{
    QVERIFY(writeNotes(notesPath(), {{"Alpha", "k1"}}));
    Notebook *nb = open();
    QSignalSpy saved(nb->notesFile(), &NotesFile::saved);
    Note *alpha = noteTitled(*nb, "Alpha");
    // Changing content alone marks nothing. markChanged with Typing urgency is what schedules a
    // save.
    alpha->setContent("Alpha\ntyped a moment ago");
    // A keystroke alone waits for the typing to pause...
    nb->markChanged(NotesFile::Urgency::Typing);
    QVERIFY(nb->isDirty());
    // Twice the "soon" delay passes with no save, because a Typing change waits for a pause.
    QTest::qWait(NotesFile::SoonMs * 2);
    QCOMPARE(saved.count(), 0);
    // ...which hands the edit on: on disk moments later, without a call
    // that waits for the file.
    nb->noteModify(alpha);
    // The 10 s timeout is slack for slow machines, not the expected delay.
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 10000);
    QVERIFY(!nb->isDirty());
    QCOMPARE(contentsOf(notesPath()), QStringList {"Alpha\ntyped a moment ago"});
}

void TestNotebook::savesWaitWhileTheUserTypes()
{
    QVERIFY(writeNotes(notesPath(), {{"Alpha", "k1"}}));
    Notebook *nb = open();
    QSignalSpy saved(nb->notesFile(), &NotesFile::saved);
    // A note arrives from elsewhere while the user types into another.
    nb->setEditPending(true);
    nb->collection()->createNote("Arrived meanwhile");
    QTest::qWait(NotesFile::SoonMs * 4);
    QCOMPARE(saved.count(), 0);
    // The typing pauses: the save goes at once.
    nb->setEditPending(false);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 10000);

    // Typing that never pauses holds a save back only so long.
    nb->setEditPending(true);
    nb->collection()->createNote("Arrived during long typing");
    // The save must come within the typing cap, with 10 s added as slack.
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 2, NotesFile::MaxTypingWaitMs + 10000);
    QVERIFY(contentsOf(notesPath()).contains("Arrived during long typing"));
}

void TestNotebook::everySavePathMakesTheDailyCopyOnce_data()
{
    // Each row names one way a save is made; saveBy below maps the name to the calls.
    QTest::addColumn<QString>("path");
    QTest::newRow("in the background") << "background";
    QTest::newRow("at once (quit, options)") << "now";
    QTest::newRow("ended from outside") << "rescue";
    QTest::newRow("after a restore") << "restore";
    QTest::newRow("account change") << "account";
}

void TestNotebook::everySavePathMakesTheDailyCopyOnce()
{
    QFETCH(QString, path);
    QVERIFY(writeNotes(notesPath(), {{"Alpha", "k1"}}));
    const QByteArray original = bytesOf(notesPath());
    // A separate backup file is needed only for the restore path.
    const QString backup = dataPath("other.vtn");
    int restores = 0;
    // An account with a password gives the account path an old account to leave. The
    // keepOldAccountNotes answer says yes, so the notes stay.
    settings.email = "old@example.org";
    settings.password = "secret";
    Notebook *nb = open();
    Notebook::Questions answers;
    answers.keepOldAccountNotes = [](const QString &, const QString &, const QString &, int) {
        return true;
    };
    nb->setQuestions(answers);

    // Makes one save by the chosen path. A failed QVERIFY inside returns only from this lambda,
    // but the test is already marked failed.
    const auto saveBy = [&] {
        if (path == "background") {
            QSignalSpy saved(nb->notesFile(), &NotesFile::saved);
            nb->notesFile()->saveInBackground();
            QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 10000);
        } else if (path == "now") {
            QVERIFY(nb->save().ok);
        } else if (path == "rescue") {
            QString report;
            QVERIFY2(nb->saveOrRescue(&report), qPrintable(report));
        } else if (path == "restore") {
            // The counter makes each restored backup differ, so the second restore also changes
            // the file.
            QVERIFY(writeNotes(backup, {{"Restored " + QString::number(++restores), ""}}));
            const Notebook::RestoreReport report = nb->restoreFrom(backup);
            QVERIFY2(report.ok && report.saveError.isEmpty(), qPrintable(report.errorText));
        } else {
            const Settings before = settings;
            // Toggles between two addresses, so every call is a real change of account.
            settings.email =
                settings.email == "old@example.org" ? "new@example.org" : "old@example.org";
            nb->accountChanged(before);
        }
    };

    nb->collection()->createNote("First change of the day");
    saveBy();
    // The day's copy holds the bytes from before the first change, not the result of the first
    // save.
    QCOMPARE(bytesOf(dailyCopy()), original);
    const QByteArray afterFirst = bytesOf(notesPath());
    QVERIFY(afterFirst != original);

    // The second save of the day leaves the day's copy alone.
    Note *again = nb->collection()->createNote("Second change");
    again->key = "k9";
    saveBy();
    QCOMPARE(bytesOf(dailyCopy()), original);
    QVERIFY(bytesOf(notesPath()) != afterFirst);
}

// The other window's write happens after open(), so the notes file no longer matches what this
// notebook loaded.
void TestNotebook::backgroundSaveKeepsAnotherWindowsFile()
{
    QVERIFY(writeNotes(notesPath(), {{"Alpha", "k1"}}));
    Notebook *nb = open();
    // Another window saves meanwhile.
    QVERIFY(writeNotes(notesPath(), {{"Alpha", "k1"}, {"From the other window", "k2"}}));
    // keptAside carries the path of the file set aside as its first argument; this test expects
    // its second argument to be true.
    QSignalSpy kept(nb->notesFile(), &NotesFile::keptAside);
    nb->collection()->createNote("From this one");
    QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 1, 10000);
    QVERIFY(kept.first().at(1).toBool());
    const QString keptPath = kept.first().first().toString();
    // The other window's file is kept beside the notes file under a ".conflict-" name.
    QVERIFY(keptPath.startsWith(notesPath() + ".conflict-"));
    QCOMPARE(contentsOf(keptPath), (QStringList {"Alpha", "From the other window"}));
    // The test waits for the save to end, then checks that this notebook's note reached the notes
    // file.
    QTRY_VERIFY(!nb->notesFile()->isSaving());
    QVERIFY(contentsOf(notesPath()).contains("From this one"));
}

void TestNotebook::failedBackgroundSaveIsSaidOnceAndRetried()
{
    // The data folder's place is taken by a file: nothing can be written.
    writeBytes(dataPath("blocker"), "not a folder");
    // The data folder would have to be created under an ordinary file, which the system refuses,
    // so every write fails.
    settings.dataDir = dataPath("blocker/data");
    Notebook *nb = open();
    QSignalSpy failed(nb->notesFile(), &NotesFile::saveFailed);
    QList<bool> answers;
    nb->collection()->createNote("Kept in memory");
    // whenSaved reports the outcome of the next save to the callback, so answers collects one bool
    // per attempt.
    nb->notesFile()->whenSaved([&](bool ok) { answers << ok; });
    QTRY_COMPARE_WITH_TIMEOUT(answers, QList<bool> {false}, 10000);
    QCOMPARE(failed.count(), 1);
    // The second argument of saveFailed holds the error text, here the system's message for the
    // refused path.
    QVERIFY(failed.first().at(1).toString().contains("Not a directory"));
    // A failed save keeps the changes in memory and marked dirty, and the notes file stays in a
    // failing state.
    QVERIFY(nb->isDirty());
    QVERIFY(nb->notesFile()->isFailing());

    // Failing again is not said again.
    nb->collection()->createNote("Another");
    nb->notesFile()->whenSaved([&](bool ok) { answers << ok; });
    QTRY_COMPARE_WITH_TIMEOUT(answers, (QList<bool> {false, false}), 10000);
    // The second failure is reported to whenSaved, but saveFailed is not emitted again.
    QCOMPARE(failed.count(), 1);

    // Once the cause is gone, the next try saves everything.
    QVERIFY(QFile::remove(dataPath("blocker")));
    // The blocker is replaced by a real folder, and the next attempt writes both notes made while
    // failing.
    QVERIFY(QDir().mkpath(settings.dataDir));
    nb->notesFile()->whenSaved([&](bool ok) { answers << ok; });
    QTRY_COMPARE_WITH_TIMEOUT(answers, (QList<bool> {false, false, true}), 10000);
    QVERIFY(!nb->notesFile()->isFailing());
    QCOMPARE(contentsOf(settings.dataDir + '/' + DatabaseFileName).size(), 2);
}

void TestNotebook::notesAreCopiedWhileTheyChange()
{
    // Enough notes that the copy for a background save takes several turns
    // of the event loop; meanwhile notes change, go and come.
    QList<Seed> seeds;
    // 20000 notes of just over 200 characters, about 4 MB of text, so copying them spans many
    // event-loop turns.
    for (int i = 0; i < 20000; ++i)
        seeds << Seed {QString("Note %1\n").arg(i) + QString(200, 'x'), QString("k%1").arg(i)};
    QVERIFY(writeNotes(notesPath(), seeds));
    Notebook *nb = open();
    NoteCollection *notes = nb->collection();
    Note *edited = noteTitled(*nb, "Note 7");
    Note *removed = noteTitled(*nb, "Note 19990");
    QSignalSpy saved(nb->notesFile(), &NotesFile::saved);

    // markChanged makes the notebook dirty so that saveInBackground starts at once, as the next
    // check requires.
    nb->markChanged();
    nb->notesFile()->saveInBackground();
    QVERIFY(nb->notesFile()->isSaving());
    // An edit, a removal and a new note all come while the first save is still copying.
    edited->setContent("Note 7\nchanged during the copy");
    nb->noteModify(edited);
    notes->removeNote(removed);
    notes->createNote("Made during the copy");
    // Whatever the first save held, the one after it holds every change.
    QTRY_VERIFY_WITH_TIMEOUT(saved.count() >= 1 && !nb->isDirty() && !nb->notesFile()->isSaving(),
                             20000);
    const QStringList texts = contentsOf(notesPath());
    // 20000 seeded notes, minus one removed, plus one made: the count comes out at 20000.
    QCOMPARE(texts.size(), 20000);
    QVERIFY(texts.contains("Note 7\nchanged during the copy"));
    QVERIFY(texts.contains("Made during the copy"));
    // The removed note's text must be gone from the file, not merely kept in a note flagged as
    // deleted, because contentsOf lists every stored note.
    QVERIFY(!texts.contains(QString("Note 19990\n") + QString(200, 'x')));
    // The window got its turns while the notes were copied.
    QVERIFY(nb->notesFile()->longestSliceNs() < 1000 * 1000 * 1000);
}

void TestNotebook::quittingDuringABackgroundSave()
{
    // Quit (a save at once) while a background save is being copied or
    // written: it waits for that one, then writes what is left.
    QList<Seed> seeds;
    for (int i = 0; i < 20000; ++i)
        seeds << Seed {QString("Note %1\n").arg(i) + QString(200, 'x'), QString("k%1").arg(i)};
    QVERIFY(writeNotes(notesPath(), seeds));
    Notebook *nb = open();
    // A fixed seed gives the same sequence of waits on every run.
    QRandomGenerator random(7);
    for (int round = 0; round < 12; ++round) {
        Note *note = nb->collection()->createNote(QString("Round %1").arg(round));
        nb->noteModify(note);
        nb->notesFile()->saveInBackground();
        QElapsedTimer wait;
        wait.start();
        // 0 to 79 ms of event processing lets the background save reach the copy or the write at
        // varying points before save() is called.
        const int ms = int(random.bounded(80));
        while (wait.elapsed() < ms)
            QCoreApplication::processEvents();
        note->setContent(QString("Round %1\nlast words").arg(round));
        nb->markChanged(NotesFile::Urgency::Typing);
        // save() must wait for the running background save and then write the edit made after that
        // save started.
        const NotesFile::Outcome outcome = nb->save();
        QVERIFY2(outcome.ok, qPrintable(outcome.errorText));
        QVERIFY(!nb->notesFile()->isSaving());
        QVERIFY(!nb->isDirty());
        QVERIFY(contentsOf(notesPath()).contains(QString("Round %1\nlast words").arg(round)));
    }
}

void TestNotebook::restoreInTextModeKeepsTheMirror()
{
    const QString folder = dataPath("texts");
    QVERIFY(QDir().mkpath(folder));
    // Text mode with titles written into the files: each note is mirrored as "<title>.txt" in the
    // folder.
    settings.filedatabase = true;
    settings.textFolder = folder;
    settings.fileincludetitle = true;
    QVERIFY(writeNotes(notesPath(), {{"Current\nnote", "k1"}}));
    // A mirror file for the current note exists before open, as a running text mode would have
    // left it.
    writeBytes(folder + "/Current.txt", "Current\nnote");
    const QString backup = dataPath("old.vtn");
    QVERIFY(writeNotes(backup, {{"Restored\nfrom the backup", "k2"}}));

    Notebook *nb = open();
    // The mirror is started before the restore, so the restore has to deal with a live text
    // folder.
    nb->startTextFolder();
    QSignalSpy replaced(nb, &Notebook::notesReplaced);
    const Notebook::RestoreReport report = nb->restoreFrom(backup);
    QVERIFY2(report.ok, qPrintable(report.errorText));
    QCOMPARE(replaced.count(), 1);
    // keptPath names the file the restore set aside, and it must exist.
    QVERIFY(QFileInfo::exists(report.keptPath));

    // The restored note is mirrored like any other: its file is written,
    // and the replaced note's file went with it.
    Note *restored = noteTitled(*nb, "Restored");
    QVERIFY(restored);
    QVERIFY(restored->fileMode);
    QCOMPARE(restored->folder, folder);
    QCOMPARE(bytesOf(folder + "/Restored.txt"), QByteArray("Restored\nfrom the backup"));
    QVERIFY(!QFileInfo::exists(folder + "/Current.txt"));

    // An edit outside reaches the note; an edit inside reaches the file.
    QTest::qWait(1100); // a file time of a later second
    writeBytes(folder + "/Restored.txt", "Restored\nedited outside");
    nb->rescanTextFolder(false);
    QCOMPARE(restored->content, QString("Restored\nedited outside"));
    QVERIFY(nb->save().ok);
    // The notebook is dropped so the next open reads everything back from disk.
    notebook.reset();

    // At the next start nothing is trashed and the outside edit stays.
    Notebook *again = open();
    again->startTextFolder();
    // Only the restored note is live: the restarted text folder trashed nothing and took in
    // nothing new.
    QCOMPARE(again->collection()->nonDeletedCount(), 1);
    QCOMPARE(noteTitled(*again, "Restored")->content, QString("Restored\nedited outside"));
}

void TestNotebook::titleChangedInItsFileRenamesTheFile_data()
{
    QTest::addColumn<bool>("nameTaken");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("free name") << false << QStringList {"Plan B.txt"};
    // The renamed file gets a " (2)" suffix when its plain name belongs to another note. Names are
    // listed in QDir::Name order.
    QTest::newRow("name of another note's file")
        << true << QStringList {"Plan B (2).txt", "Plan B.txt"};
}

void TestNotebook::titleChangedInItsFileRenamesTheFile()
{
    QFETCH(bool, nameTaken);
    QFETCH(QStringList, files);
    const QString folder = dataPath("texts");
    QVERIFY(QDir().mkpath(folder));
    settings.filedatabase = true;
    settings.textFolder = folder;
    settings.fileincludetitle = true;
    // Tags, pin and key are set, so the reloads below can check that they survive the rename.
    QList<Seed> seeds {{"Plan\nbody", "k1", false, "work", true}};
    if (nameTaken)
        seeds << Seed {"Plan B\nanother note", "k2"};
    QVERIFY(writeNotes(notesPath(), seeds));
    Notebook *nb = open();
    nb->startTextFolder();
    QCOMPARE(bytesOf(folder + "/Plan.txt"), QByteArray("Plan\nbody"));

    // Another program lengthens the first line: the note takes the new
    // title, and its file the new name.
    writeBytes(folder + "/Plan.txt", "Plan B\nbody", 10);
    nb->rescanTextFolder(false);
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), files);

    // Starts later, it is still the one note, with its file, tags, pin and
    // date; nothing was trashed and nothing taken in as new.
    for (int start = 0; start < 2; ++start) {
        QVERIFY(nb->save().ok);
        notebook.reset();
        nb = open();
        nb->startTextFolder();
        QCOMPARE(nb->collection()->notes().size(), seeds.size());
        for (const Note *note : nb->collection()->notes())
            QVERIFY(!note->deleted);
        // The note order isn't fixed, so k1 is taken as either the first or the last note.
        const Note *note = nb->collection()->notes().first()->key == "k1"
            ? nb->collection()->notes().first()
            : nb->collection()->notes().last();
        QCOMPARE(note->key, QString("k1"));
        QCOMPARE(note->content, QString("Plan B\nbody"));
        QCOMPARE(note->tags, QStringList {"work"});
        QVERIFY(note->pinned);
        QCOMPARE(note->create, QString("2026-01-01 10:00:00"));
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), files);
    }
}

void TestNotebook::takingInALargeFileKeepsTheScanPace()
{
    const QString folder = dataPath("texts");
    QVERIFY(QDir().mkpath(folder));
    settings.filedatabase = true;
    settings.textFolder = folder;
    QVERIFY(writeNotes(notesPath(), {{"Small\nnote", "k1"}}));
    Notebook *nb = open();
    nb->startTextFolder();
    const QTimer *timer = nb->textFolderTimer();
    // The folder is rescanned every 3000 ms, and that interval is what must come back unchanged.
    QCOMPARE(timer->interval(), 3000);

    // A large file dropped into the folder takes its time to become a note
    // (here the window is slow to show it as well)...
    QByteArray big;
    // A 4 MiB file, large enough that reading it in takes noticeable time.
    while (big.size() < 4 * 1024 * 1024)
        big += "a long line of a large file\n";
    writeBytes(folder + "/large.txt", big);
    // The slot sleeps 500 ms on each count change, standing in for a window that is slow to show
    // the new note.
    connect(nb, &Notebook::noteCountChanged, this, [] { QThread::msleep(500); });
    QSignalSpy counted(nb, &Notebook::noteCountChanged);
    QTRY_COMPARE_WITH_TIMEOUT(counted.count(), 1, 30000);
    // ...once: the scans of every other note keep their pace.
    QTRY_VERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 3000);
}

void TestNotebook::accountChangeGoesThroughTheLoadPath_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("old notes kept") << true;
    QTest::newRow("old notes removed") << false;
}

void TestNotebook::accountChangeGoesThroughTheLoadPath()
{
    QFETCH(bool, keep);
    const QString folder = dataPath("texts");
    QVERIFY(QDir().mkpath(folder));
    settings.filedatabase = true;
    settings.textFolder = folder;
    settings.email = "old@example.org";
    settings.password = "secret";
    // The keyed note belongs to the old account; the note with an empty key was never synced.
    QVERIFY(writeNotes(notesPath(), {{"Synced\nold account", "k1"}, {"Local only", ""}}));
    Notebook *nb = open();
    nb->startTextFolder();
    QVERIFY(QFileInfo::exists(folder + "/Synced.txt"));
    Notebook::Questions answers;
    QString copy;
    // The third argument is the path of the copy of the old notes. The test records it and answers
    // with the row's keep value.
    answers.keepOldAccountNotes = [&](const QString &, const QString &, const QString &path, int) {
        copy = path;
        return keep;
    };
    nb->setQuestions(answers);
    QSignalSpy replaced(nb, &Notebook::notesReplaced);

    const Settings before = settings;
    settings.email = "new@example.org";
    nb->accountChanged(before);
    QCOMPARE(replaced.count(), 1);
    // The copy holds both notes from before the change.
    QCOMPARE(contentsOf(copy).size(), 2);

    QStringList titles;
    for (const Note *note : nb->collection()->notes()) {
        titles << note->title;
        // After an account change no note keeps a sync key, and every note is mirrored in the
        // folder.
        QVERIFY(note->key.isEmpty());
        QVERIFY(note->fileMode);
        QCOMPARE(note->folder, folder);
    }
    titles.sort();
    // Keeping gives both notes; removing leaves only the local one, and its mirror file is then
    // gone too.
    QCOMPARE(titles, keep ? QStringList({"Local only", "Synced"}) : QStringList {"Local only"});
    QCOMPARE(QFileInfo::exists(folder + "/Synced.txt"), keep);
    QVERIFY(!nb->isDirty());
    // The save done by the change leaves nothing dirty, and the file holds exactly the notes in
    // the collection.
    QCOMPARE(contentsOf(notesPath()).size(), titles.size());
}

void TestNotebook::killedWhileSavingKeepsSettledEdits()
{
    // Notes enough that a save takes a while, so that kills land in the
    // middle of writing as well as between saves.
    QList<Seed> seeds;
    // 3000 notes of about 1000 characters each, about 3 MB, so a save spans enough time for a kill
    // to land inside it.
    for (int i = 0; i < 3000; ++i)
        seeds << Seed {QString("Seed %1\n").arg(i) + QString(1000, 's'), QString("s%1").arg(i)};
    QVERIFY(writeNotes(notesPath(), seeds));

    // The seed is printed, so the sequence of saves and waits that led to a failure can be read
    // from the log.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("random seed %u", seed);
    QRandomGenerator random(seed);
    // Steps the writer reported as durable, gathered over all rounds.
    QSet<int> durable;
    // Reads every complete line and records N from each "durable N" line. It returns how many it
    // found and ignores other lines.
    const auto takeLines = [&durable](QProcess &writer) {
        int count = 0;
        while (writer.canReadLine()) {
            const QByteArray line = writer.readLine().trimmed();
            if (line.startsWith("durable ")) {
                // mid(8) skips the eight characters of "durable ", so "durable 42" records 42.
                durable.insert(line.mid(8).toInt());
                ++count;
            }
        }
        return count;
    };
    // The first step number handed to the writer process.
    int nextStep = 1;
    for (int round = 0; round < 8; ++round) {
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        writer.setProcessEnvironment(env);
        // The writer gets the data folder and the step number to start from.
        writer.start(VN_NOTEBOOK_WRITER, {dir->path(), QString::number(nextStep)});
        QVERIFY(writer.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(writer.canReadLine(), 30000);
        // The first line must be "ready" before any saves are counted.
        QCOMPARE(writer.readLine().trimmed(), QByteArray("ready"));
        // Killed a random moment after a random number of saves.
        const int saves = int(random.bounded(3));
        int seen = 0;
        while (seen < saves && writer.waitForReadyRead(30000))
            seen += takeLines(writer);
        QTest::qWait(int(random.bounded(60)));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(10000));
        // Lines still buffered after the kill are read too, so a report made just before death
        // also counts.
        takeLines(writer);

        // The file is whole, whatever moment the kill came.
        DatabaseContent content;
        // However the kill fell, the notes file must read back Ok.
        QCOMPARE(readDatabaseFile(notesPath(), NoteFileSettings(), &content),
                 DatabaseReadResult::Ok);
        QHash<QString, QString> byTitle;
        // Starts at the step before this round, so nextStep never goes backwards.
        int last = nextStep - 1;
        // Finds the number after "Note " at the start of a content, or after a "\nedit " line. The
        // highest number found becomes last.
        static const QRegularExpression number(QStringLiteral("(?:^Note |\\nedit )(\\d+)"));
        for (const auto &note : content.notes) {
            // A title found twice fails the round.
            QVERIFY2(!byTitle.contains(note->title), qPrintable(note->title + " twice"));
            byTitle.insert(note->title, note->content);
            auto it = number.globalMatch(note->content);
            while (it.hasNext())
                last = qMax(last, it.next().captured(1).toInt());
        }
        // Every edit the writer was told is on disk, is.
        for (int step : std::as_const(durable)) {
            const QString before = QString("Note %1").arg(step - 1);
            // A step divisible by 3 whose previous note exists must show as an edit of that note;
            // any other step must show as its own note. For step 6 with "Note 5" present, "Note 5"
            // must contain "\nedit 6"; for step 7, "Note 7" must exist.
            if (step % 3 == 0 && byTitle.contains(before)) {
                QVERIFY2(byTitle.value(before).contains(QString("\nedit %1").arg(step)),
                         qPrintable(QString("edit %1 lost").arg(step)));
            } else {
                QVERIFY2(byTitle.contains(QString("Note %1").arg(step)),
                         qPrintable(QString("note %1 lost").arg(step)));
            }
        }
        // The next run goes on after what the file holds, as a restarted
        // program would.
        nextStep = last + 1;
    }
    // At least one save across the eight rounds must have reported a durable edit.
    QVERIFY2(!durable.isEmpty(), "no save finished in any run");
    qInfo("%d edits reported on disk, %d steps in all", int(durable.size()), nextStep - 1);
}

VN_TEST_MAIN(TestNotebook)
#include "tst_notebook.moc"
