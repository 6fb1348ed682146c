// The request layer: where requests go and what they carry, the bound on
// requests in flight, the inactivity time-out, the configuration from the
// environment, the proxy, and real TLS against a local server.
#include "fakeservice.h"
#include "httpstestserver.h"
#include "serviceclient.h"
#include "settings.h"

#include "testmain.h"
#include <QNetworkProxy>
#include <QSignalSpy>

#include <QtTest>

// Lets ServiceReply be held in a QVariant; the runtime registration in initTestCase is what lets
// it pass through queued signal connections.
Q_DECLARE_METATYPE(ServiceReply)

namespace {

// Hosts under the reserved .invalid domain never resolve, so a request that escaped the fake
// manager would fail instead of reaching a real server. The api host also carries a port, showing
// that host strings may include one.
ServiceConfig fakeConfig(const FakeAccount &account)
{
    ServiceConfig config;
    config.authHost = QStringLiteral("auth.invalid");
    config.apiHost = QStringLiteral("api.invalid:8443");
    config.appId = account.appId;
    config.apiKey = account.apiKey;
    config.bucket = account.bucket;
    return config;
}

ServiceRequest get(const QString &path, bool urgent = false)
{
    ServiceRequest r;
    r.kind = RequestKind::GetNote;
    r.method = ServiceRequest::Method::Get;
    r.path = path;
    // The key is the path without its first two characters, for example "i/abc" gives "abc",
    // matching the "i/" prefix the callers use.
    r.key = path.mid(2);
    r.urgent = urgent;
    return r;
}

// Collects replies until `count` have arrived.
QList<ServiceReply> waitReplies(ServiceClient &client, int count, int timeoutMs = 20000)
{
    QList<ServiceReply> replies;
    // The lambda appends every reply in arrival order, so callers can check replies by position.
    QMetaObject::Connection c = QObject::connect(&client, &ServiceClient::replied,
                                                 [&](const ServiceReply &r) { replies << r; });
    QElapsedTimer timer;
    timer.start();
    while (replies.size() < count && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    // The lambda holds a reference to the local list, so it must be disconnected before that list
    // goes out of scope.
    QObject::disconnect(c);
    return replies;
}

} // namespace

class TestServiceClient : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every other slot.
    void initTestCase() { qRegisterMetaType<ServiceReply>(); }
    void loginRequest();
    void dataRequests();
    void boundedInFlight();
    void urgentFirst();
    void stalledRequestTimesOut();
    void logNeverShowsSecrets();
    void environment_data();
    void environment();
    void proxy_data();
    void proxy();
    void realTls();
    void realTlsFaults_data();
    void realTlsFaults();
    void untrustedCertificate();
};

void TestServiceClient::loginRequest()
{
    FakeAccount account;
    FakeNetworkAccessManager manager(&account);
    ServiceClient client(&manager, fakeConfig(account));
    client.sendLogin(account.username, account.password);
    const QList<ServiceReply> replies = waitReplies(client, 1);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first().status, 200);
    QCOMPARE(replies.first().kind, RequestKind::Login);
    // The first recorded request is the login: it must carry the API-key header and a JSON content
    // type, and no token, since none has been set yet.
    const FakeRequest r = account.requests().first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path(), QByteArray("/1/test-app/authorize/"));
    QCOMPARE(r.headers.value("x-simperium-api-key"), QByteArray("test-key"));
    QVERIFY(!r.headers.contains("x-simperium-token"));
    QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
}

void TestServiceClient::dataRequests()
{
    FakeAccount account;
    const QString key = account.addNote("hello");
    FakeNetworkAccessManager manager(&account);
    ServiceClient client(&manager, fakeConfig(account));
    // Data requests need the access token; without it they would go out without the token header
    // checked below.
    client.setAccessToken(account.token);
    client.send(get("i/" + key));
    ServiceRequest remove;
    remove.kind = RequestKind::DeleteNote;
    remove.method = ServiceRequest::Method::Delete;
    // A delete names the note's version in its path.
    remove.path = "i/" + key + "/v/1";
    client.send(remove);
    const QList<ServiceReply> replies = waitReplies(client, 2);
    QCOMPARE(replies.size(), 2);
    QCOMPARE(replies.at(0).status, 200);
    QVERIFY(replies.at(0).hasVersion);
    QCOMPARE(replies.at(0).version, 1);
    QVERIFY(replies.at(0).body.contains("hello"));
    QCOMPARE(replies.at(1).status, 200);
    const QList<FakeRequest> sent = account.requests();
    QCOMPARE(sent.at(0).method, QByteArray("GET"));
    QCOMPARE(sent.at(0).path(), QByteArray("/1/test-app/note/i/") + key.toLatin1());
    // Data requests carry the token and, unlike the login, not the API key.
    QCOMPARE(sent.at(0).headers.value("x-simperium-token"), account.token.toLatin1());
    QVERIFY(!sent.at(0).headers.contains("x-simperium-api-key"));
    QCOMPARE(sent.at(1).method, QByteArray("DELETE"));
    // route() is the part of the path after the bucket, here the key and version.
    QCOMPARE(sent.at(1).route(), "i/" + key + "/v/1");
    // The fake account no longer holds the note, so the delete reached it.
    QVERIFY(!account.has(key));
}

