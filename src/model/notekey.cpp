#include "notekey.h"

#include <QUuid>

namespace NoteKey {

QString newKey()
{
    // Id128 is the UUID's hex digits alone: no braces, no hyphens, lowercase.
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString clientId()
{
    static const QString id = QStringLiteral("vantel") + newKey();
    return id;
}

QString dateTimeText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).left(19);
}

QString nowText()
{
    return dateTimeText(QDateTime::currentDateTimeUtc());
}

} // namespace NoteKey
