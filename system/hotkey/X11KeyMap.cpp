#include "system/hotkey/X11KeyMap.h"

#include <array>

namespace tovik {

namespace {

// Virtual key code <- X keycode of the evdev keymap. Keys of the original keyboard with no
// PC key (fn, the globe key, the Japanese Eisu and Kana keys) are absent; PC keys with no
// original key (Print, Scroll Lock, Pause, Menu) fall to the unmapped range.
constexpr X11KeyMap::Entry kTable[] = {
    {"AC01", 38, 0},    // A
    {"AC02", 39, 1},    // S
    {"AC03", 40, 2},    // D
    {"AC04", 41, 3},    // F
    {"AC06", 43, 4},    // H
    {"AC05", 42, 5},    // G
    {"AB01", 52, 6},    // Z
    {"AB02", 53, 7},    // X
    {"AB03", 54, 8},    // C
    {"AB04", 55, 9},    // V
    {"LSGT", 94, 10},   // the ISO key left of Z (section sign on the original)
    {"AB05", 56, 11},   // B
    {"AD01", 24, 12},   // Q
    {"AD02", 25, 13},   // W
    {"AD03", 26, 14},   // E
    {"AD04", 27, 15},   // R
    {"AD06", 29, 16},   // Y
    {"AD05", 28, 17},   // T
    {"AE01", 10, 18},   // 1
    {"AE02", 11, 19},   // 2
    {"AE03", 12, 20},   // 3
    {"AE04", 13, 21},   // 4
    {"AE06", 15, 22},   // 6
    {"AE05", 14, 23},   // 5
    {"AE12", 21, 24},   // =
    {"AE09", 18, 25},   // 9
    {"AE07", 16, 26},   // 7
    {"AE11", 20, 27},   // -
    {"AE08", 17, 28},   // 8
    {"AE10", 19, 29},   // 0
    {"AD12", 35, 30},   // ]
    {"AD09", 32, 31},   // O
    {"AD07", 30, 32},   // U
    {"AD11", 34, 33},   // [
    {"AD08", 31, 34},   // I
    {"AD10", 33, 35},   // P
    {"RTRN", 36, 36},   // Return
    {"AC09", 46, 37},   // L
    {"AC07", 44, 38},   // J
    {"AC11", 48, 39},   // '
    {"AC08", 45, 40},   // K
    {"AC10", 47, 41},   // ;
    {"BKSL", 51, 42},   // backslash
    {"AB08", 59, 43},   // ,
    {"AB10", 61, 44},   // /
    {"AB06", 57, 45},   // N
    {"AB07", 58, 46},   // M
    {"AB09", 60, 47},   // .
    {"TAB", 23, 48},    // Tab
    {"SPCE", 65, 49},   // Space
    {"TLDE", 49, 50},   // `
    {"BKSP", 22, 51},   // Backspace (Delete on the original)
    {"ESC", 9, 53},     // Escape
    {"RWIN", 134, 54},  // right Super = right Command
    {"LWIN", 133, 55},  // left Super = left Command
    {"LFSH", 50, 56},   // left Shift
    {"CAPS", 66, 57},   // Caps Lock
    {"LALT", 64, 58},   // left Alt = left Option
    {"LCTL", 37, 59},   // left Control
    {"RTSH", 62, 60},   // right Shift
    {"RALT", 108, 61},  // right Alt (AltGr) = right Option
    {"RCTL", 105, 62},  // right Control
    {"FK17", 195, 64},
    {"KPDL", 91, 65},   // keypad .
    {"KPMU", 63, 67},   // keypad *
    {"KPAD", 86, 69},   // keypad +
    {"NMLK", 77, 71},   // Num Lock sits where the original has keypad Clear
    {"VOL+", 123, 72},
    {"VOL-", 122, 73},
    {"MUTE", 121, 74},
    {"KPDV", 106, 75},  // keypad /
    {"KPEN", 104, 76},  // keypad Enter
    {"KPSU", 82, 78},   // keypad -
    {"FK18", 196, 79},
    {"FK19", 197, 80},
    {"KPEQ", 125, 81},  // keypad =
    {"KP0", 90, 82},
    {"KP1", 87, 83},
    {"KP2", 88, 84},
    {"KP3", 89, 85},
    {"KP4", 83, 86},
    {"KP5", 84, 87},
    {"KP6", 85, 88},
    {"KP7", 79, 89},
    {"FK20", 198, 90},
    {"KP8", 80, 91},
    {"KP9", 81, 92},
    {"AE13", 132, 93},  // Yen
    {"AB11", 97, 94},   // Ro / underscore
    {"KPPT", 129, 95},  // keypad comma
    {"FK05", 71, 96},
    {"FK06", 72, 97},
    {"FK07", 73, 98},
    {"FK03", 69, 99},
    {"FK08", 74, 100},
    {"FK09", 75, 101},
    {"FK11", 95, 103},
    {"FK13", 191, 105},
    {"FK16", 194, 106},
    {"FK14", 192, 107},
    {"FK10", 76, 109},
    {"FK12", 96, 111},
    {"FK15", 193, 113},
    {"INS", 118, 114},  // Insert sits where the original has Help
    {"HOME", 110, 115},
    {"PGUP", 112, 116},
    {"DELE", 119, 117},  // Delete (forward delete on the original)
    {"FK04", 70, 118},
    {"END", 115, 119},
    {"FK02", 68, 120},
    {"PGDN", 117, 121},
    {"FK01", 67, 122},
    {"LEFT", 113, 123},
    {"RGHT", 114, 124},
    {"DOWN", 116, 125},
    {"UP", 111, 126},
};

struct Lookup {
  std::array<std::uint16_t, 256> byX{};
  std::array<std::int16_t, kTable[std::size(kTable) - 1].keyCode + 1> byCode{};

