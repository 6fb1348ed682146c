/*
 * Builds the mailto address for a note and opens it. For the length of that call a message handler
 * is swapped in, so that Qt log lines quoting the address are dropped and all others still reach
 * the handler that was in place before.
 */
#include "mailto.h"

#include "windowtitle.h"

#include <QDesktopServices>

namespace {

// The handler that was in place before openMailUrl ran. withoutMailAddress forwards to it, and
// openMailUrl puts it back afterwards.
QtMessageHandler passOn = nullptr;

void withoutMailAddress(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The match ignores case, so a message quoting "MAILTO:" is dropped as well.
    if (message.contains(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return;
    if (passOn)
        passOn(type, context, message);
}

} // namespace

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

bool openMailUrl(const QUrl &url)
{
    // The filter is installed only around openUrl, so messages from the rest of the program are
    // never filtered.
    passOn = qInstallMessageHandler(withoutMailAddress);
    const bool opened = QDesktopServices::openUrl(url);
    qInstallMessageHandler(passOn);
    return opened;
}
