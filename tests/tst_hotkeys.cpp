// Global hot keys where no program may grab keys (here: the offscreen
// platform, as on Wayland), and the key table shared by every platform.
// The keys themselves are pressed in tst_desktop, on a real X server.
#include "globalhotkeys.h"
#include "settings.h"
#include "simplenote.h"

#include "testmain.h"
#include <QTemporaryDir>

#include <QtTest>

class TestHotKeys : public QObject
{
    Q_OBJECT

private slots:
    void keysForVirtualKeyCodes_data();
    void keysForVirtualKeyCodes();
    void noGrabsWithoutX11();
};

void TestHotKeys::keysForVirtualKeyCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<quint32>("keysym");
    QTest::newRow("0") << 48 << quint32(0x30);
    QTest::newRow("9") << 57 << quint32(0x39);
    QTest::newRow("A: the key, lower case") << 65 << quint32(0x61);
    QTest::newRow("Z") << 90 << quint32(0x7a);
    QTest::newRow("F1") << 112 << quint32(0xffbe);
    QTest::newRow("F12") << 123 << quint32(0xffc9);
    QTest::newRow("never set") << 0 << quint32(0);
    QTest::newRow("below the digits") << 47 << quint32(0);
    QTest::newRow("between digits and letters") << 64 << quint32(0);
    QTest::newRow("lower-case letter code") << 97 << quint32(0);
    QTest::newRow("F13") << 124 << quint32(0);
}

void TestHotKeys::keysForVirtualKeyCodes()
{
    QFETCH(int, code);
    QFETCH(quint32, keysym);
    QCOMPARE(keysymForVirtualKey(code), keysym);
}

void TestHotKeys::noGrabsWithoutX11()
{
    std::unique_ptr<GlobalHotKeys> keys(GlobalHotKeys::create());
    QVERIFY(!keys->isSupported());
    QVERIFY(!keys->registerKey(1, {true, false, true, false, 'N'}));

    // The window's registration reports failure, silently, and turning a
    // key off and on again stays harmless.
    QTemporaryDir dir;
    Settings settings;
    settings.dataDir = dir.path();
    settings.hashotkey = true;
    settings.hotkeykey = 'N';
    settings.hashotsearchkey = true;
    settings.hotsearchkeykey = 'F';
    SimpleNote window(&settings);
    QVERIFY(!window.isHotKeyRegistered(SimpleNote::ShowHotKey));
    QVERIFY(!window.isHotKeyRegistered(SimpleNote::SearchHotKey));
    settings.hashotkey = false;
    window.registerHotKey();
    settings.hashotkey = true;
    window.registerHotKey();
    QVERIFY(!window.isHotKeyRegistered(SimpleNote::ShowHotKey));
}

VN_TEST_MAIN(TestHotKeys)
#include "tst_hotkeys.moc"
