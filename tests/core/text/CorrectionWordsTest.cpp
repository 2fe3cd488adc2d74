#include "core/text/CorrectionWords.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/text/PlainWords.h"
#include "core/text/WordRule.h"

namespace tovik {
namespace {

using CorrectionWords::Token;

std::string utf8Of(UChar32 c) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  return std::string(bytes, static_cast<std::size_t>(length));
}

bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

UGraphemeClusterBreak breakKindOf(UChar32 c) {
  return static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
}

using Spans = std::vector<std::tuple<std::int32_t, std::int32_t, bool>>;

Spans comparable(const std::vector<WordSpan>& spans) {
  Spans out;
  for (const WordSpan& s : spans) out.emplace_back(s.start, s.end, s.beginsSentence);
  return out;
}

// The words of a text whose characters ICU's break iterator finds: what the ICU road's own
// walk over the characters must give.
Spans spansByFullClustering(const unicode::UnicodeString& text) {
  const std::vector<std::int32_t> bounds = unicode::graphemeBoundaries(text);
  std::vector<WordSpan> spans;
  WordRule rule(spans);
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const UChar32 c = text.char32At(bounds[k]);
    rule.character(bounds[k], c, isLetterOrNumber(c));
  }
  rule.finish(text.length());
  return comparable(spans);
}

// The byte road, when it takes the text, and the road taken for it read the words exactly as
// ICU does (its characters as the break iterator finds them); true when the byte road took it.
bool readsAsIcu(const std::string& text) {
  const unicode::UnicodeString composed = unicode::nfc(unicode::fromUtf8(text));
  EXPECT_EQ(comparable(CorrectionWords::spansOf(composed)), spansByFullClustering(composed)) << text;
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
    ASSERT_EQ(kind == PlainWords::Scalar::letterOrNumber, isLetterOrNumber(c)) << std::hex << c;
    ASSERT_FALSE(U_IS_SURROGATE(c)) << std::hex << c;
    ASSERT_EQ(nfc->quickCheck(icu::UnicodeString(c), status), UNORM_YES) << std::hex << c;
    ASSERT_EQ(u_getCombiningClass(c), 0) << std::hex << c;
    ASSERT_FALSE(c >= 0x0300 && c <= 0x036F) << std::hex << c;
    ASSERT_FALSE(c >= 0x0483 && c <= 0x0489) << std::hex << c;
    const UGraphemeClusterBreak kindOfBreak = breakKindOf(c);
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

// Every scalar that may extend a character, at the text's start, after a letter and after
// controls; and every control before two such scalars, a letter and a mark: the character walk
// gives the words of full clustering, which ends a character after a control.
TEST(CorrectionWordsTest, TheCharacterWalkGivesTheWordsOfFullClustering) {
  auto expectSame = [](const std::string& text) {
    const unicode::UnicodeString units = unicode::fromUtf8(text);
    EXPECT_EQ(comparable(CorrectionWords::spansOf(units)), spansByFullClustering(units)) << text;
  };
  const std::vector<std::string> heads = {"", "abc", "abc\n", "abc\r\n", "abc\t", "abc\u00AD", "abc\u2028",
                                          "abc\u200B"};
  std::size_t extenders = 0;
  std::size_t controls = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    const UGraphemeClusterBreak kind = breakKindOf(c);
    if (kind == U_GCB_EXTEND || kind == U_GCB_SPACING_MARK || kind == U_GCB_ZWJ) {
      ++extenders;
      for (const std::string& head : heads) expectSame(head + utf8Of(c) + "def");
    } else if (kind == U_GCB_CONTROL || kind == U_GCB_CR || kind == U_GCB_LF) {
      ++controls;
      for (const char* after : {"\uFF9Edef", "\u0E33x", "\u0301def"}) expectSame("abc" + utf8Of(c) + after);
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(extenders, 2000u);
  EXPECT_GT(controls, 200u);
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
      {"abc\n\uFF9Edef a\t\u0E33b c\u00AD\u0EB3 \r\n\uFF9F \n\u0301x", false},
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

// A character keeps the first 30 scalars that extend it, then composed: a longer run, which
// no writing needs, is cut before composing sorts it by class.
TEST(CorrectionWordsTest, ACharacterKeepsThirtyOfTheScalarsThatExtendIt) {
  auto run = [](int count, const char* first, const char* second) {
    std::string out;
    for (int i = 0; i < count; ++i) out += i % 2 == 0 ? first : second;
    return out;
  };
  const std::string marks30 = run(30, "\u0301", "\u0316");
  auto composed = [](const std::string& text) { return unicode::toUtf8(unicode::nfc(unicode::fromUtf8(text))); };
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"a" + marks30 + "b", {composed("a" + marks30) + "b"}},
      {"a" + run(31, "\u0301", "\u0316") + "b", {composed("a" + marks30) + "b"}},
      {"a" + run(20'000, "\u0301", "\u0316") + "b" + run(41, "\u0316", "\u0301") + " c",
       {composed("a" + marks30) + composed("b" + run(30, "\u0316", "\u0301")), "c"}},
      // Letters that extend a character count as marks do.
      {"я" + run(35, "\uFF9E", "\uFF9F"), {"я" + run(30, "\uFF9E", "\uFF9F")}},
      // Where marks stand on no character, they are a separator still.
      {"x\n" + run(40, "\u0301", "\u0316") + "y", {"x", "y"}},
  };
  for (const Case& c : cases) {
    const CorrectionWords::List list = CorrectionWords::read(c.text);
    std::vector<std::string> words;
    for (std::size_t i = 0; i < list.size(); ++i) words.emplace_back(list.text(i));
    EXPECT_EQ(words, c.words) << c.text.substr(0, 200);
  }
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

// A list read again holds the last text's words only, whichever road the texts before it took
// and however many words they had.
TEST(CorrectionWordsTest, AListReadAgainHoldsTheLastTextsWordsOnly) {
  std::string longPlain;
  std::string longOther;
  for (int i = 0; i < 300; ++i) {
    longPlain += "слово" + std::to_string(i) + ", word ";
    longOther += "e\u0301cole" + std::to_string(i) + " 漢字 ";
  }
  const std::vector<std::string> texts = {longOther, "Ёлка, don't-stop", "", longPlain, "e\u0301 x\u0332y",
                                          "bad \xFF byte", "a", longPlain, "ПРИВЕТ"};
  CorrectionWords::List list;
  for (const std::string& text : texts) {
    list.read(text);
    EXPECT_EQ(list.tokens(), CorrectionWords::byIcu(text).tokens()) << text.substr(0, 40);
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
      "\uFF9E", "\u0E33",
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
