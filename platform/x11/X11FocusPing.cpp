#include "platform/x11/X11FocusPing.h"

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

// The first window from `window` up that takes the check: the application's top-level one
// (a window manager's frame lies further up).
Window pingedAncestor(Display* display, Window window, Atom ping) {
  const Window root = DefaultRootWindow(display);
  while (window != None && window != root) {
    if (takesPing(display, window, ping)) return window;
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return None;
    if (children) XFree(children);
    window = parent;
  }
  return None;
}

// Stamps that no window manager's check carries by chance: the manager's are server times.
long nextStamp() {
  static long next = static_cast<long>(std::random_device()() & 0x3FFFFFFF) | 0x40000000;
  return next++;
}

}  // namespace

std::unique_ptr<X11FocusPing> X11FocusPing::forFocus(X11Connection& connection) {
  if (connection.isLost()) return nullptr;
  Display* display = connection.display();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot) return nullptr;
  const Window window = pingedAncestor(display, focus, XInternAtom(display, "_NET_WM_PING", False));
  // A window gone during the walk is no target; its errors are the walk's alone.
  if (!connection.sync().empty() || window == None) return nullptr;
  return std::unique_ptr<X11FocusPing>(new X11FocusPing(connection, window));
}

X11FocusPing::X11FocusPing(X11Connection& connection, unsigned long window)
    : connection_(connection), window_(window) {
  Display* display = connection_.display();
  protocols_ = XInternAtom(display, "WM_PROTOCOLS", False);
  ping_ = XInternAtom(display, "_NET_WM_PING", False);
  // Toolkits send the answer with the structure or the substructure mask: both are heard.
  XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask | SubstructureNotifyMask);
}

X11FocusPing::~X11FocusPing() {
  if (connection_.isLost()) return;
  XSelectInput(connection_.display(), DefaultRootWindow(connection_.display()), NoEventMask);
  XFlush(connection_.display());
}

void X11FocusPing::send() {
  stamp_ = nextStamp();
  answered_ = false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = protocols_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping_);
  event.xclient.data.l[1] = stamp_;
  event.xclient.data.l[2] = static_cast<long>(window_);
  XSendEvent(connection_.display(), window_, False, NoEventMask, &event);
}

bool X11FocusPing::answered() {
  if (connection_.isLost()) return false;
  Display* display = connection_.display();
  while (!answered_ && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    answered_ = event.type == ClientMessage && event.xclient.message_type == protocols_ &&
                event.xclient.format == 32 && static_cast<unsigned long>(event.xclient.data.l[0]) == ping_ &&
                event.xclient.data.l[1] == stamp_;
  }
  return answered_;
}

}  // namespace tovik::x11
