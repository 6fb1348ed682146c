#include "config.h"
#include "settings.h"
#include "simplenote.h"
#include "singleinstance.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

namespace {

bool portIsHeld()
{
    QUdpSocket *probe = SingleInstance::bindInstanceSocket();
    delete probe;
    return probe == nullptr;
}

}  // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void windowTitleAndSaveOnClose();
    void portIsExclusive();
    void wakeUp_data();
    void wakeUp();
    void secondProcessHandsOver();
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
    QUdpSocket *first = SingleInstance::bindInstanceSocket();
    QVERIFY2(first, "port 53427 is taken by something else");
    QUdpSocket *second = SingleInstance::bindInstanceSocket();
    QVERIFY2(!second, "a second socket could bind the instance port");
    delete first;
    QUdpSocket *again = SingleInstance::bindInstanceSocket();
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
    QUdpSocket *socket = SingleInstance::bindInstanceSocket();
    QVERIFY(socket);
    window.setInstanceSocket(socket);

    QUdpSocket sender;
    QCOMPARE(sender.writeDatagram(datagram, SingleInstance::Address, SingleInstance::Port),
             qint64(datagram.size()));
    // waitForReadyRead delivers readyRead, so the window has read the datagram.
    QVERIFY(socket->waitForReadyRead(10000));
    QVERIFY(!socket->hasPendingDatagrams());
    QCOMPARE(window.isVisible(), wakes);
    if (wakes)
        QCOMPARE(window.isMaximized(), maximized);
}

void TestStartup::secondProcessHandsOver()
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const auto start = [&](QProcess &p, const QStringList &args) {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(VANTELNOTES_BINARY, args);
        return p.waitForStarted(10000);
    };

    QProcess first;
    QVERIFY(start(first, {}));
    QTRY_VERIFY_WITH_TIMEOUT(portIsHeld(), 30000);
    // Notes of a program run from a build tree live in the home folder.
    QVERIFY(QFileInfo(home.filePath(".VantelNotes")).isDir());

    QProcess second;
    QVERIFY(start(second, {}));
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    // Two arguments are neither the switch nor the theme word: still one instance.
    QProcess combined;
    QVERIFY(start(combined, {"-allow_multiple", "black"}));
    QVERIFY(combined.waitForFinished(30000));
    QCOMPARE(combined.exitCode(), 0);

    // The switch starts a full second window that does not take the port.
    QProcess multiple;
    QVERIFY(start(multiple, {"-allow_multiple"}));
    QVERIFY(!multiple.waitForFinished(2000));
    QCOMPARE(multiple.state(), QProcess::Running);

    multiple.kill();
    first.kill();
    QVERIFY(multiple.waitForFinished(10000));
    QVERIFY(first.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!portIsHeld(), 10000);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
