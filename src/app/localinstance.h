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
// magic number, the format version, the action and its text, written with
// QDataStream's Qt 5.15 format so that builds with either Qt major agree.
// The instance answers with one byte, an InstanceReply.
namespace InstanceProtocol {

inline constexpr quint32 Magic = 0x564e4e31; // "VNN1"
inline constexpr quint16 Version = 1;
// Room for the longest text (UTF-16 in the stream), and a bound for a bad
// length.
inline constexpr int MaxPayload = 2 * InstanceRequest::MaxTextBytes + 64;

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

    // For tests: the place it uses, and the server of a first start.
    InstanceAddress address() const;
    InstanceServer *instanceServer() const { return server.get(); }

private:
    Settings *settings;
    std::unique_ptr<InstanceServer> server;
    QString lockPath;
    QString text;
};
