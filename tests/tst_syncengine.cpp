// The sync engine against an in-memory Simplenote account: passes, paging,
// fetching, pushing, creating, the end-of-index sweep, and every fault the
// network and the service can throw at it. The account and the local notes
// are compared after each pass: nothing lost, nothing doubled.
#include "fakeservice.h"
#include "note.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "settings.h"
#include "syncengine.h"
#include "tag.h"

#include "testmain.h"
#include <QBuffer>
#include <QJsonArray>
#include <QSignalSpy>

#include <QtTest>
#include <functional>
#include <memory>
#include <utility>

namespace {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(2);
    }
    return true;
}

// One account, one computer: the notes, the engine and what is on disk.
struct Rig
{
    FakeAccount account;
    Settings settings;
    std::unique_ptr<NoteCollection> collection;
    TagList tags;
    std::unique_ptr<FakeNetworkAccessManager> manager;
    std::unique_ptr<SyncEngine> engine;
    QByteArray disk; // the database as last saved
    int saves = 0;
    // How the save hook answers: at once, with a failure, or only when the
    // test ends the held saves (as a save on a worker thread would, later).
    // Saves whose outcome nobody waits for are written at once even then.
    enum class SaveMode { Succeed, Fail, Hold };
    SaveMode saveMode = SaveMode::Succeed;
    int failedSaves = 0;
    struct HeldSave
    {
        QByteArray text; // the database as it was when the save was asked for
        SyncEngine::SaveDone done;
    };
    QVector<HeldSave> heldSaves;
    QStringList log;
    int arrivals = 0;

    Rig()
    {
        settings.enablesync = true;
        settings.email = account.username;
        settings.password = account.password;
        settings.autosyncfreq = 3;
        collection = std::make_unique<NoteCollection>(&settings);
        manager = std::make_unique<FakeNetworkAccessManager>(&account);
        start();
    }

    ServiceConfig config() const
    {
        ServiceConfig c;
        c.authHost = QStringLiteral("auth.invalid");
        c.apiHost = QStringLiteral("api.invalid");
        c.appId = account.appId;
        c.apiKey = account.apiKey;
        c.bucket = account.bucket;
        return c;
    }

    void start()
    {
        engine = std::make_unique<SyncEngine>(&settings, collection.get(), &tags, manager.get(),
                                              config());
        engine->setSaveHook([this](SyncEngine::SaveDone done) {
            const QByteArray text = databaseText(collection->notes(), tags);
            if (saveMode == SaveMode::Hold && done) {
                heldSaves.append({text, std::move(done)});
                return;
            }
            const bool ok = saveMode == SaveMode::Succeed;
            if (ok) {
                disk = text;
                ++saves;
            } else {
                ++failedSaves;
            }
            if (done)
                done(ok);
        });
        engine->setDebugLogging(true);
        QObject::connect(engine.get(), &SyncEngine::logLine,
                         [this](const QString &line) { log << line; });
        QObject::connect(engine.get(), &SyncEngine::newNotesArrived, [this] { ++arrivals; });
    }

    // The program is killed: whatever was not saved is gone. It starts
    // again from the file on disk.
    void restart()
    {
        engine.reset();
        manager = std::make_unique<FakeNetworkAccessManager>(&account);
        collection = std::make_unique<NoteCollection>(&settings);
        tags.reset();
        if (!disk.isEmpty()) {
            QBuffer buffer(&disk);
            buffer.open(QIODevice::ReadOnly);
            DatabaseContent content;
            QCOMPARE(parseDatabase(&buffer, NoteFileSettings(), &content), DatabaseReadResult::Ok);
            collection->replaceAll(std::move(content.notes));
            tags = content.tags;
        }
        start();
    }

    void saveNow() { disk = databaseText(collection->notes(), tags); }

    // The first `count` held saves end (all of them for -1), in the order
    // they were asked for.
    void finishHeldSaves(bool ok, int count = -1)
    {
        const QVector<HeldSave> held = heldSaves.mid(0, count);
        heldSaves.remove(0, held.size());
        for (const HeldSave &save : held) {
            if (ok) {
                disk = save.text;
                ++saves;
            } else {
                ++failedSaves;
            }
            if (save.done)
                save.done(ok);
        }
    }

    Note *add(const QString &content, const QString &key = QString(), int version = 0,
              bool sync = false, bool edit = false)
    {
        auto *note = new Note(false, QString(), 0, false);
        note->dbVersion = Note::CurrentDbVersion;
        note->setContent(content);
        note->key = key;
        note->version = version;
        note->sync = sync;
        note->edit = edit;
        note->create = QStringLiteral("2020-01-01 00:00:00");
        note->modify = QStringLiteral("2020-01-02 00:00:00");
        collection->addNote(note, false);
        return note;
    }

    // A note that is on the service and in step here.
    Note *addSynced(const QString &content)
    {
        const QString key = account.addNote(content);
        return add(content, key, account.version(key), true, false);
    }

    // The user types into a note.
    static void type(Note *note, const QString &text)
    {
        note->setContent(text);
        note->edit = true;
        note->sync = false;
        note->modify = QStringLiteral("2020-02-02 00:00:00");
    }

    bool idle() const
    {
        return engine->client()->outstanding() == 0 && engine->requestState() == 0 &&
            engine->createQueue().isEmpty() && engine->createsInFlight() == 0 &&
            !engine->isWaitingForKeySave();
    }

    // Waits until nothing is going on for a few event-loop turns.
    bool settle()
    {
        int quiet = 0;
        return waitUntil([&] {
            quiet = idle() ? quiet + 1 : 0;
            return quiet >= 5;
        });
    }

    // One pass from start to end (and any pass it asks for at once).
    bool pass()
    {
        engine->syncNotes();
        return settle();
    }
    // The same at the user's request: earlier failures wait no longer.
    bool passNow()
    {
        engine->syncNow();
        return settle();
    }

    Note *local(const QString &key) const
    {
        for (Note *note : collection->notes()) {
            if (note->key == key)
                return note;
        }
        return nullptr;
    }

    int localCount(const QString &content) const
    {
        int n = 0;
        for (Note *note : collection->notes())
            n += note->content == content;
        return n;
    }

    // Every local note is on the service with the same text and version,
    // and the other way round; no text twice on either side.
    void verifyInStep() const
    {
        QCOMPARE(collection->size(), account.count());
        QSet<QString> texts;
        for (Note *note : collection->notes()) {
            QVERIFY2(!note->key.isEmpty(), qPrintable(note->content));
            QVERIFY2(account.has(note->key), qPrintable(note->content));
            QCOMPARE(note->content, account.content(note->key));
            QCOMPARE(note->version, account.version(note->key));
            QVERIFY(note->sync);
            QVERIFY(!note->edit);
            QCOMPARE(note->deleted, account.data(note->key).value("deleted").toBool());
            QVERIFY2(!texts.contains(note->content), qPrintable(note->content));
            texts.insert(note->content);
        }
    }
};

// What happens to new notes while the save of their keys is out, and what
// becomes of a note.
enum class Meanwhile { Nothing, TrashFirst, RemoveFirst, ReadAnew, ResetSession, DestroyEngine };
enum class Fate { Created, Trashed, NeverSent };

QString statusName(const SyncEngine &engine)
{
    const StatusView &view = engine.connectionStatus();
    return view.row < 0 ? QString() : QString::fromLatin1(ConnectionStatus::rows()[view.row].name);
}

} // namespace

class TestSyncEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<Note *>(); }
    void firstSync_data();
    void firstSync();
    void markWithPlus();
    void requestIdentifiers();
    void offlineEditPushedNotFetched();
    void remoteEditFetched();
    void deletedElsewhereIsHidden();
    void purgedElsewhereOnlyAfter404();
    void incompleteListingRemovesNothing_data();
    void incompleteListingRemovesNothing();
    void manyMissingAsksFirst();
    void localNotesUploadedFiveAtATime();
    void longCreateQueueSavesRarely();
    void failedKeySaveSendsNothing_data();
    void failedKeySaveSendsNothing();
    void createsWaitForLateSave_data();
    void createsWaitForLateSave();
    void keylessNoteBeforeFirstPassWaitsForSecond();
    void fileNoteJoinsItsServiceCopy_data();
    void fileNoteJoinsItsServiceCopy();
    void controlCharactersReachTheService();
    void oddKeys_data();
    void oddKeys();
    void status412IsSuccess();
    void sessionExpiresMidPass();
    void faultsLoseNothing_data();
    void faultsLoseNothing();
    void killedDuringPass();
    void createReplyLost_data();
    void createReplyLost();
    void purgedWithUnsentEdits();
    void versionRaisedOnlyWhenApplied();
    void noDuplicateFromOverlappingPasses();
    void typingWhileFetchInFlightWins();
    void typingWhileModifyInFlightIsSent();
    void stalledRequestIsReleased();
    void retriesWaitLonger();
    void tagsAndRestoreSurviveFailures();
    void permanentDelete();
    void noApiKeyNoRequests();
    void loginFailures_data();
    void loginFailures();
    void quickReconnect();
    void outageShowsOneRow_data();
    void outageShowsOneRow();
};

void TestSyncEngine::firstSync_data()
{
    QTest::addColumn<bool>("withData");
    QTest::newRow("index with data") << true;
    QTest::newRow("index, then one get per note") << false;
}

void TestSyncEngine::firstSync()
{
    QFETCH(bool, withData);
    Rig rig;
    for (int i = 0; i < 250; ++i)
        rig.account.addNote(QStringLiteral("Note %1\nbody é %1").arg(i),
                            i % 3 == 0 ? QStringList {"work", "home"} : QStringList {});
    rig.engine->setIndexDataThreshold(withData ? 200 : 0);
    QVERIFY(rig.pass());

    const QList<FakeRequest> pages = rig.account.requestsTo("index");
    QCOMPARE(pages.size(), 3);
    QVERIFY(!pages.at(0).hasQuery("mark"));
    QVERIFY(pages.at(1).hasQuery("mark"));
    QVERIFY(pages.at(2).hasQuery("mark"));
    for (const FakeRequest &page : pages) {
        QCOMPARE(page.query("limit"), QString("100"));
        QCOMPARE(page.query("data") == "1", withData);
    }
    QCOMPARE(rig.account.requestsTo("i/", "GET").size(), withData ? 0 : 250);
    QCOMPARE(rig.account.loginCount(), 1);
    QVERIFY(rig.manager->peakInFlight() <= ServiceClient::DefaultMaxInFlight);

    rig.verifyInStep();
    QCOMPARE(rig.collection->model()->rowCount(), 250);
    QVERIFY(rig.tags.find("work"));
    QVERIFY(rig.tags.find("home"));
    Note *note =
        rig.local(rig.account.keysWithContent(QString::fromUtf8("Note 3\nbody é 3")).first());
    QCOMPARE(note->title, QString("Note 3"));
    QCOMPARE(note->tags, QStringList({"work", "home"}));
    QCOMPARE(note->create, QString("2013-01-01 00:26:40"));
    QVERIFY(note->onServer);
    QVERIFY(rig.arrivals >= 1);
    QVERIFY(rig.engine->isFirstSyncDone());
    QVERIFY(rig.engine->serverNewNotes().isEmpty());
    QCOMPARE(statusName(*rig.engine), QString("connected"));

    // Saved: a restart finds every note.
    rig.restart();
    QCOMPARE(rig.collection->size(), 250);

    // The next pass changes nothing and fetches nothing.
    rig.account.clearRequests();
    QVERIFY(rig.pass());
    QCOMPARE(rig.account.requestsTo("i/").size(), 0);
    rig.verifyInStep();
}

void TestSyncEngine::markWithPlus()
{
    Rig rig;
    rig.account.maxPageSize = 1;
    rig.account.addNote("first", {}, false, "aa");
    rig.account.addNote("second", {}, false, "ab+cd");
    QVERIFY(rig.pass());
    const QList<FakeRequest> pages = rig.account.requestsTo("index");
    QCOMPARE(pages.size(), 2);
    // The plus sign is sent encoded (a bare + would read as a blank).
    QVERIFY2(pages.at(1).target.toLower().contains("mark=ab%2bcd"), pages.at(1).target.constData());
    QCOMPARE(pages.at(1).query("mark"), QString("ab+cd"));
    QCOMPARE(rig.collection->size(), 2);
}

void TestSyncEngine::requestIdentifiers()
{
    Rig rig;
    Note *note = rig.addSynced("one");
    Note *fresh = rig.add("brand new");
    QVERIFY(rig.pass());
    Rig::type(note, "one, changed");
    rig.engine->noteModify(note);
    QVERIFY(rig.settle());
    Rig::type(note, "one, changed again");
    rig.engine->noteModify(note);
    QVERIFY(rig.settle());
    const QList<FakeRequest> writes = rig.account.requestsTo("i/" + note->key + "/v/", "POST");
    QCOMPARE(writes.size(), 2);
    QCOMPARE(writes.at(0).query("clientid"), writes.at(1).query("clientid"));
    QVERIFY(writes.at(0).query("clientid").startsWith("vantel"));
    QCOMPARE(writes.at(0).query("clientid").size(), 38);
    QVERIFY(writes.at(0).query("ccid") != writes.at(1).query("ccid"));
    QCOMPARE(writes.at(0).query("response"), QString("1"));
    QCOMPARE(writes.at(0).headers.value("content-type"), QByteArray("application/json"));

    const QList<FakeRequest> creates = rig.account.requestsTo("i/" + fresh->key, "POST");
    QCOMPARE(creates.size(), 1);
    QVERIFY(!creates.first().route().contains("/v/"));
    QVERIFY(!creates.first().query("ccid").isEmpty());
    QVERIFY(creates.first().query("ccid") != fresh->key);
    rig.verifyInStep();
}

void TestSyncEngine::offlineEditPushedNotFetched()
{
    Rig rig;
    Note *note = rig.addSynced("Shopping\nmilk");
    QVERIFY(rig.pass());
    const QString key = note->key;
    // Another device appends; here the user appends offline.
    rig.account.editNote(key, "Shopping\nmilk\neggs");
    Rig::type(note, "Shopping\nmilk\nbread");
    rig.account.clearRequests();
    QVERIFY(rig.pass());

    // Pushed on the version it was based on (after a look at the service's
    // copy, which does not replace the local text).
    const QList<FakeRequest> writes = rig.account.requestsTo("i/", "POST");
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().route(), "i/" + key + "/v/1");
    // The service merged both; the local copy followed it.
    QCOMPARE(note->content, QString("Shopping\nmilk\neggs\nbread"));
    rig.verifyInStep();
}

