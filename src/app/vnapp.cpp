#include "vnapp.h"

#include "globalhotkeys.h"
#include "simplenote.h"

#include <QIcon>

VNApp::VNApp(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setWindowIcon(QIcon(QStringLiteral(":/note/notes.png")));
    installNativeEventFilter(this);
}

VNApp::~VNApp()
{
    removeNativeEventFilter(this);
}

bool VNApp::nativeEventFilter(const QByteArray &eventType, void *message, NativeEventResult *result)
{
    Q_UNUSED(result)
    if (mainWindow && mainWindow->globalHotKeys())
        mainWindow->globalHotKeys()->nativeEvent(eventType, message);
    // Every message always goes on to Qt as usual.
    return false;
}
