/*
 * Times syncing a local collection against a fake account of 5,000 notes served over HTTPS on a
 * separate thread. ServiceThread owns the account and server; each Client is one computer with its
 * own settings, collection, tag list and sync engine, saving through a timed hook. The first
 * measure starts every run from an empty client, then the idle-pass and one-edit measures reuse
 * the last client, which is created and synced once if the first measure did not run. StallMeter
 * watches how long the event loop goes without serving a 1 ms timer during the first sync.
 */
#include "sync_bench.h"

#include "fakeservice.h"
#include "harness.h"
#include "httpstestserver.h"
#include "note.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "settings.h"
#include "syncengine.h"
#include "tag.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

constexpr int AccountSize = 5000;

// The text depends only on `i`, so every account is built the same way in every run.
QString noteText(int i)
{
    // About 1 KB: a title line and sentences, now and then a non-ASCII word.
    static const char *const words[] = {"meeting", "garden", "report", "invoice",  "travel",
                                        "recipe",  "budget", "doctor", "birthday", "project"};
    QString text = QStringLiteral("Note %1 about %2\n").arg(i).arg(QLatin1String(words[i % 10]));
    int n = i;
    // Words are appended until the text reaches 1,000 characters, so each note is just over 1 KB.
    while (text.size() < 1000) {
        n = n * 1103515245 + 12345;
        text += QLatin1String(words[(n >> 8) % 10]);
        text += (n >> 4) % 17 == 0 ? QStringLiteral(" café, ") : QStringLiteral(" ");
        if ((n >> 3) % 13 == 0)
            text += QLatin1Char('\n');
    }
    return text;
}

// The account and its HTTPS server, in a thread of their own.
class ServiceThread
{
public:
    ServiceThread()
    {
        // Every fourth note (index divisible by 4, so 1,250 of 5,000) carries the tag "work".
        for (int i = 0; i < AccountSize; ++i)
            account.addNote(noteText(i), i % 4 == 0 ? QStringList {"work"} : QStringList {});
        server = new HttpsTestServer;
        // Translates between the test server's request and response types and the fake account's
        // own.
        server->setHandler([this](const TestHttpRequest &in) {
            const FakeResponse out = account.handle({in.method, in.target, in.headers, in.body});
            TestHttpResponse response;
            response.status = out.status;
            response.body = out.body;
            response.headers = out.headers;
            return response;
        });
        // The server is moved before the thread starts, so its events run only on that thread.
        server->moveToThread(&thread);
        thread.start();
        // Blocks until start() has run on the server thread, so `started` is set when the
        // constructor returns.
        QMetaObject::invokeMethod(
            server, [this] { started = server->start(); }, Qt::BlockingQueuedConnection);
    }
    ~ServiceThread()
    {
        // The server is deleted on its own thread, and the thread is stopped only after that.
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    FakeAccount account;
    HttpsTestServer *server = nullptr;
    QThread thread;
    bool started = false;
};

// One computer: settings, notes, the engine, and a database file.
struct Client
{
    Settings settings;
    // Initialised after `settings`, whose address it takes; members are built in declaration
    // order.
    NoteCollection collection {&settings};
    TagList tags;
    QNetworkAccessManager network;
    std::unique_ptr<SyncEngine> engine;
    QString databasePath;
    double longestSaveMs = 0;

    Client(const ServiceThread &service, const QString &folder)
    {
        settings.enablesync = true;
        settings.email = service.account.username;
        settings.password = service.account.password;
        settings.autosyncfreq = 0;
        ServiceConfig config;
        config.authHost = service.server->hostAndPort();
        config.apiHost = service.server->hostAndPort();
        config.appId = service.account.appId;
        config.apiKey = service.account.apiKey;
        config.bucket = service.account.bucket;
        // Trusts the test server's certificate authority for both hosts, which point at the same
        // local server.
        config.extraCas = QSslCertificate::fromPath(HttpsTestServer::caFile());
        engine = std::make_unique<SyncEngine>(&settings, &collection, &tags, &network, config);
        databasePath = folder + QStringLiteral("/vantelnotesdata.xml");
        // Each save writes the whole collection and tags; the longest write is kept for the
        // report.
        engine->setSaveHook([this](SyncEngine::SaveDone done) {
            QElapsedTimer timer;
            timer.start();
            const bool ok = writeDatabaseFile(databasePath, collection.notes(), tags);
            longestSaveMs = qMax(longestSaveMs, double(timer.nsecsElapsed()) / 1e6);
            if (done)
                done(ok);
        });
    }

