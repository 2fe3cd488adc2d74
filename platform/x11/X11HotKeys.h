#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/async/Executor.h"
#include "platform/x11/X11Connection.h"
#include "system/hotkey/GlobalShortcut.h"

namespace tovik::x11 {

// Global hot keys on X: a passive grab (XGrabKey) on the root window of a connection of
// its own, for the key's position (the X keycode of its virtual key code, whatever the
// layout) with its modifiers, once for every Caps Lock / Num Lock combination so that the
// locks do not defeat it. A grab another client holds (BadAccess) makes registration fail
// and undoes the variants already taken. Presses are read on a thread of its own, started
// with the first registration, and dispatched to GlobalShortcut on the main executor.
class X11HotKeys final : public HotKeyService {
 public:
  // Null when there is no display.
  static std::unique_ptr<X11HotKeys> create(Executor& mainExecutor);
  ~X11HotKeys() override;

  bool registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t id) override;
  void unregisterHotKey(std::uint32_t id) override;

  // The X modifier mask of the shortcut's modifier bits (control, option, shift, command).
  static unsigned xModifiers(std::uint32_t modifiers);

 private:
  struct Grab {
    std::uint8_t xKeycode;
    unsigned xModifiers;
  };
  X11HotKeys(std::unique_ptr<X11Connection> connection, Executor& executor);
  void ungrab(const Grab& grab);
  void read();

  std::unique_ptr<X11Connection> connection_;
  Executor& executor_;
  std::mutex mutex_;
  std::map<std::uint32_t, Grab> grabs_;  // by shortcut id
  std::atomic<bool> stopping_{false};
  int wakeFd_ = -1;
  std::thread reader_;
};

}  // namespace tovik::x11
