#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/async/Clock.h"
#include "core/async/Task.h"
#include "system/hotkey/KeyCodes.h"

namespace tovik {

class GlobalShortcut;

// The system's global hot keys, as the shortcut needs them. The implementation calls
// GlobalShortcut::dispatchPress(id) on the main executor at each press of a registered key.
class HotKeyService {
 public:
  virtual ~HotKeyService() = default;
  // Takes the key for `id`; false, with nothing left taken, when another client holds it.
  virtual bool registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t id) = 0;
  virtual void unregisterHotKey(std::uint32_t id) = 0;
};

// A system-wide hot key with a press callback (the program has one: Control+Option+V pastes
// the last dictation again). Used on the main executor. Ids are unique in the process; the
// process-wide registry maps the ids of registered shortcuts to them, and a press whose id
// is not registered (any more) does nothing.
class GlobalShortcut {
 public:
  struct Combination {
    std::uint32_t keyCode = 0;    // virtual key code (KeyCode)
    std::uint32_t modifiers = 0;  // the bits below
    std::string display;          // the text the interface shows
    bool operator==(const Combination&) const = default;

    static Combination controlOptionV();
  };
  static constexpr std::uint32_t kCommand = 0x100;
  static constexpr std::uint32_t kShift = 0x200;
  static constexpr std::uint32_t kOption = 0x800;
  static constexpr std::uint32_t kControl = 0x1000;

  GlobalShortcut(Combination combination, HotKeyService& service);
  GlobalShortcut(const GlobalShortcut&) = delete;
  GlobalShortcut& operator=(const GlobalShortcut&) = delete;
  ~GlobalShortcut();

  std::function<void()> onPress;

  // True when registered (also when it already was); false when the key is taken.
  // (`register` is a C++ keyword.)
  bool registerShortcut();
  void unregister();
  bool isRegistered() const { return isRegistered_; }
  std::uint32_t id() const { return id_; }
  const Combination& combination() const { return combination_; }

  // The handler of every press: runs the registered shortcut's onPress.
  static void dispatchPress(std::uint32_t id);

  // Returns when Shift, Control, Option and Command are all up, or after `timeout` seconds
  // of monotonic time; looks every 20 ms on `clock`. Cancelling the task does not shorten
  // the wait (the paste it guards must still wait for the keys).
  static Task<void> waitForModifierRelease(Clock* clock, std::function<KeyModifiers()> modifiers, double timeout);
  static constexpr double kPollInterval = 0.02;

 private:
  Combination combination_;
  HotKeyService& service_;
  std::uint32_t id_;
  bool isRegistered_ = false;
};

}  // namespace tovik
