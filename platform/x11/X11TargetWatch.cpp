/*
 * Finds the window that typed keys will reach, sends it a stamped _NET_WM_PING and sorts the
 * events that come back into answers and destroyed windows. The stamp ping() returns is the one
 * note() later reports, so a caller can pair each answer with its check. Answers arrive only after
 * listen(true), which has to come before the first ping. Calls that must tell their own errors
 * from earlier ones rely on the connection's sync().
 */
#include "platform/x11/X11TargetWatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <random>

namespace tovik::x11 {
namespace {

bool takesPing(Display* display, Window window, Atom ping) {
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || protocols[i] == ping;
  XFree(protocols);
  return found;
}

// Reads zero bytes of the property: the type alone tells whether it exists, since a missing one
// comes back as None.
bool hasProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count,
                                        &after, &data) == Success &&
                     type != None;
  if (data) XFree(data);
  return found;
}

// Stamps that no window manager's check carries by chance: the manager's are server times.
long nextStamp() {
  // The random start lies between 0x40000000 and 0x7FFFFFFF; counting up from it gives each check
  // of the process its own stamp.
  static long next = static_cast<long>(std::random_device()() & 0x3FFFFFFF) | 0x40000000;
  return next++;
}

}  // namespace

X11TargetWatch::X11TargetWatch(X11Connection& connection) : connection_(connection) {
  Display* display = connection_.display();
  protocols_ = XInternAtom(display, "WM_PROTOCOLS", False);
  ping_ = XInternAtom(display, "_NET_WM_PING", False);
  wmState_ = XInternAtom(display, "WM_STATE", False);
}

// From the focus up: the first window that takes the check, and the application's top-level
// window (the one the window manager marks with WM_STATE; a manager's frame lies further up).
X11TargetWatch::Target X11TargetWatch::focused() {
  if (connection_.isLost()) return {};
  Display* display = connection_.display();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot) return {};
  Target target;
  const Window root = DefaultRootWindow(display);
  for (Window window = focus; window != None && window != root;) {
    // The window nearest the focus wins, and the search ends at the top-level window, so a frame
    // above it is never chosen.
    if (!target.pingWindow && takesPing(display, window, ping_)) target.pingWindow = window;
    if (!target.window && hasProperty(display, window, wmState_)) target.window = window;
    if (target.window) break;
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) break;
    if (children) XFree(children);
    window = parent;
  }
  // A window gone during the walk is no target; its errors are the walk's alone.
  if (!connection_.sync().empty()) return {};
  // Without a WM_STATE window on the way up, the window that takes the check stands in, or else
  // the focus window itself.
  if (!target.window) target.window = target.pingWindow ? target.pingWindow : focus;
  return target;
}

long X11TargetWatch::ping(unsigned long pingWindow) {
  const long stamp = nextStamp();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = pingWindow;
  event.xclient.message_type = protocols_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping_);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(pingWindow);
  // With an empty mask the server delivers the event to the client that created the window,
  // whatever events that client selected.
  XSendEvent(connection_.display(), pingWindow, False, NoEventMask, &event);
  return stamp;
}

void X11TargetWatch::listen(bool on) {
  if (connection_.isLost()) return;
  Display* display = connection_.display();
  XSelectInput(display, DefaultRootWindow(display), on ? StructureNotifyMask | SubstructureNotifyMask : NoEventMask);
}

bool X11TargetWatch::watch(unsigned long window) {
  if (connection_.isLost()) return false;
  // Clears away earlier errors, so that one found after the selection means this window is gone.
  connection_.sync();
  XSelectInput(connection_.display(), window, StructureNotifyMask);
  return connection_.sync().empty();
}

// Touches only atoms fixed in the constructor and the caller's `heard`, which is what lets another
// thread call it.
void X11TargetWatch::note(const XEvent& event, Heard& heard) const {
  if (event.type == DestroyNotify) {
    // The root's substructure mask also reports its other children, so windows never passed to
    // watch() can appear here.
    heard.gone.push_back(event.xdestroywindow.window);
  } else if (event.type == ClientMessage && event.xclient.message_type == protocols_ && event.xclient.format == 32 &&
             static_cast<unsigned long>(event.xclient.data.l[0]) == ping_) {
    heard.answers.push_back(event.xclient.data.l[1]);
  }
}

}  // namespace tovik::x11