void TestSyncEngine::remoteEditFetched()
{
    Rig rig;
    Note *note = rig.addSynced("Plan\nold");
    QVERIFY(rig.pass());
    QSignalSpy updated(rig.engine.get(), &SyncEngine::noteUpdated);
    rig.account.editNote(note->key, "Plan B\nnew");
    rig.account.setField(note->key, "tags", QJsonArray {"later"});
    QVERIFY(rig.pass());
    QCOMPARE(note->content, QString("Plan B\nnew"));
    QCOMPARE(note->title, QString("Plan B"));
    QCOMPARE(note->tags, QStringList {"later"});
    QVERIFY(rig.tags.find("later"));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.first().first().value<Note *>(), note);
    rig.verifyInStep();
}

void TestSyncEngine::deletedElsewhereIsHidden()
{
    Rig rig;
    Note *note = rig.addSynced("to be trashed");
    rig.addSynced("stays");
    QVERIFY(rig.pass());
    QCOMPARE(rig.collection->model()->rowCount(), 2);
    rig.account.setField(note->key, "deleted", true);
    QVERIFY(rig.pass());
    QVERIFY(note->deleted);
    QCOMPARE(rig.collection->model()->rowCount(), 1);
    QCOMPARE(rig.collection->size(), 2);
    rig.verifyInStep();
}

void TestSyncEngine::purgedElsewhereOnlyAfter404()
{
    Rig rig;
    Note *gone = rig.addSynced("purged on the phone");
    rig.addSynced("stays");
    QVERIFY(rig.pass());
    const QString key = gone->key;
    rig.account.purge(key);

    // The confirming request fails: the note stays.
    rig.account.addFault(FakeFault::answer("GET", "i/" + key, 500, 1));
    QSignalSpy removed(rig.engine.get(), &SyncEngine::noteAboutToBeRemoved);
    QVERIFY(rig.pass());
    QVERIFY(rig.local(key));
    QCOMPARE(removed.count(), 0);

    // The service says "not found": now it goes.
    rig.engine->syncNow();
    QVERIFY(rig.settle());
    QCOMPARE(removed.count(), 1);
    QVERIFY(!rig.local(key));
    QCOMPARE(rig.account.requestsTo("i/" + key, "GET").size(), 2);
    QCOMPARE(statusName(*rig.engine), QString("connected"));
    rig.verifyInStep();
}

void TestSyncEngine::incompleteListingRemovesNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("second page cut short") << "truncate";
    QTest::newRow("second page dropped") << "drop";
    QTest::newRow("second page 503") << "503";
    QTest::newRow("mark repeats") << "repeat";
    QTest::newRow("paging race leaves notes out") << "race";
}

void TestSyncEngine::incompleteListingRemovesNothing()
{
    QFETCH(QString, fault);
    Rig rig;
    rig.engine->setIndexDataThreshold(0);
    for (int i = 0; i < 150; ++i)
        rig.addSynced(QStringLiteral("note %1").arg(i));
    QVERIFY(rig.pass());
    rig.account.clearRequests();
    if (fault == "truncate" || fault == "drop" || fault == "503") {
        FakeFault f;
        f.method = "GET";
        f.routePart = "index";
        f.times = -1;
        if (fault == "truncate")
            f.fault = FakeResponse::Fault::Truncate;
        else if (fault == "drop")
            f.fault = FakeResponse::Fault::Drop;
        else
            f.status = 503;
        f.targetPart = "mark="; // only pages after the first
        rig.account.addFault(f);
        QVERIFY(rig.pass());
        QCOMPARE(rig.account.requestsTo("index").size(), 2);
    } else if (fault == "repeat") {
        rig.account.repeatMark = true;
        QVERIFY(rig.pass());
        QVERIFY(rig.account.requestsTo("index").size() <= 3);
    } else {
        const QStringList keys = rig.account.objects().keys();
        for (int i = 0; i < 40; ++i)
            rig.account.hiddenFromIndex.insert(keys.at(i * 3));
        QVERIFY(rig.pass());
        // Each missing note was asked after, and each is still there.
        QCOMPARE(rig.account.requestsTo("i/", "GET").size(), 40);
    }
    QCOMPARE(rig.collection->size(), 150);
    if (fault != "race")
        QCOMPARE(rig.account.requestsTo("i/").size(), 0);
    rig.account.clearFaults();
    rig.account.repeatMark = false;
    rig.account.hiddenFromIndex.clear();
    rig.engine->syncNow();
    QVERIFY(rig.settle());
    rig.verifyInStep();
}

void TestSyncEngine::manyMissingAsksFirst()
{
    // Signed in to another (empty) account: every note "is missing".
    Rig rig;
    for (int i = 0; i < 20; ++i)
        rig.add(QStringLiteral("mine %1").arg(i), QStringLiteral("key%1").arg(i), 3, true);
    QVERIFY(rig.pass());
    QCOMPARE(rig.collection->size(), 20);
    QCOMPARE(rig.account.requestsTo("i/", "GET").size(), 20);

    int asked = 0;
    rig.engine->setRemovalConfirmation([&](int count) {
        asked = count;
        return true;
    });
    // Kept notes are not asked about again in this run...
    QVERIFY(rig.pass());
    QCOMPARE(asked, 0);
    // ...but a new run asks, and yes removes them.
    rig.saveNow();
    rig.restart();
    rig.engine->setRemovalConfirmation([&](int count) {
        asked = count;
        return true;
    });
    QVERIFY(rig.pass());
    QCOMPARE(asked, 20);
    QCOMPARE(rig.collection->size(), 0);
}

void TestSyncEngine::localNotesUploadedFiveAtATime()
{
    Rig rig;
    QVERIFY(rig.pass());
    rig.manager->setHoldReplies(true);
    QVector<Note *> notes;
    for (int i = 0; i < 6; ++i) {
        notes << rig.collection->createNote(QStringLiteral("local %1").arg(i));
        rig.engine->queueCreate(notes.last());
    }
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() == 5; }));
    QCOMPARE(rig.engine->createsInFlight(), 5);
    // Every key was on disk before it went out.
    for (int i = 0; i < 5; ++i)
        QVERIFY(rig.disk.contains(notes.at(i)->key.toLatin1()));
    QTest::qWait(3 * SyncEngine::CreateTickMs);
    QCOMPARE(rig.manager->heldCount(), 5);
    rig.manager->releaseHeld(1);
    QVERIFY(waitUntil(
        [&] { return rig.manager->heldCount() == 5 && rig.engine->createsInFlight() == 5; }));
    QVERIFY(!notes.at(5)->key.isEmpty());
    rig.manager->setHoldReplies(false);
    rig.manager->releaseHeld();
    QVERIFY(rig.settle());
    QVERIFY(rig.pass());
    rig.verifyInStep();
}

