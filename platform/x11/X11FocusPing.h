#pragma once

#include <cstdint>
#include <memory>

#include "platform/x11/X11Connection.h"

namespace tovik::x11 {

// A round trip through the application that has the keyboard focus: its top-level window
// answers the window manager's liveness check (_NET_WM_PING) when its event loop reaches the
// check, so an answer proves it has handled every event sent before it, key presses included.
// The answer goes to the root window, where the connection listens while this object lives.
class X11FocusPing {
 public:
  // Nothing when no window has the focus or its top-level window does not take part in the
  // check (xterm).
  static std::unique_ptr<X11FocusPing> forFocus(X11Connection& connection);
  ~X11FocusPing();
  X11FocusPing(const X11FocusPing&) = delete;
  X11FocusPing& operator=(const X11FocusPing&) = delete;

  // Sends a check behind everything sent on the connection so far (the caller flushes).
  void send();
  // Whether the answer to the latest check has come.
  bool answered();

 private:
  X11FocusPing(X11Connection& connection, unsigned long window);

  X11Connection& connection_;
  unsigned long window_;  // the focused top-level window
  unsigned long protocols_ = 0, ping_ = 0;  // atoms
  long stamp_ = 0;
  bool answered_ = false;
};

}  // namespace tovik::x11
