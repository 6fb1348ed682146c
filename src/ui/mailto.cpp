#include "mailto.h"

#include "windowtitle.h"

QUrl mailtoUrl(const QString &recipient, const QString &title, const QString &text)
{
    const QByteArray subject =
        QUrl::toPercentEncoding(ProductName + QStringLiteral(" [") + title + QLatin1Char(']'));
    const QByteArray body = QUrl::toPercentEncoding(text);
    const QString to = recipient.isEmpty() ? QStringLiteral("%20") : recipient;
    return QUrl(QStringLiteral("mailto:") + to + QStringLiteral("?subject=") +
                    QString::fromLatin1(subject) + QStringLiteral("&body=") +
                    QString::fromLatin1(body),
                QUrl::TolerantMode);
}
