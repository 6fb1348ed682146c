#pragma once

#include "serviceconfig.h"

#include <QByteArray>
#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QQueue>
#include <QSslConfiguration>
#include <QString>

class QNetworkAccessManager;
struct Settings;

// The kinds of request, with the codes the debug log shows ("CommCode").
enum class RequestKind {
    None = 0,
    Login = 1,
    Index = 2,
    GetNote = 3,
    DeleteNote = 4,
    ModifyNote = 5,
    NewNote = 6,
    TagNote = 7,
};

struct ServiceRequest
{
    enum class Method { Post, Get, Delete };

    RequestKind kind = RequestKind::None;
    Method method = Method::Get;
    // Path below the data endpoint, query included and already encoded
    // ("i/abc/v/3?clientid=...&ccid=..."); ignored for a login.
    QString path;
    QByteArray body;
    // The note's key, for the log.
    QString key;
    // Extra log lines written after the header (the delete's flags).
    QString detail;
    // Sent before queued requests of normal priority: logins, index pages
    // and everything that carries the user's changes.
    bool urgent = false;
};

struct ServiceReply
{
    quint64 id = 0;
    RequestKind kind = RequestKind::None;
    // HTTP status, 0 when the request got none.
    int status = 0;
    QByteArray reason;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    bool hasVersion = false;
    int version = 0; // X-Simperium-Version
    // Ended by the inactivity time-out rather than by the peer.
    bool timedOut = false;
};

// Builds and sends every request to the note service through one network
// access manager (the caller's, so that tests can pass one of their own).
// At most a bounded number of requests is handed to the network layer at a
// time; the rest wait here, so that the first sync of a large account never
// floods it. A request that makes no progress for the inactivity time-out
// is aborted and reported as failed. Every request is TLS 1.3 or later, and
// certificate errors are never ignored.
class ServiceClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultMaxInFlight = 50;
    static constexpr int DefaultTransferTimeoutMs = 30000;

    ServiceClient(QNetworkAccessManager *manager, const ServiceConfig &config,
                  QObject *parent = nullptr);
    ~ServiceClient() override;

    const ServiceConfig &config() const { return cfg; }
    void setConfig(const ServiceConfig &config);
    void setAccessToken(const QString &token) { accessToken = token; }
    bool hasAccessToken() const { return !accessToken.isEmpty(); }
    void setMaxInFlight(int count) { maxInFlight = qMax(1, count); }
    int maxRequestsInFlight() const { return maxInFlight; }
    void setTransferTimeout(int ms) { transferTimeoutMs = ms; }
    // With logging off no log text is even built.
    void setLogging(bool on) { logging = on; }

    // Queues a request; returns its id, which the reply carries.
    quint64 send(const ServiceRequest &request);
    // A login: the body is built here, so that the password goes nowhere else.
    quint64 sendLogin(const QString &username, const QString &password);

    // Forgets every queued request that has not been handed on yet and
    // returns their ids; requests in flight finish normally.
    QList<quint64> dropQueued();
    // Aborts everything; no reply is reported for any of it.
    void abortAll();

    int inFlight() const { return replies.size(); }
    int queued() const { return urgentQueue.size() + normalQueue.size(); }
    int outstanding() const { return inFlight() + queued(); }
    // The most requests that were in flight at once since the last reset.
    int peakInFlight() const { return peak; }
    void resetPeak() { peak = 0; }

    // The TLS settings every request uses.
    QSslConfiguration tlsConfiguration() const { return tls; }

    // Installs the application-wide proxy from the settings: an HTTP proxy
    // when it is switched on with a server and a port, else none.
    static void applyProxySettings(const Settings &settings);

signals:
    void replied(const ServiceReply &reply);
    // One text for the debug log.
    void logLine(const QString &text);

private:
    struct Pending
    {
        quint64 id = 0;
        ServiceRequest request;
    };

    void pump();
    void start(const Pending &pending);
    void finished(QNetworkReply *reply);
    void log(const QString &text);
    void buildTls();

    QNetworkAccessManager *manager;
    ServiceConfig cfg;
    QSslConfiguration tls;
    QString accessToken;
    QQueue<Pending> urgentQueue;
    QQueue<Pending> normalQueue;
    struct Flight
    {
        quint64 id;
        RequestKind kind;
    };
    QHash<QNetworkReply *, Flight> replies;
    quint64 nextId = 1;
    int maxInFlight = DefaultMaxInFlight;
    int transferTimeoutMs = DefaultTransferTimeoutMs;
    int peak = 0;
    bool logging = false;
    bool pumping = false;
};
