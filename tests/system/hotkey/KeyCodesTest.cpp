/*
 * Pins down the bit values, names and JSON form of modifier sets, the list of ordinary key codes
 * and the equality of key inputs. The raw bits matter beyond the class itself: JSON carries the
 * bare number, so moving a flag to another bit changes what an already written number means. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/error/Error.h"
#include "system/hotkey/KeyCodes.h"

namespace tovik {
namespace {

TEST(KeyModifiersTest, NamesInFixedOrderJoinedByPlus) {
  struct Case {
    KeyModifiers set;
    const char* names;
  };
  const Case cases[] = {
      {KeyModifiers{}, "none"},
      {KeyModifiers::shift, "shift"},
      {KeyModifiers{KeyModifiers::command, KeyModifiers::shift}, "shift+command"},
      {KeyModifiers(31), "shift+control+option+command+fn"},
      {KeyModifiers(32), "none"},  // a bit this program never sets has no name
  };
  // The cast makes a failed check print a number; a byte-sized value would come out as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(c.set.names(), c.names) << int(c.set.rawValue());
}

TEST(KeyModifiersTest, SetOperationsWorkOnRawBits) {
  const KeyModifiers sc{KeyModifiers::shift, KeyModifiers::control};
  EXPECT_EQ(sc.rawValue(), 3);
  // Shift and control make 3, and fn adds 16.
  EXPECT_EQ((sc | KeyModifiers::fn).rawValue(), 19);
  EXPECT_EQ((sc & KeyModifiers::control), KeyModifiers::control);
  EXPECT_EQ((sc ^ KeyModifiers::control), KeyModifiers::shift);
  EXPECT_EQ((sc - KeyModifiers::shift), KeyModifiers::control);
  EXPECT_TRUE(sc.contains(KeyModifiers::shift));
  EXPECT_FALSE(sc.contains(KeyModifiers{KeyModifiers::shift, KeyModifiers::option}));
  EXPECT_TRUE(KeyModifiers::shift.isSubset(sc));
  EXPECT_TRUE(sc.isSuperset(KeyModifiers::shift));
  EXPECT_TRUE(KeyModifiers{}.isEmpty());
  KeyModifiers m;
  // Each call has to return m itself: if insert gave back a copy, m would stay at option.
  m.insert(KeyModifiers::option).insert(KeyModifiers::command).remove(KeyModifiers::option);
  EXPECT_EQ(m, KeyModifiers::command);
  EXPECT_EQ(std::hash<KeyModifiers>{}(m), 8u);
}

TEST(KeyModifiersTest, JsonIsTheRawNumberAndRejectsWhatDoesNotFitAByte) {
  EXPECT_EQ(nlohmann::json(KeyModifiers{KeyModifiers::option, KeyModifiers::command}).dump(), "12");
  EXPECT_EQ(nlohmann::json::parse("17").get<KeyModifiers>(), KeyModifiers(17));
  EXPECT_EQ(nlohmann::json::parse("255").get<KeyModifiers>().rawValue(), 255);
  // 256 and -1 lie just outside a byte; the others are not whole numbers in JSON. All must surface
  // as the project's Error, not as the JSON library's own exception.
  for (const char* bad : {"256", "-1", "\"4\"", "1.5", "null"}) {
    EXPECT_THROW(nlohmann::json::parse(bad).get<KeyModifiers>(), Error) << bad;
  }
}

TEST(KeyCodeTest, OrdinaryKeysLeaveOutTheModifierBlock) {
  const auto& codes = KeyCode::ordinary();
  // Codes 0 to 127 are 128, less the ten from 54 to 63, which gives 118.
  ASSERT_EQ(codes.size(), 118u);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 1);
  EXPECT_EQ(codes[2], 2);
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  EXPECT_NE(std::find(codes.begin(), codes.end(), KeyCode::escape), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), 64), codes.end());
  EXPECT_EQ(codes.back(), 127);
  for (std::uint16_t c = 54; c <= 63; ++c) EXPECT_EQ(std::find(codes.begin(), codes.end(), c), codes.end()) << c;
  EXPECT_EQ(&codes, &KeyCode::ordinary());  // built once
}

TEST(KeyInputTest, EqualWhenAllFourFieldsAre) {
  const KeyInput a{KeyInput::Kind::keyDown, 9, KeyModifiers::command, false};
  EXPECT_EQ(a, (KeyInput{KeyInput::Kind::keyDown, 9, KeyModifiers::command, false}));
  EXPECT_NE(a, (KeyInput{KeyInput::Kind::keyUp, 9, KeyModifiers::command, false}));
  EXPECT_NE(a, (KeyInput{KeyInput::Kind::keyDown, 8, KeyModifiers::command, false}));
  EXPECT_NE(a, (KeyInput{KeyInput::Kind::keyDown, 9, KeyModifiers::option, false}));
  EXPECT_NE(a, (KeyInput{KeyInput::Kind::keyDown, 9, KeyModifiers::command, true}));
}

}  // namespace
}  // namespace tovik
