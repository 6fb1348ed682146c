// vantelnotes-fakeservice: an in-memory Simplenote account behind the local
// HTTPS test server, for trying the real program by hand:
//
//   vantelnotes-fakeservice [--notes N]
//
// prints the address, the settings and the environment to start the program
// with, then serves until it is ended.
#include "fakeservice.h"
#include "httpstestserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption notes(QStringLiteral("notes"), QStringLiteral("Notes in the account."),
                                   QStringLiteral("N"), QStringLiteral("5"));
    parser.addOption(notes);
    parser.addHelpOption();
    parser.process(app);

    FakeAccount account;
    const int count = parser.value(notes).toInt();
    for (int i = 0; i < count; ++i)
        account.addNote(
            QStringLiteral("Note %1 from the service\nCafé, line two of note %1.").arg(i + 1),
            i % 2 ? QStringList {QStringLiteral("work")} : QStringList {});
    HttpsTestServer server;
    server.setHandler([&](const TestHttpRequest &in) {
        const FakeResponse out = account.handle({in.method, in.target, in.headers, in.body});
        TestHttpResponse response;
        response.status = out.status;
        response.body = out.body;
        response.headers = out.headers;
        std::fprintf(stderr, "%s %s -> %d\n", in.method.constData(), in.target.constData(),
                     out.status);
        return response;
    });
    if (!server.start())
        return 1;
    std::printf("VANTELNOTES_AUTH_HOST=%s VANTELNOTES_API_HOST=%s VANTELNOTES_APP_ID=%s "
                "VANTELNOTES_API_KEY=%s VANTELNOTES_CA_FILE=%s\n",
                qPrintable(server.hostAndPort()), qPrintable(server.hostAndPort()),
                qPrintable(account.appId), qPrintable(account.apiKey),
                qPrintable(HttpsTestServer::caFile()));
    std::printf("account: %s / %s\n", qPrintable(account.username), qPrintable(account.password));
    std::fflush(stdout);
    return app.exec();
}
