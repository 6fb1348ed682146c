// Small helpers that several of the sync engine's files share. Private to
// the engine: nothing outside src/sync includes this.
#pragma once

#include <QString>
#include <QUrl>

namespace SyncEngineDetail {

// Text as one URL path segment or query value: every byte of its UTF-8
// but letters, digits and "-._~" percent-encoded, "%" and "/" included.
// Paths are put together by concatenation: an encoded text is full of "%"
// and QString::arg() would take "%2B" for a place to fill.
inline QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Whether a key can be sent as a path segment at all. "." and ".." cannot:
// URLs treat them as steps in the path, so a request for them would reach
// another address ("i/../v/3" is "v/3"), and an encoded dot is the same dot
// to QUrl. Such a note is never sent anywhere rather than sent elsewhere.
inline bool isAddressable(const QString &key)
{
    return !key.isEmpty() && key != QLatin1String(".") && key != QLatin1String("..");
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