void TestServiceClient::boundedInFlight()
{
    FakeAccount account;
    FakeNetworkAccessManager manager(&account);
    ServiceClient client(&manager, fakeConfig(account));
    client.setAccessToken(account.token);
    for (int i = 0; i < 300; ++i)
        client.send(get(QStringLiteral("i/missing%1").arg(i)));
    // Right after 300 sends, DefaultMaxInFlight are on the wire and 250 wait, which makes the
    // default 300 − 250 = 50.
    QCOMPARE(client.inFlight(), ServiceClient::DefaultMaxInFlight);
    QCOMPARE(client.queued(), 250);
    const QList<ServiceReply> replies = waitReplies(client, 300);
    QCOMPARE(replies.size(), 300);
    // The fake manager's peak shows the bound held for the whole run, not just at the start.
    QCOMPARE(manager.peakInFlight(), ServiceClient::DefaultMaxInFlight);
    QCOMPARE(client.outstanding(), 0);
    // None of these keys exists in the account, so every reply is a 404.
    for (const ServiceReply &r : replies)
        QCOMPARE(r.status, 404);
}

void TestServiceClient::urgentFirst()
{
    FakeAccount account;
    FakeNetworkAccessManager manager(&account);
    ServiceClient client(&manager, fakeConfig(account));
    client.setAccessToken(account.token);
    // With one slot, "a" goes out at once while the next three queue.
    client.setMaxInFlight(1);
    client.send(get("i/a"));
    client.send(get("i/b"));
    client.send(get("i/c"));
    client.send(get("i/urgent", true));
    waitReplies(client, 4);
    QStringList order;
    for (const FakeRequest &r : account.requests())
        order << r.key();
    // The urgent request jumps ahead of the queued "b" and "c", but cannot overtake "a", which was
    // already in flight.
    QCOMPARE(order, QStringList({"a", "urgent", "b", "c"}));
}

void TestServiceClient::stalledRequestTimesOut()
{
    FakeAccount account;
    // The last argument limits the fault to one occurrence: this GET gets no answer at all.
    account.addFault(FakeFault::failure("GET", "i/slow", FakeResponse::Fault::Hang, 1));
    FakeNetworkAccessManager manager(&account);
    ServiceClient client(&manager, fakeConfig(account));
    client.setAccessToken(account.token);
    // A 200 ms inactivity time-out, so the hang ends quickly.
    client.setTransferTimeout(200);
    client.send(get("i/slow"));
    const QList<ServiceReply> replies = waitReplies(client, 1);
    QCOMPARE(replies.size(), 1);
    QVERIFY(replies.first().timedOut);
    // A timed-out request has no HTTP status, and its slot is freed, as outstanding() == 0 shows.
    QCOMPARE(replies.first().status, 0);
    QCOMPARE(client.outstanding(), 0);
}

void TestServiceClient::logNeverShowsSecrets()
{
    FakeAccount account;
    // A quote and a backslash, which must be escaped when the login body is built.
    account.password = QStringLiteral("pa\"ss\\word");
    FakeNetworkAccessManager manager(&account);
    ServiceClient client(&manager, fakeConfig(account));
    QStringList lines;
    connect(&client, &ServiceClient::logLine, [&](const QString &line) { lines << line; });
    client.setLogging(true);
    client.sendLogin(account.username, account.password);
    const QList<ServiceReply> replies = waitReplies(client, 1);
    QCOMPARE(replies.first().status, 200); // the quote and backslash were escaped
    const QString all = lines.join(QLatin1Char('\n'));
    // Neither the token nor any piece of the password may appear; the password is shown as
    // "<hidden>" instead.
    QVERIFY(!all.contains(account.token));
    QVERIFY(!all.contains("pa\"ss"));
    QVERIFY(!all.contains("word"));
    QVERIFY(all.contains("<hidden>"));
    // The log has a fixed shape: a request header line, the method, a receiving line, the status
    // and reason, then a summary ending in CommCode.
    QCOMPARE(lines.mid(0, 2), QStringList({"\n=== [Login] Request ===", "   Post..."}));
    QCOMPARE(lines.at(2), QString("=== Receiving reply... ==="));
    QCOMPARE(lines.at(3), QString("   RC:200   Reason:OK"));
    QCOMPARE(lines.at(4), QString("===================\nRC:200"));
    QCOMPARE(lines.last(), QString("   CommCode:1"));

    // With logging off nothing is emitted at all.
    lines.clear();
    client.setLogging(false);
    client.sendLogin(account.username, account.password);
    waitReplies(client, 1);
    QVERIFY(lines.isEmpty());
}