  constexpr Lookup() {
    for (std::size_t x = 0; x < byX.size(); ++x) byX[x] = static_cast<std::uint16_t>(X11KeyMap::kUnmappedBase + x);
    for (auto& c : byCode) c = -1;
    for (const auto& e : kTable) {
      byX[e.xKeycode] = e.keyCode;
      byCode[e.keyCode] = e.xKeycode;
    }
  }
};

constexpr Lookup kLookup{};

constexpr bool isModifierBlock(std::uint16_t code) {
  return code >= KeyCode::rightCommand && code <= KeyCode::rightControl;
}

}  // namespace

std::span<const X11KeyMap::Entry> X11KeyMap::table() { return kTable; }

std::uint16_t X11KeyMap::keyCodeFor(std::uint8_t xKeycode) { return kLookup.byX[xKeycode]; }

std::optional<std::uint8_t> X11KeyMap::xKeycodeFor(std::uint16_t keyCode) {
  if (keyCode >= kUnmappedBase && keyCode < kUnmappedBase + 256) {
    const auto x = static_cast<std::uint8_t>(keyCode - kUnmappedBase);
    // Only a keycode that really falls to the unmapped range answers to such a code.
    if (kLookup.byX[x] == keyCode) return x;
    return std::nullopt;
  }
  if (keyCode >= kLookup.byCode.size() || kLookup.byCode[keyCode] < 0) return std::nullopt;
  return static_cast<std::uint8_t>(kLookup.byCode[keyCode]);
}

bool X11KeyMap::isDown(const KeymapBits& keymap, std::uint16_t keyCode) {
  const auto x = xKeycodeFor(keyCode);
  return x && (keymap[*x / 8] & (1u << (*x % 8))) != 0;
}

KeyModifiers X11KeyMap::modifiersFromState(unsigned state) {
  KeyModifiers m;
  if (state & kShiftMask) m.insert(KeyModifiers::shift);
  if (state & kControlMask) m.insert(KeyModifiers::control);
  if (state & (kMod1Mask | kMod5Mask)) m.insert(KeyModifiers::option);
  if (state & kMod4Mask) m.insert(KeyModifiers::command);
  return m;
}

KeyModifiers X11KeyMap::modifierOfKey(std::uint16_t keyCode) {
  switch (keyCode) {
    case KeyCode::leftShift:
    case KeyCode::rightShift:
      return KeyModifiers::shift;
    case KeyCode::leftControl:
    case KeyCode::rightControl:
      return KeyModifiers::control;
    case KeyCode::leftOption:
    case KeyCode::rightOption:
      return KeyModifiers::option;
    case KeyCode::leftCommand:
    case KeyCode::rightCommand:
      return KeyModifiers::command;
    default:
      return {};
  }
}

KeyModifiers X11KeyTranslator::heldModifiers() const {
  KeyModifiers m;
  for (std::uint16_t code = KeyCode::rightCommand; code <= KeyCode::rightControl; ++code) {
    if (held_ & (1u << (code - KeyCode::rightCommand))) m.insert(X11KeyMap::modifierOfKey(code));
  }
  return m;
}

void X11KeyTranslator::sync(const X11KeyMap::KeymapBits& keymap) {
  held_ = 0;
  for (std::uint16_t code = KeyCode::rightCommand; code <= KeyCode::rightControl; ++code) {
    if (X11KeyMap::isDown(keymap, code)) held_ |= static_cast<std::uint16_t>(1u << (code - KeyCode::rightCommand));
  }
}

std::optional<KeyInput> X11KeyTranslator::translate(std::uint8_t xKeycode, bool pressed, bool isRepeat) {
  const std::uint16_t code = X11KeyMap::keyCodeFor(xKeycode);
  if (isModifierBlock(code)) {
    if (pressed && isRepeat) return std::nullopt;
    const auto bit = static_cast<std::uint16_t>(1u << (code - KeyCode::rightCommand));
    if (pressed) {
      held_ |= bit;
    } else {
      held_ &= static_cast<std::uint16_t>(~bit);
    }
    return KeyInput{KeyInput::Kind::flagsChanged, code, heldModifiers(), false};
  }
  return KeyInput{pressed ? KeyInput::Kind::keyDown : KeyInput::Kind::keyUp, code, heldModifiers(),
                  pressed && isRepeat};
}

}  // namespace tovik
