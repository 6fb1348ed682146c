#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

// Where the note service is: the two hosts, the application identifier, the
// API key and the bucket that holds the notes. The build gives defaults
// (CMake cache variables VN_AUTH_HOST, VN_API_HOST, VN_APP_ID, VN_API_KEY,
// VN_BUCKET); environment variables override them at run time, for people
// and for tests.
struct ServiceConfig
{
    QString authHost; // "host" or "host:port"
    QString apiHost;
    QString appId;
    QString apiKey; // empty: synchronisation cannot start
    QString bucket;
    // Extra certificate authorities trusted besides the system's (a PEM file
    // named by VANTELNOTES_CA_FILE), for a service with a CA of its own.
    QString caFile;
    QList<QSslCertificate> extraCas;

    // The build's defaults only.
    static ServiceConfig builtIn();
    // The build's defaults, overridden by VANTELNOTES_AUTH_HOST,
    // VANTELNOTES_API_HOST, VANTELNOTES_APP_ID, VANTELNOTES_API_KEY,
    // VANTELNOTES_BUCKET and VANTELNOTES_CA_FILE where they are set and not
    // empty.
    static ServiceConfig fromEnvironment();

    bool hasApiKey() const { return !apiKey.trimmed().isEmpty(); }

    // https://{auth host}/1/{app id}/authorize/
    QUrl loginUrl() const;
    // https://{api host}/1/{app id}/{bucket}/ followed by `path`, which may
    // carry a query and must already be percent-encoded.
    QUrl dataUrl(const QString &path) const;
    // "https://{auth host}", as shown to the user.
    QString authAddress() const;
};
