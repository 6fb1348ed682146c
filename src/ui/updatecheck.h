#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

// The check for a newer version: a one-line version file on the update
// site, fetched over HTTPS only and compared as a version number.
namespace UpdateCheck {

inline const QString VersionPath = QStringLiteral("/others/vnversion.txt");
inline constexpr int MaxVersionLength = 32;
inline const QString DialogTitle = QStringLiteral("VantelNotes - Check for Updates");

// The site this build was configured with (empty: none).
QString configuredSite();
// Whether `site` is an address we may fetch from: https with a host.
bool isUsableSite(const QString &site);
// The version file on `site`; empty when the site is not usable.
QUrl versionUrl(const QString &site);

// Digits and dots only, starting and ending with a digit, at most
// MaxVersionLength characters.
bool isVersionText(const QString &text);
// The version a reply announces, or an empty string when the reply is to
// be ignored (not 200, empty, too long, not a version).
QString parseVersionReply(int httpStatus, const QByteArray &body);
// Compares dotted versions part by part as numbers ("1.10.0" > "1.9.2";
// missing parts count as 0). Negative, zero or positive.
int compareVersions(const QString &a, const QString &b);

// The report shown after a successful check; `rich` tells whether it is
// HTML (every outside text in it is escaped).
QString reportText(const QString &latest, const QString &running, const QString &site, bool *rich);

// The system's certificate authorities, plus those of the PEM file named by
// VANTELNOTES_CA_FILE (for a private or test server).
QSslConfiguration sslConfiguration();

} // namespace UpdateCheck
