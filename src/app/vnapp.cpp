#include "vnapp.h"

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
    Q_UNUSED(eventType)
    Q_UNUSED(message)
    Q_UNUSED(result)
    // No global hot key is registered yet, so no native message is ours.
    // Every message always goes on to Qt as usual.
    return false;
}
