/*
 * Answers four yes-or-no questions about a display: the extension checks each open a connection,
 * dropped on return, and count a lost one as a no, while the manager checks ask on the caller's
 * connection whether a per-screen selection has an owner.
 */
#include "platform/x11/X11Capabilities.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <string>

#include "platform/x11/X11Connection.h"

namespace tovik::x11 {

bool xInput2Present(const char* displayName) {
  const auto connection = X11Connection::open(displayName);
  if (!connection) return false;
  Display* display = connection->display();
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
  // These go in as the version wanted, 2.0, and come back as the one the server answers with, so
  // major is tested after the call.
  int major = 2, minor = 0;
  return XIQueryVersion(display, &major, &minor) == Success && major >= 2 && connection->sync().empty() &&
         !connection->isLost();
}

bool xTestPresent(const char* displayName) {
  const auto connection = X11Connection::open(displayName);
  if (!connection) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(connection->display(), &event, &error, &major, &minor) && !connection->isLost();
}

bool compositingManagerRunning(Display* display) {
  if (!display) return false;
  // The name ends in the screen number, for example _NET_WM_CM_S0 on screen 0.
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  const Atom atom = XInternAtom(display, selection.c_str(), False);
  return atom != None && XGetSelectionOwner(display, atom) != None;
}

bool systemTrayManagerRunning(Display* display) {
  if (!display) return false;
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  const Atom atom = XInternAtom(display, selection.c_str(), False);
  return atom != None && XGetSelectionOwner(display, atom) != None;
}

}  // namespace tovik::x11
