/*
 * Checks two text formats at their edges: UTF-8 repair and the textual form of UUIDs. Repair and
 * validation are tested against each other, so that repaired text must always validate. UUIDs are
 * generated, printed and parsed back, which ties the parser to the printer's layout.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/support/Utf8.h"
#include "core/support/Uuid.h"

namespace tovik {
namespace {

TEST(Utf8, RepairReplacesEachIllFormedPartAndKeepsValidText) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // The number of U+FFFD marks matters. C0 can never start a sequence, so C0 AF gives two marks,
  // while E2 8F is a correct beginning of a longer letter and gives one. Literals such as "a\xFF"
  // "b" are split because a hex escape would otherwise swallow the following b.
  const Case cases[] = {
      {"Привет, мир ⏎ 🎙", "Привет, мир ⏎ 🎙"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xC0\xAF", fffd + fffd},                 // overlong
      {"\xED\xA0\x80", fffd + fffd + fffd},      // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"\xE2\x8F", fffd},                        // truncated at the end
      {"\xE2\x8F" "x", fffd + "x"},              // truncated in the middle
      {"\xD0", fffd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8::repair(c.in), c.out);
    EXPECT_TRUE(Utf8::isValid(Utf8::repair(c.in)));
    // Text is valid exactly when repair leaves it unchanged.
    EXPECT_EQ(Utf8::isValid(c.in), c.in == c.out);
  }
}

TEST(Uuid, RandomValuesAreVersion4InCanonicalUpperCaseForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string text = Uuid::random().toString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    // Character 19 holds the variant, whose top two bits are 10, which leaves only 8, 9, A and B.
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    for (char c : text) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-');
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, ParsesOnlyTheCanonicalLayout) {
  auto parsed = Uuid::parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->toString(), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
  EXPECT_EQ(Uuid::parse(parsed->toString()), parsed);
  // The rows with an underscore and with a G are 36 characters long, so a length check alone would
  // accept them.
  for (const char* bad : {"", "0F1E2D3C4B5A49788695A4B3C2D1E0F9", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F",
                          "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9A", "0F1E2D3C-4B5A-4978-8695_A4B3C2D1E0F9",
                          "0G1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F}"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace tovik
