#pragma once

// A small HTTPS/1.1 server on 127.0.0.1 for tests and benchmarks: real TLS
// through Qt's stack, with a test CA (tests/data/tls) that the client is told
// to trust. Requests are answered by a handler function, which can also ask
// for faults: a dropped connection, a truncated body, a reply that never
// comes, or a delay. Keep-alive connections are supported, as Qt's network
// layer reuses them.
//
// The server lives in the thread that created it (or the one it is moved
// to) and needs that thread's event loop running.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <functional>

struct TestHttpRequest
{
    QByteArray method;
    // Path with its query, as sent ("/1/app/note/index?limit=100").
    QByteArray target;
    // Header names in lower case.
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

    QByteArray path() const;
    QByteArray query(const QByteArray &name) const;
    bool hasQuery(const QByteArray &name) const;
};

struct TestHttpResponse
{
    enum class Fault {
        None,
        // Close the connection without answering.
        DropConnection,
        // Announce the whole body, send half of it, then close.
        TruncateBody,
        // Keep the connection open and never answer.
        NoReply,
    };

    int status = 200;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Fault fault = Fault::None;
    // Answer only after this many milliseconds.
    int delayMs = 0;

    static TestHttpResponse json(const QByteArray &body, int status = 200);
    TestHttpResponse &header(const QByteArray &name, const QByteArray &value);
};

class HttpsTestServer : public QTcpServer
{
    Q_OBJECT

public:
    using Handler = std::function<TestHttpResponse(const TestHttpRequest &)>;

    // Which certificate the server shows: one signed by the test CA, or a
    // self-signed one that no client trusts.
    enum class Identity { Trusted, Untrusted };

    explicit HttpsTestServer(Identity identity = Identity::Trusted, QObject *parent = nullptr);
    ~HttpsTestServer() override;

    // Called in the server's thread for every complete request.
    void setHandler(Handler handler);
    // Listens on 127.0.0.1 on a free port.
    bool start();
    // "127.0.0.1:<port>"
    QString hostAndPort() const;

    // Every request received so far, in order (thread-safe).
    QList<TestHttpRequest> requests() const;
    void clearRequests();
    // Connections accepted so far.
    int connectionCount() const;

    // PEM file of the test CA that signed the trusted certificate.
    static QString caFile();

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    class Connection;

    void serve(Connection *connection, const TestHttpRequest &request);

    QSslCertificate certificate;
    QSslKey key;
    Handler handler;
    mutable QMutex mutex;
    QList<TestHttpRequest> received;
    int connections = 0;
};
