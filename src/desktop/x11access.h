#pragma once

// The one place that asks Qt for the X server connection. Qt 5 offers it
// through QX11Info (Qt X11 Extras), Qt 6 through the application's native
// interface; everything else in the program goes through this function.

struct xcb_connection_t;

namespace X11Access {

// The connection on which Qt receives the application's X events, or null
// when the application does not run on an X server (Wayland, offscreen).
xcb_connection_t *connection();

} // namespace X11Access