void TestSyncEngine::longCreateQueueSavesRarely()
{
    // An import queues many notes at once. Their keys must reach the disk
    // before they go out, but the database is not written again for every
    // five notes sent.
    Rig rig;
    QVERIFY(rig.pass());
    const int before = rig.saves;
    rig.manager->setHoldReplies(true);
    QVector<Note *> notes;
    for (int i = 0; i < 60; ++i) {
        notes << rig.collection->createNote(QStringLiteral("imported %1").arg(i), false);
        rig.engine->queueCreate(notes.last());
    }
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() == 5; }));
    for (const Note *note : std::as_const(notes))
        QVERIFY(rig.disk.contains(note->key.toLatin1()));
    rig.manager->setHoldReplies(false);
    rig.manager->releaseHeld();
    QVERIFY(rig.settle());
    QCOMPARE(rig.account.count(), 60);
    QVERIFY2(rig.saves - before <= 3, qPrintable(QString::number(rig.saves - before)));
    QVERIFY(rig.pass());
    rig.verifyInStep();
}

void TestSyncEngine::failedKeySaveSendsNothing_data()
{
    QTest::addColumn<bool>("late"); // the save fails from the event loop, not at once
    QTest::addColumn<bool>("viaNoteNew"); // sent at once rather than queued
    QTest::newRow("queued, fails at once") << false << false;
    QTest::newRow("queued, fails later") << true << false;
    QTest::newRow("noteNew, fails at once") << false << true;
    QTest::newRow("noteNew, fails later") << true << true;
}

void TestSyncEngine::failedKeySaveSendsNothing()
{
    // A key the disk does not have must not reach the service: after a
    // crash the note would go out again under a new key, a second copy.
    QFETCH(bool, late);
    QFETCH(bool, viaNoteNew);
    Rig rig;
    QVERIFY(rig.pass());
    rig.engine->setRetryBaseMs(20);
    rig.saveMode = late ? Rig::SaveMode::Hold : Rig::SaveMode::Fail;
    QVector<Note *> notes;
    for (int i = 0; i < SyncEngine::MaxCreatesInFlight + 2; ++i) {
        notes << rig.collection->createNote(QStringLiteral("new note %1").arg(i), false);
        if (viaNoteNew)
            rig.engine->noteNew(notes.last());
        else
            rig.engine->queueCreate(notes.last());
    }
    if (late) {
        QTRY_COMPARE_WITH_TIMEOUT(rig.heldSaves.size(), 1, 20000);
        // While that save is out, the queue starts no other batch.
        rig.engine->processCreateNote();
        QTest::qWait(3 * SyncEngine::CreateTickMs);
        QCOMPARE(rig.heldSaves.size(), 1);
        QCOMPARE(rig.engine->client()->outstanding(), 0);
        rig.saveMode = Rig::SaveMode::Fail;
        rig.finishHeldSaves(false);
    }
    // The save is tried again (and fails again) without anything going out.
    QTRY_VERIFY_WITH_TIMEOUT(rig.failedSaves >= 3, 20000);
    QCOMPARE(rig.account.requestsTo("i/", "POST").size(), 0);
    QCOMPARE(rig.engine->createsInFlight(), 0);
    QStringList keys;
    for (const Note *note : std::as_const(notes)) {
        QVERIFY(!note->key.isEmpty());
        QVERIFY(!rig.disk.contains(note->key.toLatin1()));
        keys << note->key;
    }

    // The disk recovers: every note is created once, under the key it had.
    rig.saveMode = Rig::SaveMode::Succeed;
    QTRY_COMPARE_WITH_TIMEOUT(rig.account.count(), notes.size(), 20000);
    QVERIFY(rig.settle());
    for (int i = 0; i < notes.size(); ++i) {
        QCOMPARE(notes.at(i)->key, keys.at(i));
        QCOMPARE(rig.account.keysWithContent(notes.at(i)->content), QStringList {keys.at(i)});
        QVERIFY(rig.disk.contains(keys.at(i).toLatin1()));
    }
    QCOMPARE(rig.account.requestsTo("i/", "POST").size(), notes.size());
    QVERIFY(rig.pass());
    rig.verifyInStep();
}

void TestSyncEngine::createsWaitForLateSave_data()
{
    // What happens while the save of two new notes' keys is still out, and
    // what the service has of the first note in the end.
    QTest::addColumn<int>("meanwhile");
    QTest::addColumn<int>("first");
    QTest::addColumn<bool>("secondCreated");
    QTest::newRow("nothing") << int(Meanwhile::Nothing) << int(Fate::Created) << true;
    QTest::newRow("first trashed") << int(Meanwhile::TrashFirst) << int(Fate::Trashed) << true;
    QTest::newRow("first removed") << int(Meanwhile::RemoveFirst) << int(Fate::NeverSent) << true;
    QTest::newRow("database read anew")
        << int(Meanwhile::ReadAnew) << int(Fate::NeverSent) << false;
    QTest::newRow("session reset") << int(Meanwhile::ResetSession) << int(Fate::Created) << true;
    QTest::newRow("engine destroyed")
        << int(Meanwhile::DestroyEngine) << int(Fate::Created) << true;
}

void TestSyncEngine::createsWaitForLateSave()
{
    QFETCH(int, meanwhile);
    QFETCH(int, first);
    QFETCH(bool, secondCreated);
    Rig rig;
    QVERIFY(rig.pass());
    rig.saveMode = Rig::SaveMode::Hold;
    const QString firstText = QStringLiteral("first new note");
    const QString secondText = QStringLiteral("second new note");
    Note *firstNote = rig.collection->createNote(firstText, false);
    Note *secondNote = rig.collection->createNote(secondText, false);
    rig.engine->queueCreate(firstNote);
    rig.engine->queueCreate(secondNote);
    QTRY_COMPARE_WITH_TIMEOUT(rig.heldSaves.size(), 1, 20000);
    QVERIFY(rig.engine->isWaitingForKeySave());
    const QString firstKey = firstNote->key;
    const QString secondKey = secondNote->key;
    QVERIFY(!firstKey.isEmpty());
    QVERIFY(!secondKey.isEmpty());
    QTest::qWait(3 * SyncEngine::CreateTickMs);
    QCOMPARE(rig.engine->client()->outstanding(), 0);

    switch (Meanwhile(meanwhile)) {
    case Meanwhile::Nothing:
        break;
    case Meanwhile::TrashFirst:
        // It has a key, so it goes to the trash, and its create carries that.
        rig.collection->trashNote(firstNote);
        rig.engine->noteDelete(firstNote, false);
        break;
    case Meanwhile::RemoveFirst:
        rig.collection->removeNote(firstNote);
        break;
    case Meanwhile::ReadAnew:
        rig.collection->replaceAll({});
        break;
    case Meanwhile::ResetSession:
        rig.engine->resetSession();
        // The new session gives the notes a batch and a save of their own;
        // the old save's late answer does not stand for it.
        rig.engine->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(rig.heldSaves.size(), 2, 20000);
        rig.finishHeldSaves(true, 1);
        QCOMPARE(rig.engine->client()->outstanding(), 0);
        QCOMPARE(rig.account.requestsTo("i/", "POST").size(), 0);
        break;
    case Meanwhile::DestroyEngine:
        rig.engine.reset();
        break;
    }
    firstNote = secondNote = nullptr; // either may be gone

    // The save ends now; the keys are on disk.
    rig.saveMode = Rig::SaveMode::Succeed;
    rig.finishHeldSaves(true);
    if (Meanwhile(meanwhile) == Meanwhile::DestroyEngine) {
        // The program starts again from what the save wrote.
        QCOMPARE(rig.account.requestsTo("i/", "POST").size(), 0);
        rig.restart();
    }
    QVERIFY(rig.settle());
    QVERIFY(rig.passNow());
    QVERIFY(rig.passNow());

    const QStringList firstOnService = rig.account.keysWithContent(firstText);
    if (Fate(first) == Fate::NeverSent) {
        QVERIFY(firstOnService.isEmpty());
    } else {
        QCOMPARE(firstOnService, QStringList {firstKey});
        QCOMPARE(rig.account.data(firstKey).value("deleted").toBool(),
                 Fate(first) == Fate::Trashed);
    }
    QCOMPARE(rig.account.keysWithContent(secondText),
             secondCreated ? QStringList {secondKey} : QStringList());
    rig.verifyInStep();
}

