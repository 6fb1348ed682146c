#include "localinstance.h"

#include "datadirectory.h"
#include "settings.h"
#include "simplenote.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString SocketName = QStringLiteral("vantelnotes-instance");
// How long a start waits for the running instance to answer, and for
// another start that is busy checking at the same moment.
constexpr int AnswerTimeoutMs = 20000;
constexpr int LockTimeoutMs = 25000;
// A client that connects and then says nothing is dropped.
constexpr int IdleClientMs = 30000;

// Qt binds the socket in a temporary folder beside the final name and
// renames it into place; leave room for that folder's suffix.
constexpr int TemporaryNameRoom = 12;

bool fitsSocketAddress(const QString &path)
{
    return QFile::encodeName(path).size() + TemporaryNameRoom < int(sizeof(sockaddr_un::sun_path));
}

// Only the user may enter it: owned by the user, no access for others, a
// real folder rather than a link to one.
bool isPrivateFolder(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString privateTempFolder(QString *error)
{
    const QString path =
        QDir::tempPath() + QStringLiteral("/vantelnotes-%1").arg(quint64(::getuid()));
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create %1").arg(path);
        return QString();
    }
    if (!isPrivateFolder(path)) {
        *error = QStringLiteral("%1 is not a folder private to this user").arg(path);
        return QString();
    }
    return path;
}

} // namespace

// ---------------------------------------------------------------------------

namespace InstanceProtocol {

QByteArray encode(const InstanceRequest &request, quint16 version)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << Magic << version << quint8(request.action) << request.text;
    }
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

Decoded decode(const QByteArray &buffer, InstanceRequest *request, qint64 *frameSize)
{
    if (buffer.size() < 4)
        return Decoded::Incomplete;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > quint32(MaxPayload))
        return Decoded::Malformed;
    if (frameSize)
        *frameSize = qint64(length) + 4;
    if (quint32(buffer.size() - 4) < length)
        return Decoded::Incomplete;

    QDataStream in(buffer.mid(4, int(length)));
    in.setVersion(QDataStream::Qt_5_15);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != Magic)
        return Decoded::Malformed;
    if (version != Version)
        return Decoded::UnsupportedVersion;
    quint8 action = 0;
    QString text;
    in >> action >> text;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return Decoded::Malformed;
    switch (action) {
    case InstanceRequest::Show:
    case InstanceRequest::NewNote:
    case InstanceRequest::Search:
        break;
    case InstanceRequest::Capture:
        if (text.trimmed().isEmpty())
            return Decoded::Malformed;
        break;
    default:
        return Decoded::Malformed;
    }
    request->action = InstanceRequest::Action(action);
    request->text = text;
    return Decoded::Ok;
}

} // namespace InstanceProtocol

// ---------------------------------------------------------------------------

InstanceAddress instanceAddress(const QString &runtimeDir, const QString &dataDir)
{
    InstanceAddress address;
    // The runtime folder is meant for exactly this, but only when it is
    // what it should be: the user's own, closed to everyone else.
    QString folder;
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir) && isPrivateFolder(runtimeDir))
        folder = QDir::cleanPath(runtimeDir);
    else
        folder = QDir::cleanPath(dataDir);
    if (folder.isEmpty() || !fitsSocketAddress(folder + QLatin1Char('/') + SocketName)) {
        folder = privateTempFolder(&address.error);
        if (folder.isEmpty())
            return address;
    }
    address.socketPath = folder + QLatin1Char('/') + SocketName;
    address.lockPath = address.socketPath + QStringLiteral(".lock");
    return address;
}

// ---------------------------------------------------------------------------

InstanceServer::InstanceServer(QObject *parent)
    : QObject(parent)
    , server(new QLocalServer(this))
{
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &InstanceServer::acceptConnections);
}

InstanceServer::~InstanceServer()
{
    // QLocalServer removes its socket file when it closes.
    server->close();
}

bool InstanceServer::listen(const QString &socketPath)
{
    QLocalServer::removeServer(socketPath);
    return server->listen(socketPath);
}

QString InstanceServer::errorString() const
{
    return server->errorString();
}

void InstanceServer::setHandler(const Handler &h)
{
    handler = h;
    for (QLocalSocket *socket : findChildren<QLocalSocket *>())
        serve(socket);
}

void InstanceServer::acceptConnections()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(IdleClientMs, socket, [socket] { socket->abort(); });
        serve(socket);
    }
}

