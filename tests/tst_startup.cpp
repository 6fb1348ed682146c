#include "config.h"
#include "notedatabase.h"
#include "quitsignals.h"
#include "settings.h"
#include "simplenote.h"
#include "simpletextedit.h"
#include "singleinstance.h"

#include "programrun.h"
#include "testmain.h"
#include "xdesktop.h"
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <QtTest>

#include <csignal>

namespace {

using VnTest::startProgram;

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowTitleAndSaveOnClose();
    void portIsExclusive();
    void wakeUp_data();
    void wakeUp();
    void quitSignalSavesLastEdit_data();
    void quitSignalSavesLastEdit();
    void sigtermEndsProcessCleanly();
    void lostDisplaySavesNotes();
    void signalWithFailedSaveWritesRescueFile();
    void fileSizeLimitIsReportedNotFatal();
};

void TestStartup::initTestCase()
{
    // These windows start without a configuration file, so they ask the
    // first-start question; no box may wait for a click here.
    Prompts quiet;
    quiet.question = [](QWidget *, const QString &, const QString &) { return false; };
    quiet.warning = [](QWidget *, const QString &, const QString &) {};
    SimpleNote::setPrompts(quiet);
}

void TestStartup::windowTitleAndSaveOnClose()
{
    QTemporaryDir dir;
    Settings settings;
    settings.dataDir = dir.path();
    settings.sorttype = 1;
    SimpleNote window(&settings);
    QCOMPARE(window.windowTitle(), QString("VantelNotes 1.8.1"));
    window.show();
    QVERIFY(window.close());
    Settings reread;
    reread.dataDir = dir.path();
    QVERIFY(readConfig(&reread));
    QCOMPARE(reread.sorttype, 1);
}

void TestStartup::portIsExclusive()
{
    // The Windows lock, on a port of its own choosing here: tests never
    // use a fixed port.
    QUdpSocket *first = SingleInstance::bindInstanceSocket(0);
    QVERIFY(first);
    const quint16 port = first->localPort();
    QVERIFY(port != 0);
    QUdpSocket *second = SingleInstance::bindInstanceSocket(port);
    QVERIFY2(!second, "a second socket could bind the instance port");
    delete first;
    QUdpSocket *again = SingleInstance::bindInstanceSocket(port);
    QVERIFY(again);
    delete again;
}

void TestStartup::wakeUp_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<bool>("wakes");
    QTest::newRow("message") << QByteArray("FbhdiUxjwfaOzbqb") << false << true;
    QTest::newRow("message, keeps maximized") << QByteArray("FbhdiUxjwfaOzbqb") << true << true;
    QTest::newRow("message with trailing zeros")
        << QByteArray("FbhdiUxjwfaOzbqb\0\0", 18) << false << true;
    QTest::newRow("other text") << QByteArray("hello") << false << false;
    QTest::newRow("prefix only") << QByteArray("FbhdiUxjwfaOzbq") << false << false;
    QTest::newRow("longer") << QByteArray("FbhdiUxjwfaOzbqbX") << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
}

void TestStartup::wakeUp()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, maximized);
    QFETCH(bool, wakes);

    QTemporaryDir dir;
    Settings settings;
    settings.dataDir = dir.path();
    SimpleNote window(&settings);
    if (maximized) {
        window.showMaximized();
        window.hide();
    }
    QUdpSocket *socket = SingleInstance::bindInstanceSocket(0);
    QVERIFY(socket);
    window.setInstanceSocket(socket);

    QUdpSocket sender;
    QCOMPARE(sender.writeDatagram(datagram, SingleInstance::Address, socket->localPort()),
             qint64(datagram.size()));
    // waitForReadyRead delivers readyRead, so the window has read the datagram.
    QVERIFY(socket->waitForReadyRead(10000));
    QVERIFY(!socket->hasPendingDatagrams());
    QCOMPARE(window.isVisible(), wakes);
    if (wakes)
        QCOMPARE(window.isMaximized(), maximized);
}

