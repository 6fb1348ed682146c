/*
 * Relays SIGTERM, SIGINT and SIGHUP through a socket pair. The handler writes the signal number as
 * one byte to one end, and a socket notifier on the other end wakes the event loop, which emits
 * quitRequested once for each byte. The pair is process-wide, so only the first object made while
 * none exists takes the signals.
 */
#include "quitsignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written by the handler, read by the event loop: a handler may do almost
// nothing, but write() to a socket is safe there.
int signalPipe[2] = {-1, -1};
const int Handled[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number)
{
    const char byte = char(number);
    const ssize_t written = ::write(signalPipe[0], &byte, 1);
    (void)written;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    // If another object already holds the pair, or socketpair fails, notifier stays null.
    // isActive() is then false and the destructor does nothing.
    if (signalPipe[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    for (int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : Handled)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!notifier)
        return;
    struct sigaction action
    {
    };
    // Default handlers come back before the sockets close, so no handler writes to a closed
    // descriptor.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : Handled)
        ::sigaction(number, &action, nullptr);
    delete notifier;
    notifier = nullptr;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void QuitSignals::ignoreFileSizeLimitSignal()
{
    ::signal(SIGXFSZ, SIG_IGN);
}

void QuitSignals::readSignal()
{
    char byte = 0;
    // Non-blocking, so the loop stops once every queued byte is read.
    while (::read(signalPipe[1], &byte, 1) == 1)
        emit quitRequested(int(byte));
}

#else

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{ }
QuitSignals::~QuitSignals() = default;
void QuitSignals::ignoreFileSizeLimitSignal()
{ }
void QuitSignals::readSignal()
{ }

#endif
