#include "vnapp.h"

#include "globalhotkeys.h"
#include "simplenote.h"

#include <QIcon>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include "x11access.h"
#endif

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
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // A tray host may start or end at any time; the window follows it once
    // Qt has taken the event in.
    if (mainWindow && X11Access::mayChangeTray(eventType, message))
        QMetaObject::invokeMethod(mainWindow, &SimpleNote::followTrayAvailability,
                                  Qt::QueuedConnection);
#endif
    // Every message always goes on to Qt as usual.
    return false;
}