void TestStartup::quitSignalSavesLastEdit_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestStartup::quitSignalSavesLastEdit()
{
    QFETCH(int, signalNumber);
    QTemporaryDir dir;
    Settings settings;
    settings.dataDir = dir.path();
    SimpleNote window(&settings);
    QuitSignals quitSignals;
    QVERIFY(quitSignals.isActive());
    connect(&quitSignals, &QuitSignals::quitRequested, &window, &SimpleNote::quitOnSignal);
    QSignalSpy spy(&quitSignals, &QuitSignals::quitRequested);
    window.show();
    // Typed a moment ago: the edit is still settling, nothing saved yet.
    window.noteEditor()->setPlainText("Last words before the logout");
    QVERIFY(!QFileInfo::exists(dir.filePath(DatabaseFileName)));
    ::raise(signalNumber);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    QCOMPARE(spy.first().first().toInt(), signalNumber);

    DatabaseContent content;
    QCOMPARE(readDatabaseFile(dir.filePath(DatabaseFileName), NoteFileSettings(), &content),
             DatabaseReadResult::Ok);
    QCOMPARE(int(content.notes.size()), 1);
    QCOMPARE(content.notes.front()->content, QString("Last words before the logout"));
    QVERIFY(QFileInfo::exists(dir.filePath(ConfigFileName)));
}

void TestStartup::sigtermEndsProcessCleanly()
{
    QTemporaryDir home;
    QProcess process;
    QVERIFY(startProgram(process, home.path(), {"-allow_multiple"}));
    // The data folder exists once the window is up.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(home.filePath(".VantelNotes")).isDir(), 30000);
    QVERIFY(!process.waitForFinished(500));
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QFileInfo::exists(home.filePath(".VantelNotes/vantelnotesconfig.xml")));
    // Not a note was made: there is nothing to write a notes file for.
    QVERIFY(!QFileInfo::exists(home.filePath(".VantelNotes/vantelnotesdata.xml")));
}

void TestStartup::lostDisplaySavesNotes()
{
    // A logout may simply stop the X server; the platform then ends the
    // program at once. What was typed must be saved on the way out, even
    // while the typing has not paused yet.
    QVERIFY2(VnTest::haveXdotool(), "xdotool is not installed (scripts/install-deps)");
    QTemporaryDir home;
    // Settings of an earlier start: no first-start question takes the keys.
    Settings stored;
    stored.dataDir = home.filePath(".VantelNotes");
    QVERIFY(QDir().mkpath(stored.dataDir) && writeConfig(&stored));

    // A new server has (rarely, in the loaded parallel sanitizer runs)
    // turned the program away at once: "could not connect to display".
    // That is the test's server, not the program: another server is
    // started a moment later, at most twice.
    VnTest::VirtualDisplay server;
    QProcess app;
    QStringList windows;
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    for (int attempt = 0; attempt < 3 && windows.isEmpty(); ++attempt) {
        server.stop();
        if (app.state() != QProcess::NotRunning)
            app.waitForFinished(30000);
        if (attempt > 0)
            QTest::qWait(1000);
        if (!server.start(false))
            QSKIP(qPrintable(server.whyNot));
        QVERIFY(startProgram(app, home.path(), {"-allow_multiple"}, "xcb", server.name));
        qputenv("DISPLAY", server.name.toLocal8Bit());
        QTRY_VERIFY_WITH_TIMEOUT(app.state() == QProcess::NotRunning ||
                                     !(windows = VnTest::visibleWindows("^VantelNotes")).isEmpty(),
                                 30000);
        qputenv("DISPLAY", oldDisplay);
    }
    QVERIFY2(!windows.isEmpty(), "the program never showed its window");
    qputenv("DISPLAY", server.name.toLocal8Bit());
    const QString typed = "Typed before the display went away";
    const bool focused = VnTest::xdotool({"windowfocus", "--sync", windows.first()});
    const bool sent = VnTest::xdotool({"type", "--delay", "5", typed});
    qputenv("DISPLAY", oldDisplay);
    QVERIFY(focused && sent);
    const QString notes = home.filePath(".VantelNotes/vantelnotesdata.xml");

    server.stop();
    QVERIFY(app.waitForFinished(30000));
    DatabaseContent content;
    QCOMPARE(readDatabaseFile(notes, NoteFileSettings(), &content), DatabaseReadResult::Ok);
    QCOMPARE(int(content.notes.size()), 1);
    // Keys still on their way when the server went are not the program's
    // to keep; what it had is saved.
    const QString saved = content.notes.front()->content;
    QVERIFY2(!saved.isEmpty() && typed.startsWith(saved), qPrintable(saved));
}

