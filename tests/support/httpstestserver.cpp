/*
 * Serves HTTP/1.1 over TLS on the loopback address for tests. incomingConnection wraps each
 * accepted socket in a QSslSocket that carries the server's certificate and key, and hands it to a
 * Connection. The Connection buffers bytes, splits out one request at a time and passes it to
 * serve. serve records the request under the mutex, emits requestReceived, asks the handler for a
 * response, and answers at once or after delayMs through a timer guarded by a QPointer.
 * Connection's busy flag stops a second pipelined request from being parsed until the first is
 * answered, and answer turns the response's fault into a dropped, truncated or silent reply.
 */
#include "httpstestserver.h"

#include <QFile>
#include <QMutexLocker>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing certificate or key ends the whole test process through qFatal rather than letting
    // a server start without them.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("test TLS file missing: %s", qPrintable(path));
    return file.readAll();
}

QString tlsFile(const char *name)
{
    // VN_TEST_TLS_DIR must expand to a string literal, because it is joined to "/" at compile
    // time.
    return QStringLiteral(VN_TEST_TLS_DIR "/") + QLatin1String(name);
}

QByteArray reasonFor(int status)
{
    // Gives the reason phrase for the status line when the response sets none; codes not listed
    // here get the generic word "Status".
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 412:
        return "Precondition Failed";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

QByteArray TestHttpRequest::path() const
{
    const int q = target.indexOf('?');
    // Keeps everything before the first '?', so "/1/app/note/index?limit=100" gives
    // "/1/app/note/index".
    return q < 0 ? target : target.left(q);
}

QByteArray TestHttpRequest::query(const QByteArray &name) const
{
    const int q = target.indexOf('?');
    if (q < 0)
        return QByteArray();
    // The query is read as Latin-1, the value is fully percent-decoded and returned as UTF-8; an
    // absent name, or no '?' at all, gives an empty array.
    const QUrlQuery items(QString::fromLatin1(target.mid(q + 1)));
    return items.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toUtf8();
}

bool TestHttpRequest::hasQuery(const QByteArray &name) const
{
    const int q = target.indexOf('?');
    if (q < 0)
        return false;
    const QUrlQuery items(QString::fromLatin1(target.mid(q + 1)));
    // Tells an item that is present with an empty value apart from one that is absent, which
    // query() cannot do.
    return items.hasQueryItem(QString::fromLatin1(name));
}

TestHttpResponse TestHttpResponse::json(const QByteArray &body, int status)
{
    TestHttpResponse response;
    response.status = status;
    response.body = body;
    // Only Content-Type is added here; answer() always appends Content-Length itself.
    response.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return response;
}

TestHttpResponse &TestHttpResponse::header(const QByteArray &name, const QByteArray &value)
{
    headers.append(qMakePair(name, value));
    return *this;
}

// One client connection: reads requests one after another and answers each.
class HttpsTestServer::Connection : public QObject
{
public:
    Connection(HttpsTestServer *server, QSslSocket *socket)
        : QObject(server)
        , server(server)
        , socket(socket)
    {
        // The socket becomes a child of the Connection, and the Connection a child of the server,
        // so deleting the Connection on disconnect or error also frees the socket.
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, &Connection::readMore);
        connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        connect(socket, &QSslSocket::sslErrors, this, [this] { this->socket->abort(); });
        connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            // An error while still connected leaves the Connection alive; once the socket has left
            // the connected state, the Connection is deleted.
            if (this->socket->state() != QAbstractSocket::ConnectedState)
                deleteLater();
        });
    }

    void answer(const TestHttpResponse &response)
    {
        // busy is cleared first so that the next buffered request can be parsed. NoReply sets it
        // back, which parks the connection: later bytes are still buffered but never served.
        busy = false;
        switch (response.fault) {
        case TestHttpResponse::Fault::DropConnection:
            socket->abort();
            deleteLater();
            return;
        case TestHttpResponse::Fault::NoReply:
            // The connection stays open; the client gives up on its own.
            busy = true;
            return;
        case TestHttpResponse::Fault::None:
        case TestHttpResponse::Fault::TruncateBody:
            break;
        }
        // Content-Length is always the full body size, even for TruncateBody, so the client sees a
        // body that ends too early.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
            (response.reason.isEmpty() ? reasonFor(response.status) : response.reason) + "\r\n";
        for (const auto &header : response.headers)
            out += header.first + ": " + header.second + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        if (response.fault == TestHttpResponse::Fault::TruncateBody) {
            // For a 10-byte body, only the first 5 bytes follow the headers; disconnectFromHost
            // closes the connection once the written data has gone out.
            out += response.body.left(response.body.size() / 2);
            socket->write(out);
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        out += response.body;
        socket->write(out);
        // Serves any request that reached the buffer while this one was pending, because no new
        // readyRead signal would arrive for it.
        readMore();
    }

private:
    void readMore()
    {
        buffer += socket->readAll();
        while (!busy) {
            // The header block ends at the first blank line. The first line gives the method and
            // target, and header names are trimmed and lower-cased.
            const int headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            TestHttpRequest request;
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                           lines.at(i).mid(colon + 1).trimmed());
            }
            const int length = request.headers.value("content-length").toInt();
            // Example: headers that end at byte 120 with content-length 30 need 154 bytes (120 + 4
            // + 30). A missing content-length counts as 0. An incomplete request stays in the
            // buffer until more data arrives.
            if (buffer.size() < headerEnd + 4 + length)
                return;
            request.body = buffer.mid(headerEnd + 4, length);
            buffer.remove(0, headerEnd + 4 + length);
            // Stops the loop after one request until answer() runs, which may happen later when
            // delayMs is set.
            busy = true;
            server->serve(this, request);
        }
    }

    HttpsTestServer *server;
    QSslSocket *socket;
    QByteArray buffer;
    bool busy = false;
};

