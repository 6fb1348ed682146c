#include "x11access.h"

#include <QGuiApplication>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QtGui/qguiapplication_platform.h>
#else
#include <QX11Info>
#endif

namespace X11Access {

xcb_connection_t *connection()
{
    // Only the xcb platform reads the events of its connection. Another
    // platform may still open an X connection of its own (offscreen does,
    // for OpenGL) and even hand it out, but key events sent there would
    // never reach us.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The interface object can exist while its connection is null, so the
    // connection itself is what counts.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
#else
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
#endif
}

} // namespace X11Access
