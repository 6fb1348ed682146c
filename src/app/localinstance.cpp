#include "localinstance.h"

#include "atomicfile.h"
#include "datadirectory.h"
#include "settings.h"
#include "simplenote.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csignal>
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
// How long a start waits for the instance it started to listen.
constexpr int LaunchTimeoutMs = 60000;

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

// How many saved captures the instance remembers: a start asks again
// within moments, or the next time the user runs the same command.
constexpr int RememberedCaptures = 64;

QString tr(const char *text)
{
    return QCoreApplication::translate("LocalInstanceGuard", text);
}

QStringList capturedIds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(RememberedCaptures * 80))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void rememberCapture(const QString &path, const QByteArray &id)
{
    QStringList ids = capturedIds(path);
    ids.append(QString::fromLatin1(id.toHex()));
    while (ids.size() > RememberedCaptures)
        ids.removeFirst();
    writeFileAtomically(path, ids.join(QLatin1Char('\n')).toLatin1() + '\n');
}

// Whether a whole frame (or a length no frame may have) waits in the socket.
bool frameArrived(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < 4)
        return false;
    const QByteArray head = socket->peek(4);
    const quint32 length = qFromBigEndian<quint32>(head.constData());
    return length > quint32(InstanceProtocol::MaxPayload) ||
        socket->bytesAvailable() >= qint64(length) + 4;
}

// Whether something listens at the path; it is asked nothing.
bool instanceListens(const QString &socketPath, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.abort();
    return true;
}

// Whether the process still runs: one that has ended but was not reaped
// yet (its parent is gone) counts as ended.
bool processRuns(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const int end = line.lastIndexOf(')');
        if (end >= 0 && end + 2 < line.size() && line.at(end + 2) == 'Z')
            return false;
    }
#endif
    return true;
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
        out << Magic << version << quint8(request.action);
        if (version == FirstVersion)
            out << request.text;
        else
            out << (request.text.isNull() ? QByteArray() : request.text.toUtf8()) << request.id;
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
    if (version != Version && version != FirstVersion)
        return Decoded::UnsupportedVersion;
    quint8 action = 0;
    QString text;
    QByteArray id;
    in >> action;
    if (version == FirstVersion) {
        in >> text;
    } else {
        QByteArray utf8;
        in >> utf8 >> id;
        if (!utf8.isNull())
            text = QString::fromUtf8(utf8.constData(), utf8.size());
    }
    if (in.status() != QDataStream::Ok || !in.atEnd() || id.size() > MaxIdBytes)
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
    request->id = id;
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

bool InstanceServer::hasRequestWaiting() const
{
    const auto clients = findChildren<QLocalSocket *>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(clients.cbegin(), clients.cend(), [](QLocalSocket *c) {
        return !c->property("answered").toBool() && frameArrived(c);
    });
}

void InstanceServer::acceptConnections()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        const auto clients = findChildren<QLocalSocket *>(QString(), Qt::FindDirectChildrenOnly);
        const auto waiting = std::count_if(clients.cbegin(), clients.cend(), [](QLocalSocket *c) {
            return !c->property("answered").toBool();
        });
        if (waiting >= MaxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        // No more than one request is kept, whatever the client sends.
        socket->setReadBufferSize(qint64(InstanceProtocol::MaxPayload) + 4);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(IdleClientMs, socket, [socket] { socket->abort(); });
        serve(socket);
    }
}