HttpsTestServer::HttpsTestServer(Identity identity, QObject *parent)
    : QTcpServer(parent)
{
    const bool trusted = identity == Identity::Trusted;
    certificate = QSslCertificate(readFile(tlsFile(trusted ? "server.pem" : "untrusted.pem")));
    key = QSslKey(readFile(tlsFile(trusted ? "server.key" : "untrusted.key")), QSsl::Rsa);
    // Until setHandler is called, every request gets a 404 with the body "{}".
    handler = [](const TestHttpRequest &) { return TestHttpResponse::json("{}", 404); };
}

HttpsTestServer::~HttpsTestServer() = default;

void HttpsTestServer::setHandler(Handler newHandler)
{
    handler = std::move(newHandler);
}

bool HttpsTestServer::start()
{
    // Port 0 lets the system pick a free port, which serverPort() reports afterwards.
    return listen(QHostAddress::LocalHost, 0);
}

QString HttpsTestServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(serverPort());
}

QList<TestHttpRequest> HttpsTestServer::requests() const
{
    QMutexLocker lock(&mutex);
    return received;
}

void HttpsTestServer::clearRequests()
{
    QMutexLocker lock(&mutex);
    received.clear();
}

int HttpsTestServer::connectionCount() const
{
    QMutexLocker lock(&mutex);
    return connections;
}

QString HttpsTestServer::caFile()
{
    return tlsFile("ca.pem");
}

void HttpsTestServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket;
    // A descriptor that cannot be adopted is dropped without being counted as a connection.
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    {
        QMutexLocker lock(&mutex);
        ++connections;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(config);
    // The Connection is created before the handshake starts, so its sslErrors and errorOccurred
    // handlers are already connected.
    new Connection(this, socket);
    socket->startServerEncryption();
}

void HttpsTestServer::serve(Connection *connection, const TestHttpRequest &request)
{
    {
        QMutexLocker lock(&mutex);
        // received is guarded by the mutex because requests() may be called from another thread.
        received.append(request);
    }
    emit requestReceived();
    const TestHttpResponse response = handler(request);
    if (response.delayMs <= 0) {
        connection->answer(response);
        return;
    }
    // The peer may disconnect before the delay ends and delete the Connection; the QPointer then
    // turns the delayed answer into nothing.
    QPointer<Connection> alive(connection);
    QTimer::singleShot(response.delayMs, this, [alive, response] {
        if (alive)
            alive->answer(response);
    });
}
