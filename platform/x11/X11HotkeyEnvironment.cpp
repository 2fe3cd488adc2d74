/*
 * Builds the set of callbacks through which the hotkey monitor looks at the keyboard and the
 * focus. The callbacks that query keys share one reference-counted object holding a connection and
 * an event counter, which lives until the last of them is gone. When that connection is missing or
 * lost, they report no modifiers and no keys held, and the masking tap is skipped.
 */
#include "platform/x11/X11HotkeyEnvironment.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstring>
#include <memory>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11InsertionTarget.h"
#include "platform/x11/OwnKeyEvents.h"
#include "platform/x11/X11KeyEventCounter.h"
#include "platform/x11/X11KeyTap.h"
#include "system/hotkey/X11KeyMap.h"

namespace tovik::x11 {

namespace {

struct Queries {
  std::unique_ptr<X11Connection> connection = X11Connection::open();
  std::unique_ptr<X11KeyEventCounter> counter = X11KeyEventCounter::create();

  bool usable() const { return connection && !connection->isLost(); }

  X11KeyMap::KeymapBits keymap() const {
    // Zeroed bits mean that no key is down, which is also the answer without a usable connection.
    X11KeyMap::KeymapBits bits{};
    if (!usable()) return bits;
    char keys[32];
    XQueryKeymap(connection->display(), keys);
    std::memcpy(bits.data(), keys, bits.size());
    return bits;
  }
};

}  // namespace

HotkeyMonitor::Environment makeX11HotkeyEnvironment(Executor& mainExecutor, std::function<void(std::string)> log) {
  auto q = std::make_shared<Queries>();
  HotkeyMonitor::Environment env;
  // The executor is captured by reference, so it must outlive the returned environment.
  env.makeTap = [&mainExecutor](HotkeyMonitor& monitor) -> std::unique_ptr<EventTapping> {
    return X11KeyTap::create(monitor, mainExecutor);
  };
  env.systemModifiers = [q] {
    if (!q->usable()) return KeyModifiers{};
    XkbStateRec state{};
    if (XkbGetState(q->connection->display(), XkbUseCoreKbd, &state) != Success) return KeyModifiers{};
    return X11KeyMap::modifiersFromState(state.mods);
  };
  env.keyIsDown = [q](std::uint16_t keyCode) { return X11KeyMap::isDown(q->keymap(), keyCode); };
  env.nonModifierKeyDown = [q] {
    const auto bits = q->keymap();
    // X keycodes start at 8. Each has one bit in the vector: keycode 38 is bit 6 of byte 4.
    for (int x = 8; x < 256; ++x) {
      if (!((bits[x / 8] >> (x % 8)) & 1)) continue;
      const auto code = X11KeyMap::keyCodeFor(static_cast<std::uint8_t>(x));
      // Codes from rightCommand to fn count as modifiers here; a held key outside that range
      // settles the answer.
      if (code < KeyCode::rightCommand || code > KeyCode::fn) return true;
    }
    return false;
  };
  env.secureInput = passwordFieldFocused(false);
  env.secureInputAtPress = passwordFieldFocused(true);
  env.maskTrigger = [q] {
    if (q->usable()) tapOwnControl(q->connection->display());
  };
  env.systemKeyEvents = [q] { return q->counter ? q->counter->count() : std::uint32_t{0}; };
  env.log = std::move(log);
  return env;
}

}  // namespace tovik::x11
