#include "core/text/CorrectionWords.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/PlainWords.h"

namespace tovik {
namespace {

using CorrectionWords::Token;

std::string utf8Of(UChar32 c) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  return std::string(bytes, static_cast<std::size_t>(length));
}

// The byte road, when it takes the text, and the road taken for it read the words exactly as
// ICU does; true when the byte road took it.
bool readsAsIcu(const std::string& text) {
  const std::vector<Token> expected = CorrectionWords::byIcu(text).tokens();
  EXPECT_EQ(CorrectionWords::read(text).tokens(), expected) << text;
  const std::optional<CorrectionWords::List> plain = CorrectionWords::plain(text);
  if (!plain) return false;
  EXPECT_EQ(plain->tokens(), expected) << text;
  return true;
}

// Each plain scalar is, by ICU's own tables, what the byte road takes it for: a letter or
// number or not; its own canonical composition, of combining class 0, so that nothing before
// it composes with it; the start of a character for the ICU road's walk.
TEST(CorrectionWordsTest, EveryPlainScalarIsWhatIcuSaysItIs) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::size_t plainCount = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const PlainWords::Scalar kind = PlainWords::classOf(c);
    if (kind == PlainWords::Scalar::notPlain) continue;
    ++plainCount;
    const bool letterOrNumber = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    ASSERT_EQ(kind == PlainWords::Scalar::letterOrNumber, letterOrNumber) << std::hex << c;
    ASSERT_FALSE(U_IS_SURROGATE(c)) << std::hex << c;
    ASSERT_EQ(nfc->quickCheck(icu::UnicodeString(c), status), UNORM_YES) << std::hex << c;
    ASSERT_EQ(u_getCombiningClass(c), 0) << std::hex << c;
    ASSERT_FALSE(c >= 0x0300 && c <= 0x036F) << std::hex << c;
    ASSERT_FALSE(c >= 0x0483 && c <= 0x0489) << std::hex << c;
    const auto kindOfBreak = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
    if (c >= 0x0500) {
      ASSERT_TRUE(kindOfBreak != U_GCB_EXTEND && kindOfBreak != U_GCB_ZWJ && kindOfBreak != U_GCB_SPACING_MARK &&
                  kindOfBreak != U_GCB_PREPEND)
          << std::hex << c;
    }
  }
  EXPECT_GT(plainCount, 800u);
}

// And read in any company of letters, joiners and sentence ends, each gives the ICU road's
// words.
TEST(CorrectionWordsTest, EveryPlainScalarInContextReadsAsIcu) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (PlainWords::classOf(c) == PlainWords::Scalar::notPlain) continue;
    const std::string s = utf8Of(c);
    for (const std::string& text : {s, "a" + s + "b", "Я" + s + "1", s + "'" + s, "x." + s + "-", s + s + " ё"}) {
      ASSERT_TRUE(readsAsIcu(text)) << std::hex << c;
    }
  }
}

TEST(CorrectionWordsTest, TrickyTextsReadAsIcu) {
  struct Case {
    std::string text;
    bool plain;  // the byte road takes it
  };
  const std::vector<Case> cases = {
      {"", true},
      {"Ёлка, don't-stop 'quoted' 3.14. «Ещё» — ёж, Ё", true},
      {"e-mail snake_case index.html it’s rock’n’roll", true},
      {"a - b --c d--e f. ...g. h…i", true},
      {"Café naïve ÀÉÎÕÜ ß Æsir œuvre Ǆemal İstanbul ĸ ŉ", true},
      {"x² ¼ µm ª º 1½ №5 ™ € ₽ 100 $", true},
      {"ѣ Ѳ ѳ Ґ ґ Ӂ ӂ Ә ә ҂ Ѷ ѷ", true},
      {"a\u00A0b\u00ADc \u2010d\u2011e \u2028f\u2029", true},
      {"tab\there\r\nline\x01\x7F", true},
      {"Е\u0308ж и\u0306од е\u0308", false},  // decomposed: composed by the ICU road
      {"e\u0301cole Cafe\u0301 a\u0308", false},
      {"x\u0332y हिंदी z", false},
      {"\u0600123 abc", false},
      {"漢字 かな カナ 한국어", false},
      {"👍 a👨‍👩‍👧b 🇷🇺 c\u200Dd e\u200Cf", false},
      {"ΣΊΣΥΦΟΣ ὈΔΥΣΣΕΎΣ ς", false},
      {"\u2126 \u212B \u1100\u1161", false},
      {"слово\u0483 a\u0489", false},
      {"bad \xFF byte", false},
      {"overlong \xC0\x80 and \xE0\x80\x80", false},
      {"cut \xD0", false},
      {"surrogate \xED\xA0\x80 x", false},
      {"beyond \xF4\x90\x80\x80 x", false},
      {std::string("nul\0inside", 10), true},
  };
  for (const Case& c : cases) EXPECT_EQ(readsAsIcu(c.text), c.plain) << c.text;
}

// A word's key on either road is its full case folding with «ё» as «е», whichever way the
// key was made.
TEST(CorrectionWordsTest, KeysAreTheFoldedWords) {
  const std::string text = "Ёлка ЁЖ Ѐ Џ Ѕ ПРИВЕТ мир ABCxyz It’s Ǆemal İstanbul ß Ᾰ ΣΑΣ Ѷ ГЁТЕ";
  for (const CorrectionWords::List& list : {CorrectionWords::read(text), CorrectionWords::byIcu(text)}) {
    ASSERT_GT(list.size(), 0u);
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list.key(i), unicode::toUtf8(unicode::folded(unicode::fromUtf8(list.text(i))))) << list.text(i);
    }
  }
}

// Random texts, mostly of plain scalars, some with others or broken bytes among them.
TEST(CorrectionWordsTest, RandomTextsReadAsIcu) {
  const std::vector<std::string> plainPieces = {
      "a", "Z", "k", "0", "7", " ", "  ", "\n", "-", "'", "’", "_", ".", "!", "?", "…", ",", "«", "»", "—", "\u00A0",
      "ё", "Ё", "е", "й", "Я", "ж", "Ѐ", "ѣ", "é", "ß", "Ǆ", "İ", "²", "µ", "×", "€", "№", "\t", "\"",
  };
  const std::vector<std::string> otherPieces = {
      "\u0301", "\u0308", "\u0306", "\u200D", "\u200C", "👍",       "👨‍👩‍👧",   "漢", "Σ", "ς",
      "\u2126", "\u1100", "\u1161", "\u0600", "\u0483", "\xFF", "\xC0\x80", "\xD0", "\xED\xA0\x80", "ह", "\u093F",
  };
  std::mt19937_64 random(20260512);
  std::size_t plainRoad = 0;
  for (int round = 0; round < 20000; ++round) {
    const bool mixed = random() % 3 == 0;
    const std::size_t length = random() % 24;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      const bool other = mixed && random() % 6 == 0;
      const std::vector<std::string>& pieces = other ? otherPieces : plainPieces;
      text += pieces[random() % pieces.size()];
    }
    if (readsAsIcu(text)) ++plainRoad;
    if (HasFailure()) return;
  }
  EXPECT_GT(plainRoad, 12000u);
}

}  // namespace
}  // namespace tovik
