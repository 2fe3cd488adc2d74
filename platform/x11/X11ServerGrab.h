#pragma once

#include "platform/x11/X11Connection.h"

namespace tovik::x11 {

// The server grabbed by one connection: while it lives the server handles no other
// connection's requests, so a check and the requests that rely on it see nothing in between.
// The release is flushed at once: another connection of this process may wait on the server
// right after (a round trip there would otherwise wait for a grab never sent away).
class X11ServerGrab {
 public:
  explicit X11ServerGrab(X11Connection& connection);
  X11ServerGrab(const X11ServerGrab&) = delete;
  X11ServerGrab& operator=(const X11ServerGrab&) = delete;
  ~X11ServerGrab();

 private:
  X11Connection& connection_;
};

}  // namespace tovik::x11
