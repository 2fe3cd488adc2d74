/*
 * Keeps a process-wide list of key events about to be sent, so that each can be recognised once
 * when it comes back. Senders add an entry, and the receiver's query first drops lapsed entries
 * and then uses up the oldest match, all under one mutex.
 */
#include "platform/x11/OwnKeyEvents.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

namespace tovik::x11 {

OwnKeyEvents& OwnKeyEvents::shared() {
  static OwnKeyEvents registry;
  return registry;
}

void OwnKeyEvents::expect(std::uint8_t xKeycode, bool press) {
  std::lock_guard lock(mutex_);
  pending_.push_back({xKeycode, press, std::chrono::steady_clock::now() + kLifetime});
}

bool OwnKeyEvents::consume(std::uint8_t xKeycode, bool press) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  std::erase_if(pending_, [&](const Entry& e) { return e.expires <= now; });
  const auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const Entry& e) { return e.xKeycode == xKeycode && e.press == press; });
  if (it == pending_.end()) return false;
  // One event uses up one entry, so two expected presses of a key answer for two events.
  pending_.erase(it);
  return true;
}

void tapOwnControl(Display* display) {
  const ::KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  // Keycode 0 means that the keymap has no left Control key; nothing is registered or sent then.
  if (!control) return;
  for (const bool press : {true, false}) {
    // Registered before it is sent, or the event could arrive before its entry exists.
    OwnKeyEvents::shared().expect(control, press);
    XTestFakeKeyEvent(display, control, press ? True : False, CurrentTime);
  }
  XFlush(display);
}

}  // namespace tovik::x11
