#pragma once

// The one place that asks Qt for the X server connection. Qt 5 offers it
// through QX11Info (Qt X11 Extras), Qt 6 through the application's native
// interface; everything else in the program goes through this function.

#include <QByteArray>

struct xcb_connection_t;

namespace X11Access {

// The connection on which Qt receives the application's X events, or null
// when the application does not run on an X server (Wayland, offscreen).
xcb_connection_t *connection();

// Whether a native event of the application may mean that the notification
// area came or went: a tray host announcing itself on the root window
// (MANAGER), or a watched window destroyed (Qt watches the tray's own).
// Qt has not acted on the event yet: ask about the tray after it has.
bool mayChangeTray(const QByteArray &eventType, void *message);

} // namespace X11Access
