/*
 * Checks how text is cut into pieces for typing. The input is UTF-8, the pieces hold UTF-16 units
 * up to a given size, and each line break is a piece of its own. Scalars and units convert a
 * piece's contents each way, and join turns pieces back into UTF-8, which is how the untyped rest
 * of a text can be rebuilt.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/insertion/TextChunker.h"

namespace tovik {
namespace {

using TextChunker::Piece;

Piece text(const std::u16string& units) { return Piece::text(units); }
const Piece newline = Piece::newline();

TEST(TextChunkerTest, SplitsIntoPiecesOfAtMostTheChunkSize) {
  const std::u16string emoji = u"\U0001F600";  // beyond the Basic Multilingual Plane: two units
  struct Case {
    const char* name;
    std::string input;
    std::vector<Piece> expected;
  };
  // Sizes are in UTF-16 units, not letters: 19 letters and an emoji make 21 units, so the emoji
  // moves whole to the next piece, while 18 and an emoji make exactly 20. In CR CR LF the first CR
  // is a break by itself and the CR LF pair is a second one.
  const std::vector<Case> cases{
      {"empty", "", {}},
      {"a CR LF b", "a\r\nb", {text(u"a"), newline, text(u"b")}},
      {"two line feeds", "\n\n", {newline, newline}},
      {"a lone carriage return", "\r", {newline}},
      {"CR CR LF", "x\r\r\ny", {text(u"x"), newline, newline, text(u"y")}},
      {"21 letters", std::string(21, 'a'), {text(std::u16string(20, u'a')), text(u"a")}},
      {"20 letters", std::string(20, 'a'), {text(std::u16string(20, u'a'))}},
      {"19 letters and an emoji", std::string(19, 'b') + "\U0001F600",
       {text(std::u16string(19, u'b')), text(emoji)}},
      {"18 letters and an emoji", std::string(18, 'b') + "\U0001F600", {text(std::u16string(18, u'b') + emoji)}},
      {"Cyrillic, one unit per letter", "привет\nмир", {text(u"привет"), newline, text(u"мир")}},
      {"bytes that are not UTF-8", "a\xFF" "b", {text(u"a\uFFFDb")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextChunker::pieces(c.input, 20), c.expected) << c.name;
  }
}

TEST(TextChunkerTest, NeverSplitsASurrogatePairAndRefusesChunksTooSmallForOne) {
  // With 3 units allowed, a second emoji would need 4, so each piece ends at 2 rather than take
  // half a pair.
  const auto pieces = TextChunker::pieces("\U0001F600\U0001F601\U0001F602", 3);
  ASSERT_EQ(pieces.size(), 3u);
  for (const auto& p : pieces) {
    EXPECT_EQ(p.units.size(), 2u);
    EXPECT_EQ(TextChunker::scalars(p.units).size(), 1u);
  }
  EXPECT_EQ(TextChunker::scalars(pieces[1].units), std::vector<char32_t>{U'\U0001F601'});
  // A size of 1 could never hold a pair, so it is refused even for plain letters.
  EXPECT_THROW(TextChunker::pieces("ab", 1), std::invalid_argument);
}

// What is left to type from a point inside a piece: that piece's remaining scalars, then every
// later piece, line breaks as line feeds.
TEST(TextChunkerTest, TheRestOfATextFromAnyScalarOnIsItsSuffix) {
  const auto pieces = TextChunker::pieces("ab\U0001F600cd\r\nпри", 4);
  ASSERT_EQ(pieces, (std::vector<Piece>{text(u"ab\U0001F600"), text(u"cd"), newline, text(u"при")}));
  const auto first = TextChunker::scalars(pieces[0].units);
  ASSERT_EQ(first.size(), 3u);
  // The offset counts scalars, not units: the emoji is scalar 2 of the first piece though it fills
  // units 2 and 3.
  std::vector<Piece> rest{Piece::text(TextChunker::units(std::span(first).subspan(2)))};
  rest.insert(rest.end(), pieces.begin() + 1, pieces.end());
  // The break was CR LF in the input and comes back as a single line feed.
  EXPECT_EQ(TextChunker::join(rest), "\U0001F600cd\nпри");
  EXPECT_EQ(TextChunker::join(std::span(pieces).subspan(2)), "\nпри");
  EXPECT_EQ(TextChunker::join({}), "");
}

}  // namespace
}  // namespace tovik
