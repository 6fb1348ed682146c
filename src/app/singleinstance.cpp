/*
 * Holds the platform-independent side of the single-instance guard: hooks that do nothing unless a
 * guard overrides them, performRequest to turn an action into a window call and a reply, the lines
 * printed on hand-over, and the factory that picks a guard for the platform. On Windows the UDP
 * guard binds the loopback port as a lock. A start that cannot bind it sends the wake-up message
 * and reports the request as handed over. The first start passes its bound socket to the window in
 * attach().
 */
#include "singleinstance.h"

#include "simplenote.h"

#include <QUdpSocket>

#ifndef Q_OS_WIN
#include "localinstance.h"
#endif

InstanceGuard::~InstanceGuard() = default;

InstanceReply InstanceGuard::carryOut(SimpleNote *window, const InstanceRequest &request)
{
    // The base just performs the request; a guard may override this, as the local-socket guard
    // does.
    return performRequest(window, request);
}

void InstanceGuard::launchWhenNone(const QString &, const QStringList &)
{ }

void InstanceGuard::onlyToBecomeInstance()
{ }

void InstanceGuard::awaitRequest(int)
{ }

InstanceReply performRequest(SimpleNote *window, const InstanceRequest &request)
{
    switch (request.action) {
    case InstanceRequest::Show:
        window->showMainWindow();
        return InstanceReply::Done;
    case InstanceRequest::NewNote:
        window->showNewNote();
        return InstanceReply::Done;
    case InstanceRequest::Search:
        window->showSearch(request.text);
        return InstanceReply::Done;
    case InstanceRequest::Capture:
        return window->captureNote(request.text) ? InstanceReply::Done : InstanceReply::NotSaved;
    }
    // Reached only when action holds a value outside the four enumerators.
    return InstanceReply::Malformed;
}

// In each branch, Show falls through to the generic line. For example, (Capture, true) gives the
// "note was added and saved there" wording of a launched instance.
QString handOverLine(InstanceRequest::Action action, bool started)
{
    if (started) {
        switch (action) {
        case InstanceRequest::NewNote:
            return QStringLiteral("VantelNotes was started; a new note was started in its window.");
        case InstanceRequest::Search:
            return QStringLiteral("VantelNotes was started; its search box has the cursor.");
        case InstanceRequest::Capture:
            return QStringLiteral("VantelNotes was started; the note was added and saved there.");
        case InstanceRequest::Show:
            break;
        }
        return QStringLiteral("VantelNotes was started.");
    }
    switch (action) {
    case InstanceRequest::NewNote:
        return QStringLiteral("VantelNotes is already running; a new note was started in its "
                              "window.");
    case InstanceRequest::Search:
        return QStringLiteral("VantelNotes is already running; its search box has the cursor.");
    case InstanceRequest::Capture:
        return QStringLiteral("VantelNotes is already running; the note was added and saved "
                              "there.");
    case InstanceRequest::Show:
        break;
    }
    return QStringLiteral("VantelNotes is already running; its window was brought to the front.");
}

std::unique_ptr<InstanceGuard> InstanceGuard::create(Settings *settings)
{
#ifdef Q_OS_WIN
    Q_UNUSED(settings)
    return SingleInstance::createUdpGuard();
#else
    return std::make_unique<LocalInstanceGuard>(settings);
#endif
}

namespace SingleInstance {

QUdpSocket *bindInstanceSocket(quint16 port)
{
    auto *socket = new QUdpSocket;
#ifdef Q_OS_WIN
    const auto mode = QAbstractSocket::DefaultForPlatform;
#else
    // The platform default on Unix asks for SO_REUSEADDR, with which Linux
    // lets a second UDP socket bind the same port: the port would no longer
    // be a lock. Bind exclusively instead.
    const auto mode = QAbstractSocket::DontShareAddress;
#endif
    // Any bind failure, whether the port is taken or some other error, returns null, and UdpGuard
    // then treats this start as a later one.
    if (socket->bind(Address, port, mode))
        return socket;
    delete socket;
    return nullptr;
}

void wakeRunningInstance(quint16 port)
{
    QUdpSocket socket;
    // Fire and forget: nothing waits for an answer, so a start cannot tell whether the instance
    // got the message.
    socket.writeDatagram(SimpleNote::WakeUpMessage, Address, port);
}

namespace {

class UdpGuard : public InstanceGuard
{
public:
    explicit UdpGuard(quint16 port)
        : port(port)
    { }
    ~UdpGuard() override { delete socket; }

    Outcome start(const InstanceRequest &) override
    {
        socket = bindInstanceSocket(port);
        // Kept for message(), which is empty for the first start.
        first = socket != nullptr;
        if (first)
            return Outcome::First;
        // The wake-up message carries no request: whatever was asked, the
        // running window comes to the front.
        wakeRunningInstance(port);
        return Outcome::HandedOver;
    }

    QString message() const override
    {
        return first ? QString() : handOverLine(InstanceRequest::Show);
    }

    void attach(SimpleNote *window) override
    {
        if (socket) {
            window->setInstanceSocket(socket);
            // Cleared so that ~UdpGuard's delete leaves the window's socket alone; a second
            // attach() does nothing.
            socket = nullptr; // the window owns it now
        }
    }

private:
    quint16 port;
    QUdpSocket *socket = nullptr;
    bool first = false;
};

} // namespace

std::unique_ptr<InstanceGuard> createUdpGuard(quint16 port)
{
    return std::make_unique<UdpGuard>(port);
}

} // namespace SingleInstance
