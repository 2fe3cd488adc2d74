/*
 * Checks how a vocabulary's aliases are turned into written forms inside running text. Most tests
 * hand a small vocabulary and input pairs to expectAll, which builds one replacer and applies it
 * to each input. The later tests compare the replacer's grouped matching with a single alternation
 * over the same vocabulary, and check the property of the character sets that the word boundaries
 * depend on.
 */
#include <gtest/gtest.h>

#include <string>

#include <unicode/locid.h>

#include "core/text/Vocabulary.h"
#include "core/text/VocabularyReplacer.h"
#include "tests/core/text/VocabularyEntries.h"

namespace tovik {
namespace {

using testing::entry;

struct ReplaceCase {
  std::string input;
  std::string expected;
};

// Vocabulary is an aggregate, so in the calls below the outer braces make the Vocabulary and the
// inner ones its list of entries. Entry order matters to several tests, so keep it when editing
// them.
void expectAll(const Vocabulary& vocabulary, std::initializer_list<ReplaceCase> cases) {
  const VocabularyReplacer replacer(vocabulary);
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(replacer.apply(c.input), c.expected);
  }
}

TEST(VocabularyReplacerTest, AliasesBecomeWrittenForms) {
  // A space in an alias stands for any run of whitespace, so two spaces or a line break between
  // «гит» and «хаб» still match, and case is ignored.
  expectAll({{entry("GitHub", {"гитхаб", "гит хаб"})}},
            {{"запушь в Гит  хаб, потом в гитхаб", "запушь в GitHub, потом в GitHub"},
             {"гит\nхаб", "GitHub"},
             {"ГИТХАБ!", "GitHub!"}});
  // The longer alias must win although the shorter «пул» is listed first; otherwise the first
  // input would come out as «создай pool реквест».
  expectAll({{entry("pool", {"пул"}), entry("pull request", {"пул реквест"})}},
            {{"создай пул реквест", "создай pull request"}, {"пул", "pool"}});
}

TEST(VocabularyReplacerTest, AnAliasNeverMatchesInsideAWord) {
  // Letters, digits, underscores and combining marks next to an alias block the match, while a
  // hyphen or a full stop ends the word and allows it.
  expectAll({{entry("Go", {"го"})}},
            {{"город", "город"},
             {"го2", "го2"},
             {"го_шка", "го_шка"},
             {"пишу на го.", "пишу на Go."},
             {"го-код", "Go-код"},
             {"го\u0301", "го\u0301"}});  // a combining mark continues the word
}

TEST(VocabularyReplacerTest, LowercaseOnlyAliasesKeepCapitalisedNames) {
  // The restriction belongs to particular aliases, not to every one: «Раст» is replaced despite
  // its capital. It also does not reach a longer alias that begins with such a word, so «Джейсон
  // схема» still becomes «JSON Schema».
  expectAll({{entry("JSON", {"джейсон"}), entry("Kotlin", {"котлин"}), entry("Rust", {"раст"}),
              entry("JSON Schema", {"джейсон схема"})}},
            {{"Джейсон пришёл", "Джейсон пришёл"},
             {"ДЖЕЙСОН", "ДЖЕЙСОН"},
             {"отдай джейсон", "отдай JSON"},
             {"Котлин", "Котлин"},
             {"Раст", "Rust"},
             {"Джейсон схема", "JSON Schema"}});
}

TEST(VocabularyReplacerTest, EverySetAliasKeepsItsCapitalisedName) {
  for (const char* alias : {"джейсон", "жейсон", "кафка", "бабель", "дарт", "джанго", "котлин"}) {
    SCOPED_TRACE(alias);
    const VocabularyReplacer replacer(Vocabulary{{entry("Term", {alias})}});
    const icu::UnicodeString lower = icu::UnicodeString::fromUTF8(alias);
    icu::UnicodeString capitalised = lower;
    // Replaces one UTF-16 unit, which is a whole letter for these Cyrillic words. The root locale
    // keeps the upper-casing independent of the machine's language settings.
    capitalised.replace(0, 1, icu::UnicodeString(lower, 0, 1).toUpper(icu::Locale::getRoot()));
    EXPECT_EQ(replacer.apply(lower), icu::UnicodeString(u"Term"));
    EXPECT_EQ(replacer.apply(capitalised), capitalised);
  }
}

TEST(VocabularyReplacerTest, YoAndYeMatchEachOther) {
  // The equivalence holds both ways: an alias written with «ё» matches text with «е», and the next
  // line checks the reverse, in capitals too.
  expectAll({{entry("Hedgehog", {"ёжик"})}}, {{"ежик", "Hedgehog"}, {"Ёжик", "Hedgehog"}});
  expectAll({{entry("Tree", {"елка"})}}, {{"ёлка", "Tree"}, {"ЁЛКА", "Tree"}});
}

TEST(VocabularyReplacerTest, TheEarlierEntryWinsASharedAlias) {
  // The two aliases differ only in case, so they compete for the same text, and list order settles
  // it.
  expectAll({{entry("Python", {"пайтон"}), entry("Pyth0n", {"Пайтон"})}}, {{"пайтон", "Python"}});
}

TEST(VocabularyReplacerTest, MetacharactersInAliasesMatchLiterally) {
  // Taken as an expression, «c++» would match «ccc» and «a.b» would match «axb»; the rows below
  // hold such near misses next to the literal text. They also show that an alias may begin or end
  // with a sign that is not a letter, as «(x)» does.
  const Vocabulary v{{entry("C++", {"c++"}), entry("A-B", {"a.b"}), entry("X", {"(x)"}), entry("D", {"\\d"}),
                      entry("Q", {"\\Q", "a|b", "[y]", "$^", "z{2}"})}};
  expectAll(v, {{"пишу на c++ сегодня", "пишу на C++ сегодня"},
                {"ccc", "ccc"},
                {"a.b axb", "A-B axb"},
                {"(x) x", "X x"},
                {"\\d 7", "D 7"},
                {"\\Q Q", "Q Q"},
                {"a b a|b", "a b Q"},
                {"[y] y", "Q y"},
                {"$^ zz z{2}", "Q zz Q"}});
}

TEST(VocabularyReplacerTest, EmptyOrBlankAliasesMakeAnEmptyReplacer) {
  const VocabularyReplacer replacer(Vocabulary{{entry("A", {"", "  ", "\n"})}});
  EXPECT_TRUE(replacer.isEmpty());
  // The input is full of spaces and line breaks so that a blank alias, if it were kept, would have
  // something to match.
  EXPECT_EQ(replacer.apply(" a \n\n b "), " a \n\n b ");
  EXPECT_TRUE(VocabularyReplacer(Vocabulary::empty()).isEmpty());
}

TEST(VocabularyReplacerTest, SpacingAroundMatchesStaysExactly) {
  expectAll({{entry("GitHub", {"гитхаб"})}}, {{"  гитхаб\n\n\tи  гитхаб  ", "  GitHub\n\n\tи  GitHub  "}});
  // The same replacement is reached through the Vocabulary itself, by apply for one text or by
  // makeReplacer for a replacer to keep.
  const Vocabulary v{{entry("GitHub", {"гитхаб"})}};
  EXPECT_EQ(v.apply("мой гитхаб"), "мой GitHub");
  EXPECT_FALSE(v.makeReplacer().isEmpty());
}

// A fix learned of a word another entry writes (Кубер ← «Kubernetes») makes that entry's
// aliases write the learned word, wherever the two stand in the list: the replacer makes one
// pass, and the other entry's written form never reaches it. Of several such entries the one
// learned last wins, down a chain of such fixes.
TEST(VocabularyReplacerTest, AnEntryListingAnothersWrittenFormTakesItsAliases) {
  expectAll({{entry("Kubernetes", {"кубернетис", "кубер"}), entry("Кубер", {"Kubernetes"})}},
            {{"обнови кубер", "обнови Кубер"}, {"кубернетис", "Кубер"}, {"Kubernetes", "Кубер"}});
  // Here the entry that lists the other's written form comes first, the reverse of the case above,
  // and still takes both of its aliases.
  expectAll({{entry("Gitea", {"Gitty"}), entry("Gitty", {"гитею", "гити"})}},
            {{"гитею и гити", "Gitea и Gitea"}, {"Gitty", "Gitea"}});
  // Neither case nor the trailing space of «кубер » hides the link. The chain runs from Kubernetes
  // to Кубер to K8s, so both inputs end at K8s.
  expectAll({{entry("Kubernetes", {"кубер"}), entry("Кубер", {"KUBERNETES"}), entry("K8s", {"кубер "})}},
            {{"кубер", "K8s"}, {"kubernetes", "K8s"}});
  // The first entry's alias is a Cyrillic «а» and the second's a Latin «a», so these are separate
  // aliases. B takes over A's and C takes over B's, which leaves everything writing «C».
  expectAll({{entry("A", {"а"}), entry("B", {"a"}), entry("C", {"b"})}}, {{"а", "C"}, {"a", "C"}, {"b", "C"}});
  {
    SCOPED_TRACE("the last fix wins, and two entries never take each other's");
    // The second and third entries claim each other's written form, which would loop if both were
    // followed. The third stands last, so everything ends at «Kubernetes».
    expectAll({{entry("Kubernetes", {"кубер"}), entry("Кубер", {"Kubernetes"}), entry("Kubernetes", {"Кубер"})}},
              {{"кубер", "Kubernetes"}, {"Kubernetes", "Kubernetes"}});
  }
  SCOPED_TRACE("a form of an entry's own written form takes nothing");
  // «iPhone» is only another casing of the second entry's own «iphone», so the first entry keeps
  // «айфон».
  expectAll({{entry("iPhone", {"айфон"}), entry("iphone", {"iPhone"})}}, {{"айфон", "iPhone"}});
}

TEST(VocabularyReplacerTest, AnAliasEqualToItsWrittenFormFixesEveryCasing) {
  expectAll({{entry("iPhone", {"iPhone"})}}, {{"IPHONE и iphone", "iPhone и iPhone"}});
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

// The replacer tries only the aliases whose first letter fits at each position; on any text
// that must give exactly what the single alternation gives.
TEST(VocabularyReplacerTest, GroupedMatchingEqualsTheSingleAlternation) {
  // Chosen to provoke disagreement over the first letter: U+212A, the Kelvin sign, folds to «k»,
  // «ß» folds to two letters, and dotted and dotless i have their own case rules. Combining marks,
  // digits and the underscore add word boundaries in awkward places.
  const char* pieces[] = {"ка", "Ка", "ро", "ёж", "еж", "Ё", "к", "го", " ", "  ", "\n", ",", "-", "_", "2", "ß", "ss",
                          "SS", "K", "\u212A", "ı", "İ", "i", "é", "e\u0301", "👍🏽", "\u0301", "(", ")", "c++", "a.b"};
  const Vocabulary v{{entry("Karo", {"каро", "ка ро"}), entry("Go", {"го"}), entry("Hedgehog", {"ёж", "ежик"}),
                      entry("K", {"к", "k"}), entry("Street", {"ss"}), entry("I", {"i"}), entry("E", {"é"}),
                      entry("Cpp", {"c++"}), entry("Paren", {"(ка)"}), entry("AB", {"a.b"})}};
  const VocabularyReplacer replacer(v);
  // A fixed seed gives the same texts on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the shift drops the low bits, which repeat with short
  // periods in this kind of generator.
  unsigned seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Gives 0 to 11 pieces, so the empty text is covered too.
    const int count = static_cast<int>(next() % 12);
    for (int k = 0; k < count; ++k) text += pieces[next() % std::size(pieces)];
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    ASSERT_EQ(replacer.apply(u), replacer.applyWithSinglePattern(u)) << text;
  }
}

TEST(VocabularyReplacerTest, AnAliasStartingWithAMultiLetterFoldingStillMatches) {
  // «ß» folds to «ss»: such a vocabulary keeps to the single alternation.
  expectAll({{entry("Strasse", {"ßtraße"}), entry("Go", {"го"})}},
            {{"die ßtraße и го", "die Strasse и Go"}, {"го", "Go"}});
}

}  // namespace
}  // namespace tovik

#include <unicode/uniset.h>

namespace tovik {
namespace {

// The alias expression takes its boundary sets case-sensitively; that is the same as the
// case-insensitive option only while closing them over case adds nothing.
TEST(VocabularyReplacerTest, BoundarySetsAreClosedUnderCase) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeSet plain(icu::UnicodeString(u"[\\p{L}\\p{M}\\p{N}_]"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Closing over case can add multi-character strings as well as single characters, for example
  // «ss» for «ß». They are removed before the comparison because the plain set holds only single
  // characters and would otherwise differ for that reason alone.
  icu::UnicodeSet closed(plain);
  closed.closeOver(USET_CASE_INSENSITIVE);
  closed.removeAllStrings();
  EXPECT_EQ(closed, plain);
}

}  // namespace
}  // namespace tovik