void InstanceServer::serve(QLocalSocket *socket)
{
    if (socket->property("answered").toBool())
        return;
    if (!handler) {
        if (frameArrived(socket))
            emit requestWaiting();
        return;
    }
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

namespace {

SendResult sendOnce(const QString &socketPath, const QByteArray &frame, InstanceReply *reply,
                    int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return SendResult::NoInstance;
    socket.write(frame);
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

} // namespace

SendResult sendRequest(const QString &socketPath, const InstanceRequest &request,
                       InstanceReply *reply, int timeoutMs)
{
    const SendResult sent =
        sendOnce(socketPath, InstanceProtocol::encode(request), reply, timeoutMs);
    // An instance of an older version refuses the request unread; it takes
    // it in the first version's form (without the id).
    if (sent == SendResult::Delivered && *reply == InstanceReply::UnsupportedVersion)
        return sendOnce(socketPath,
                        InstanceProtocol::encode(request, InstanceProtocol::FirstVersion), reply,
                        timeoutMs);
    return sent;
}

InstanceReply performOnce(SimpleNote *window, const InstanceRequest &request,
                          const QString &capturesPath)
{
    const bool tracked = request.action == InstanceRequest::Capture && !request.id.isEmpty();
    if (tracked && capturedIds(capturesPath).contains(QString::fromLatin1(request.id.toHex())))
        return InstanceReply::Done;
    const InstanceReply reply = performRequest(window, request);
    // Only once the note is on disk: a start asking again before then
    // finds no id and the note is saved, never lost.
    if (tracked && reply == InstanceReply::Done)
        rememberCapture(capturesPath, request.id);
    return reply;
}

// ---------------------------------------------------------------------------

LocalInstanceGuard::LocalInstanceGuard(Settings *settings)
    : settings(settings)
    , answerTimeoutMs(AnswerTimeoutMs)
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
    capturesPath = where.socketPath + QStringLiteral(".captures");
    InstanceRequest sent = request;
    if (request.action == InstanceRequest::Capture) {
        // The same text asked for again while an earlier capture of it is
        // unconfirmed is the same capture: it keeps that one's id.
        pendingPath = where.socketPath + QStringLiteral(".capture-") +
            QString::fromLatin1(QCryptographicHash::hash(request.text.toUtf8(),
                                                         QCryptographicHash::Sha256)
                                    .toHex());
        QFile pending(pendingPath);
        if (pending.open(QIODevice::ReadOnly))
            captureId = QByteArray::fromHex(pending.read(2 * InstanceProtocol::MaxIdBytes));
        if (captureId.isEmpty()) {
            captureId = QUuid::createUuid().toRfc4122();
            writeFileAtomically(pendingPath, captureId.toHex());
        }
        sent.id = captureId;
    }

    // Starts that check at the same moment take turns, so that two of them
    // never both find no instance and both become one.
    QLockFile lock(where.lockPath);
    QElapsedTimer clock;
    clock.start();
    qint64 launchedPid = 0;
    QElapsedTimer launchClock;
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

        if (onlyIfNone) {
            // Started for another start's request, which that start hands
            // to whichever instance runs.
            if (!instanceListens(where.socketPath, answerTimeoutMs))
                break;
            text.clear();
            return Outcome::HandedOver;
        }

        InstanceReply reply = InstanceReply::Done;
        const SendResult result = sendRequest(where.socketPath, sent, &reply, answerTimeoutMs);
        if (result == SendResult::NoInstance) {
            if (launchProgram.isEmpty())
                break;
            // The instance it starts needs the lock to become one.
            lock.unlock();
            if (launchedPid == 0) {
                // A process of its own, in a session of its own, holding
                // none of this start's input and output: whoever waits for
                // this start's output to end is not kept waiting by it.
                QProcess process;
                process.setProgram(launchProgram);
                process.setArguments(launchArguments);
                process.setStandardInputFile(QProcess::nullDevice());
                process.setStandardOutputFile(QProcess::nullDevice());
                process.setStandardErrorFile(QProcess::nullDevice());
                if (!process.startDetached(&launchedPid) || launchedPid <= 0) {
                    text =
                        QStringLiteral("cannot start VantelNotes: %1").arg(process.errorString());
                    return Outcome::Failed;
                }
                launchClock.start();
            } else if (!processRuns(launchedPid)) {
                text = QStringLiteral("VantelNotes was started but ended at once; start it "
                                      "without options to see why.");
                return Outcome::Failed;
            } else if (launchClock.elapsed() > LaunchTimeoutMs) {
                text = QStringLiteral("VantelNotes was started but did not answer.");
                return Outcome::Failed;
            }
            QThread::msleep(50);
            continue;
        }
        if (result == SendResult::NoAnswer) {
            // The note may have been saved all the same: the id stays for
            // the next try.
            text = request.action == InstanceRequest::Capture
                ? tr("VantelNotes is already running but did not answer. Run the same command "
                     "again: if the note was saved, it is not added twice.")
                : QStringLiteral("VantelNotes is already running but did not answer.");
            return Outcome::Failed;
        }
        if (reply != InstanceReply::GoingAway && !pendingPath.isEmpty())
            QFile::remove(pendingPath);
        switch (reply) {
        case InstanceReply::Done:
            text = handOverLine(request.action, launchedPid != 0);
            return Outcome::HandedOver;
        case InstanceReply::GoingAway:
            // It needs the lock to go; ask again once it has gone.
            lock.unlock();
            if (clock.elapsed() > LockTimeoutMs + (launchedPid ? LaunchTimeoutMs : 0)) {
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
    const QString captures = capturesPath;
    server->setHandler([alive, captures](const InstanceRequest &r) {
        return alive ? performOnce(alive, r, captures) : InstanceReply::GoingAway;
    });
}

InstanceReply LocalInstanceGuard::carryOut(SimpleNote *window, const InstanceRequest &request)
{
    if (request.action != InstanceRequest::Capture || captureId.isEmpty())
        return performRequest(window, request);
    // An instance that ended after saving this capture, before it could
    // answer, left its id behind.
    InstanceRequest own = request;
    own.id = captureId;
    const InstanceReply reply = performOnce(window, own, capturesPath);
    if (reply == InstanceReply::Done)
        QFile::remove(pendingPath);
    return reply;
}

void LocalInstanceGuard::launchWhenNone(const QString &program, const QStringList &arguments)
{
    launchProgram = program;
    launchArguments = arguments;
}

void LocalInstanceGuard::awaitRequest(int timeoutMs)
{
    if (!server || server->hasRequestWaiting())
        return;
    QEventLoop loop;
    QObject::connect(server.get(), &InstanceServer::requestWaiting, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