void InstanceServer::serve(QLocalSocket *socket)
{
    if (!handler || socket->property("answered").toBool())
        return;
    // Peek first: the frame stays in the socket until all of it is there.
    InstanceRequest request;
    qint64 frameSize = 0;
    const QByteArray head = socket->peek(qMin<qint64>(socket->bytesAvailable(), 4));
    InstanceProtocol::Decoded result = InstanceProtocol::decode(head, &request, &frameSize);
    if (result == InstanceProtocol::Decoded::Incomplete && frameSize > 0) {
        if (socket->bytesAvailable() < frameSize)
            return;
        result = InstanceProtocol::decode(socket->read(frameSize), &request);
    }
    if (result == InstanceProtocol::Decoded::Incomplete)
        return;

    InstanceReply reply = InstanceReply::Malformed;
    if (result == InstanceProtocol::Decoded::UnsupportedVersion)
        reply = InstanceReply::UnsupportedVersion;
    else if (result == InstanceProtocol::Decoded::Ok)
        reply = handler(request);
    socket->setProperty("answered", true);
    socket->write(QByteArray(1, char(reply)));
    // Sends what is written, then closes.
    socket->disconnectFromServer();
}

// ---------------------------------------------------------------------------

SendResult sendRequest(const QString &socketPath, const InstanceRequest &request,
                       InstanceReply *reply, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return SendResult::NoInstance;
    socket.write(InstanceProtocol::encode(request));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return SendResult::NoAnswer;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return SendResult::NoAnswer;
    }
    char answer = 0;
    socket.getChar(&answer);
    *reply = InstanceReply(quint8(answer));
    return SendResult::Delivered;
}

// ---------------------------------------------------------------------------

LocalInstanceGuard::LocalInstanceGuard(Settings *settings)
    : settings(settings)
{ }

LocalInstanceGuard::~LocalInstanceGuard()
{
    if (!server)
        return;
    // From now on every start is told that this instance is ending, so
    // that it asks again instead of waiting for an answer that would never
    // come (the event loop has ended).
    server->setHandler([](const InstanceRequest &) { return InstanceReply::GoingAway; });
    // The socket file goes only under the start-up lock: a start that
    // found no instance may be creating its own file at the same path.
    QLockFile lock(lockPath);
    QElapsedTimer clock;
    clock.start();
    while (!lock.tryLock(0) && clock.elapsed() < LockTimeoutMs) {
        // A start holds the lock and may be waiting for our answer.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(10);
    }
    server.reset();
}

InstanceAddress LocalInstanceGuard::address() const
{
    return instanceAddress(QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")), dataDirectory(settings));
}

InstanceGuard::Outcome LocalInstanceGuard::start(const InstanceRequest &request)
{
    const InstanceAddress where = address();
    if (!where.error.isEmpty()) {
        text =
            QStringLiteral("cannot make sure that VantelNotes runs only once: %1").arg(where.error);
        return Outcome::Unguarded;
    }
    lockPath = where.lockPath;

    // Starts that check at the same moment take turns, so that two of them
    // never both find no instance and both become one.
    QLockFile lock(where.lockPath);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (!lock.tryLock(LockTimeoutMs)) {
            if (lock.error() == QLockFile::LockFailedError) {
                text = QStringLiteral("another start of VantelNotes is still busy; try again");
                return Outcome::Failed;
            }
            text = QStringLiteral("cannot make sure that VantelNotes runs only once: cannot "
                                  "create %1")
                       .arg(where.lockPath);
            return Outcome::Unguarded;
        }

        InstanceReply reply = InstanceReply::Done;
        const SendResult sent = sendRequest(where.socketPath, request, &reply, AnswerTimeoutMs);
        if (sent == SendResult::NoInstance)
            break;
        if (sent == SendResult::NoAnswer) {
            text = QStringLiteral("VantelNotes is already running but did not answer.");
            return Outcome::Failed;
        }
        switch (reply) {
        case InstanceReply::Done:
            text = handOverLine(request.action);
            return Outcome::HandedOver;
        case InstanceReply::GoingAway:
            // It needs the lock to go; ask again once it has gone.
            lock.unlock();
            if (clock.elapsed() > LockTimeoutMs) {
                text = QStringLiteral("VantelNotes is still ending; try again.");
                return Outcome::Failed;
            }
            QThread::msleep(50);
            continue;
        case InstanceReply::NotSaved:
            text = QStringLiteral("VantelNotes is already running, but could not save the note; "
                                  "its message says why.");
            return Outcome::Failed;
        case InstanceReply::UnsupportedVersion:
            text = QStringLiteral("A different version of VantelNotes is running; close it and "
                                  "start again.");
            return Outcome::Failed;
        default:
            text = QStringLiteral("The running VantelNotes did not understand the request.");
            return Outcome::Failed;
        }
    }

    // Nothing answers: any socket file there was left by an instance that
    // ended without removing it.
    server = std::make_unique<InstanceServer>();
    if (!server->listen(where.socketPath)) {
        text = QStringLiteral("cannot make sure that VantelNotes runs only once: %1: %2")
                   .arg(where.socketPath, server->errorString());
        server.reset();
        return Outcome::Unguarded;
    }
    text.clear();
    return Outcome::First;
}

void LocalInstanceGuard::attach(SimpleNote *window)
{
    if (!server)
        return;
    QPointer<SimpleNote> alive(window);
    server->setHandler([alive](const InstanceRequest &r) {
        return alive ? performRequest(alive, r) : InstanceReply::GoingAway;
    });
}