void TestServiceClient::environment_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("loginUrl");
    QTest::addColumn<QString>("dataUrl");
    QTest::newRow("defaults") << QByteArray() << QByteArray()
                              << "https://auth.simperium.com/1/chalk-bump-f49/authorize/"
                              << "https://api.simperium.com/1/chalk-bump-f49/note/index";
    QTest::newRow("auth host and port")
        << QByteArray("VANTELNOTES_AUTH_HOST") << QByteArray("127.0.0.1:4443")
        << "https://127.0.0.1:4443/1/chalk-bump-f49/authorize/"
        << "https://api.simperium.com/1/chalk-bump-f49/note/index";
    QTest::newRow("api host") << QByteArray("VANTELNOTES_API_HOST") << QByteArray("localhost:9")
                              << "https://auth.simperium.com/1/chalk-bump-f49/authorize/"
                              << "https://localhost:9/1/chalk-bump-f49/note/index";
    QTest::newRow("app id") << QByteArray("VANTELNOTES_APP_ID") << QByteArray("my-app")
                            << "https://auth.simperium.com/1/my-app/authorize/"
                            << "https://api.simperium.com/1/my-app/note/index";
    QTest::newRow("bucket") << QByteArray("VANTELNOTES_BUCKET") << QByteArray("Note")
                            << "https://auth.simperium.com/1/chalk-bump-f49/authorize/"
                            << "https://api.simperium.com/1/chalk-bump-f49/Note/index";
    // A value of only spaces counts as unset, so the default app id stays.
    QTest::newRow("empty value keeps the default")
        << QByteArray("VANTELNOTES_APP_ID") << QByteArray("  ")
        << "https://auth.simperium.com/1/chalk-bump-f49/authorize/"
        << "https://api.simperium.com/1/chalk-bump-f49/note/index";
}

void TestServiceClient::environment()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, loginUrl);
    QFETCH(QString, dataUrl);
    if (!variable.isEmpty())
        qputenv(variable.constData(), value);
    const ServiceConfig config = ServiceConfig::fromEnvironment();
    if (!variable.isEmpty())
        qunsetenv(variable.constData());
    QCOMPARE(config.loginUrl().toString(), loginUrl);
    QCOMPARE(config.dataUrl("index").toString(), dataUrl);
    // No key is built in: without one, nothing can be sent.
    QVERIFY(!ServiceConfig::builtIn().hasApiKey());

    // API key and CA file are read together; the CA file yields exactly one extra certificate.
    qputenv("VANTELNOTES_API_KEY", "abc123");
    qputenv("VANTELNOTES_CA_FILE", HttpsTestServer::caFile().toLocal8Bit());
    const ServiceConfig withKey = ServiceConfig::fromEnvironment();
    qunsetenv("VANTELNOTES_API_KEY");
    qunsetenv("VANTELNOTES_CA_FILE");
    QCOMPARE(withKey.apiKey, QString("abc123"));
    QCOMPARE(withKey.extraCas.size(), 1);
}

void TestServiceClient::proxy_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    // The proxy type is kept as an int so that it fits an ordinary data column.
    QTest::addColumn<int>("type");
    QTest::newRow("off") << false << "proxy.example" << 8080 << int(QNetworkProxy::NoProxy);
    QTest::newRow("on") << true << "proxy.example" << 8080 << int(QNetworkProxy::HttpProxy);
    // Every row after "on" is enabled but unusable, and must give no proxy at all.
    QTest::newRow("on, port -1") << true << "proxy.example" << -1 << int(QNetworkProxy::NoProxy);
    // An older options dialog stored such ports; as a 16-bit port it would
    // be another one.
    QTest::newRow("on, port past 16 bits")
        << true << "proxy.example" << 70000 << int(QNetworkProxy::NoProxy);
    QTest::newRow("on, port 0") << true << "proxy.example" << 0 << int(QNetworkProxy::NoProxy);
    QTest::newRow("on, no server") << true << "" << 8080 << int(QNetworkProxy::NoProxy);
}

