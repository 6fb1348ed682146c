#include "x11access.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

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

bool mayChangeTray(const QByteArray &eventType, void *message)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & 0x7f) {
    case XCB_DESTROY_NOTIFY:
        return true;
    case XCB_CLIENT_MESSAGE: {
        static xcb_atom_t manager = XCB_ATOM_NONE;
        if (manager == XCB_ATOM_NONE) {
            xcb_connection_t *x = connection();
            if (!x)
                return false;
            const char name[] = "MANAGER";
            xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
                x, xcb_intern_atom(x, 0, quint16(std::strlen(name)), name), nullptr);
            manager = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
        }
        return manager != XCB_ATOM_NONE &&
            reinterpret_cast<const xcb_client_message_event_t *>(event)->type == manager;
    }
    default:
        return false;
    }
}

} // namespace X11Access
