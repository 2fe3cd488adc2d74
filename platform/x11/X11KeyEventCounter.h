#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/x11/X11Connection.h"

namespace tovik::x11 {

// Counts, through the RECORD extension, the key events the X server delivers to anyone:
// every key press and every release of a modifier key (the kinds the key tap counts as
// key-down and flags-changed), auto-repeated modifier presses left out as the tap leaves
// them out. The tap-liveness test compares it with what the tap got. Recording needs two
// connections: a data connection read on a thread of its own, and a control connection.
// Note: in an idle server, recorded data can arrive late (up to about a second) unless
// some client receives the keys.
class X11KeyEventCounter {
 public:
  // Null when there is no display or no RECORD extension.
  static std::unique_ptr<X11KeyEventCounter> create();
  ~X11KeyEventCounter();

  // Wrapping count since creation. Thread-safe.
  std::uint32_t count() const { return count_.load(); }
  // From the recording callback on the reader thread: one recorded core key event.
  void noteRecorded(std::uint8_t type, std::uint8_t keycode);

 private:
  X11KeyEventCounter(std::unique_ptr<X11Connection> control, std::unique_ptr<X11Connection> data,
                     unsigned long context);
  void read();

  std::unique_ptr<X11Connection> control_;
  std::unique_ptr<X11Connection> data_;
  unsigned long context_;
  std::atomic<std::uint32_t> count_{0};
  std::atomic<bool> stopping_{false};
  int wakeFd_ = -1;
  std::array<bool, 256> held_{};  // reader thread only
  std::thread reader_;
};

}  // namespace tovik::x11
