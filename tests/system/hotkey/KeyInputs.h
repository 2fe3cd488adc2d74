#pragma once
// Key events as the keyboard source delivers them, and the modifier sets tests combine.
#include <cstdint>

#include "system/hotkey/KeyCodes.h"

namespace tovik::testing {

inline constexpr KeyModifiers kNone{};
inline constexpr KeyModifiers kShift = KeyModifiers::shift;
inline constexpr KeyModifiers kOpt = KeyModifiers::option;
inline constexpr KeyModifiers kCmd = KeyModifiers::command;
inline constexpr KeyModifiers kFn = KeyModifiers::fn;

inline KeyInput flags(std::uint16_t code, KeyModifiers m) { return {KeyInput::Kind::flagsChanged, code, m, false}; }
inline KeyInput down(std::uint16_t code, KeyModifiers m = {}, bool repeat = false) {
  return {KeyInput::Kind::keyDown, code, m, repeat};
}
inline KeyInput up(std::uint16_t code, KeyModifiers m = {}) { return {KeyInput::Kind::keyUp, code, m, false}; }

}  // namespace tovik::testing
