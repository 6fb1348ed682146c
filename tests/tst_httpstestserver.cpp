// The local HTTPS server that network tests rely on: real TLS 1.3 with the
// test CA, keep-alive, and each fault it can inject.
#include "httpstestserver.h"

#include "testmain.h"
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <QtTest>

namespace {

// Builds the https URL from the server's host and port and requires TLS 1.3 or later, so a server
// offering an older version fails the handshake. The test CA is added only when trustCa is true;
// otherwise just the default trust store applies. The five-second transfer timeout ends a request
// that stalls, as the "no reply" fault does.
QNetworkReply *get(QNetworkAccessManager &manager, const HttpsTestServer &server,
                   const QString &path, bool trustCa = true)
{
    QNetworkRequest request(QUrl(QStringLiteral("https://") + server.hostAndPort() + path));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_3OrLater);
    if (trustCa)
        config.addCaCertificates(HttpsTestServer::caFile());
    request.setSslConfiguration(config);
    request.setTransferTimeout(5000);
    return manager.get(request);
}

// Checks isFinished first because a reply that already finished emitted its signal before the spy
// existed, and wait() would then run out its full 20 seconds and report false.
bool waitFor(QNetworkReply *reply)
{
    if (reply->isFinished())
        return true;
    QSignalSpy finished(reply, &QNetworkReply::finished);
    return finished.wait(20000);
}

} // namespace

class TestHttpsTestServer : public QObject
{
    Q_OBJECT

private slots:
    void answersOverTls13();
    void faults_data();
    void faults();
    void untrustedCertificateFails();
};

void TestHttpsTestServer::answersOverTls13()
{
    HttpsTestServer server;
    QVERIFY(server.start());
    // Echoes the request path as JSON and adds a custom header, so the test can see both the path
    // the server parsed and that response headers reach the client.
    server.setHandler([](const TestHttpRequest &request) {
        return TestHttpResponse::json("{\"path\":\"" + request.path() + "\"}")
            .header("X-Simperium-Version", "7");
    });
    QNetworkAccessManager manager;
    // Three requests in turn on one manager, so the connection can be reused between them.
    for (int i = 0; i < 3; ++i) {
        QNetworkReply *reply = get(manager, server, QStringLiteral("/a/b?mark=x%2by"));
        QVERIFY(waitFor(reply));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // The path excludes the query: "?mark=x%2by" does not appear in the echoed body.
        QCOMPARE(reply->readAll(), QByteArray("{\"path\":\"/a/b\"}"));
        QCOMPARE(reply->rawHeader("X-Simperium-Version"), QByteArray("7"));
        QCOMPARE(reply->sslConfiguration().sessionProtocol(), QSsl::TlsV1_3);
        reply->deleteLater();
    }
    QCOMPARE(server.requests().size(), 3);
    // Query values are percent-decoded by the server: "%2b" reads back as "+".
    QCOMPARE(server.requests().first().query("mark"), QByteArray("x+y"));
    // Keep-alive: one connection served all three.
    QCOMPARE(server.connectionCount(), 1);
}

void TestHttpsTestServer::faults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("failed");
    // No injected fault, but a 503 status still makes QNetworkReply report an error, so the row
    // expects failure too.
    QTest::newRow("status 503") << int(TestHttpResponse::Fault::None) << 503 << true;
    QTest::newRow("dropped") << int(TestHttpResponse::Fault::DropConnection) << 200 << true;
    QTest::newRow("truncated") << int(TestHttpResponse::Fault::TruncateBody) << 200 << true;
    QTest::newRow("no reply") << int(TestHttpResponse::Fault::NoReply) << 200 << true;
}

void TestHttpsTestServer::faults()
{
    QFETCH(int, fault);
    QFETCH(int, status);
    QFETCH(bool, failed);
    HttpsTestServer server;
    QVERIFY(server.start());
    // Captures fault and status by reference; the handler runs while the test function is still
    // waiting for the reply.
    server.setHandler([&](const TestHttpRequest &) {
        TestHttpResponse response = TestHttpResponse::json("{\"a\":\"0123456789\"}", status);
        response.fault = TestHttpResponse::Fault(fault);
        return response;
    });
    QNetworkAccessManager manager;
    QNetworkReply *reply = get(manager, server, QStringLiteral("/x"));
    QVERIFY(waitFor(reply));
    QCOMPARE(reply->error() != QNetworkReply::NoError, failed);
    delete reply;
}

void TestHttpsTestServer::untrustedCertificateFails()
{
    // With this identity the handshake fails even though get() still adds the test CA.
    HttpsTestServer server(HttpsTestServer::Identity::Untrusted);
    QVERIFY(server.start());
    QNetworkAccessManager manager;
    QNetworkReply *reply = get(manager, server, QStringLiteral("/x"));
    QVERIFY(waitFor(reply));
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    delete reply;
}

VN_TEST_MAIN(TestHttpsTestServer)
#include "tst_httpstestserver.moc"
