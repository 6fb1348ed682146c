#include "fakeservice.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <utility>

// ---------------------------------------------------------------------------
// Requests

QByteArray FakeRequest::path() const
{
    // Everything before the first '?' is the path; with no query the whole target is the path.
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

// Returns an empty string both for a missing item and for an empty value; hasQuery tells the two
// apart.
QString FakeRequest::query(const QString &name) const
{
    const int q = target.indexOf('?');
    if (q < 0)
        return QString();
    return QUrlQuery(QString::fromLatin1(target.mid(q + 1)))
        .queryItemValue(name, QUrl::FullyDecoded);
}

bool FakeRequest::hasQuery(const QString &name) const
{
    const int q = target.indexOf('?');
    return q >= 0 && QUrlQuery(QString::fromLatin1(target.mid(q + 1))).hasQueryItem(name);
}

// Splits the path, drops empty segments and removes the "1/{app}/{bucket}" prefix. For example,
// "/1/app/notes/i/a%2Fb/v/3" gives ["i", "a/b", "v", "3"], and "/1/app/authorize/" gives
// ["authorize"].
QStringList FakeRequest::routeSegments() const
{
    // /1/{app}/{bucket}/{route} or /1/{app}/authorize/; each segment is
    // decoded on its own, so that an encoded "/" stays inside its segment.
    QStringList parts;
    for (const QByteArray &segment : path().split('/')) {
        if (!segment.isEmpty())
            parts << QString::fromUtf8(QByteArray::fromPercentEncoding(segment));
    }
    if (parts.size() >= 3 && parts.at(2) == QLatin1String("authorize"))
        return {QStringLiteral("authorize")};
    return parts.mid(3);
}

QString FakeRequest::route() const
{
    return routeSegments().join(QLatin1Char('/'));
}

// For "i/abc/v/2" this gives "abc"; for "index" or any route not starting with "i" it gives an
// empty string.
QString FakeRequest::key() const
{
    const QStringList parts = routeSegments();
    return parts.size() >= 2 && parts.at(0) == QLatin1String("i") ? parts.at(1) : QString();
}

// ---------------------------------------------------------------------------
// The account

namespace {

// Every reply built here carries a JSON content type, even when the body is empty.
FakeResponse jsonResponse(int status, const QByteArray &body)
{
    FakeResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

// JSON allows no raw control character inside a string (RFC 8259); Qt's
// parser lets them through, a strict service does not.
bool controlCharacterInString(const QByteArray &json)
{
    bool inString = false;
    for (int i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (!inString) {
            inString = c == '"';
        } else if (c == '\\') {
            ++i;
        } else if (c == '"') {
            inString = false;
        } else if (uchar(c) < 0x20) {
            return true;
        }
    }
    return false;
}

// For example, base "a", theirs "ab" and ours "ac" give "abc"; base "a", theirs "x" and ours "y"
// give "x\ny".
QString mergeText(const QString &base, const QString &theirs, const QString &ours)
{
    // Both sides appended to the base: keep both additions. Anything else:
    // both texts, theirs first (good enough to see that a merge happened).
    if (theirs.startsWith(base) && ours.startsWith(base))
        return base + theirs.mid(base.length()) + ours.mid(base.length());
    return theirs + QLatin1Char('\n') + ours;
}

// A three-way merge for each key of the change. Keys the change leaves out keep the current value,
// and keys whose value equals the base are skipped.
QJsonObject merge(const QJsonObject &current, const QJsonObject &base, const QJsonObject &change)
{
    QJsonObject result = current;
    for (auto it = change.constBegin(); it != change.constEnd(); ++it) {
        const QJsonValue ours = it.value();
        const QJsonValue was = base.value(it.key());
        const QJsonValue theirs = current.value(it.key());
        if (ours == was)
            continue; // we did not change it
        // Our value wins when the service side kept the base value, and for every field except a
        // string "content"; only content changed on both sides is merged as text.
        if (theirs == was || !ours.isString() || it.key() != QLatin1String("content"))
            result.insert(it.key(), ours);
        else
            result.insert(it.key(), mergeText(was.toString(), theirs.toString(), ours.toString()));
    }
    return result;
}

} // namespace

FakeAccount::FakeAccount() = default;

// A missing key reads as a default note, so its content is an empty string.
QString FakeAccount::content(const QString &key) const
{
    return notes.value(key).data.value(QStringLiteral("content")).toString();
}

QStringList FakeAccount::keysWithContent(const QString &text) const
{
    QStringList keys;
    for (auto it = notes.constBegin(); it != notes.constEnd(); ++it) {
        if (it->data.value(QStringLiteral("content")).toString() == text)
            keys << it.key();
    }
    return keys;
}

// Each store bumps the version and records the data in `history` under that version, so write()
// can merge against any earlier base. The compact JSON is cached for GET and index replies.
void FakeAccount::store(const QString &key, const QJsonObject &data)
{
    Object &object = notes[key];
    ++object.version;
    object.data = data;
    object.history.insert(object.version, data);
    object.json = QJsonDocument(data).toJson(QJsonDocument::Compact);
    ++counter;
}

// An empty key gets a fresh UUID. The dates are fixed numbers, so every note added here starts
// with the same creation and modification times.
QString FakeAccount::addNote(const QString &content, const QStringList &tags, bool deleted,
                             const QString &key)
{
    const QString id = key.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : key;
    QJsonObject data;
    data.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    data.insert(QStringLiteral("deleted"), deleted);
    data.insert(QStringLiteral("shareURL"), QString());
    data.insert(QStringLiteral("publishURL"), QString());
    data.insert(QStringLiteral("systemTags"), QJsonArray());
    data.insert(QStringLiteral("creationDate"), 1357000000.5);
    data.insert(QStringLiteral("modificationDate"), 1357000100.25);
    data.insert(QStringLiteral("content"), content);
    store(id, data);
    return id;
}

void FakeAccount::editNote(const QString &key, const QString &content)
{
    setField(key, QStringLiteral("content"), content);
}

// The modification date moves 60 seconds forward on each call. A key that does not exist yet
// becomes a note holding only this field and a modification date of 60.
void FakeAccount::setField(const QString &key, const QString &field, const QJsonValue &value)
{
    QJsonObject data = notes.value(key).data;
    data.insert(field, value);
    data.insert(QStringLiteral("modificationDate"),
                data.value(QStringLiteral("modificationDate")).toDouble() + 60);
    store(key, data);
}

// Removes the note without a DELETE request, yet still advances `counter`, so the next index
// reports a new "current".
void FakeAccount::purge(const QString &key)
{
    notes.remove(key);
    ++counter;
}

// Matches on the route prefix; an empty method matches requests of any method.
QList<FakeRequest> FakeAccount::requestsTo(const QString &routePrefix,
                                           const QByteArray &method) const
{
    QList<FakeRequest> found;
    for (const FakeRequest &r : log) {
        if (r.route().startsWith(routePrefix) && (method.isEmpty() || r.method == method))
            found << r;
    }
    return found;
}

int FakeAccount::loginCount() const
{
    return requestsTo(QStringLiteral("authorize")).size();
}

// The clock is static, so it is shared by every account and `at` counts milliseconds from the
// first request any account handled. Rules are tried in order and the first match wins. A rule
// with `times` 0 is spent; a negative `times` is never decremented, so it matches forever.
FakeResponse FakeAccount::handle(const FakeRequest &request)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    log.append(request);
    log.last().at = clock.elapsed();
    const QString route = request.route();
    for (FakeFault &rule : faults) {
        if (rule.times == 0)
            continue;
        if (!rule.method.isEmpty() && rule.method != request.method)
            continue;
        if (!route.contains(rule.routePart))
            continue;
        if (!rule.targetPart.isEmpty() && !request.target.contains(rule.targetPart))
            continue;
        if (rule.times > 0)
            --rule.times;
        // The request is fully applied to the store, and only the reply is lost.
        if (rule.afterApplying) {
            FakeResponse response = dispatch(request);
            response.fault = FakeResponse::Fault::Drop;
            return response;
        }
        // An injected status answers without dispatching, so the store stays unchanged.
        if (rule.status > 0)
            return jsonResponse(rule.status, "{\"error\":\"injected\"}");
        // A dropped or hanging request never reached the service; a body
        // cut short was answered in full first.
        FakeResponse response = rule.fault == FakeResponse::Fault::Truncate
            ? dispatch(request)
            : jsonResponse(200, QByteArray());
        response.fault = rule.fault;
        return response;
    }
    return dispatch(request);
}

// The checks run in this order: login, app id, token, bucket, the index, then object routes. A
// wrong token therefore gives 401 even for an unknown bucket.
FakeResponse FakeAccount::dispatch(const FakeRequest &request)
{
    const QString route = request.route();
    if (route == QLatin1String("authorize"))
        return login(request);
    const QStringList parts =
        QString::fromUtf8(request.path()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.at(1) != appId)
        return jsonResponse(404, "{\"error\":\"no such app\"}");
    if (request.headers.value("x-simperium-token") != token.toUtf8())
        return jsonResponse(401, "{\"error\":\"bad token\"}");
    if (parts.at(2) != bucket) {
        // Bucket names are compared exactly: another name is an empty bucket.
        if (route == QLatin1String("index"))
            return jsonResponse(200, "{\"index\": [], \"current\": \"0\"}");
        return jsonResponse(404, "{}");
    }
    if (route == QLatin1String("index"))
        return index(request);
    const QStringList r = request.routeSegments();
    if (r.size() < 2 || r.at(0) != QLatin1String("i"))
        return jsonResponse(404, "{}");
    const QString key = r.at(1);
    // A "/v/N" suffix names the version the change was made from; without it the current data is
    // the base.
    const bool hasBase = r.size() >= 4 && r.at(2) == QLatin1String("v");
    const int base = hasBase ? r.at(3).toInt() : 0;

    if (request.method == "GET") {
        const auto it = notes.constFind(key);
        if (it == notes.constEnd())
            return jsonResponse(404, "{}");
        FakeResponse response = jsonResponse(200, it->json);
        response.headers.append(
            qMakePair(QByteArray("X-Simperium-Version"), QByteArray::number(it->version)));
        return response;
    }
    // Unlike purge(), this goes through the token and fault checks and is recorded in the log.
    if (request.method == "DELETE") {
        if (!notes.contains(key))
            return jsonResponse(404, "{}");
        notes.remove(key);
        ++counter;
        return jsonResponse(200, QByteArray());
    }
    if (request.method == "POST")
        return write(request, key, base, hasBase);
    return jsonResponse(405, "{}");
}

// The key header, the JSON syntax (including raw control characters), and then the username and
// password are checked in turn; each failure has its own error body.
FakeResponse FakeAccount::login(const FakeRequest &request)
{
    if (request.method != "POST")
        return jsonResponse(405, "{}");
    if (request.headers.value("x-simperium-api-key") != apiKey.toUtf8())
        return jsonResponse(401, "{\"error\":\"bad key\"}");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        controlCharacterInString(request.body))
        return jsonResponse(400, "{\"error\":\"bad json\"}");
    const QJsonObject body = doc.object();
    if (body.value(QStringLiteral("username")).toString() != username ||
        body.value(QStringLiteral("password")).toString() != password)
        return jsonResponse(401, "{\"error\":\"invalid password\"}");
    QJsonObject reply;
    reply.insert(QStringLiteral("username"), username);
    reply.insert(QStringLiteral("access_token"), token);
    reply.insert(QStringLiteral("userid"), QStringLiteral("f5067cc81c9c26dcdca468f0cdf60508"));
    return jsonResponse(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

// Pages through the map in key order. A limit that is missing, zero or negative becomes 100, and a
// positive maxPageSize caps it.
FakeResponse FakeAccount::index(const FakeRequest &request)
{
    int limit = request.hasQuery(QStringLiteral("limit"))
        ? request.query(QStringLiteral("limit")).toInt()
        : 100;
    if (limit <= 0)
        limit = 100;
    if (maxPageSize > 0)
        limit = qMin(limit, maxPageSize);
    const bool withData = request.query(QStringLiteral("data")) == QLatin1String("1");
    const QString mark = request.query(QStringLiteral("mark"));
    // lowerBound resumes at the mark itself. For example, with keys a, b and c and a limit of 2,
    // the first page gives a and b with mark "c", and the next call gives c with no mark.
    auto it = mark.isEmpty() ? notes.constBegin() : notes.lowerBound(mark);
    QByteArray body = "{\"index\": [";
    int n = 0;
    QString firstKey;
    for (; it != notes.constEnd() && n < limit; ++it, ++n) {
        // Hidden keys are skipped without using up the limit, because the decrement cancels the
        // loop's increment.
        if (hiddenFromIndex.contains(it.key())) {
            --n;
            continue;
        }
        if (n == 0)
            firstKey = it.key();
        else
            body += ", ";
        body += "{\"id\": \"" + it.key().toUtf8() + "\", \"v\": " + QByteArray::number(it->version);
        if (withData)
            body += ", \"d\": " + it->json;
        body += '}';
    }
    body += "], \"current\": \"cv" + QByteArray::number(counter) + '"';
    // With repeatMark the mark is the page's own first key, so following it returns the same page
    // again.
    if (repeatMark && !firstKey.isEmpty())
        body += ", \"mark\": \"" + firstKey.toUtf8() + '"';
    else if (it != notes.constEnd())
        body += ", \"mark\": \"" + it.key().toUtf8() + '"';
    body += '}';
    return jsonResponse(200, body);
}

// Checks run in order: bad JSON gives 400, a ccid already seen gives 409, and an unknown base
// version gives 404. A change that leaves the current data unchanged gives 412 with the current
// version. A rejected JSON body does not record its ccid.
FakeResponse FakeAccount::write(const FakeRequest &request, const QString &key, int base,
                                bool hasBase)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        controlCharacterInString(request.body))
        return jsonResponse(400, "{\"error\":\"bad json\"}");
    const QString ccid = request.query(QStringLiteral("ccid"));
    if (!ccid.isEmpty()) {
        if (ccids.contains(ccid))
            return jsonResponse(409, "{}");
        ccids.insert(ccid);
    }
    const QJsonObject change = doc.object();
    const bool exists = notes.contains(key);
    // With a base, both the note and that version must exist; a POST with a base to a new key is
    // refused.
    if (hasBase && (!exists || !notes.value(key).history.contains(base)))
        return jsonResponse(404, "{\"error\":\"unknown version\"}");
    QJsonObject result;
    if (!exists) {
        result = change;
    } else {
        const Object &object = notes[key];
        const QJsonObject &was = hasBase ? object.history.value(base) : object.data;
        result = merge(object.data, was, change);
        if (result == object.data) {
            FakeResponse response = jsonResponse(412, QByteArray());
            response.headers.append(
                qMakePair(QByteArray("X-Simperium-Version"), QByteArray::number(object.version)));
            return response;
        }
    }
    store(key, result);
    const Object &object = notes[key];
    // Only "response=1" returns the stored note in the body; otherwise the body is empty and only
    // the version header is set.
    const bool full = request.query(QStringLiteral("response")) == QLatin1String("1");
    FakeResponse response = jsonResponse(200, full ? object.json : QByteArray());
    response.headers.append(
        qMakePair(QByteArray("X-Simperium-Version"), QByteArray::number(object.version)));
    return response;
}

