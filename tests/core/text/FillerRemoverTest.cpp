#include <gtest/gtest.h>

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

// Fillers separated by runs of white space can be split between «\s*» and «\s+» in
// exponentially many ways when no comma ends them; the matcher's work limit ends the search
// and the text is left as it is instead of the cleaner hanging.
TEST(FillerRemoverTest, BacktrackingBlowUpEndsAtTheWorkLimit) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "ну  \t";
  text += "да";
  const std::string out = FillerRemover::apply(text, kRuEn);
  EXPECT_NE(out.find("да"), std::string::npos);
}

}  // namespace
}  // namespace tovik
