/*
 * Checks the Unicode text helpers and the regex wrapper against fixed strings with hand-written
 * answers. Most cases turn UTF-8 into a UnicodeString with u(), call one helper and turn the
 * result back with toUtf8 to compare it, so the conversions themselves are exercised nearly
 * everywhere. The regex cases build a RegexBox from a pattern, then pass it to containsMatch or
 * replaceAll. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/unicode/Regex.h"
#include "core/unicode/Unicode.h"

namespace tovik::unicode {
namespace {

UnicodeString u(const char* utf8) { return fromUtf8(utf8); }

TEST(UnicodeTest, InvalidUtf8BecomesReplacementCharacters) {
  // The literal is split after \xC3 because a hex escape takes every hex digit that follows, and b
  // is one. The lone lead byte gives one U+FFFD, the encoded surrogate ED A0 80 one for each of
  // its three bytes, and FF one more.
  const std::string bad = std::string("a\xC3") + "b\xED\xA0\x80z\xFF";
  const std::string round = toUtf8(fromUtf8(bad));
  EXPECT_EQ(round, "a\uFFFDb\uFFFD\uFFFD\uFFFDz\uFFFD");
}

TEST(UnicodeTest, CharactersAreGraphemeClusters) {
  // A cluster counts once however many scalars it holds: the family line is five letters, a space
  // and one joined emoji, so 7. CR LF is also a single cluster.
  struct Case {
    const char* text;
    int count;
    const char* last;
  } cases[] = {
      {"", 0, ""},
      {"abc", 3, "c"},
      {"a\r\nb\r\n", 4, "\r\n"},
      {"ok 👍🏽", 4, "👍🏽"},                 // emoji with a skin-tone modifier
      {"семья 👨‍👩‍👧", 7, "👨‍👩‍👧"},           // zero-width-joiner sequence
      {"все\u0308", 3, "е\u0308"},            // е + combining diaeresis
      {"🇷🇺", 1, "🇷🇺"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(graphemeCount(u(c.text)), c.count);
    EXPECT_EQ(toUtf8(lastGrapheme(u(c.text))), c.last);
  }
  EXPECT_EQ(toUtf8(firstGrapheme(u("е\u0308ж"))), "е\u0308");
}

TEST(UnicodeTest, PropertiesComeFromTheFirstScalar) {
  EXPECT_TRUE(isLetter(u("е\u0308")));
  EXPECT_TRUE(isLetter(u("ж")));
  EXPECT_FALSE(isLetter(u("\u0301")));  // a lone mark is no letter
  EXPECT_TRUE(isNumber(u("٣")));
  EXPECT_TRUE(isNumber(u("½")));
  EXPECT_TRUE(isWhiteSpace(u("\u00A0")));
  EXPECT_TRUE(isWhiteSpace(u("\r\n")));
  EXPECT_TRUE(isPunctuation(u("…")));
  EXPECT_TRUE(isPunctuation(u("«")));
  EXPECT_FALSE(isPunctuation(u("$")));
  EXPECT_TRUE(isSymbol(u("$")));
  EXPECT_TRUE(isSymbol(u("👍🏽")));
  EXPECT_FALSE(isLetter(u("👍🏽")));
  EXPECT_TRUE(isUppercase(u("Ё")));
  EXPECT_TRUE(isLowercase(u("ё")));
  EXPECT_FALSE(isUppercase(u("ж")));
  // An ideograph has no case, so both case tests are false; not uppercase does not imply
  // lowercase.
  EXPECT_FALSE(isLowercase(u("字")));
  EXPECT_FALSE(isUppercase(u("字")));
  EXPECT_FALSE(isLetter(u("")));
}

TEST(UnicodeTest, CaseMappingIsFullAndLocaleIndependent) {
  // Full mapping can lengthen the text: six letters become seven here.
  EXPECT_EQ(toUtf8(uppercased(u("straße"))), "STRASSE");
  EXPECT_EQ(toUtf8(lowercased(u("ЁЛКА"))), "ёлка");
  // Independent of a Turkish or Lithuanian user locale: I lowers to i, i uppers to I.
  EXPECT_EQ(toUtf8(lowercased(u("I"))), "i");
  EXPECT_EQ(toUtf8(uppercased(u("i"))), "I");
}

TEST(UnicodeTest, CanonicalEquivalenceDecidesEquality) {
  EXPECT_TRUE(canonicallyEqual(u("ё"), u("е\u0308")));
  EXPECT_TRUE(canonicallyEqual(std::string_view("é"), std::string_view("e\u0301")));
  EXPECT_FALSE(canonicallyEqual(u("е"), u("ё")));
  // Folding is looser than canonical equality: it drops the diaeresis along with the case, so ё
  // and е meet here although they compare unequal above.
  EXPECT_EQ(toUtf8(folded(u("Е\u0308ЛКА"))), "елка");
}

TEST(UnicodeTest, WordsSplitAtEveryWhiteSpaceCharacter) {
  // Neighbouring white space makes one gap, so no empty words come out; the no-break space and the
  // line separator split too.
  const std::vector<UnicodeString> w = words(u(" a \n b\tc\u00A0d\u2028e "));
  std::vector<std::string> got;
  for (const auto& x : w) got.push_back(toUtf8(x));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_TRUE(words(u("")).empty());
  EXPECT_TRUE(words(u(" \n\t ")).empty());
  EXPECT_EQ(toUtf8(trimmed(u("\n  привет мир \t"))), "привет мир");
  EXPECT_EQ(toUtf8(trimmed(u("   "))), "");
}

TEST(RegexTest, EscapedLiteralsMatchOnlyThemselves) {
  const char* literals[] = {"c++", "a.b", "(x)", "\\d", "[ab]", "x{2}", "^$", "a|b", "?*", "-/#'\"<>=@~`&%!,;:"};
  for (const char* literal : literals) {
    SCOPED_TRACE(literal);
    const UnicodeString escaped = escapeLiteral(u(literal));
    // Never a backslash before a letter or a digit, and no quoting block.
    for (std::int32_t i = 0; i + 1 < escaped.length(); ++i) {
      if (escaped.charAt(i) == u'\\') {
        const char16_t next = escaped.charAt(i + 1);
        EXPECT_FALSE((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z') || (next >= u'0' && next <= u'9'));
        // Steps over the escaped character. In the escaped form of \d, which is \\d, the second
        // backslash would otherwise look like an escape of d.
        ++i;
      }
    }
    // The group keeps both anchors around the whole literal. Without it an unescaped a|b would
    // read as ^a or b$ and still match the text a|b, hiding the mistake.
    auto box = RegexBox::compile(UnicodeString(u"^(?:") + escaped + u")$");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(containsMatch(*box, u(literal)));
  }
  auto plus = RegexBox::compile(escapeLiteral(u("c++")));
  // Unescaped, c++ is a possessive repeat and would match cc.
  EXPECT_FALSE(containsMatch(*plus, u("cc")));
  auto digit = RegexBox::compile(escapeLiteral(u("\\d")));
  EXPECT_FALSE(containsMatch(*digit, u("7")));
  auto dot = RegexBox::compile(escapeLiteral(u("a.b")));
  EXPECT_FALSE(containsMatch(*dot, u("axb")));
}

TEST(RegexTest, CyrillicCaseInsensitiveMatchingAndBoundedLookBehind) {
  // The look-behind has a fixed upper length, as ICU requires, so it sees a number at most two
  // spaces back.
  auto box = RegexBox::fixed(u"(?<!\\p{N}\\s{0,2})мм", UREGEX_CASE_INSENSITIVE);
  EXPECT_TRUE(containsMatch(*box, u("ну ММ да")));
  EXPECT_FALSE(containsMatch(*box, u("5 мм")));
  EXPECT_FALSE(containsMatch(*box, u("5  Мм")));
  EXPECT_TRUE(containsMatch(*box, u("5   мм")));  // three spaces are beyond the look-behind
}

TEST(RegexTest, ReplaceAllCopiesTheTextBetweenMatches) {
  auto box = RegexBox::fixed(u"\\d+");
  const UnicodeString out = replaceAll(*box, u("a1b22c"), [](const icu::RegexMatcher& m) {
    return UnicodeString(u"<") + group(m, 0) + u">";
  });
  EXPECT_EQ(toUtf8(out), "a<1>b<22>c");
  EXPECT_EQ(toUtf8(replaceAll(*box, u("none"), [](const icu::RegexMatcher&) { return UnicodeString(u"x"); })), "none");
}

TEST(RegexTest, CatastrophicBacktrackingStopsAtTheWorkLimit) {
  // The nested repeats can divide a run of n letters in 2^(n-1) ways, 4 for aaa, and the final !
  // makes every one of them fail.
  auto box = RegexBox::fixed(u"^(a+)+$");
  const UnicodeString evil = UnicodeString(u"a").append(u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa").append(u"!");
  // Without a limit this runs for ages; with it the search gives up and the text stays.
  EXPECT_FALSE(containsMatch(*box, evil));
  // The callback returns nothing, so any replacement made would show as lost text.
  EXPECT_EQ(replaceAll(*box, evil, [](const icu::RegexMatcher&) { return UnicodeString(); }), evil);
}

TEST(RegexTest, OneCompiledPatternServesManyThreads) {
  // The look-arounds reject кот inside котёнок, as the next character is a letter.
  auto box = RegexBox::fixed(u"(?<![\\p{L}])кот(?![\\p{L}])", UREGEX_CASE_INSENSITIVE);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        const UnicodeString out = replaceAll(*box, u("Кот и котёнок, кот."), [](const icu::RegexMatcher&) {
          return UnicodeString(u"пёс");
        });
        if (toUtf8(out) != "пёс и котёнок, пёс.") ++wrong;
      }
    });
  }
  // The threads hold references to box and wrong, so they must finish before the count is read and
  // those locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tovik::unicode
