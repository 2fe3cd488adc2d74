/*
 * Grabs the X server for a scope, skipping calls on a lost connection.
 */
#include "platform/x11/X11ServerGrab.h"

#include <X11/Xlib.h>

namespace tovik::x11 {

X11ServerGrab::X11ServerGrab(X11Connection& connection) : connection_(connection) {
  // Xlib buffers this, so it goes out ahead of the caller's later requests.
  if (!connection_.isLost()) XGrabServer(connection_.display());
}

X11ServerGrab::~X11ServerGrab() {
  if (connection_.isLost()) return;
  XUngrabServer(connection_.display());
  XFlush(connection_.display());
}

}  // namespace tovik::x11