// ---------------------------------------------------------------------------
// The network access manager

class FakeReply : public QNetworkReply
{
public:
    // Opened unbuffered, so reads go straight to readData. A hanging response with a transfer
    // timeout ends as cancelled once that timeout passes.
    FakeReply(FakeNetworkAccessManager *manager, QNetworkAccessManager::Operation op,
              const QNetworkRequest &request, const FakeResponse &response)
        : QNetworkReply(manager)
        , manager(manager)
        , response(response)
    {
        setRequest(request);
        setOperation(op);
        setUrl(request.url());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (response.fault == FakeResponse::Fault::Hang && request.transferTimeout() > 0) {
            // Qt's own stack aborts a request that makes no progress; the
            // fake does the same.
            QTimer::singleShot(request.transferTimeout(), this, [this] {
                fail(QNetworkReply::OperationCanceledError, QStringLiteral("timed out"));
            });
        }
    }

    // Hang returns without finishing, so only the timeout or abort() ends such a reply. Truncate
    // sends the headers and half the body: a 10-byte body yields 5 bytes, then the connection
    // error.
    void deliver()
    {
        if (done)
            return;
        switch (response.fault) {
        case FakeResponse::Fault::Hang:
            return;
        case FakeResponse::Fault::Drop:
            fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("connection closed"));
            return;
        case FakeResponse::Fault::Truncate:
            setHeaders();
            body = response.body.left(response.body.size() / 2);
            fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("connection closed"));
            return;
        case FakeResponse::Fault::None:
            break;
        }
        setHeaders();
        body = response.body;
        const int status = response.status;
        // Statuses from 400 upward map to the closest QNetworkReply error; any status not listed
        // stays UnknownContentError. The body remains readable either way.
        if (status >= 400) {
            NetworkError code = UnknownContentError;
            if (status == 401)
                code = AuthenticationRequiredError;
            else if (status == 403)
                code = ContentAccessDenied;
            else if (status == 404)
                code = ContentNotFoundError;
            else if (status == 405)
                code = ContentOperationNotPermittedError;
            else if (status == 409)
                code = ContentConflictError;
            else if (status == 500)
                code = InternalServerError;
            else if (status == 503)
                code = ServiceUnavailableError;
            else if (status > 500)
                code = UnknownServerError;
            setError(code, QStringLiteral("HTTP %1").arg(status));
        }
        finish(status >= 400);
    }

    void abort() override
    {
        if (!done)
            fail(OperationCanceledError, QStringLiteral("aborted"));
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        // The unread part of `body` plus anything in QIODevice's own buffer.
        return body.size() - offset + QIODevice::bytesAvailable();
    }