void TestSyncEngine::keylessNoteBeforeFirstPassWaitsForSecond()
{
    Rig rig;
    rig.addSynced("on the service");
    Note *mine = rig.add("written before the first pass");
    rig.add(QString()); // empty: never uploaded
    QSignalSpy passes(rig.engine.get(), &SyncEngine::passFinished);
    QVERIFY(rig.pass());
    QCOMPARE(passes.count(), 2); // the second pass came by itself
    QVERIFY(!mine->key.isEmpty());
    QCOMPARE(rig.account.count(), 2);
    QCOMPARE(rig.account.keysWithContent(QString()).size(), 0);
}

void TestSyncEngine::fileNoteJoinsItsServiceCopy_data()
{
    QTest::addColumn<bool>("textFiles");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("localModify");
    QTest::addColumn<QString>("expected");
    // The service's copy: "Shopping\n\nmilk\neggs", changed 2013-01-01 00:28:20.
    const QString theirs = "Shopping\n\nmilk\neggs";
    QTest::newRow("same text") << true << false << theirs << "2013-01-01 00:28:20" << theirs;
    QTest::newRow("same text, index with data")
        << true << true << theirs << "2013-01-01 00:28:20" << theirs;
    QTest::newRow("title in other case, service newer") << true << false << "shopping\n\nmilk"
                                                        << "2012-12-31 00:00:00" << theirs;
    QTest::newRow("local newer goes to the service") << true << true << "Shopping\n\nmilk\nbread"
                                                     << "2020-01-02 00:00:00"
                                                     << "Shopping\n\nmilk\nbread";
    QTest::newRow("no text files: two notes")
        << false << false << theirs << "2013-01-01 00:28:20" << QString();
}

void TestSyncEngine::fileNoteJoinsItsServiceCopy()
{
    // The same note reaches this computer twice: as a file that a shared
    // text folder brought, and from the service, written by the computer
    // that shares the folder. It stays one note, there and here.
    QFETCH(bool, textFiles);
    QFETCH(bool, withData);
    QFETCH(QString, local);
    QFETCH(QString, localModify);
    QFETCH(QString, expected);
    Rig rig;
    rig.settings.filedatabase = textFiles;
    rig.engine->setIndexDataThreshold(withData ? 200 : 0);
    const QString key = rig.account.addNote("Shopping\n\nmilk\neggs", {"errands"});
    rig.addSynced("Other\nnote");
    Note *file = rig.add(local);
    file->fileMode = textFiles;
    file->modify = localModify;
    for (int round = 0; round < 2; ++round) {
        QVERIFY(rig.pass());
        if (!textFiles) {
            QCOMPARE(rig.account.count(), 3);
            QCOMPARE(rig.collection->size(), 3);
            return;
        }
        QCOMPARE(rig.account.count(), 2);
        QCOMPARE(rig.collection->size(), 2);
        QCOMPARE(file->key, key);
        QCOMPARE(file->content, expected);
        QCOMPARE(rig.account.content(key), expected);
        QCOMPARE(file->tags, QStringList {"errands"});
        rig.verifyInStep();
    }
}

void TestSyncEngine::controlCharactersReachTheService()
{
    // Pasted text may hold control characters; the service takes only
    // valid JSON, so they go escaped, in an edit and in a new note.
    Rig rig;
    const QString odd =
        QString("Pasted\nbell ") + QChar(7) + " escape " + QChar(0x1b) + " end" + QChar(0x1f);
    Note *edited = rig.addSynced("Pasted");
    Note *fresh = rig.add("New " + odd);
    QVERIFY(rig.pass());
    Rig::type(edited, odd);
    rig.engine->noteModify(edited);
    QVERIFY(rig.settle());
    QCOMPARE(rig.account.content(edited->key), odd);
    QCOMPARE(rig.account.content(fresh->key), "New " + odd);
    rig.verifyInStep();
}

void TestSyncEngine::oddKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("addressable");
    QTest::newRow("dot inside") << "a.b" << true;
    QTest::newRow("percent") << "50%" << true;
    QTest::newRow("percent and hex digits") << "%41%2E" << true;
    QTest::newRow("slash") << "a/b" << true;
    QTest::newRow("plus and blank") << "a+b c" << true;
    QTest::newRow("question mark, hash, ampersand") << "a?b#c&d" << true;
    QTest::newRow("non-ASCII") << QString::fromUtf8("clé") << true;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("two dots") << ".." << false;
}

void TestSyncEngine::oddKeys()
{
    // Keys are the service's or another client's to choose. Each goes into
    // the URL as one path segment, encoded once; one that no URL can carry
    // is never sent to another address instead.
    QFETCH(QString, key);
    QFETCH(bool, addressable);
    Rig rig;
    rig.engine->setIndexDataThreshold(0); // one fetch per note
    rig.account.addNote("Odd\nfrom the service", {}, false, key);
    rig.addSynced("Other");
    QVERIFY(rig.pass());
    Note *note = rig.local(key);
    if (addressable) {
        QVERIFY(note);
        QCOMPARE(note->content, QString("Odd\nfrom the service"));
        Rig::type(note, "Odd\nedited here");
        rig.engine->noteModify(note);
        QVERIFY(rig.settle());
        QCOMPARE(rig.account.content(key), QString("Odd\nedited here"));
        const QList<FakeRequest> requests = rig.account.requestsTo("i/");
        QCOMPARE(requests.size(), 2);
        for (const FakeRequest &request : requests)
            QCOMPARE(request.key(), key);
        rig.verifyInStep();
        return;
    }
    QVERIFY(!note);
    // The same key in a database written elsewhere, edited here: the edit
    // stays here, flagged, and nothing goes anywhere.
    note = rig.add("Odd\nedited here", key, 1, false, true);
    rig.account.clearRequests();
    rig.engine->noteModify(note);
    QVERIFY(rig.pass());
    for (const FakeRequest &request : rig.account.requests())
        QVERIFY2(request.route() == "index", request.target.constData());
    QCOMPARE(rig.account.count(), 2);
    QCOMPARE(rig.account.content(key), QString("Odd\nfrom the service"));
    QVERIFY(note->edit);
    QVERIFY(!note->sync);
    QCOMPARE(note->content, QString("Odd\nedited here"));
}

void TestSyncEngine::status412IsSuccess()
{
    Rig rig;
    Note *note = rig.addSynced("some text");
    QVERIFY(rig.pass());
    Rig::type(note, "same text");
    rig.engine->noteModify(note);
    QVERIFY(rig.settle());
    // Sent again unchanged (say, after a crash): the service answers 412.
    note->sync = false;
    note->edit = true;
    rig.account.clearRequests();
    QVERIFY(rig.pass());
    QCOMPARE(rig.account.requestsTo("i/", "POST").size(), 1);
    QVERIFY(note->sync);
    QVERIFY(!note->edit);
    QCOMPARE(rig.engine->replyStatus(), 200);
    QCOMPARE(statusName(*rig.engine), QString("connected"));
    QVERIFY(rig.log.contains("   RC:412   Reason:Status"));
    rig.verifyInStep();
}

