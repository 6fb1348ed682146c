/*
 * Requests enter through send, or sendLogin, which builds the login body itself. Each gets an id
 * and waits in the urgent or the normal queue. pump hands them to the network manager, urgent
 * first, while fewer than maxInFlight replies are running, and start builds each one with the
 * shared TLS settings, the transfer time-out and the login or data address. finished turns a reply
 * into a ServiceReply, emits it and pumps again, so every completion frees a slot for the next
 * queued request. dropQueued empties the queues; abortAll also aborts the running replies after
 * disconnecting them, so none of them is reported.
 */
#include "serviceclient.h"

#include "notejson.h"
#include "settings.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <utility>

namespace {

// The log header names the request kind, and the note key for note requests; RequestKind::None
// gives an empty string.
QString headerOf(const ServiceRequest &request)
{
    switch (request.kind) {
    case RequestKind::Login:
        return QStringLiteral("\n=== [Login] Request ===");
    case RequestKind::Index:
        return QStringLiteral("\n=== [Index] Request ===");
    case RequestKind::GetNote:
        return QStringLiteral("\n=== [GetNote] Request ===\n  Key=") + request.key;
    case RequestKind::DeleteNote:
        return QStringLiteral("\n=== [DeleteNote] Request ===\n  Key=") + request.key;
    case RequestKind::ModifyNote:
        return QStringLiteral("\n=== [ModifyNote] Request ===\n  Key=") + request.key;
    case RequestKind::NewNote:
        return QStringLiteral("\n=== [NewNote] Request ===\n  Key=") + request.key;
    case RequestKind::TagNote:
        return QStringLiteral("\n=== [TagNote] Request ===\n  Key=") + request.key;
    case RequestKind::None:
        break;
    }
    return QString();
}

} // namespace

ServiceClient::ServiceClient(QNetworkAccessManager *manager, const ServiceConfig &config,
                             QObject *parent)
    : QObject(parent)
    , manager(manager)
    , cfg(config)
{
    // tls must be built before the first request, because start copies it into every request.
    buildTls();
}

ServiceClient::~ServiceClient()
{
    // abortAll disconnects each running reply first, so destroying the client emits no replied
    // signal for them.
    abortAll();
}

void ServiceClient::setConfig(const ServiceConfig &config)
{
    cfg = config;
    buildTls();
}

void ServiceClient::buildTls()
{
    // The extra certificate authorities are added to the system ones rather than replacing them;
    // with none configured, the default configuration's authorities stay as they are.
    tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_3OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!cfg.extraCas.isEmpty())
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + cfg.extraCas);
}

void ServiceClient::log(const QString &text)
{
    if (logging)
        emit logLine(text);
}

quint64 ServiceClient::send(const ServiceRequest &request)
{
    // nextId starts at 1, so no request gets the id 0 that a default ServiceReply carries.
    Pending pending {nextId++, request};
    if (logging) {
        log(headerOf(request));
        if (!request.detail.isEmpty())
            log(request.detail);
    }
    (request.urgent ? urgentQueue : normalQueue).enqueue(pending);
    // pump may start this request at once if a slot is free, so it can already be in flight when
    // its id is returned.
    pump();
    return pending.id;
}

quint64 ServiceClient::sendLogin(const QString &username, const QString &password)
{
    ServiceRequest request;
    request.kind = RequestKind::Login;
    request.method = ServiceRequest::Method::Post;
    request.body = NoteJson::loginBody(username, password);
    // Urgent, so the login goes ahead of every request waiting in the normal queue.
    request.urgent = true;
    return send(request);
}

void ServiceClient::pump()
{
    // Replies that finish at once (an error found while sending) call back
    // into here; the outer loop carries on.
    if (pumping)
        return;
    // The flag stops pump re-entering itself when a reply finishes at once inside start.
    pumping = true;
    // The loop fills the free slots one request per turn. With maxInFlight 50 and 48 running, it
    // starts two, taking the urgent queue's head before any normal request.
    while (replies.size() < maxInFlight && (!urgentQueue.isEmpty() || !normalQueue.isEmpty())) {
        const Pending next = urgentQueue.isEmpty() ? normalQueue.dequeue() : urgentQueue.dequeue();
        start(next);
    }
    pumping = false;
}