protected:
    // Returns -1 once the reply is done and fully read, and 0 while more may come.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, body.size() - offset);
        if (n <= 0)
            return done ? -1 : 0;
        memcpy(data, body.constData() + offset, size_t(n));
        offset += n;
        return n;
    }

private:
    void setHeaders()
    {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, response.status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                     response.status == 200 ? QByteArray("OK") : QByteArray("Status"));
        for (const auto &header : std::as_const(response.headers))
            setRawHeader(header.first, header.second);
    }

    void fail(NetworkError code, const QString &text)
    {
        if (done)
            return;
        setError(code, text);
        finish(true);
    }

    // The reply is marked finished and the manager's count drops before any signal is emitted, so
    // slots connected to finished() already see the lower `running`.
    void finish(bool failed)
    {
        done = true;
        setFinished(true);
        if (manager)
            manager->replyDone();
        emit metaDataChanged();
        if (!body.isEmpty())
            emit readyRead();
        if (failed)
            emit errorOccurred(error());
        emit finished();
    }

    // Guarded, so a reply that outlives its manager skips replyDone().
    QPointer<FakeNetworkAccessManager> manager;
    FakeResponse response;
    QByteArray body;
    qint64 offset = 0;
    bool done = false;
};

FakeNetworkAccessManager::FakeNetworkAccessManager(FakeAccount *account, QObject *parent)
    : QNetworkAccessManager(parent)
    , account(account)
{ }

