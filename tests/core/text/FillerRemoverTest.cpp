#include <gtest/gtest.h>

#include <unicode/regex.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/text/FillerRemover.h"

namespace tovik {
namespace {

const std::vector<std::string> kRuEn{"ru", "en"};

TEST(FillerRemoverTest, RemovesHesitationsAndPositionalFillers) {
  struct Case {
    std::string input;
    std::string expected;
    std::vector<std::string> languages = kRuEn;
  };
  const Case cases[] = {
      {"Эм, привет", "привет"},
      {"Хм, интересно", "интересно"},
      {"ммм, да", "да"},
      {"м, ладно", "ладно"},
      {"м", "м"},
      {"Ну вот, мы пришли", "мы пришли"},
      {"Короче говоря, всё", "всё"},
      {"Ну, типа, ну, короче, да", "да"},
      {"НУ, ладно", "ладно"},
      {"Ну что, пойдём?", "Ну что, пойдём?"},
      {"нужно идти", "нужно идти"},
      {"Ээ... давайте начнём", "давайте начнём"},
      {"Я пришёл, типа, вовремя", "Я пришёл вовремя"},
      {"I was, like, there", "I was there"},
      {"I like it", "I like it"},
      {"Я пришёл, короче.", "Я пришёл."},
      {"в пятницу, ну, нет, в субботу", "в пятницу, нет, в субботу"},
      {"Well, I think so", "I think so"},
      {"It went well, I think", "It went well, I think"},
      {"я ээ пошёл", "я пошёл"},
      {"эм-эм", ""},
      {"ээээ", ""},
      {"5 мм", "5 мм"},
      {"I um think", "I think"},
      {"Ich gehe um acht", "Ich gehe um acht", {"de", "en"}},
      {"Eu heu vou", "Eu heu vou", {"pt"}},
      {"I um think", "I um think", {"pt", "en"}},
      {"Ähm, ich weiß nicht", "ich weiß nicht", {"de"}},
      {"", ""},
      {"Привет. Ну, как дела", "Привет. как дела"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(FillerRemover::apply(c.input, c.languages), c.expected);
  }
}

TEST(FillerRemoverTest, HesitationsOnlyLeaveNothingButSpace) {
  const std::string out = FillerRemover::apply("эм ммм хм", kRuEn);
  EXPECT_EQ(out.find_first_not_of(' '), std::string::npos) << out;
}

// The comma rules skip commas that no filler's first letter follows; on any text that must
// give exactly what the rules without that guard give.
TEST(FillerRemoverTest, TheFirstLetterGuardChangesNothing) {
  const char* pieces[] = {",", ", ", " ", "  ", ".", "!", "…", "ну", "НУ", "вот", "Короче", "говоря", "типа", "like",
                          "LIKE", "you", "know", "эм", "ЭЭ", "ммм", "хм", "ааа", "um", "UMM", "uh", "ähm", "Öhm", "heu",
                          "ерм", "erm", "hmm", "mhm", "euh", "eeh", "huMM", "нет", "вернее", "i mean", "no wait",
                          "м", "да", "я", "5", "-", "'", "ẖm", "ẙou", "ß", "ﬁ", "İ", "K", "ſ", "ǅ", "ё", "ё"};
  unsigned seed = 2024;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int count = static_cast<int>(next() % 14);
    for (int k = 0; k < count; ++k) text += pieces[next() % std::size(pieces)];
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    for (const auto& languages : {kRuEn, std::vector<std::string>{"de"}}) {
      ASSERT_EQ(FillerRemover::apply(u, languages), FillerRemover::applyUnguarded(u, languages)) << text;
    }
  }
}

// Fillers separated by runs of white space used to be split between «\s*» and «\s+» in
// exponentially many ways when no comma ends them, until the matcher's work limit ended the
// search; now the run is settled at once and the text comes back whole.
TEST(FillerRemoverTest, ARunWithoutACommaSplitByWhiteSpaceRunsComesBackWhole) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "ну  \t";
  text += "да";
  const std::string out = FillerRemover::apply(text, kRuEn);
  EXPECT_NE(out.find("да"), std::string::npos);
  EXPECT_EQ(out, text);
}

// A random mix of «ну» and «вот», as a speaker stalling says them: `words` words with white
// space between them, and a comma now and then when `commas` is set.
std::string stallingMix(std::uint64_t& seed, int words, bool commas) {
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(seed >> 33);
  };
  static const char* spaces[] = {" ", "  ", " \t", "\t"};
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i > 0) text += (commas && next() % 4 == 0) ? std::string(next() % 2 ? ", " : " , ") : spaces[next() % 4];
    text += next() % 2 ? "ну" : "вот";
  }
  return text;
}