void ServiceClient::start(const Pending &pending)
{
    const ServiceRequest &r = pending.request;
    const bool login = r.kind == RequestKind::Login;
    // A login goes to the auth host and carries the API key; every other request goes to the data
    // address for its path and carries the access token.
    QNetworkRequest request(login ? cfg.loginUrl() : cfg.dataUrl(r.path));
    request.setSslConfiguration(tls);
    // A reply with no progress for this many milliseconds is aborted by the network layer, and
    // finished then reports it as timed out.
    request.setTransferTimeout(transferTimeoutMs);
    if (login)
        request.setRawHeader("X-Simperium-API-Key", cfg.apiKey.toUtf8());
    else
        request.setRawHeader("X-Simperium-Token", accessToken.toLatin1());

    QNetworkReply *reply = nullptr;
    switch (r.method) {
    case ServiceRequest::Method::Post:
        // A JSON body says so: a server (and any proxy on the way) must be
        // able to parse it.
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        log(QStringLiteral("   Post..."));
        reply = manager->post(request, r.body);
        break;
    case ServiceRequest::Method::Get:
        log(QStringLiteral("   Get..."));
        reply = manager->get(request);
        break;
    case ServiceRequest::Method::Delete:
        log(QStringLiteral("   Delete..."));
        reply = manager->deleteResource(request);
        break;
    }
    // The hash entry counts toward inFlight and maps the reply back to its id and kind; peak keeps
    // the largest count seen.
    replies.insert(reply, Flight {pending.id, r.kind});
    peak = qMax(peak, int(replies.size()));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void ServiceClient::finished(QNetworkReply *reply)
{
    // A reply that abortAll already removed finds no entry and is ignored.
    const auto it = replies.constFind(reply);
    if (it == replies.constEnd())
        return;
    const Flight flight = it.value();
    // The entry is erased before replied is emitted, so slots that read inFlight or outstanding
    // see the slot as free.
    replies.erase(it);

    ServiceReply result;
    result.id = flight.id;
    result.kind = flight.kind;
    // With no HTTP status the attribute is invalid and toInt gives 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    result.error = reply->error();
    // Only replies we did not abort ourselves reach here, so a cancelled
    // one ran into the inactivity time-out.
    result.timedOut = result.error == QNetworkReply::OperationCanceledError ||
        result.error == QNetworkReply::TimeoutError;
    if (reply->isOpen())
        result.body = reply->readAll();
    // An absent header leaves hasVersion false. " 12 " gives version 12 with hasVersion true,
    // while "abc" gives hasVersion false and version 0.
    const QByteArray version = reply->rawHeader("X-Simperium-Version");
    if (!version.isEmpty()) {
        bool ok = false;
        const int value = version.trimmed().toInt(&ok);
        result.hasVersion = ok;
        result.version = ok ? value : 0;
    }
    // deleteLater, since this runs inside the reply's own finished signal.
    reply->deleteLater();

    if (logging) {
        log(QStringLiteral("=== Receiving reply... ==="));
        log(QStringLiteral("   RC:%1   Reason:%2")
                .arg(result.status)
                .arg(QString::fromLatin1(result.reason)));
        log(QStringLiteral("===================\nRC:%1").arg(result.status));
        // The login reply carries the access token; the log never shows it.
        const QByteArray shown =
            flight.kind == RequestKind::Login ? NoteJson::hideSecrets(result.body) : result.body;
        log(QString::fromUtf8(shown.constData(), shown.size()) + QLatin1Char('\n'));
        log(QStringLiteral("   CommCode:%1").arg(int(flight.kind)));
    }
    emit replied(result);
    // After the receiver has handled the reply, pump fills the slot this reply freed.
    pump();
}

// The ids come in the order the requests would have been sent: urgent first, then normal.
QList<quint64> ServiceClient::dropQueued()
{
    QList<quint64> ids;
    for (const Pending &p : std::as_const(urgentQueue))
        ids << p.id;
    for (const Pending &p : std::as_const(normalQueue))
        ids << p.id;
    urgentQueue.clear();
    normalQueue.clear();
    return ids;
}

void ServiceClient::abortAll()
{
    urgentQueue.clear();
    normalQueue.clear();
    // The keys are copied and the hash cleared before aborting. Any finished signal that still
    // arrives therefore finds no entry in finished.
    const QList<QNetworkReply *> running = replies.keys();
    replies.clear();
    for (QNetworkReply *reply : running) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void ServiceClient::applyProxySettings(const Settings &settings)
{
    // The proxy defaults to NoProxy, so settings that are switched off or invalid also remove any
    // proxy installed earlier.
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    // Only a port that fits 16 bits: a larger one would wrap to another.
    const bool validPort = settings.proxyport >= 1 && settings.proxyport <= 65535;
    if (settings.enableproxy && !settings.proxyserver.isEmpty() && validPort) {
        // For example, port 8080 is used as given, while port 0 or 70000 fails validPort and
        // leaves NoProxy.
        proxy = QNetworkProxy(QNetworkProxy::HttpProxy, settings.proxyserver,
                              quint16(settings.proxyport));
        if (!settings.proxyUser.isEmpty())
            proxy.setUser(settings.proxyUser);
        if (!settings.proxyPassword.isEmpty())
            proxy.setPassword(settings.proxyPassword);
    }
    QNetworkProxy::setApplicationProxy(proxy);
}
