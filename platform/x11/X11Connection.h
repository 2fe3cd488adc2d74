#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _XDisplay;

namespace tovik::x11 {

// One error the X server reported for a request of a connection.
struct XError {
  std::uint8_t errorCode = 0;    // BadAccess = 10, BadValue = 2, …
  std::uint8_t requestCode = 0;  // major opcode of the failed request
  std::uint8_t minorCode = 0;
  bool operator==(const XError&) const = default;
};

// An Xlib connection whose failures stay its own. Xlib reports protocol errors and a lost
// connection through process-wide handlers whose default ends the process; the first
// connection installs ours once, and they file each error under the connection it belongs
// to. A lost connection is marked lost (its calls then return at once) and its owner is
// told; the process goes on.
class X11Connection {
 public:
  // Null when the display cannot be reached. `displayName` null means the process's display:
  // the one useDisplayOf() named, else $DISPLAY.
  static std::unique_ptr<X11Connection> open(const char* displayName = nullptr);
  // Sends every later connection opened without a name to the display of `display`: the one the
  // windows are on, which "-display" may have chosen over $DISPLAY. Any thread.
  static void useDisplayOf(_XDisplay* display);
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;
  ~X11Connection();

  _XDisplay* display() const { return display_; }
  bool isLost() const { return lost_.load(); }
  // Called once, on the thread that found the connection broken; set it before the
  // connection is used from another thread.
  void setOnLost(std::function<void()> onLost) { onLost_ = std::move(onLost); }

  // Sends every pending request, waits until the server has handled them, and returns the
  // errors reported since the last call (sync() or takeErrors()).
  std::vector<XError> sync();
  std::vector<XError> takeErrors();

 private:
  explicit X11Connection(_XDisplay* display) : display_(display) {}
  friend struct ConnectionRegistry;
  void record(const XError& error);
  void markLost();

  _XDisplay* display_;
  std::atomic<bool> lost_{false};
  std::function<void()> onLost_;
  std::mutex errorsMutex_;
  std::vector<XError> errors_;
};

}  // namespace tovik::x11