void TestSyncEngine::sessionExpiresMidPass()
{
    Rig rig;
    rig.engine->setIndexDataThreshold(0);
    for (int i = 0; i < 120; ++i)
        rig.account.addNote(QStringLiteral("n%1").arg(i));
    rig.manager->setHoldReplies(true);
    rig.engine->syncNotes();
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() == 1; })); // login
    rig.manager->releaseHeld();
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() == 1; })); // first page
    rig.manager->releaseHeld();
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() >= 50; }));
    // The token expires while the notes are being fetched.
    rig.account.token = "token-2";
    rig.manager->setHoldReplies(false);
    rig.manager->releaseHeld();
    QVERIFY(rig.settle());
    QVERIFY(!rig.engine->isLoggedIn());
    QCOMPARE(statusName(*rig.engine), QString("authorization failed"));
    QVERIFY(rig.collection->size() < 120);

    // The next pass logs in again and finishes the job.
    QVERIFY(rig.pass());
    QCOMPARE(rig.account.loginCount(), 2);
    QVERIFY(rig.engine->isLoggedIn());
    rig.verifyInStep();
}

void TestSyncEngine::faultsLoseNothing_data()
{
    QTest::addColumn<QString>("route"); // "modify", "get", "create", "index"
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("row");
    const int none = int(FakeResponse::Fault::None);
    QTest::newRow("modify 500") << "modify" << 500 << none << "server error";
    QTest::newRow("modify 503") << "modify" << 503 << none << "unknown error";
    QTest::newRow("modify dropped")
        << "modify" << 0 << int(FakeResponse::Fault::Drop) << "unknown error";
    QTest::newRow("get 500") << "get" << 500 << none << "server error";
    QTest::newRow("get dropped") << "get" << 0 << int(FakeResponse::Fault::Drop) << "unknown error";
    QTest::newRow("get cut short")
        << "get" << 0 << int(FakeResponse::Fault::Truncate) << "unknown error";
    QTest::newRow("create 500") << "create" << 500 << none << "server error";
    QTest::newRow("create dropped")
        << "create" << 0 << int(FakeResponse::Fault::Drop) << "unknown error";
    QTest::newRow("index 500") << "index" << 500 << none << "server error";
    QTest::newRow("index dropped")
        << "index" << 0 << int(FakeResponse::Fault::Drop) << "network error";
}

void TestSyncEngine::faultsLoseNothing()
{
    QFETCH(QString, route);
    QFETCH(int, status);
    QFETCH(int, fault);
    QFETCH(QString, row);
    Rig rig;
    rig.engine->setIndexDataThreshold(0);
    Note *edited = rig.addSynced("edited here");
    Note *changed = rig.addSynced("changed there");
    QVERIFY(rig.pass());
    Rig::type(edited, "edited here, more");
    rig.account.editNote(changed->key, "changed there, more");
    Note *fresh = rig.collection->createNote("new here");

    FakeFault f;
    f.status = status;
    f.fault = FakeResponse::Fault(fault);
    f.times = -1;
    if (route == "modify") {
        f.method = "POST";
        f.routePart = "i/" + edited->key + "/v/";
    } else if (route == "get") {
        f.method = "GET";
        f.routePart = "i/" + changed->key;
    } else if (route == "create") {
        f.method = "POST";
        f.routePart = "i/";
        rig.engine->queueCreate(fresh);
    } else {
        f.method = "GET";
        f.routePart = "index";
    }
    rig.account.addFault(f);
    QVERIFY(rig.pass());
    if (route == "create")
        QVERIFY(rig.settle());
    QCOMPARE(statusName(*rig.engine), row);
    // Nothing typed here is lost, and nothing is doubled there.
    QCOMPARE(edited->content, QString("edited here, more"));
    QCOMPARE(rig.localCount("new here"), 1);
    if (route == "modify" || route == "index") {
        QVERIFY(edited->edit);
        QVERIFY(!edited->sync);
    }
    QVERIFY(rig.account.keysWithContent("new here").size() <= 1);
    QVERIFY(rig.engine->isRetryScheduled());

    rig.account.clearFaults();
    rig.engine->syncNow();
    QVERIFY(rig.settle());
    rig.engine->syncNow(); // a keyless note found by the sweep goes up now
    QVERIFY(rig.settle());
    QCOMPARE(rig.account.keysWithContent("new here").size(), 1);
    QCOMPARE(rig.account.content(edited->key), QString("edited here, more"));
    QCOMPARE(changed->content, QString("changed there, more"));
    rig.verifyInStep();
}

void TestSyncEngine::killedDuringPass()
{
    Rig rig;
    rig.engine->setIndexDataThreshold(0);
    QVector<Note *> edited;
    for (int i = 0; i < 30; ++i)
        edited << rig.addSynced(QStringLiteral("shared %1").arg(i));
    for (int i = 0; i < 30; ++i)
        rig.account.addNote(QStringLiteral("theirs %1").arg(i));
    QVERIFY(rig.pass());
    for (int i = 0; i < 30; i += 2)
        Rig::type(edited.at(i), QStringLiteral("shared %1 edited").arg(i));
    for (int i = 0; i < 8; ++i)
        rig.engine->queueCreate(rig.collection->createNote(QStringLiteral("mine %1").arg(i)));
    rig.saveNow();

    // The pass gets halfway: the service has done more than the program
    // heard about, and nothing after the keys was saved.
    rig.manager->setHoldReplies(true);
    rig.engine->syncNotes();
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() >= 1; }));
    rig.manager->releaseHeld();
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() >= 10; }));
    rig.manager->releaseHeld(4);
    QTest::qWait(20);
    rig.restart();

    QVERIFY(rig.pass());
    QVERIFY(rig.pass());
    for (int i = 0; i < 30; ++i) {
        const QString text = i % 2 == 0 ? QStringLiteral("shared %1 edited").arg(i)
                                        : QStringLiteral("shared %1").arg(i);
        QCOMPARE(rig.account.keysWithContent(text).size(), 1);
        QCOMPARE(rig.localCount(text), 1);
    }
    for (int i = 0; i < 8; ++i)
        QCOMPARE(rig.account.keysWithContent(QStringLiteral("mine %1").arg(i)).size(), 1);
    rig.verifyInStep();
}

void TestSyncEngine::createReplyLost_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("the service stored it") << true;
    QTest::newRow("the service never got it") << false;
}

void TestSyncEngine::createReplyLost()
{
    QFETCH(bool, stored);
    Rig rig;
    QVERIFY(rig.pass());
    FakeFault f;
    f.method = "POST";
    f.routePart = "i/";
    f.fault = FakeResponse::Fault::Drop;
    f.afterApplying = stored;
    rig.account.addFault(f);
    Note *note = rig.collection->createNote("new note\nwhose reply is lost");
    rig.engine->queueCreate(note);
    QVERIFY(rig.settle());
    QCOMPARE(rig.account.count(), stored ? 1 : 0);
    QVERIFY(!note->key.isEmpty());
    const QString key = note->key;
    // The user goes on typing meanwhile.
    Rig::type(note, "new note\nwhose reply is lost\nand more");
    QVERIFY(rig.passNow());
    QVERIFY(rig.passNow());
    QCOMPARE(rig.account.count(), 1);
    QCOMPARE(rig.collection->size(), 1);
    QCOMPARE(note->key, key);
    QCOMPARE(rig.account.content(key), QString("new note\nwhose reply is lost\nand more"));
    rig.verifyInStep();
}