    // Runs a pass to its end; returns whether it completed.
    bool pass()
    {
        QEventLoop loop;
        bool complete = false;
        // The lambda captures locals, so the connection is removed before returning.
        const auto c = QObject::connect(engine.get(), &SyncEngine::passFinished, [&](bool ok) {
            complete = ok;
            loop.quit();
        });
        // Bounds a pass at 60 seconds; on timeout `complete` stays false.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        engine->syncNotes();
        loop.exec();
        QObject::disconnect(c);
        return complete;
    }
};

// The longest time the event loop went without running a 1 ms timer.
class StallMeter
{
public:
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = qMax(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        longest = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    // Counts the gap from the last tick to now, so a stall still running at stop is included: last
    // tick at 5 ms and stop at 30 ms gives 25 ms.
    double stopMs()
    {
        timer.stop();
        longest = qMax(longest, clock.nsecsElapsed() - last);
        return double(longest) / 1e6;
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

} // namespace

void runSyncMeasures(Harness &harness)
{
    // Nothing, not even the server, is started when none of the three measures is selected.
    if (!harness.wants(QStringLiteral("sync_first_5000")) &&
        !harness.wants(QStringLiteral("sync_idle_pass_5000")) &&
        !harness.wants(QStringLiteral("sync_push_one_edit")))
        return;
    const int previousCount = harness.noteCount();
    harness.setNoteCount(AccountSize);
    std::fprintf(stderr, "sync: account of %d notes over local TLS\n", AccountSize);
    ServiceThread service;
    QTemporaryDir folder;
    if (!service.started || !folder.isValid()) {
        std::fprintf(stderr, "sync: cannot start the local server\n");
        return;
    }

    // The first sync of an empty collection, until every note is listed and
    // the database is saved; the event loop is watched meanwhile.
    std::unique_ptr<Client> client;
    StallMeter stalls;
    double worstStall = 0;
    double worstSave = 0;
    bool allThere = true;
    RunPlan first;
    first.minRuns = 5;
    first.maxRuns = 9;
    first.budgetMs = 8000;
    harness.measure(
        QStringLiteral("sync_first_5000"), first,
        [&] {
            // The previous client is destroyed before a new one with an empty collection takes
            // over the same folder.
            client.reset();
            client = std::make_unique<Client>(service, folder.path());
            stalls.start();
        },
        [&] { client->pass(); },
        [&] {
            // Keeps the worst stall and save across runs; `allThere` needs both the collection and
            // its model to hold all 5,000 notes after every run.
            worstStall = qMax(worstStall, stalls.stopMs());
            worstSave = qMax(worstSave, client->longestSaveMs);
            allThere = allThere && client->collection.size() == AccountSize &&
                client->collection.model()->rowCount() == AccountSize;
        });
    if (harness.wants(QStringLiteral("sync_first_5000"))) {
        harness.report(QStringLiteral("sync_first_5000_max_stall_ms"), worstStall);
        // The part of that stall spent writing the database at the end.
        harness.report(QStringLiteral("sync_first_5000_save_ms"), worstSave);
        if (!allThere)
            std::fprintf(stderr, "sync: NOT every note arrived\n");
    }

    // `client` is null only when the first measure did not run; one full sync fills it for the
    // measures below.
    if (!client) {
        client = std::make_unique<Client>(service, folder.path());
        client->pass();
    }

    RunPlan idle;
    idle.minRuns = 5;
    idle.maxRuns = 21;
    idle.budgetMs = 4000;
    // A pass with nothing changed on either side.
    harness.measure(QStringLiteral("sync_idle_pass_5000"), idle, [&] { client->pass(); });

    // From the edit-settle timer firing (which hands the note to the
    // engine) to the service's answer applied.
    Note *note = client->collection.notes().value(AccountSize / 2);
    int round = 0;
    RunPlan push;
    push.minRuns = 11;
    push.maxRuns = 51;
    push.budgetMs = 2000;
    harness.measure(
        QStringLiteral("sync_push_one_edit"), push,
        [&] {
            note->setContent(note->content + QStringLiteral("\nedit %1").arg(++round));
            note->edit = true;
            // Clearing the flag marks the note as not yet synced; the body waits for it to be set
            // again.
            note->sync = false;
        },
        [&] {
            QEventLoop loop;
            // Connected before noteModify() so an answer applied during the wait is seen.
            const auto c =
                QObject::connect(client->engine.get(), &SyncEngine::databaseChanged, [&] {
                    if (note->sync)
                        loop.quit();
                });
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            client->engine->noteModify(note);
            // Skips waiting when noteModify() already finished the push; the 10 s timer caps the
            // wait otherwise.
            if (!note->sync)
                loop.exec();
            QObject::disconnect(c);
        });
    // The client goes before `service`, which is declared earlier and so destroyed later, while
    // the server still runs.
    client.reset();
    harness.setNoteCount(previousCount);
}