// Fillers up to the last one a comma follows go at a sentence start, however long the run; a
// run that no comma ends stays. Deciding that must not backtrack through the ways a run of
// «ну» and «вот» splits, and the rest of the text must still be cleaned.
TEST(FillerRemoverTest, LongRunsOfFillersAreSettledWithoutBacktracking) {
  std::uint64_t seed = 43;
  const std::string plain = stallingMix(seed, 40, false);
  const std::string withCommas = stallingMix(seed, 40, true);
  std::string spaced;
  for (int i = 0; i < 40; ++i) spaced += "ну  \t";
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {plain + ". Ну, ладно", plain + ". ладно"},
      {plain + ", ладно", "ладно"},
      {plain + " ладно", plain + " ладно"},
      {withCommas + ", ладно", "ладно"},
      {"Ну вот, " + plain + " да. Эм, хорошо", plain + " да. хорошо"},
      {spaced + "да. Ну вот, ладно", spaced + "да. ладно"},
      {"Ну вот ну, вот ну вот, да", "да"},
      {"Ну вот ну, вот ну вот да", "вот ну вот да"},
      {"Ну что, пойдём?", "Ну что, пойдём?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(FillerRemover::apply(c.input, kRuEn), c.expected);
  }
}

// The sentence-start rule, written so that it cannot backtrack, gives what its plain form
// (fillers with an optional comma repeated, then a filler and a comma) gives, run without a
// work limit on texts short enough for its backtracking.
TEST(FillerRemoverTest, TheSentenceStartRuleMatchesItsPlainForm) {
  const char* pieces[] = {"ну",  "вот", "Ну", "НУ ВОТ", "короче", "говоря", "короче говоря", "эм", "м",  "ээ-ээ",
                          "как", "бы",  "well", "like", "ладно", "um",   "ну-ну",         ",",  ", ", " , ",
                          " ",   "  ",  "\t",  ".",    ". ",    "! ",   "…",             "'",  "5"};
  std::uint64_t seed = 2025;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(seed >> 33);
  };
  for (const auto& languages : {kRuEn, std::vector<std::string>{"de"}}) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    const icu::UnicodeString filler = FillerRemover::sentenceStartFiller(languages);
    const std::unique_ptr<icu::RegexPattern> plain(icu::RegexPattern::compile(
        icu::UnicodeString(u"(^|[.!?…]\\s+)(?:") + filler + u"\\s*,?\\s+)*" + filler + u"\\s*,\\s*",
        UREGEX_CASE_INSENSITIVE, parse, status));
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    for (int round = 0; round < 3000; ++round) {
      std::string text;
      const unsigned count = next() % 13;
      for (unsigned k = 0; k < count; ++k) text += pieces[next() % std::size(pieces)];
      const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
      const std::unique_ptr<icu::RegexMatcher> m(plain->matcher(input, status));
      const icu::UnicodeString expected = m->replaceAll(u"$1", status);
      ASSERT_TRUE(U_SUCCESS(status)) << text;
      ASSERT_EQ(FillerRemover::removeLeadingFillers(input, languages), expected) << text;
    }
  }
}

// 1,000 words of stalling: sentences whose run ends at a comma lose it, the others keep it,
// and the scan reaches the last sentence.
TEST(FillerRemoverTest, AThousandWordsOfStallingAreCleanedToTheEnd) {
  std::uint64_t seed = 7;
  std::string text;
  std::string expected;
  int words = 0;
  for (int sentence = 0; words < 1000; ++sentence) {
    const int length = 3 + static_cast<int>(seed % 37);
    // A run the rule leaves must not hold commas: the rules between commas would clean it.
    const bool commas = sentence % 4 == 2;
    const std::string run = stallingMix(seed, length, commas);
    if (!text.empty()) {
      text += ' ';
      expected += ' ';
    }
    if (sentence % 2 == 0) {
      text += run + ", ладно.";
      expected += "ладно.";
    } else {
      text += run + " ладно.";
      expected += run + " ладно.";
    }
    words += length + 1;
  }
  EXPECT_EQ(FillerRemover::apply(text, kRuEn), expected);
}

}  // namespace
}  // namespace tovik
