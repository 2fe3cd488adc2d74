#include "platform/x11/X11Connection.h"

#include <X11/Xlib.h>

#include <map>
#include <utility>

namespace tovik::x11 {

// The connections alive in the process, for the process-wide handlers to find.
struct ConnectionRegistry {
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::map<Display*, X11Connection*>& map() {
    static std::map<Display*, X11Connection*> m;
    return m;
  }
  static X11Connection* find(Display* display) {
    std::lock_guard lock(mutex());
    const auto it = map().find(display);
    return it == map().end() ? nullptr : it->second;
  }

  static int onError(Display* display, XErrorEvent* event) {
    if (auto* c = find(display)) c->record({event->error_code, event->request_code, event->minor_code});
    return 0;
  }
  // Runs first when a connection breaks; Xlib then calls the connection's exit handler.
  static int onIOError(Display* display) {
    if (auto* c = find(display)) c->markLost();
    return 0;
  }
  // Replaces Xlib's default, which ends the process: returning lets the caller fail. Xlib took
  // the display's user lock for the exit it expected; kept, every other thread's next call on
  // this display would wait for it forever.
  static void onIOErrorExit(Display* display, void*) {
    if (auto* c = find(display)) c->markLost();
    XUnlockDisplay(display);
  }

  static void installOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
      XInitThreads();
      XSetErrorHandler(&onError);
      XSetIOErrorHandler(&onIOError);
    });
  }
};

namespace {

std::mutex& processDisplayMutex() {
  static std::mutex m;
  return m;
}
// Empty until the program names its display.
std::string& processDisplay() {
  static std::string name;
  return name;
}

}  // namespace

void X11Connection::useDisplayOf(Display* display) {
  const char* name = display ? XDisplayString(display) : nullptr;
  std::lock_guard lock(processDisplayMutex());
  processDisplay() = name ? name : "";
}

std::unique_ptr<X11Connection> X11Connection::open(const char* displayName) {
  ConnectionRegistry::installOnce();
  std::string chosen;
  if (!displayName) {
    std::lock_guard lock(processDisplayMutex());
    chosen = processDisplay();
  }
  Display* display = XOpenDisplay(displayName ? displayName : chosen.empty() ? nullptr : chosen.c_str());
  if (!display) return nullptr;
  std::unique_ptr<X11Connection> connection(new X11Connection(display));
  {
    std::lock_guard lock(ConnectionRegistry::mutex());
    ConnectionRegistry::map()[display] = connection.get();
  }
  XSetIOErrorExitHandler(display, &ConnectionRegistry::onIOErrorExit, nullptr);
  return connection;
}

X11Connection::~X11Connection() {
  XCloseDisplay(display_);
  std::lock_guard lock(ConnectionRegistry::mutex());
  ConnectionRegistry::map().erase(display_);
}

void X11Connection::record(const XError& error) {
  std::lock_guard lock(errorsMutex_);
  errors_.push_back(error);
}

void X11Connection::markLost() {
  if (lost_.exchange(true)) return;
  if (onLost_) onLost_();
}

std::vector<XError> X11Connection::sync() {
  if (!isLost()) XSync(display_, False);
  return takeErrors();
}

std::vector<XError> X11Connection::takeErrors() {
  std::lock_guard lock(errorsMutex_);
  return std::exchange(errors_, {});
}

}  // namespace tovik::x11
