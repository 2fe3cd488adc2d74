#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "system/hotkey/KeyCodes.h"

namespace tovik {

// How X11 key events map onto the program's virtual key codes. Keys are matched by X keycode
// (the evdev code + 8, as the standard evdev keymap of Xorg and Xvfb numbers them), never by
// keysym: keysyms move with the layout (under "de" the right Alt key stops being Alt_R), the
// physical key does not. Each entry also names the key as XKB does, so an input layer can
// check a keymap that numbers its keys differently.
//
// Plain numbers throughout: no X library is needed to use or test the table.
namespace X11KeyMap {

struct Entry {
  std::string_view xkbName;  // "RALT"
  std::uint8_t xKeycode;     // 108
  std::uint16_t keyCode;     // KeyCode::rightOption
};

// Every key with a counterpart on the original keyboard, ascending by virtual key code.
std::span<const Entry> table();

// Keys without a counterpart (Print, Menu, …) are given codes from this base upwards
// (base + X keycode). They never equal a mapped code, so the decider still sees them as
// "another key" and cancels a chord with them.
inline constexpr std::uint16_t kUnmappedBase = 0x100;

std::uint16_t keyCodeFor(std::uint8_t xKeycode);
// The X keycode of a virtual key code; none for codes with no key here (fn, the globe key).
std::optional<std::uint8_t> xKeycodeFor(std::uint16_t keyCode);

// The key-state vector X reports for the whole keyboard (XQueryKeymap): bit k of byte k / 8
// is set while X keycode k is down.
using KeymapBits = std::array<std::uint8_t, 32>;
// Whether the key of a virtual key code is down in such a vector; false for codes with no key.
bool isDown(const KeymapBits& keymap, std::uint16_t keyCode);

// Core-protocol modifier masks of the standard keymap.
inline constexpr unsigned kShiftMask = 1u << 0;
inline constexpr unsigned kLockMask = 1u << 1;
inline constexpr unsigned kControlMask = 1u << 2;
inline constexpr unsigned kMod1Mask = 1u << 3;  // Alt_L, Alt_R
inline constexpr unsigned kMod2Mask = 1u << 4;  // Num_Lock
inline constexpr unsigned kMod3Mask = 1u << 5;
inline constexpr unsigned kMod4Mask = 1u << 6;  // Super_L, Super_R
inline constexpr unsigned kMod5Mask = 1u << 7;  // ISO_Level3_Shift, Mode_switch

// Modifier flags from an X modifier state. Alt (Mod1) and the level-3 shift (Mod5) are both
// `option`: layouts that turn the right Alt key into AltGr move it to Mod5, and both are the
// same key to the decider. Super (Mod4) is `command`. Caps Lock and Num Lock are locks, not held
// keys: they set no flag, so that a lock left on never changes what the dictation key does; X
// has no fn flag.
KeyModifiers modifiersFromState(unsigned state);

// The flag a modifier key sets while held (left and right keys alike); empty for other keys
// and for Caps Lock, which is a lock rather than a held modifier.
KeyModifiers modifierOfKey(std::uint16_t keyCode);

}  // namespace X11KeyMap

// Turns X key presses and releases (XInput2 raw events carry only the keycode) into the key
// inputs the decider expects: a modifier key's press or release becomes `flagsChanged`
// carrying the flags still held afterwards (a modifier trigger is known by such changes);
// other keys become `keyDown` / `keyUp` with the flags held at that moment. The flags are
// tracked per key, so releasing the right Alt key while the left one is held still leaves
// `option` set.
class X11KeyTranslator {
 public:
  // None for an auto-repeated modifier press: it changes no flag, and a right-Alt trigger
  // would read a second change of its key as its release.
  std::optional<KeyInput> translate(std::uint8_t xKeycode, bool pressed, bool isRepeat);
  KeyModifiers heldModifiers() const;
  // Forgets held keys, for a new connection or after events were lost.
  void reset() { held_ = {}; }
  // Takes the held modifier keys from the keyboard's state, for when releases may have been
  // lost (a new connection, a rebuilt watch).
  void sync(const X11KeyMap::KeymapBits& keymap);

 private:
  // Held modifier keys, one bit per virtual key code 54-62.
  std::uint16_t held_ = 0;
};

}  // namespace tovik
