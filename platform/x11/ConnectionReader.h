#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/x11/X11Connection.h"

namespace tovik::x11 {

// A thread that reads one connection: it runs `drain` at start and whenever the
// connection's socket has data, until it is destroyed or the connection is lost. `drain`
// must take everything Xlib has buffered (XPending loop, XRecordProcessReplies), since the
// thread sleeps in poll(2) between calls. The only thread that reads the connection.
class ConnectionReader {
 public:
  ConnectionReader(X11Connection& connection, std::function<void()> drain);
  ConnectionReader(const ConnectionReader&) = delete;
  ConnectionReader& operator=(const ConnectionReader&) = delete;
  // Wakes the thread and waits for it to end.
  ~ConnectionReader();

  bool isAlive() const { return alive_.load(); }
  // Makes the thread drain again: for events another thread's XSync moved into Xlib's
  // queue, which no socket activity would announce. Thread-safe.
  void wake();

 private:
  void run();

  X11Connection& connection_;
  std::function<void()> drain_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> alive_{true};
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace tovik::x11
