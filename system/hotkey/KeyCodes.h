#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovik {

// Virtual key codes of the dictation-key machinery. They are the original platform's codes
// of the US layout positions: the decider, the settings file and the diagnostics speak them,
// and each input layer maps its own key numbers onto them (X11: system/hotkey/X11KeyMap.h).
namespace KeyCode {
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t leftCommand = 55;
inline constexpr std::uint16_t leftShift = 56;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t leftOption = 58;
inline constexpr std::uint16_t leftControl = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightControl = 62;
inline constexpr std::uint16_t fn = 63;
inline constexpr std::uint16_t keypadEnter = 76;
inline constexpr std::uint16_t globe = 179;

// Codes 0-127 without the modifier block 54-63 (118 codes, ascending): the keys whose being
// held means "a combination is being pressed". Escape is among them.
const std::vector<std::uint16_t>& ordinary();
}  // namespace KeyCode

// The five modifier flags as a bit set over one byte. Bits 32-128 are never set by this
// program but survive a round trip through the raw value.
class KeyModifiers {
 public:
  static const KeyModifiers shift;
  static const KeyModifiers control;
  static const KeyModifiers option;
  static const KeyModifiers command;
  static const KeyModifiers fn;

  constexpr KeyModifiers() = default;
  constexpr explicit KeyModifiers(std::uint8_t rawValue) : raw_(rawValue) {}
  KeyModifiers(std::initializer_list<KeyModifiers> members);

  constexpr std::uint8_t rawValue() const { return raw_; }
  constexpr bool isEmpty() const { return raw_ == 0; }
  constexpr bool contains(KeyModifiers other) const { return (raw_ & other.raw_) == other.raw_; }
  constexpr bool isSubset(KeyModifiers of) const { return (raw_ & of.raw_) == raw_; }
  constexpr bool isSuperset(KeyModifiers of) const { return contains(of); }

  constexpr KeyModifiers operator|(KeyModifiers o) const { return KeyModifiers(raw_ | o.raw_); }
  constexpr KeyModifiers operator&(KeyModifiers o) const { return KeyModifiers(raw_ & o.raw_); }
  constexpr KeyModifiers operator^(KeyModifiers o) const { return KeyModifiers(raw_ ^ o.raw_); }
  // Subtraction: the members of this set that are not in `o`.
  constexpr KeyModifiers operator-(KeyModifiers o) const {
    return KeyModifiers(raw_ & static_cast<std::uint8_t>(~o.raw_));
  }
  KeyModifiers& insert(KeyModifiers o) { return *this = *this | o; }
  KeyModifiers& remove(KeyModifiers o) { return *this = *this - o; }

  // "shift+command"; "none" for the empty set. Log lines and the diagnostics use these names.
  std::string names() const;

  constexpr bool operator==(const KeyModifiers&) const = default;

 private:
  std::uint8_t raw_ = 0;
};

inline constexpr KeyModifiers KeyModifiers::shift{1};
inline constexpr KeyModifiers KeyModifiers::control{2};
inline constexpr KeyModifiers KeyModifiers::option{4};
inline constexpr KeyModifiers KeyModifiers::command{8};
inline constexpr KeyModifiers KeyModifiers::fn{16};

// Coded as the raw number.
void to_json(nlohmann::json& j, const KeyModifiers& m);
void from_json(const nlohmann::json& j, KeyModifiers& m);

// One keyboard event as the decider sees it.
struct KeyInput {
  enum class Kind : std::uint8_t { keyDown, keyUp, flagsChanged };

  Kind kind = Kind::keyDown;
  std::uint16_t keyCode = 0;
  KeyModifiers modifiers;
  bool isRepeat = false;

  bool operator==(const KeyInput&) const = default;
};

}  // namespace tovik

template <>
struct std::hash<tovik::KeyModifiers> {
  std::size_t operator()(const tovik::KeyModifiers& m) const noexcept { return m.rawValue(); }
};