void TestSyncEngine::purgedWithUnsentEdits()
{
    Rig rig;
    Note *note = rig.addSynced("Essay\ndraft");
    QVERIFY(rig.pass());
    const QString oldKey = note->key;
    Rig::type(note, "Essay\ndraft, with an hour of work");
    rig.account.purge(oldKey);
    QVERIFY(rig.pass());
    QVERIFY(rig.pass());
    QVERIFY(!note->key.isEmpty());
    QVERIFY(note->key != oldKey);
    QCOMPARE(rig.account.keysWithContent("Essay\ndraft, with an hour of work"),
             QStringList {note->key});
    rig.verifyInStep();
}

void TestSyncEngine::versionRaisedOnlyWhenApplied()
{
    Rig rig;
    Note *note = rig.addSynced("Base text");
    QVERIFY(rig.pass());
    rig.engine->setIndexDataThreshold(0);
    rig.account.editNote(note->key, "Base text\nfrom the phone");
    rig.account.addFault(FakeFault::answer("GET", "i/" + note->key, 500, 1));
    QVERIFY(rig.pass());
    QCOMPARE(note->version, 1); // the fetch failed: still the version we have
    // A local edit now goes on the base the program really has, so the
    // service merges instead of reverting the phone's change.
    Rig::type(note, "Base text\nfrom the laptop");
    rig.engine->noteModify(note);
    QVERIFY(rig.settle());
    QVERIFY(note->content.contains("from the phone"));
    QVERIFY(note->content.contains("from the laptop"));
    rig.verifyInStep();
}

void TestSyncEngine::noDuplicateFromOverlappingPasses()
{
    Rig rig;
    rig.engine->setIndexDataThreshold(0);
    for (int i = 0; i < 3; ++i)
        rig.account.addNote(QStringLiteral("remote %1").arg(i));
    rig.manager->setHoldReplies(true);
    rig.engine->syncNotes();
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() == 1; }));
    rig.manager->releaseHeld();
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() == 1; }));
    rig.manager->releaseHeld();
    // Three notes wait for their content...
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() == 3; }));
    QCOMPARE(rig.engine->serverNewNotes().size(), 3);
    QCOMPARE(rig.collection->size(), 0);
    // ...when the user starts another pass.
    rig.engine->syncNow();
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() == 4; }));
    rig.manager->setHoldReplies(false);
    rig.manager->releaseHeld();
    QVERIFY(rig.settle());
    QCOMPARE(rig.collection->size(), 3);
    QCOMPARE(rig.account.requestsTo("i/", "GET").size(), 3);
    rig.verifyInStep();
}

void TestSyncEngine::typingWhileFetchInFlightWins()
{
    Rig rig;
    rig.engine->setIndexDataThreshold(0);
    Note *note = rig.addSynced("Meeting\nagenda");
    QVERIFY(rig.pass());
    rig.account.editNote(note->key, "Meeting\nagenda\nitem from the phone");
    rig.manager->setHoldReplies(true);
    rig.engine->syncNotes();
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() == 1; })); // index
    rig.manager->releaseHeld();
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() == 1; })); // the get
    // The user types before the fetched copy arrives.
    Rig::type(note, "Meeting\nagenda\nitem typed here");
    rig.manager->setHoldReplies(false);
    rig.manager->releaseHeld();
    QVERIFY(rig.settle());
    QVERIFY(note->content.contains("item typed here"));
    QVERIFY(note->content.contains("item from the phone"));
    rig.verifyInStep();
}

void TestSyncEngine::typingWhileModifyInFlightIsSent()
{
    Rig rig;
    Note *note = rig.addSynced("Draft");
    QVERIFY(rig.pass());
    rig.manager->setHoldReplies(true);
    Rig::type(note, "Draft one");
    rig.engine->noteModify(note);
    QVERIFY(waitUntil([&] { return rig.manager->heldCount() == 1; }));
    Rig::type(note, "Draft one two");
    rig.engine->noteModify(note); // the request is still out: it waits
    QTest::qWait(20);
    QCOMPARE(rig.manager->heldCount(), 1);
    rig.manager->setHoldReplies(false);
    rig.manager->releaseHeld();
    QVERIFY(rig.settle());
    QCOMPARE(rig.account.content(note->key), QString("Draft one two"));
    rig.verifyInStep();
}

void TestSyncEngine::stalledRequestIsReleased()
{
    Rig rig;
    rig.engine->client()->setTransferTimeout(100);
    rig.engine->setIndexDataThreshold(0);
    Note *note = rig.addSynced("stuck");
    QVERIFY(rig.pass());
    rig.account.editNote(note->key, "stuck no more");
    rig.account.addFault(FakeFault::failure("GET", "i/" + note->key, FakeResponse::Fault::Hang, 1));
    QVERIFY(rig.pass());
    QCOMPARE(note->pendingRequest, 0);
    QCOMPARE(note->content, QString("stuck"));
    rig.engine->syncNow();
    QVERIFY(rig.settle());
    QCOMPARE(note->content, QString("stuck no more"));
    rig.verifyInStep();
}

void TestSyncEngine::retriesWaitLonger()
{
    Rig rig;
    rig.engine->setRetryBaseMs(60000);
    Note *note = rig.addSynced("always failing");
    QVERIFY(rig.pass());
    rig.account.addFault(FakeFault::answer("POST", "i/", 500, -1));
    Rig::type(note, "always failing, edited");
    rig.account.clearRequests();
    rig.engine->noteModify(note);
    QVERIFY(rig.settle());
    QVERIFY(rig.engine->isRetryScheduled());
    // Passes right after do not hammer the failing note.
    for (int i = 0; i < 3; ++i)
        QVERIFY(rig.pass());
    QCOMPARE(rig.account.requestsTo("i/", "POST").size(), 1);

    // With short delays the retries come by themselves, each later than
    // the one before.
    rig.engine->setRetryBaseMs(40);
    QVERIFY(rig.passNow());
    QVERIFY(waitUntil([&] { return rig.account.requestsTo("i/", "POST").size() >= 5; }));
    QTest::qWait(200);
    const QList<FakeRequest> tries = rig.account.requestsTo("i/", "POST");
    QVERIFY2(tries.size() <= 9, qPrintable(QString::number(tries.size())));
    QVERIFY(tries.at(4).at - tries.at(3).at > tries.at(2).at - tries.at(1).at);
    QVERIFY(note->edit);
    QCOMPARE(note->content, QString("always failing, edited"));
    // Once the service recovers, the next try succeeds.
    rig.account.clearFaults();
    QVERIFY(rig.passNow());
    rig.verifyInStep();
}