void TestStartup::signalWithFailedSaveWritesRescueFile()
{
    // Nobody can answer a question after SIGTERM: the notes that cannot go
    // to their file go to a rescue file, here in the temporary folder since
    // the data folder cannot be made.
    QTemporaryDir dir;
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QFile blocker(dir.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QStringList warnings;
    Prompts prompts;
    prompts.warning = [&](QWidget *, const QString &, const QString &text) { warnings << text; };
    SimpleNote::setPrompts(prompts);

    Settings settings;
    settings.dataDir = dir.filePath("blocker/data");
    {
        SimpleNote window(&settings);
        QTRY_COMPARE(warnings.size(), 1);
        QuitSignals quitSignals;
        connect(&quitSignals, &QuitSignals::quitRequested, &window, &SimpleNote::quitOnSignal);
        QSignalSpy spy(&quitSignals, &QuitSignals::quitRequested);
        window.show();
        window.noteEditor()->setPlainText("Rescue me");
        ::raise(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);

        const QStringList rescued =
            QDir(temp.path()).entryList({"vantelnotesdata.xml.rescue-*"}, QDir::Files);
        QCOMPARE(rescued.size(), 1);
        DatabaseContent content;
        QCOMPARE(readDatabaseFile(temp.filePath(rescued.first()), NoteFileSettings(), &content),
                 DatabaseReadResult::Ok);
        QCOMPARE(int(content.notes.size()), 1);
        QCOMPARE(content.notes.front()->content, QString("Rescue me"));

        // What standard error is told: the cause and where the notes went.
        QString report;
        QVERIFY(!window.saveOrRescue(&report));
        QVERIFY2(report.contains("Not a directory"), qPrintable(report));
        QVERIFY2(report.contains(temp.path() + "/vantelnotesdata.xml.rescue-"), qPrintable(report));
        QCOMPARE(QDir(temp.path()).entryList({"vantelnotesdata.xml.rescue-*"}, QDir::Files).size(),
                 2);
    }
    SimpleNote::setPrompts(Prompts::standard());
    if (oldTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemp);
}

void TestStartup::fileSizeLimitIsReportedNotFatal()
{
    // Under "ulimit -f" a save that outgrows the limit used to end the
    // program with SIGXFSZ and no word. Now the write fails and says why.
    const QString procStatus = QStringLiteral("/proc/self/status");
    if (!QFileInfo::exists(procStatus))
        QSKIP("needs /proc to see when the program is ready");
    QTemporaryDir home;
    const QString data = home.filePath(".VantelNotes");
    QVERIFY(QDir().mkpath(data));
    QVERIFY(QDir().mkpath(home.filePath("tmp")));
    std::vector<std::unique_ptr<Note>> owned;
    QVector<Note *> notes;
    for (int i = 0; i < 300; ++i) {
        owned.push_back(std::make_unique<Note>(false, QString(), 0, false));
        owned.back()->setContent(QString("Note %1\n").arg(i) + QString(1000, 'x'));
        notes << owned.back().get();
    }
    // The notes are in the trash, where the text folder below leaves them
    // alone; the file still holds them.
    for (Note *note : std::as_const(notes))
        note->deleted = true;
    const QString database = data + "/vantelnotesdata.xml";
    QVERIFY(writeDatabaseFile(database, notes, TagList()));
    const qint64 size = QFileInfo(database).size();
    QVERIFY(size > 200000);

    // A file dropped into the text folder makes a new note at start, so
    // there is something to save.
    Settings stored;
    stored.dataDir = data;
    stored.filedatabase = true;
    stored.textFolder = home.filePath("texts");
    QVERIFY(QDir().mkpath(stored.textFolder));
    QVERIFY(writeConfig(&stored));
    QFile dropped(stored.textFolder + "/Dropped.txt");
    QVERIFY(dropped.open(QIODevice::WriteOnly));
    dropped.write("dropped into the folder");
    dropped.close();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("TMPDIR", home.filePath("tmp"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(env);
    // 64 blocks: room for the settings, not for the notes.
    process.start(
        "/bin/sh",
        {"-c", "ulimit -f 64 && exec \"$0\" \"$@\"", VANTELNOTES_BINARY, "-allow_multiple"});
    QVERIFY(process.waitForStarted(10000));
    // Ready once its SIGTERM handler is in place.
    const QString status = QString("/proc/%1/status").arg(process.processId());
    const auto handlesTerm = [&] {
        QFile file(status);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("SigCgt:"))
                return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(handlesTerm(), 30000);
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(errors.contains("could not be saved to " + database + ": File too large"),
             qPrintable(errors));
    // The old file is untouched, and no half-written file is left.
    QCOMPARE(QFileInfo(database).size(), size);
    QCOMPARE(QDir(data).entryList({"vantelnotesdata*"}, QDir::Files | QDir::Hidden),
             QStringList {"vantelnotesdata.xml"});
}

VN_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
