#include <gtest/gtest.h>

#include <string>

#include "core/text/Vocabulary.h"
#include "core/text/VocabularyReplacer.h"

namespace tovik {
namespace {

VocabularyEntry entry(std::string canonical, std::vector<std::string> aliases) {
  return {Uuid::random(), std::move(canonical), std::move(aliases)};
}

struct Case {
  std::string input;
  std::string expected;
};

void expectAll(const Vocabulary& vocabulary, std::initializer_list<Case> cases) {
  const VocabularyReplacer replacer(vocabulary);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(replacer.apply(c.input), c.expected);
  }
}

TEST(VocabularyReplacerTest, AliasesBecomeWrittenForms) {
  expectAll({{entry("GitHub", {"гитхаб", "гит хаб"})}},
            {{"запушь в Гит  хаб, потом в гитхаб", "запушь в GitHub, потом в GitHub"},
             {"гит\nхаб", "GitHub"},
             {"ГИТХАБ!", "GitHub!"}});
  expectAll({{entry("pool", {"пул"}), entry("pull request", {"пул реквест"})}},
            {{"создай пул реквест", "создай pull request"}, {"пул", "pool"}});
}

TEST(VocabularyReplacerTest, AnAliasNeverMatchesInsideAWord) {
  expectAll({{entry("Go", {"го"})}},
            {{"город", "город"},
             {"го2", "го2"},
             {"го_шка", "го_шка"},
             {"пишу на го.", "пишу на Go."},
             {"го-код", "Go-код"},
             {"го\u0301", "го\u0301"}});  // a combining mark continues the word
}

TEST(VocabularyReplacerTest, LowercaseOnlyAliasesKeepCapitalisedNames) {
  expectAll({{entry("JSON", {"джейсон"}), entry("Kotlin", {"котлин"}), entry("Rust", {"раст"}),
              entry("JSON Schema", {"джейсон схема"})}},
            {{"Джейсон пришёл", "Джейсон пришёл"},
             {"ДЖЕЙСОН", "ДЖЕЙСОН"},
             {"отдай джейсон", "отдай JSON"},
             {"Котлин", "Котлин"},
             {"Раст", "Rust"},
             {"Джейсон схема", "JSON Schema"}});
}

TEST(VocabularyReplacerTest, YoAndYeMatchEachOther) {
  expectAll({{entry("Hedgehog", {"ёжик"})}}, {{"ежик", "Hedgehog"}, {"Ёжик", "Hedgehog"}});
  expectAll({{entry("Tree", {"елка"})}}, {{"ёлка", "Tree"}, {"ЁЛКА", "Tree"}});
}

TEST(VocabularyReplacerTest, TheEarlierEntryWinsASharedAlias) {
  expectAll({{entry("Python", {"пайтон"}), entry("Pyth0n", {"Пайтон"})}}, {{"пайтон", "Python"}});
}

TEST(VocabularyReplacerTest, MetacharactersInAliasesMatchLiterally) {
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
  EXPECT_EQ(replacer.apply(" a \n\n b "), " a \n\n b ");
  EXPECT_TRUE(VocabularyReplacer(Vocabulary::empty()).isEmpty());
}

TEST(VocabularyReplacerTest, SpacingAroundMatchesStaysExactly) {
  expectAll({{entry("GitHub", {"гитхаб"})}}, {{"  гитхаб\n\n\tи  гитхаб  ", "  GitHub\n\n\tи  GitHub  "}});
  const Vocabulary v{{entry("GitHub", {"гитхаб"})}};
  EXPECT_EQ(v.apply("мой гитхаб"), "мой GitHub");
  EXPECT_FALSE(v.makeReplacer().isEmpty());
}

TEST(VocabularyReplacerTest, AnAliasEqualToItsWrittenFormFixesEveryCasing) {
  expectAll({{entry("iPhone", {"iPhone"})}}, {{"IPHONE и iphone", "iPhone и iPhone"}});
}

}  // namespace
}  // namespace tovik
