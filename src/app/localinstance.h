#pragma once

#include "singleinstance.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

// The messages between a later start and the running instance, over a
// local socket. A frame is a 32-bit big-endian length and a payload: a
// magic number, the format version, the action, its text (UTF-8) and the
// request id, written with QDataStream's Qt 5.15 format so that builds with
// either Qt major agree. Version 1, of older starts, has the text in UTF-16
// and no id; it is still understood, and sent to an instance that knows
// nothing newer. The instance answers with one byte, an InstanceReply.
namespace InstanceProtocol {

inline constexpr quint32 Magic = 0x564e4e31; // "VNN1"
inline constexpr quint16 Version = 2;
inline constexpr quint16 FirstVersion = 1;
// The longest request is a capture of the longest text; a longer length
// is refused before anything of it is kept.
inline constexpr int MaxIdBytes = 32;
inline constexpr int MaxPayload = InstanceRequest::MaxTextBytes + MaxIdBytes + 32;

QByteArray encode(const InstanceRequest &request, quint16 version = Version);

enum class Decoded { Ok, Incomplete, Malformed, UnsupportedVersion };
// Reads the frame at the front of `buffer`; `frameSize` is its whole size
// once the length is known.
Decoded decode(const QByteArray &buffer, InstanceRequest *request, qint64 *frameSize = nullptr);

} // namespace InstanceProtocol

// Where this user's instance socket and its start-up lock live: the runtime
// folder (XDG_RUNTIME_DIR, which only the user may enter), else the data
// folder; a private folder under /tmp when that path would be too long for
// a socket address.
struct InstanceAddress
{
    QString socketPath;
    QString lockPath;
    QString error; // set when no safe place was found
};
InstanceAddress instanceAddress(const QString &runtimeDir, const QString &dataDir);

// The running instance's end: takes requests and answers them.
class InstanceServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<InstanceReply(const InstanceRequest &)>;

    explicit InstanceServer(QObject *parent = nullptr);
    ~InstanceServer() override;

    // Listens at the path, reachable by this user only. Any file there is
    // replaced: the caller has made sure that no instance answers on it.
    bool listen(const QString &socketPath);
    QString errorString() const;
    // Requests wait until there is a handler.
    void setHandler(const Handler &handler);
    // Whether a whole request waits for the handler.
    bool hasRequestWaiting() const;

    // Connections that have not been answered yet, at most. Starts take
    // turns under the start-up lock, so one is the usual number; more are
    // closed unread, so that they cannot hold memory.
    static constexpr int MaxClients = 4;

signals:
    // A whole request came while there is no handler yet.
    void requestWaiting();

private:
    void acceptConnections();
    void serve(QLocalSocket *socket);

    QLocalServer *server;
    Handler handler;
};

// A later start's end. NoInstance: nothing listens there (no socket, or a
// stale one). NoAnswer: something listens but did not answer in time.
enum class SendResult { Delivered, NoInstance, NoAnswer };
SendResult sendRequest(const QString &socketPath, const InstanceRequest &request,
                       InstanceReply *reply, int timeoutMs);

class LocalInstanceGuard : public InstanceGuard
{
public:
    explicit LocalInstanceGuard(Settings *settings);
    ~LocalInstanceGuard() override;

    Outcome start(const InstanceRequest &request) override;
    QString message() const override { return text; }
    void attach(SimpleNote *window) override;
    InstanceReply carryOut(SimpleNote *window, const InstanceRequest &request) override;
    void launchWhenNone(const QString &program, const QStringList &arguments) override;
    void onlyToBecomeInstance() override { onlyIfNone = true; }
    void awaitRequest(int timeoutMs) override;

    // For tests: the place it uses, and the server of a first start.
    InstanceAddress address() const;
    InstanceServer *instanceServer() const { return server.get(); }

    // How long a start waits for the running instance's answer.
    void setAnswerTimeout(int ms) { answerTimeoutMs = ms; }

private:
    Settings *settings;
    std::unique_ptr<InstanceServer> server;
    QString lockPath;
    QString capturesPath;
    // This start's capture: its id, and the file that keeps the id until
    // the capture is known to be done, for a start that asks again.
    QByteArray captureId;
    QString pendingPath;
    QString text;
    int answerTimeoutMs;
    QString launchProgram;
    QStringList launchArguments;
    bool onlyIfNone = false;
};

// Carries out a request on the window once: a capture whose id is in the
// list at `capturesPath` was saved before (its answer was lost) and is
// answered as done; a capture saved now goes into the list.
InstanceReply performOnce(SimpleNote *window, const InstanceRequest &request,
                          const QString &capturesPath);
