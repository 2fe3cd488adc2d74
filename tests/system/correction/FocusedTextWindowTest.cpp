// The window a read returns out of a long field, and the whole-text cut that never splits a
// character.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "system/correction/FocusedTextWindow.h"

namespace tovik {
namespace {

using focused_text::Range;

// Half the limit goes before the cursor and the window is then shifted, not shortened, to stay
// inside the text. With a limit of 20000, a cursor at 25000 would give 15000 to 35000, so in a
// text of 30000 the start moves back to 10000.
TEST(FocusedTextWindowTest, WindowRoundTheCursor) {
  struct Case {
    const char* name;
    std::int64_t length;
    // No cursor differs from a cursor at 0: the first keeps the end of the text, the second its
    // start.
    std::optional<std::int64_t> cursor;
    // Start and length, not start and end: {2000, 20000} stops at unit 22000.
    Range expected;
  };
  const std::vector<Case> cases = {
      {"near the end: moved back so the window ends with the text", 30000, 25000, {10000, 20000}},
      {"in the middle: half before, half after", 30000, 12000, {2000, 20000}},
      {"no cursor: the last units", 30000, std::nullopt, {10000, 20000}},
      {"near the start: moved forward to the start", 30000, 3000, {0, 20000}},
      {"a cursor past the end counts as the end", 30000, 99999, {10000, 20000}},
      {"a negative cursor counts as the start", 30000, -5, {0, 20000}},
      {"a text that fits is whole", 20000, 7, {0, 20000}},
      {"an empty text", 0, std::nullopt, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(focused_text::window(20000, c.length, c.cursor), c.expected) << c.name;
  }
}

TEST(FocusedTextWindowTest, CappedCountsUtf16UnitsAndKeepsWholeCharacters) {
  // "a" is one unit, "ж" one unit, "😀" two units (a surrogate pair), "👍🏽" four units and one
  // character (a modifier sequence), "é" as e + combining acute two units and one character.
  const std::string thumbs = "👍🏽";
  // Spelled as two code points on purpose: a precomposed é is a single unit, which no window edge
  // could split.
  const std::string decomposedE = "e\u0301";
  struct Case {
    const char* name;
    std::string text;
    // A limit on the window before its edges widen to whole characters, so a result can be longer.
    // In "ab😀cdef" with limit 4 and cursor 5 the window is units 3 to 7, which starts inside the
    // emoji; taking it whole returns five units.
    std::int64_t maxUnits;
    // Counted in UTF-16 units like the limit, so the 8 in the modifier case points at "e": three
    // letters, four units of emoji, then "d" at 7.
    std::optional<std::int64_t> cursor;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a text that fits comes back unchanged", "жжж😀", 5, std::nullopt, "жжж😀"},
      {"no cursor: the last units", "abcdefghij", 4, std::nullopt, "ghij"},
      {"round the cursor", "abcdefghij", 4, 5, "defg"},
      {"a surrogate pair at the start edge is taken whole", "ab😀cdef", 4, 5, "😀cde"},
      {"a surrogate pair at the end edge is taken whole", "abcd😀ef", 3, std::nullopt, "😀ef"},
      {"a modifier sequence is never split", "abc" + thumbs + "defgh", 6, 8, thumbs + "defg"},
      {"a combining mark stays with its letter", "abcd" + decomposedE + "fgh", 4, std::nullopt, decomposedE + "fgh"},
      {"units, not bytes: Cyrillic is one unit each", "абвгдеёжзи", 3, std::nullopt, "жзи"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(focused_text::capped(c.text, c.maxUnits, c.cursor), c.expected) << c.name;
  }
}

TEST(FocusedTextWindowTest, CappedLongFieldIsTheWindowOfTheSameRule) {
  std::string text;
  // ASCII only, so bytes and UTF-16 units coincide and substr can state the expected cut.
  for (int i = 0; i < 30000; ++i) text += static_cast<char>('a' + i % 26);
  const std::string cut = focused_text::capped(text, 20000, 12000);
  EXPECT_EQ(cut, text.substr(2000, 20000));
  EXPECT_EQ(focused_text::capped(text, 20000, std::nullopt), text.substr(10000));
}

TEST(FocusedTextWindowTest, Utf16Offsets) {
  // Three scalars in four units and seven bytes, so an offset counted in the wrong measure shows
  // up.
  const std::string text = "a😀ж";
  EXPECT_EQ(focused_text::utf16Length(text), 4);
  EXPECT_EQ(focused_text::utf16OffsetOfScalar(text, 0), 0);
  EXPECT_EQ(focused_text::utf16OffsetOfScalar(text, 1), 1);
  EXPECT_EQ(focused_text::utf16OffsetOfScalar(text, 2), 3) << "the emoji takes two units";
  // Index 3 is one past the last scalar and gives the full length.
  EXPECT_EQ(focused_text::utf16OffsetOfScalar(text, 3), 4);
  EXPECT_EQ(focused_text::utf16OffsetOfScalar(text, 9), 4) << "clamped to the end";
}

}  // namespace
}  // namespace tovik
