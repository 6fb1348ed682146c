/*
 * Decides whether a newer release exists. It checks that the update site is https with a host,
 * builds the version file's address from it, and accepts a reply only when it is a 200 whose
 * trimmed body is a plain dotted version. That version is compared with the running one part by
 * part, and the result is worded as a report.
 */
#include "updatecheck.h"

#include "windowtitle.h"

#include <QFile>
#include <QSslCertificate>
#include <QStringList>

#ifndef VN_UPDATE_URL
#define VN_UPDATE_URL ""
#endif

namespace UpdateCheck {

namespace {

// A part's number as text without leading zeros, so parts of any length
// compare without overflow: a longer number is larger.
QString significant(const QString &part)
{
    // At least one character stays: "007" gives "7", and "000" gives "0".
    int i = 0;
    while (i < part.size() - 1 && part.at(i) == QLatin1Char('0'))
        ++i;
    return part.mid(i);
}

} // namespace

QString configuredSite()
{
    return QString::fromUtf8(VN_UPDATE_URL);
}

bool isUsableSite(const QString &site)
{
    const QUrl url(site, QUrl::StrictMode);
    // StrictMode rejects malformed addresses; plain http, other schemes and addresses without a
    // host fail as well.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QUrl versionUrl(const QString &site)
{
    if (!isUsableSite(site))
        return QUrl();
    // Trailing slashes are dropped, so a site given with or without them yields one address with a
    // single slash before VersionPath.
    QString base = site;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + VersionPath, QUrl::StrictMode);
}

bool isVersionText(const QString &text)
{
    if (text.isEmpty() || text.size() > MaxVersionLength)
        return false;
    // These checks and the loop below reject ".5", "1." and "1..2"; every character must be an
    // ASCII digit or a dot.
    if (!text.front().isDigit() || !text.back().isDigit())
        return false;
    QChar previous;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digit && c != QLatin1Char('.'))
            return false;
        if (c == QLatin1Char('.') && previous == QLatin1Char('.'))
            return false;
        previous = c;
    }
    return true;
}

QString parseVersionReply(int httpStatus, const QByteArray &body)
{
    if (httpStatus != 200 || body.isEmpty())
        return QString();
    // Latin-1 maps each byte to one character, so no byte fails to convert; trimming drops the
    // trailing newline of a one-line file.
    const QString text = QString::fromLatin1(body).trimmed();
    return isVersionText(text) ? text : QString();
}

int compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const int parts = qMax(left.size(), right.size());
    for (int i = 0; i < parts; ++i) {
        const QString x = significant(left.value(i, QStringLiteral("0")));
        const QString y = significant(right.value(i, QStringLiteral("0")));
        // Leading zeros are gone, so a longer part is the larger number, and parts of equal length
        // order as numbers. For "1.10.0" against "1.9.2", "10" is longer than "9", so the result
        // is 1.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        const int order = x.compare(y);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

QString reportText(const QString &latest, const QString &running, const QString &site, bool *rich)
{
    // Only a valid, strictly newer version gives rich text; the site becomes a link only when it
    // is usable.
    if (isVersionText(latest) && compareVersions(latest, running) > 0) {
        *rich = true;
        const QString link = isUsableSite(site)
            ? QStringLiteral("<a href=\"%1\">%2</a>").arg(site.toHtmlEscaped(), ProductName)
            : ProductName;
        return QStringLiteral("<h4>A newer version (%1) is available at %2.</h4>\n"
                              "Please exit %3 when you install the new version.")
            .arg(latest.toHtmlEscaped(), link, ProductName);
    }
    *rich = false;
    return QStringLiteral("%1 (%2) is up to date.").arg(ProductName, running);
}

QSslConfiguration sslConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QString extra = qEnvironmentVariable("VANTELNOTES_CA_FILE");
    if (!extra.isEmpty()) {
        // Adding certificates turns off the lazy loading of the system's
        // own, so both lists are given explicitly.
        config.setCaCertificates(QSslConfiguration::systemCaCertificates() +
                                 QSslCertificate::fromPath(extra, QSsl::Pem));
    }
    return config;
}

} // namespace UpdateCheck
