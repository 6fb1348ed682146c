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
    void windowTitleAndSaveOnClose();
    void portIsExclusive();
    void wakeUp_data();
    void wakeUp();
    void quitSignalSavesLastEdit_data();
    void quitSignalSavesLastEdit();
    void sigtermEndsProcessCleanly();
    void lostDisplaySavesNotes();
};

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
    connect(&quitSignals, &QuitSignals::quitRequested, &window, &SimpleNote::quitApplication);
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
    QVERIFY(QFileInfo::exists(home.filePath(".VantelNotes/vantelnotesdata.xml")));
}

void TestStartup::lostDisplaySavesNotes()
{
    // A logout may simply stop the X server; the platform then ends the
    // program at once. The notes must be saved on the way out.
    VnTest::VirtualDisplay server;
    if (!server.start(false))
        QSKIP(qPrintable(server.whyNot));

    QTemporaryDir home;
    QProcess app;
    QVERIFY(startProgram(app, home.path(), {"-allow_multiple"}, "xcb", server.name));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(home.filePath(".VantelNotes")).isDir(), 30000);
    QVERIFY(!app.waitForFinished(500));
    const QString notes = home.filePath(".VantelNotes/vantelnotesdata.xml");
    QVERIFY(!QFileInfo::exists(notes));

    server.stop();
    QVERIFY(app.waitForFinished(30000));
    QVERIFY(QFileInfo::exists(notes));
    QVERIFY(QFileInfo::exists(home.filePath(".VantelNotes/vantelnotesconfig.xml")));
}

VN_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
