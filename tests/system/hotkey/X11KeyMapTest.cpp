#include <gtest/gtest.h>

#include <set>

#include "system/hotkey/X11KeyMap.h"

namespace tovik {
namespace {

using Kind = KeyInput::Kind;

// X keycodes of the standard evdev keymap (Xorg, Xvfb): evdev code + 8.
TEST(X11KeyMapTest, KeysTheMachineryNamesMapToTheOriginalCodes) {
  struct Case {
    std::uint8_t x;
    std::uint16_t code;
    const char* what;
  };
  const Case cases[] = {
      {9, KeyCode::escape, "Escape"},
      {36, KeyCode::returnKey, "Return"},
      {104, KeyCode::keypadEnter, "keypad Enter"},
      {55, KeyCode::v, "V"},
      {108, KeyCode::rightOption, "right Alt"},
      {64, KeyCode::leftOption, "left Alt"},
      {134, KeyCode::rightCommand, "right Super"},
      {133, KeyCode::leftCommand, "left Super"},
      {50, KeyCode::leftShift, "left Shift"},
      {62, KeyCode::rightShift, "right Shift"},
      {37, KeyCode::leftControl, "left Control"},
      {105, KeyCode::rightControl, "right Control"},
      {66, KeyCode::capsLock, "Caps Lock"},
      {38, 0, "A"},
      {65, 49, "Space"},
      {22, 51, "Backspace"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(X11KeyMap::keyCodeFor(c.x), c.code) << c.what;
    EXPECT_EQ(X11KeyMap::xKeycodeFor(c.code), c.x) << c.what;
  }
}

TEST(X11KeyMapTest, TableIsOneToOneAndSortedByCode) {
  std::set<std::uint8_t> xs;
  std::set<std::uint16_t> codes;
  std::set<std::string_view> names;
  std::uint16_t previous = 0;
  bool first = true;
  for (const auto& e : X11KeyMap::table()) {
    EXPECT_TRUE(xs.insert(e.xKeycode).second) << e.xkbName;
    EXPECT_TRUE(codes.insert(e.keyCode).second) << e.xkbName;
    EXPECT_TRUE(names.insert(e.xkbName).second) << e.xkbName;
    EXPECT_GE(e.xKeycode, 8) << e.xkbName;  // X keycodes start at 8
    EXPECT_LT(e.keyCode, 128) << e.xkbName;
    if (!first) {
      EXPECT_LT(previous, e.keyCode);
    }
    previous = e.keyCode;
    first = false;
  }
  // No PC key stands for fn or the globe key: those triggers cannot be pressed here.
  EXPECT_FALSE(codes.count(KeyCode::fn));
  EXPECT_FALSE(X11KeyMap::xKeycodeFor(KeyCode::fn).has_value());
  EXPECT_FALSE(X11KeyMap::xKeycodeFor(KeyCode::globe).has_value());
}

TEST(X11KeyMapTest, KeysWithoutCounterpartGetCodesOutsideTheOriginalRange) {
  // Print (107) and Menu (135) have no original key; they must still count as "another key".
  for (std::uint8_t x : {std::uint8_t{107}, std::uint8_t{135}, std::uint8_t{255}}) {
    const auto code = X11KeyMap::keyCodeFor(x);
    EXPECT_EQ(code, X11KeyMap::kUnmappedBase + x);
    EXPECT_NE(code, KeyCode::globe);
    EXPECT_EQ(X11KeyMap::xKeycodeFor(code), x);
  }
  // A code of the unmapped range whose keycode is in fact mapped answers nothing.
  EXPECT_FALSE(X11KeyMap::xKeycodeFor(X11KeyMap::kUnmappedBase + 108).has_value());
  EXPECT_FALSE(X11KeyMap::xKeycodeFor(52).has_value());  // unused original code
  EXPECT_FALSE(X11KeyMap::xKeycodeFor(0x300).has_value());
}

TEST(X11KeyMapTest, ModifierStateMapsAltAndLevel3ToOptionAndSuperToCommand) {
  using namespace X11KeyMap;
  struct Case {
    unsigned state;
    KeyModifiers expected;
  };
  const Case cases[] = {
      {0, {}},
      {kShiftMask | kControlMask, KeyModifiers{KeyModifiers::shift, KeyModifiers::control}},
      {kMod1Mask, KeyModifiers::option},
      {kMod5Mask, KeyModifiers::option},
      {kMod1Mask | kMod5Mask, KeyModifiers::option},
      {kMod4Mask, KeyModifiers::command},
      {kLockMask, {}},
      {kMod2Mask, {}},
      {kMod3Mask, {}},
      {kLockMask | kMod2Mask | kShiftMask, KeyModifiers::shift},
      {0x1FFu << 8, {}},  // pointer buttons and group bits
  };
  for (const auto& c : cases) EXPECT_EQ(modifiersFromState(c.state), c.expected) << std::hex << c.state;
}

TEST(X11KeyMapTest, ModifierOfKey) {
  EXPECT_EQ(X11KeyMap::modifierOfKey(KeyCode::rightOption), KeyModifiers::option);
  EXPECT_EQ(X11KeyMap::modifierOfKey(KeyCode::leftOption), KeyModifiers::option);
  EXPECT_EQ(X11KeyMap::modifierOfKey(KeyCode::rightCommand), KeyModifiers::command);
  EXPECT_EQ(X11KeyMap::modifierOfKey(KeyCode::leftCommand), KeyModifiers::command);
  EXPECT_EQ(X11KeyMap::modifierOfKey(KeyCode::rightShift), KeyModifiers::shift);
  EXPECT_EQ(X11KeyMap::modifierOfKey(KeyCode::rightControl), KeyModifiers::control);
  EXPECT_TRUE(X11KeyMap::modifierOfKey(KeyCode::capsLock).isEmpty());
  EXPECT_TRUE(X11KeyMap::modifierOfKey(KeyCode::v).isEmpty());
}

TEST(X11KeyTranslatorTest, ModifierKeysBecomeFlagsChangedWithTheFlagsLeftHeld) {
  X11KeyTranslator t;
  const KeyModifiers opt = KeyModifiers::option;
  // Left Alt down, right Alt down, right Alt up: the option flag stays while the left is held,
  // so only the key code tells the right key's release apart.
  EXPECT_EQ(t.translate(64, true, false), (KeyInput{Kind::flagsChanged, KeyCode::leftOption, opt, false}));
  EXPECT_EQ(t.translate(108, true, false), (KeyInput{Kind::flagsChanged, KeyCode::rightOption, opt, false}));
  EXPECT_EQ(t.translate(108, false, false), (KeyInput{Kind::flagsChanged, KeyCode::rightOption, opt, false}));
  EXPECT_EQ(t.translate(64, false, false), (KeyInput{Kind::flagsChanged, KeyCode::leftOption, KeyModifiers{}, false}));
  // Right Super with Shift: a V typed meanwhile carries both flags.
  t.translate(50, true, false);
  EXPECT_EQ(t.translate(134, true, false),
            (KeyInput{Kind::flagsChanged, KeyCode::rightCommand, KeyModifiers{KeyModifiers::shift, KeyModifiers::command}, false}));
  EXPECT_EQ(t.translate(55, true, true),
            (KeyInput{Kind::keyDown, KeyCode::v, KeyModifiers{KeyModifiers::shift, KeyModifiers::command}, true}));
  EXPECT_EQ(t.translate(55, false, false),
            (KeyInput{Kind::keyUp, KeyCode::v, KeyModifiers{KeyModifiers::shift, KeyModifiers::command}, false}));
  // An auto-repeat of a held modifier is no change of flags.
  EXPECT_FALSE(t.translate(134, true, true).has_value());
  EXPECT_EQ(t.heldModifiers(), (KeyModifiers{KeyModifiers::shift, KeyModifiers::command}));
  t.reset();
  EXPECT_TRUE(t.heldModifiers().isEmpty());
  // Caps Lock is reported as a flags change without a flag of its own.
  EXPECT_EQ(t.translate(66, true, false), (KeyInput{Kind::flagsChanged, KeyCode::capsLock, KeyModifiers{}, false}));
}

TEST(X11KeyMapTest, KeyStateVector) {
  X11KeyMap::KeymapBits keymap{};
  keymap[108 / 8] |= 1u << (108 % 8);  // right Alt
  keymap[55 / 8] |= 1u << (55 % 8);    // V
  keymap[135 / 8] |= 1u << (135 % 8);  // Menu, no original key
  EXPECT_TRUE(X11KeyMap::isDown(keymap, KeyCode::rightOption));
  EXPECT_TRUE(X11KeyMap::isDown(keymap, KeyCode::v));
  EXPECT_TRUE(X11KeyMap::isDown(keymap, X11KeyMap::kUnmappedBase + 135));
  EXPECT_FALSE(X11KeyMap::isDown(keymap, KeyCode::leftOption));
  EXPECT_FALSE(X11KeyMap::isDown(keymap, KeyCode::fn));
  // Neighbouring bits of the same byte belong to other keys.
  EXPECT_FALSE(X11KeyMap::isDown(keymap, X11KeyMap::keyCodeFor(109)));
  EXPECT_FALSE(X11KeyMap::isDown(keymap, X11KeyMap::keyCodeFor(107)));

  // A translator that missed the release of right Super learns the truth from the state.
  X11KeyTranslator t;
  t.translate(134, true, false);
  t.sync(keymap);
  EXPECT_EQ(t.heldModifiers(), KeyModifiers::option);
  EXPECT_EQ(t.translate(108, false, false), (KeyInput{Kind::flagsChanged, KeyCode::rightOption, KeyModifiers{}, false}));
}

}  // namespace
}  // namespace tovik
