#pragma once

// The main() of every test: like QTEST_MAIN, but first HOME and the XDG
// folders point into a throw-away folder, so that nothing a test runs (Qt's
// styles and font caches included) can read or write the user's own files.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#if defined(QT_WIDGETS_LIB)
#include <QApplication>
using VnTestApplication = QApplication;
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
using VnTestApplication = QGuiApplication;
#else
using VnTestApplication = QCoreApplication;
#endif

namespace VnTest {

// Returns false when no temporary home could be made.
inline bool useTemporaryHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        qunsetenv(name);
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkdir(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // Nor the user's keyring: without a session bus nothing is asked there.
    // (A test that starts a private bus of its own sets VN_PRIVATE_BUS.)
    if (qEnvironmentVariable("VN_PRIVATE_BUS") != QLatin1String("1"))
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    return true;
}

template<typename Test> int run(int argc, char **argv)
{
    QTemporaryDir home;
    if (!useTemporaryHome(home))
        return 1;
    VnTestApplication app(argc, argv);
    Test test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

} // namespace VnTest

#define VN_TEST_MAIN(TestClass)                                                                    \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        return VnTest::run<TestClass>(argc, argv);                                                 \
    }
