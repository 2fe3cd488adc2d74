#pragma once

#include <cstdint>
#include <memory>

#include "platform/x11/X11Connection.h"
#include "system/hotkey/HotkeyDecider.h"

namespace tovik::e2e {

// X keycodes of the evdev keymap (Xvfb's default) that the tests press.
namespace xkey {
inline constexpr std::uint8_t escape = 9;
inline constexpr std::uint8_t backSpace = 22;
inline constexpr std::uint8_t tab = 23;
inline constexpr std::uint8_t returnKey = 36;
inline constexpr std::uint8_t controlL = 37;
inline constexpr std::uint8_t a = 38;
inline constexpr std::uint8_t s = 39;
inline constexpr std::uint8_t shiftL = 50;
inline constexpr std::uint8_t x = 53;
inline constexpr std::uint8_t v = 55;
inline constexpr std::uint8_t altL = 64;
inline constexpr std::uint8_t space = 65;
inline constexpr std::uint8_t capsLock = 66;
inline constexpr std::uint8_t numLock = 77;
inline constexpr std::uint8_t rightControl = 105;
inline constexpr std::uint8_t rightAlt = 108;
inline constexpr std::uint8_t rightSuper = 134;
inline constexpr std::uint8_t insert = 118;
inline constexpr std::uint8_t up = 111;
inline constexpr std::uint8_t down = 116;
// The key of the trigger, on the evdev keymap.
std::uint8_t of(const HotkeyTrigger& trigger);
}  // namespace xkey

// Presses and releases keys, and moves and clicks the pointer, through XTest on a connection
// of the test's own.
class XTestKeys {
 public:
  XTestKeys();
  ~XTestKeys();
  bool usable() const { return connection_ != nullptr; }
  // Sends one press or release and waits until the server has taken it.
  void send(std::uint8_t xKeycode, bool press);
  // Moves the pointer to (x, y) on the screen and waits until the server has taken it.
  void movePointer(int x, int y);
  // Moves the pointer to (x, y), presses and releases `button` (1: the left one) there.
  void click(int x, int y, unsigned button = 1);
  // Presses or releases `button` where the pointer is and waits until the server has taken it.
  void sendButton(unsigned button, bool press);
  x11::X11Connection& connection() { return *connection_; }

 private:
  std::unique_ptr<x11::X11Connection> connection_;
};

}  // namespace tovik::e2e
