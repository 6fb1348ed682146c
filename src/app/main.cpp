#include "config.h"
#include "quitsignals.h"
#include "settings.h"
#include "simplenote.h"
#include "singleinstance.h"
#include "theme.h"
#include "vnapp.h"

#include <QUdpSocket>
#include <cstdlib>
#include <cstring>

namespace {

// Set while the event loop runs. The X11 platform ends the process with
// exit() when its display goes away (a logout that simply stops the X
// server, for one); the notes are then saved on the way out.
SimpleNote *runningWindow = nullptr;

void saveOnUnexpectedExit()
{
    if (runningWindow)
        runningWindow->saveBeforeUnexpectedExit();
}

} // namespace

int main(int argc, char **argv)
{
    QuitSignals::ignoreFileSizeLimitSignal();
    const bool dark = Theme::darkRequested(argc, argv);
    if (dark)
        Theme::prepareDarkPlatform();

    VNApp app(argc, argv);
    app.setApplicationName(QStringLiteral("vantelnotes"));
    app.setDesktopFileName(QStringLiteral("vantelnotes"));

    Settings settings;
    settings.darkMode = dark;
    if (dark)
        Theme::applyDark(app);
    readConfig(&settings);

    QUdpSocket *instanceSocket = nullptr;
    if (!(argc == 2 && std::strcmp(argv[1], "-allow_multiple") == 0)) {
        instanceSocket = SingleInstance::bindInstanceSocket();
        if (!instanceSocket) {
            SingleInstance::wakeRunningInstance();
            return 0;
        }
    }

    SimpleNote window(&settings);
    app.mainWindow = &window;
    if (instanceSocket)
        window.setInstanceSocket(instanceSocket);

    // Ended from outside (logout, kill, Ctrl+C, a closed terminal) or by the
    // session manager: save as quitting does, without a question nobody
    // could answer; notes that cannot be saved go to a rescue file.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &window, &SimpleNote::quitOnSignal);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, &SimpleNote::saveAll);

    if (!(window.isSystemTrayAvailable() && settings.systray && settings.startminimized))
        window.show();

    runningWindow = &window;
    std::atexit(saveOnUnexpectedExit);
    const int result = app.exec();
    runningWindow = nullptr;
    app.mainWindow = nullptr;
    return result;
}
