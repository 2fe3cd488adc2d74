/*
 * Finds the application in front, and can ask for another to be brought forward, through
 * properties that the window manager and the clients set on windows. current() builds on
 * frontWindow(), which picks a window from _NET_ACTIVE_WINDOW or else from the keyboard focus,
 * then reads its process ID and class. frontWindow() holds mutex_ throughout, so callers take
 * turns on the one connection. activate() goes the other way, from process ID to window, on a
 * short-lived connection of its own.
 */
#include "platform/x11/X11FrontmostApp.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace tovik::x11 {
namespace {

// One 32-bit property item (a window or a cardinal); nothing when absent or of another form.
std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name, Atom type) {
  const Atom property = XInternAtom(display, name, False);
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &count, &after, &data);
  std::optional<unsigned long> value;
  if (status == Success && data && actualType == type && format == 32 && count == 1) {
    // Xlib hands back format 32 items as unsigned long, even where long has 64 bits, so the data
    // is read at that width.
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

// The root's list of client windows, bottom to top where the stacking list is offered.
std::vector<Window> clientWindows(Display* display) {
  const Window root = DefaultRootWindow(display);
  for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}) {
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, root, property, 0, 4096, False, XA_WINDOW, &actualType, &format,
                                          &count, &after, &data);
    std::vector<Window> windows;
    if (status == Success && data && actualType == XA_WINDOW && format == 32) {
      const auto* items = reinterpret_cast<unsigned long*>(data);
      windows.assign(items, items + count);
    }
    if (data) XFree(data);
    // An absent, unreadable or empty stacking list falls through to the plain client list.
    if (!windows.empty()) return windows;
  }
  return {};
}

}  // namespace

bool X11FrontmostApp::activate(std::int32_t processID, const char* displayName) {
  // Also keeps the cast below from turning a negative ID into a huge unsigned one.
  if (processID <= 0) return false;
  auto connection = X11Connection::open(displayName);
  if (!connection) return false;
  Display* display = connection->display();
  const std::vector<Window> windows = clientWindows(display);
  Window target = None;
  // Walked from the end, so that of several windows of one process the topmost in the stacking
  // list is taken.
  for (auto it = windows.rbegin(); it != windows.rend() && target == None; ++it) {
    const auto pid = cardinalProperty(display, *it, "_NET_WM_PID", XA_CARDINAL);
    if (pid && *pid == static_cast<unsigned long>(processID)) target = *it;
  }
  connection->sync();  // a window that went meanwhile: its errors are ours to drop
  if (target == None) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source: a direct request of the user (the menu row)
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] = 0;
  // The event goes to the root, where the window manager listens with these masks; the window to
  // activate is named inside it.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // True means the server took the request without error, not that the window manager has acted on
  // it.
  return connection->sync().empty();
}

std::unique_ptr<X11FrontmostApp> X11FrontmostApp::open(const char* displayName) {
  auto connection = X11Connection::open(displayName);
  if (!connection) return nullptr;
  return std::unique_ptr<X11FrontmostApp>(new X11FrontmostApp(std::move(connection)));
}

void X11FrontmostApp::install() {
  // Opened once, at the first call; if that fails it stays null and the reader gives nothing from
  // then on.
  static std::shared_ptr<X11FrontmostApp> shared = open();
  FrontmostApp::installReader([]() -> std::optional<FrontmostApp> {
    if (!shared) return std::nullopt;
    return shared->current();
  });
}

std::optional<unsigned long> X11FrontmostApp::activeWindow() {
  Display* display = connection_->display();
  return cardinalProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
}

unsigned long X11FrontmostApp::focusTopLevel() {
  Display* display = connection_->display();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot) return None;
  // Walk up to the child of the root.
  Window window = focus;
  // With the focus in window 30, whose parent 20 is a child of the root, the walk moves from 30 to
  // 20 and returns 20. A focus on the root itself has no parent and is returned at once.
  for (;;) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
    if (children) XFree(children);
    if (parent == root || parent == None) return window;
    window = parent;
  }
}

std::optional<X11FrontmostApp::FrontWindow> X11FrontmostApp::frontWindow() {
  std::lock_guard lock(mutex_);
  if (connection_->isLost()) return std::nullopt;
  Display* display = connection_->display();
  const auto active = activeWindow();
  // A property that is present but holds None ends the search below; the focus is asked only when
  // the property can't be read.
  const Window window = active ? *active : focusTopLevel();
  if (window == None) return std::nullopt;
  FrontWindow front;
  const auto pid = cardinalProperty(display, window, "_NET_WM_PID", XA_CARDINAL);
  connection_->sync();  // a window that went meanwhile: its errors are ours to drop
  // Zero or a value too large for a signed 32-bit ID leaves the process unset: 4242 is kept,
  // 0x80000000 is not.
  if (pid && *pid != 0 && *pid <= 0x7fffffffUL) front.processID = static_cast<std::int32_t>(*pid);
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint)) {
    // Xlib allocated both strings, so they are copied before being freed; an empty one counts as
    // missing.
    if (hint.res_class && *hint.res_class) front.windowClass = std::string(hint.res_class);
    if (hint.res_name && *hint.res_name) front.instance = std::string(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
  }
  connection_->sync();
  // A window that names neither its program nor its process is the window manager's own
  // (where it parks the focus when no application has it), not an application.
  if (!front.windowClass && !front.processID) return std::nullopt;
  return front;
}

std::optional<FrontmostApp> X11FrontmostApp::current() {
  const auto front = frontWindow();
  // A window with a class but no process ID passes frontWindow() yet gives nothing here, since
  // FrontmostApp is built with an ID.
  if (!front || !front->processID) return std::nullopt;
  return FrontmostApp{front->windowClass, front->instance, *front->processID};
}

}  // namespace tovik::x11
