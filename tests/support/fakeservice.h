#pragma once

// An in-memory Simperium account for tests and benchmarks: notes with
// versions and history, the login, the index with paging and data, get,
// create, versioned modify with a merge, delete; 412 for a change that
// changes nothing, 409 for a repeated ccid, 401 for a bad token. Faults can
// be injected per request. Two ways to reach it: FakeNetworkAccessManager
// answers a QNetworkAccessManager's requests without any network (replies
// finish through queued calls), and FakeAccount::handle() can serve an
// HttpsTestServer.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>

struct FakeRequest
{
    QByteArray method; // "GET", "POST", "DELETE"
    QByteArray target; // path and query as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    qint64 at = 0; // when the service got it, in ms on a monotonic clock

    QByteArray path() const;
    QString query(const QString &name) const;
    bool hasQuery(const QString &name) const;
    // The part after /1/{app}/{bucket}/ ("index", "i/KEY", "i/KEY/v/3"),
    // or "authorize" for a login.
    QString route() const;
    // The same, one decoded segment each.
    QStringList routeSegments() const;
    QString key() const; // of an i/... route
};

struct FakeResponse
{
    enum class Fault {
        None,
        Drop, // the connection goes away before any answer
        Truncate, // half of the body, then the connection goes away
        Hang, // no answer at all (until the client's inactivity time-out)
    };
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    Fault fault = Fault::None;
};

// What a fault rule matches and does. A rule matches a request whose method
// is `method` (any when empty) and whose route contains `routePart`.
struct FakeFault
{
    QByteArray method;
    QString routePart;
    int status = 0; // answer with this status instead...
    FakeResponse::Fault fault = FakeResponse::Fault::None; // ...or fail like this
    // The service does the work but the answer is lost on the way back.
    bool afterApplying = false;
    int times = 1; // how many requests it hits; -1 for all
    QByteArray targetPart; // the raw target must contain this, when set

    static FakeFault answer(const QByteArray &method, const QString &routePart, int code,
                            int times = 1)
    {
        FakeFault f;
        f.method = method;
        f.routePart = routePart;
        f.status = code;
        f.times = times;
        return f;
    }
    static FakeFault failure(const QByteArray &method, const QString &routePart,
                             FakeResponse::Fault fault, int times = 1)
    {
        FakeFault f;
        f.method = method;
        f.routePart = routePart;
        f.fault = fault;
        f.times = times;
        return f;
    }
};

class FakeAccount
{
public:
    struct Object
    {
        int version = 0;
        QJsonObject data;
        QMap<int, QJsonObject> history; // version -> data
        QByteArray json; // data serialised, kept for fast index pages
    };

    QString appId = QStringLiteral("test-app");
    QString apiKey = QStringLiteral("test-key");
    QString bucket = QStringLiteral("note");
    QString username = QStringLiteral("user@example.com");
    QString password = QStringLiteral("secret");
    QString token = QStringLiteral("token-1234567890abcdef");
    // When set, index pages list at most this many entries whatever the
    // client asks for.
    int maxPageSize = 0;
    // Pages of the index repeat the same mark forever.
    bool repeatMark = false;
    // Keys the index leaves out, as a paging race might.
    QSet<QString> hiddenFromIndex;

    FakeAccount();

    FakeResponse handle(const FakeRequest &request);

    // The account's notes, ordered by key as the index lists them.
    const QMap<QString, Object> &objects() const { return notes; }
    bool has(const QString &key) const { return notes.contains(key); }
    QJsonObject data(const QString &key) const { return notes.value(key).data; }
    QString content(const QString &key) const;
    int version(const QString &key) const { return notes.value(key).version; }
    int count() const { return notes.size(); }
    // Keys of the notes whose content is exactly `text`.
    QStringList keysWithContent(const QString &text) const;

    // Changes made "on another device".
    QString addNote(const QString &content, const QStringList &tags = {}, bool deleted = false,
                    const QString &key = QString());
    void editNote(const QString &key, const QString &content);
    void setField(const QString &key, const QString &field, const QJsonValue &value);
    void purge(const QString &key);

    void addFault(const FakeFault &fault) { faults.append(fault); }
    void clearFaults() { faults.clear(); }

    QList<FakeRequest> requests() const { return log; }
    void clearRequests() { log.clear(); }
    // Requests whose route starts with this text.
    QList<FakeRequest> requestsTo(const QString &routePrefix,
                                  const QByteArray &method = QByteArray()) const;
    int loginCount() const;

    // Versions that "another device" makes: the next object version.
    void store(const QString &key, const QJsonObject &data);

private:
    FakeResponse dispatch(const FakeRequest &request);
    FakeResponse login(const FakeRequest &request);
    FakeResponse index(const FakeRequest &request);
    FakeResponse write(const FakeRequest &request, const QString &key, int base, bool hasBase);

    QMap<QString, Object> notes;
    QSet<QString> ccids;
    QList<FakeFault> faults;
    QList<FakeRequest> log;
    int counter = 0;
};

// A QNetworkAccessManager whose requests never leave the process: each is
// answered by the account, and the reply finishes through a queued call
// (or later, when replies are held back).
class FakeNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit FakeNetworkAccessManager(FakeAccount *account, QObject *parent = nullptr);

    // Held replies finish only when released, in the order they were made;
    // the account has already done the work.
    void setHoldReplies(bool hold) { holding = hold; }
    int heldCount() const { return held.size(); }
    void releaseHeld(int count = -1);
    // Requests in flight now, and the most there ever were at once.
    int inFlight() const { return running; }
    int peakInFlight() const { return peak; }
    void resetPeak() { peak = 0; }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    friend class FakeReply;
    void replyDone();

    FakeAccount *account;
    bool holding = false;
    QList<QPointer<QNetworkReply>> held;
    int running = 0;
    int peak = 0;
};
