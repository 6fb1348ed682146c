#pragma once

// A private X desktop for tests that need a real X server: a virtual
// server (Xvfb) that chooses a free display number itself, so that test
// runs side by side never collide; a notification-area host (trayer or
// tint2); and xdotool, which sends keys and clicks through XTEST.

#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace VnTest {

class VirtualDisplay
{
public:
    // May run before the application object exists (hence no QProcess).
    // With `exportIt`, DISPLAY and QT_QPA_PLATFORM then point at the new
    // server.
    bool start(bool exportIt = true)
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            whyNot = QStringLiteral("no pipe");
            return false;
        }
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        char fd[16];
        std::snprintf(fd, sizeof fd, "%d", fds[1]);
        pid = ::fork();
        if (pid == 0) {
            // The server goes with the test, however the test ends.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0",
                     "1280x1024x24", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes its display number once it accepts clients.
        QByteArray number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number.append(c);
        ::close(fds[0]);
        if (pid < 0 || number.isEmpty()) {
            stop();
            whyNot = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
                ? QStringLiteral("Xvfb is not installed")
                : QStringLiteral("Xvfb did not start");
            return false;
        }
        name = QStringLiteral(":") + QString::fromLatin1(number);
        if (exportIt) {
            qputenv("DISPLAY", name.toLatin1());
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
        return true;
    }

    void stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }

    ~VirtualDisplay() { stop(); }

    bool isRunning() const { return pid > 0 && !name.isEmpty(); }

    QString name;
    QString whyNot = QStringLiteral("not started");

private:
    pid_t pid = -1;
};

// A notification area on the test's display.
class TrayHost
{
public:
    bool start(QString *why)
    {
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        const QString tint2 = QStandardPaths::findExecutable(QStringLiteral("tint2"));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!trayer.isEmpty()) {
            // At the top right, away from the windows, which start at 0,0.
            process.start(trayer,
                          {QStringLiteral("--edge"), QStringLiteral("top"),
                           QStringLiteral("--align"), QStringLiteral("right"),
                           QStringLiteral("--widthtype"), QStringLiteral("request"),
                           QStringLiteral("--height"), QStringLiteral("32")});
        } else if (!tint2.isEmpty()) {
            process.start(tint2, {});
        } else {
            *why = QStringLiteral("no tray host: install trayer or tint2");
            return false;
        }
        if (!process.waitForStarted(10000)) {
            *why = QStringLiteral("the tray host did not start");
            return false;
        }
        return true;
    }

    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000))
                process.kill();
            process.waitForFinished(10000);
        }
    }

    ~TrayHost() { stop(); }

private:
    QProcess process;
};

// Runs xdotool; true when it ends with code 0.
inline bool xdotool(const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(30000))
        return false;
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool haveXdotool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// The shown windows whose name matches the pattern.
inline QStringList visibleWindows(const QString &namePattern)
{
    QString out;
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             namePattern},
            &out);
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline QRect windowGeometry(const QString &window)
{
    QString out;
    if (!xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}, &out))
        return QRect();
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (line.startsWith(QLatin1String("X=")))
            x = value;
        else if (line.startsWith(QLatin1String("Y=")))
            y = value;
        else if (line.startsWith(QLatin1String("WIDTH=")))
            w = value;
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            h = value;
    }
    return QRect(x, y, w, h);
}

// A click (button 1 left, 3 right) or two at the centre of a rectangle.
inline bool clickAt(const QRect &rect, int button = 1, int repeat = 1)
{
    const QPoint c = rect.center();
    return xdotool({QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                    QStringLiteral("--delay"), QStringLiteral("60"), QString::number(button)});
}

} // namespace VnTest
