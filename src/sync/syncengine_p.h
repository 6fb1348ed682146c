// Small helpers that several of the sync engine's files share. Private to
// the engine: nothing outside src/sync includes this.
#pragma once

#include <QString>
#include <QUrl>

namespace SyncEngineDetail {

inline QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Any 2xx: 200 is what the service sends, but a 201 or 204 says the same.
inline bool isOk(int status)
{
    return status >= 200 && status < 300;
}

inline bool isSuccess(int status)
{
    // 412: nothing changed; 409: this change was seen before. Both say the
    // service holds what was sent.
    return isOk(status) || status == 412 || status == 409;
}

} // namespace SyncEngineDetail