// The account handles the request synchronously, here, so the store changes even while the reply
// is held. `running` and `peak` count replies that have not finished yet.
QNetworkReply *FakeNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                       QIODevice *outgoingData)
{
    FakeRequest r;
    switch (op) {
    case GetOperation:
        r.method = "GET";
        break;
    case PostOperation:
        r.method = "POST";
        break;
    case DeleteOperation:
        r.method = "DELETE";
        break;
    default:
        r.method = "OTHER";
        break;
    }
    // What goes on the wire: Qt's HTTP layer removes "." and ".." segments.
    r.target = request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority |
                                       QUrl::NormalizePathSegments);
    // Header names are lowercased, which is the form dispatch() and login() look up.
    for (const QByteArray &name : request.rawHeaderList())
        r.headers.insert(name.toLower(), request.rawHeader(name));
    // The content type set as a typed header is added to the raw headers under its lowercase name.
    const QVariant type = request.header(QNetworkRequest::ContentTypeHeader);
    if (type.isValid())
        r.headers.insert("content-type", type.toByteArray());
    if (outgoingData)
        r.body = outgoingData->readAll();

    auto *reply = new FakeReply(this, op, request, account->handle(r));
    ++running;
    peak = qMax(peak, running);
    if (holding)
        held.append(reply);
    else
        QTimer::singleShot(0, reply, [reply] { reply->deliver(); });
    return reply;
}

// A negative count releases every held reply, oldest first. Replies already destroyed are dropped
// without delivery.
void FakeNetworkAccessManager::releaseHeld(int count)
{
    int n = count < 0 ? held.size() : qMin(count, int(held.size()));
    while (n-- > 0) {
        QPointer<QNetworkReply> reply = held.takeFirst();
        if (reply)
            QTimer::singleShot(0, reply,
                               [reply] { static_cast<FakeReply *>(reply.data())->deliver(); });
    }
}

void FakeNetworkAccessManager::replyDone()
{
    // Clamped at zero so it can never go negative.
    running = qMax(0, running - 1);
}
