#include "keepaside.h"

#include <QFile>
#include <QFileInfo>

QString keepAside(const QString &path, const QString &why, const QDateTime &now)
{
    const QString base = path + QLatin1Char('.') + why + QLatin1Char('-') +
        now.toLocalTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // Bounded, so that a folder full of earlier copies cannot keep us here.
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const QFileInfo info(candidate);
        if (info.exists() || info.isSymLink())
            continue;
        // QFile::rename never replaces an existing file, so a name taken
        // meanwhile only sends us on to the next one.
        if (QFile::rename(path, candidate))
            return candidate;
        if (!QFileInfo::exists(candidate))
            return QString();
    }
    return QString();
}
