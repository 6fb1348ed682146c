#pragma once

// Starting the real program as a child process, as one user: its own home
// folder (so its own data folder) and its own private runtime folder (so
// its own instance socket). Two homes are two users to the program.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace VnTest {

// The runtime folder of the user living in `home`; made private on first use.
inline QString runtimeFolder(const QString &home)
{
    const QString path = home + QStringLiteral("/run");
    QDir().mkpath(path);
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

inline QString instanceSocketPath(const QString &home)
{
    return runtimeFolder(home) + QStringLiteral("/vantelnotes-instance");
}

inline QString notesFile(const QString &home)
{
    return home + QStringLiteral("/.VantelNotes/vantelnotesdata.xml");
}

// `platform` "offscreen" needs no display; "xcb" runs on `display`.
inline QProcessEnvironment programEnvironment(const QString &home,
                                              const QString &platform = QStringLiteral("offscreen"),
                                              const QString &display = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder(home));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    // No session bus: the tray is the X one, and no bus daemon is started
    // on the test's behalf.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
    return env;
}

inline bool startProgram(QProcess &process, const QString &home, const QStringList &args,
                         const QString &platform = QStringLiteral("offscreen"),
                         const QString &display = QString())
{
    process.setProcessEnvironment(programEnvironment(home, platform, display));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(VANTELNOTES_BINARY), args);
    return process.waitForStarted(10000);
}

} // namespace VnTest
