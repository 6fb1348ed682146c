/*
 * Builds the service configuration. It starts from compile-time defaults, which the build can
 * replace by defining the macros. Non-empty environment variables then override those values at
 * run time, and an optional PEM file adds extra certificate authorities. The methods at the end
 * compose the login and data URLs from the hosts, the application identifier and the bucket.
 */
#include "serviceconfig.h"

#include <QFile>

#ifndef VN_DEFAULT_AUTH_HOST
#define VN_DEFAULT_AUTH_HOST "auth.simperium.com"
#endif
#ifndef VN_DEFAULT_API_HOST
#define VN_DEFAULT_API_HOST "api.simperium.com"
#endif
#ifndef VN_DEFAULT_APP_ID
#define VN_DEFAULT_APP_ID "chalk-bump-f49"
#endif
#ifndef VN_DEFAULT_API_KEY
#define VN_DEFAULT_API_KEY ""
#endif
#ifndef VN_DEFAULT_BUCKET
#define VN_DEFAULT_BUCKET "note"
#endif

namespace {

// The value is trimmed first, so a variable that is unset, empty or only whitespace leaves the
// field unchanged.
void override(QString &field, const char *name)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    if (!value.isEmpty())
        field = value;
}

// An empty path or an unreadable file gives an empty list, and buildTls then keeps the default
// authorities.
QList<QSslCertificate> readCas(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

} // namespace

ServiceConfig ServiceConfig::builtIn()
{
    ServiceConfig config;
    config.authHost = QStringLiteral(VN_DEFAULT_AUTH_HOST);
    config.apiHost = QStringLiteral(VN_DEFAULT_API_HOST);
    config.appId = QStringLiteral(VN_DEFAULT_APP_ID);
    config.apiKey = QStringLiteral(VN_DEFAULT_API_KEY);
    // Lower case on purpose: every Simplenote client we know of keeps notes
    // in the bucket "note". Bucket names are compared exactly, so "Note"
    // would be an empty bucket of its own and the user would see none of
    // their notes.
    config.bucket = QStringLiteral(VN_DEFAULT_BUCKET);
    return config;
}

ServiceConfig ServiceConfig::fromEnvironment()
{
    ServiceConfig config = builtIn();
    override(config.authHost, "VANTELNOTES_AUTH_HOST");
    override(config.apiHost, "VANTELNOTES_API_HOST");
    override(config.appId, "VANTELNOTES_APP_ID");
    override(config.apiKey, "VANTELNOTES_API_KEY");
    override(config.bucket, "VANTELNOTES_BUCKET");
    override(config.caFile, "VANTELNOTES_CA_FILE");
    // This is read after the overrides, so the file named by the environment variable is the one
    // loaded; builtIn leaves both caFile and extraCas empty.
    config.extraCas = readCas(config.caFile);
    return config;
}

QUrl ServiceConfig::loginUrl() const
{
    // StrictMode makes a malformed host or identifier produce an invalid QUrl instead of being
    // silently corrected.
    return QUrl(QStringLiteral("https://") + authHost + QStringLiteral("/1/") + appId +
                    QStringLiteral("/authorize/"),
                QUrl::StrictMode);
}

QUrl ServiceConfig::dataUrl(const QString &path) const
{
    return QUrl(QStringLiteral("https://") + apiHost + QStringLiteral("/1/") + appId +
                    QLatin1Char('/') + bucket + QLatin1Char('/') + path,
                QUrl::StrictMode);
}

QString ServiceConfig::authAddress() const
{
    return QStringLiteral("https://") + authHost;
}