void TestSyncEngine::tagsAndRestoreSurviveFailures()
{
    Rig rig;
    Note *note = rig.addSynced("tag me");
    Note *trashed = rig.addSynced("bring me back");
    QVERIFY(rig.pass());
    rig.collection->trashNote(trashed);
    rig.engine->noteDelete(trashed, false);
    QVERIFY(rig.settle());
    QVERIFY(rig.account.data(trashed->key).value("deleted").toBool());

    rig.account.addFault(FakeFault::answer("POST", "i/", 503, 2));
    note->tags = QStringList {"urgent"};
    rig.engine->noteTags(note, false);
    note->setPinned(true);
    rig.engine->noteTags(note, true); // waits behind the first
    trashed->deleted = false;
    trashed->sync = false;
    rig.engine->noteDelete(trashed, false);
    QVERIFY(rig.settle());
    QVERIFY(note->edit && !note->sync);
    QVERIFY(trashed->edit && !trashed->sync);

    // A restart in between: the saved flags still say what to send.
    rig.saveNow();
    rig.restart();
    QVERIFY(rig.pass());
    const QString key = rig.account.keysWithContent("tag me").first();
    QCOMPARE(rig.account.data(key).value("tags").toArray(), QJsonArray {"urgent"});
    QCOMPARE(rig.account.data(key).value("systemTags").toArray(), QJsonArray {"pinned"});
    QVERIFY(!rig.account.data(rig.account.keysWithContent("bring me back").first())
                 .value("deleted")
                 .toBool());
    rig.verifyInStep();
}

void TestSyncEngine::permanentDelete()
{
    Rig rig;
    Note *note = rig.addSynced("gone for good");
    QVERIFY(rig.pass());
    rig.collection->trashNote(note);
    rig.engine->noteDelete(note, false);
    QVERIFY(rig.settle());
    rig.log.clear();
    rig.engine->noteDelete(note, true);
    QVERIFY(rig.settle());
    QVERIFY(!rig.account.has(note->key));
    const int header = rig.log.indexOf("\n=== [DeleteNote] Request ===\n  Key=" + note->key);
    QVERIFY(header >= 0);
    QCOMPARE(rig.log.at(header + 1), QString("   Permanent=1, Delete=1"));
    QCOMPARE(rig.log.at(header + 2), QString("   Delete..."));
    const QList<FakeRequest> deletes = rig.account.requestsTo("i/", "DELETE");
    QCOMPARE(deletes.size(), 1);
    QVERIFY(deletes.first().body.isEmpty());
    // The next pass finds it gone and removes it here.
    QVERIFY(rig.pass());
    QCOMPARE(rig.collection->size(), 0);
}

void TestSyncEngine::noApiKeyNoRequests()
{
    Rig rig;
    ServiceConfig config = rig.config();
    config.apiKey.clear();
    rig.engine->setConfig(config);
    rig.engine->syncNotes();
    QTest::qWait(20);
    QCOMPARE(rig.account.requests().size(), 0);
    QCOMPARE(statusName(*rig.engine), QString("no api key"));
    // The options have no field for the key: a click opens nothing.
    QCOMPARE(rig.engine->connectionStatus().action, ConnectAction::Nothing);
}

void TestSyncEngine::loginFailures_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("action");
    QTest::newRow("wrong password") << "wrong" << int(FakeResponse::Fault::None) << "login failed"
                                    << int(ConnectAction::OpenSettings);
    QTest::newRow("password with quote") << "se\"cr\\et" << int(FakeResponse::Fault::None)
                                         << "connected" << int(ConnectAction::Synchronize);
    QTest::newRow("dropped") << "secret" << int(FakeResponse::Fault::Drop) << "network error"
                             << int(ConnectAction::Synchronize);
}

void TestSyncEngine::loginFailures()
{
    QFETCH(QString, password);
    QFETCH(int, fault);
    QFETCH(QString, row);
    QFETCH(int, action);
    Rig rig;
    if (password.contains('"'))
        rig.account.password = password;
    rig.settings.password = password;
    if (fault != int(FakeResponse::Fault::None))
        rig.account.addFault(FakeFault::failure("POST", "authorize", FakeResponse::Fault(fault)));
    QVERIFY(rig.pass());
    QCOMPARE(statusName(*rig.engine), row);
    QCOMPARE(int(rig.engine->connectionStatus().action), action);
    // The password goes nowhere but into the login request.
    QVERIFY(!rig.log.join('\n').contains(password));
    QVERIFY(!rig.log.join('\n').contains(rig.account.token));
}

void TestSyncEngine::quickReconnect()
{
    Rig rig;
    rig.account.addFault(FakeFault::failure("POST", "authorize", FakeResponse::Fault::Hang, -1));
    rig.engine->client()->setTransferTimeout(50);
    for (int i = 1; i <= 5; ++i) {
        QVERIFY(rig.pass());
        QCOMPARE(statusName(*rig.engine), QString("no connection"));
        const int expected = qMin(i, SyncEngine::MaxQuickReconnects);
        QCOMPARE(rig.engine->quickReconnects(), expected);
        // 15 s instead of the configured 5 min (coarse timers may run a
        // little late).
        const int remaining = rig.engine->autoSyncRemainingMs();
        if (i <= SyncEngine::MaxQuickReconnects)
            QVERIFY(remaining <= 2 * SyncEngine::QuickReconnectMs);
        else
            QVERIFY(remaining > 2 * SyncEngine::QuickReconnectMs);
    }
    rig.account.clearFaults();
    QVERIFY(rig.pass());
    QCOMPARE(statusName(*rig.engine), QString("connected"));
    QCOMPARE(rig.engine->quickReconnects(), 0);
}

void TestSyncEngine::outageShowsOneRow_data()
{
    // How each pass's index request fails: "drop" (no answer at all; the
    // next pass logs in again, and the login works) or an HTTP status.
    QTest::addColumn<QStringList>("failures");
    QTest::newRow("no answer and 503 in turn") << QStringList {"drop", "503", "drop", "503"};
    QTest::newRow("503 and no answer in turn") << QStringList {"503", "drop", "503", "drop"};
    QTest::newRow("login works, data requests get no answer")
        << QStringList {"drop", "drop", "drop"};
}

void TestSyncEngine::outageShowsOneRow()
{
    QFETCH(QStringList, failures);
    Rig rig;
    rig.addSynced("Alpha");
    QVERIFY(rig.pass());
    QCOMPARE(statusName(*rig.engine), QString("connected"));
    // Only the passes of the test, no retries of their own.
    rig.engine->setRetryBaseMs(3600000);
    QSet<QString> shown;
    QObject::connect(rig.engine.get(), &SyncEngine::statusChanged, [&](const StatusView &view) {
        const QString name = QString::fromLatin1(ConnectionStatus::rows()[view.row].name);
        // Requests going out say so; between them, one row.
        if (name != "login in flight" && name != "synchronizing")
            shown << name;
    });
    for (const QString &failure : std::as_const(failures)) {
        rig.account.addFault(failure == "drop"
                                 ? FakeFault::failure("GET", "index", FakeResponse::Fault::Drop)
                                 : FakeFault::answer("GET", "index", failure.toInt()));
        QVERIFY(rig.pass());
    }
    QCOMPARE(shown.size(), 1);
    QVERIFY(ConnectionStatus::isOutage(rig.engine->connectionStatus().row));
    // The service is back: the first pass that completes says so.
    QVERIFY(rig.pass());
    QCOMPARE(statusName(*rig.engine), QString("connected"));
}

VN_TEST_MAIN(TestSyncEngine)
#include "tst_syncengine.moc"