void TestServiceClient::proxy()
{
    QFETCH(bool, enabled);
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(int, type);
    Settings settings;
    settings.enableproxy = enabled;
    settings.proxyserver = server;
    settings.proxyport = port;
    settings.proxyUser = "u";
    settings.proxyPassword = "p";
    // applyProxySettings sets the application-wide proxy, which is read back here.
    ServiceClient::applyProxySettings(settings);
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    QCOMPARE(int(proxy.type()), type);
    if (type == QNetworkProxy::HttpProxy) {
        QCOMPARE(proxy.hostName(), server);
        QCOMPARE(int(proxy.port()), port);
        QCOMPARE(proxy.user(), QString("u"));
        QCOMPARE(proxy.password(), QString("p"));
    }
    // Reset so that the proxy does not carry over into later rows or tests.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void TestServiceClient::realTls()
{
    FakeAccount account;
    const QString key = account.addNote(QString::fromUtf8("Über"));
    HttpsTestServer server;
    QVERIFY(server.start());
    // The handler turns each TLS request into the fake account's request form and returns that
    // account's answer, so the same fake service runs behind real TLS.
    server.setHandler([&](const TestHttpRequest &in) {
        FakeRequest r {in.method, in.target, in.headers, in.body};
        const FakeResponse out = account.handle(r);
        TestHttpResponse response;
        response.status = out.status;
        response.body = out.body;
        response.headers = out.headers;
        return response;
    });
    QNetworkAccessManager manager;
    ServiceConfig config = fakeConfig(account);
    config.authHost = server.hostAndPort();
    config.apiHost = server.hostAndPort();
    // Trusting the test CA lets the server's certificate verify.
    config.extraCas = QSslCertificate::fromPath(HttpsTestServer::caFile());
    ServiceClient client(&manager, config);
    // The client requires TLS 1.3 or later.
    QCOMPARE(client.tlsConfiguration().protocol(), QSsl::TlsV1_3OrLater);
    client.sendLogin(account.username, account.password);
    QList<ServiceReply> replies = waitReplies(client, 1);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first().status, 200);
    client.setAccessToken(account.token);
    client.send(get("i/" + key));
    replies = waitReplies(client, 1);
    QCOMPARE(replies.first().status, 200);
    QCOMPARE(replies.first().version, 1);
    // JSON may send the non-ASCII letter either escaped or as is, so both forms are accepted.
    QVERIFY(replies.first().body.contains("\\u00dcber") || replies.first().body.contains("Über"));
}

void TestServiceClient::realTlsFaults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("timedOut");
    QTest::newRow("dropped") << int(TestHttpResponse::Fault::DropConnection) << false;
    // A dropped connection and a cut-short body both end in an error, but not in a time-out.
    QTest::newRow("truncated") << int(TestHttpResponse::Fault::TruncateBody) << false;
    // Only the server that never answers runs into the 500 ms inactivity limit and is reported as
    // timed out.
    QTest::newRow("no reply") << int(TestHttpResponse::Fault::NoReply) << true;
}

void TestServiceClient::realTlsFaults()
{
    QFETCH(int, fault);
    QFETCH(bool, timedOut);
    HttpsTestServer server;
    QVERIFY(server.start());
    server.setHandler([&](const TestHttpRequest &) {
        TestHttpResponse response = TestHttpResponse::json("{\"content\": \"0123456789\"}");
        response.fault = TestHttpResponse::Fault(fault);
        return response;
    });
    QNetworkAccessManager manager;
    // No authHost is set, since only the data request to apiHost is sent.
    ServiceConfig config;
    config.apiHost = server.hostAndPort();
    config.appId = "a";
    config.bucket = "note";
    config.apiKey = "k";
    config.extraCas = QSslCertificate::fromPath(HttpsTestServer::caFile());
    ServiceClient client(&manager, config);
    client.setTransferTimeout(500); // Qt's own inactivity time-out, shortened
    client.send(get("i/x"));
    const QList<ServiceReply> replies = waitReplies(client, 1);
    QCOMPARE(replies.size(), 1);
    QVERIFY(replies.first().error != QNetworkReply::NoError);
    QCOMPARE(replies.first().timedOut, timedOut);
}

void TestServiceClient::untrustedCertificate()
{
    // This server presents an identity the test CA does not vouch for.
    HttpsTestServer server(HttpsTestServer::Identity::Untrusted);
    QVERIFY(server.start());
    QNetworkAccessManager manager;
    ServiceConfig config;
    config.authHost = server.hostAndPort();
    config.appId = "a";
    config.apiKey = "k";
    config.extraCas = QSslCertificate::fromPath(HttpsTestServer::caFile());
    ServiceClient client(&manager, config);
    client.sendLogin("u", "p");
    const QList<ServiceReply> replies = waitReplies(client, 1);
    QCOMPARE(replies.size(), 1);
    // The handshake fails before any HTTP is exchanged, so the server records no request.
    QCOMPARE(replies.first().error, QNetworkReply::SslHandshakeFailedError);
    QCOMPARE(server.requests().size(), 0); // nothing was sent to it
}

VN_TEST_MAIN(TestServiceClient)
#include "tst_serviceclient.moc"
