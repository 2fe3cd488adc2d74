/*
 * Checks how invented phrases, such as subtitle credits and sign-offs, are taken out of
 * transcribed text without harming real speech. The first two tests drive the whole cleaning with
 * an optional voicing callback and compare the text left, the codes of the rules that acted and
 * the number of callback runs. The later ones call the steps on their own: classifying a whole
 * text, normalising it, and trimming loops, glued credits and last words. The last test joins the
 * texts of several windows, where each code also carries its window's number.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "speech/WhisperOutputFilter.h"

namespace tovik::speech {
namespace {

namespace WOF = WhisperOutputFilter;
using Codes = std::vector<std::string>;

// With none the callback stays empty, which differs from a callback answering no: "Спасибо." is
// dropped on no, but kept on none and on yes, under a different code each.
enum class Voice { none, yes, no };

TEST(WhisperOutputFilterTest, CleansTheKnownInventions) {
  struct Case {
    std::string text;
    Voice voice;
    std::string expected;
    Codes codes;
  };
  // Codes are listed in the order the rules act: three times "Спасибо" first collapses to one, and
  // only that one is then dropped as an unvoiced exact phrase. Two repeats are left alone, three
  // or more collapse. Case matters for a credit without a full stop before it: "Субтитры сделал"
  // is cut with the capital, while the lower-case form stays unless a known nickname follows.
  const std::vector<Case> cases = {
      {"Субтитры сделал кто-то", Voice::none, "", {"filter.all.prefix"}},
      {"Субтитры сделал кто-то", Voice::yes, "", {"filter.all.prefix"}},
      {"Спасибо.", Voice::no, "", {"filter.all.exact.noVoice"}},
      {"Спасибо.", Voice::yes, "Спасибо.", {"filter.keptVoiced"}},
      {"Спасибо.", Voice::none, "Спасибо.", {"filter.keptUnknown"}},
      {"Сделай ревью. Спасибо за просмотр.", Voice::no, "Сделай ревью.", {"filter.trailingSentence.prefix"}},
      {"Сделай ревью. Спасибо.", Voice::no, "Сделай ревью. Спасибо.", {}},
      {"Закрой задачу Субтитры", Voice::none, "Закрой задачу", {"filter.trailingWord"}},
      {"Закрой задачу. Субтитры", Voice::none, "Закрой задачу.", {"filter.trailingSentence.exact"}},
      {"Закрой задачу Субтитры сделал кто-то", Voice::none, "Закрой задачу", {"filter.gluedCredit"}},
      {"Закрой задачу субтитры сделал кто-то", Voice::none, "Закрой задачу субтитры сделал кто-то", {}},
      {"Закрой задачу субтитры сделал DimaTorzok", Voice::none, "Закрой задачу", {"filter.gluedCredit"}},
      {"Закрой задачу, Subtitles by the Amara.org community", Voice::none, "Закрой задачу", {"filter.gluedCredit"}},
      {"да да да да", Voice::none, "да", {"filter.loop"}},
      {"да да", Voice::none, "да да", {}},
      {"раз два раз два раз два", Voice::none, "раз два", {"filter.loop"}},
      {"Спасибо спасибо спасибо", Voice::no, "", {"filter.loop", "filter.all.exact.noVoice"}},
      {"thank you", Voice::no, "", {"filter.all.exact.noVoice"}},
      {"Thank you for watching and see you tomorrow at the office", Voice::no,
       "Thank you for watching and see you tomorrow at the office", {}},
      {"Thanks for watching!", Voice::no, "", {"filter.all.prefix.noVoice"}},
      {"Don't forget to subscribe!", Voice::no, "", {"filter.all.prefix.noVoice"}},
      {"Report is ready. Don't forget to subscribe!", Voice::yes, "Report is ready.",
       {"filter.trailingSentence.prefix"}},
      {"Gracias por ver.", Voice::no, "", {"filter.all.prefix.noVoice"}},
      {"Gracias por ver el documento", Voice::no, "Gracias por ver el documento", {}},
      {"Untertitel der Amara.org-Community", Voice::yes, "", {"filter.all.prefix"}},
      {"amara.org", Voice::yes, "", {"filter.all.prefix"}},
      {"Sous-titres réalisés par la communauté", Voice::yes, "", {"filter.all.prefix"}},
      {"www.example.com", Voice::no, "", {"filter.all.prefix.noVoice"}},
      {"...", Voice::none, "", {"filter.all.noLetter"}},
      {"", Voice::none, "", {"filter.all.noLetter"}},
      {"  Привет, мир  ", Voice::no, "Привет, мир", {}},
  };
  for (const Case& c : cases) {
    int calls = 0;
    WOF::VoicingTest test;
    // The comma counts the run first and then yields the answer.
    if (c.voice != Voice::none) test = [&] { return ++calls, c.voice == Voice::yes; };
    const WOF::Cleaned cleaned = WOF::cleanDetailed(c.text, test);
    EXPECT_EQ(cleaned.text, c.expected) << "«" << c.text << "»";
    EXPECT_EQ(cleaned.rules, c.codes) << "«" << c.text << "»";
    // Has to stand before the clean() check below, which receives the same callback and may raise
    // the count again.
    EXPECT_LE(calls, 1) << "«" << c.text << "»";
    EXPECT_EQ(WOF::clean(c.text, test), c.expected);
  }
}

TEST(WhisperOutputFilterTest, TheVoicingTestRunsOnlyWhenTheWholeTextMayBeInvented) {
  int calls = 0;
  const WOF::VoicingTest test = [&] { return ++calls, false; };
  WOF::cleanDetailed("Открой файл отчёта", test);
  WOF::cleanDetailed("Субтитры сделал кто-то", test);
  WOF::cleanDetailed("Сделай ревью. Спасибо за просмотр.", test);
  // None of the three needs the callback: the first matches no rule, the second is a credit
  // dropped whatever the voice, and the third loses only its last sentence.
  EXPECT_EQ(calls, 0);
  WOF::cleanDetailed("Пока пока", test);
  EXPECT_EQ(calls, 1);
}

// The kind tells how much proof a removal needs. In the table above "..." (credit) goes without a
// callback, while "thank you" (ordinary) and "Thanks for watching!" (outro) go as a whole under a
// noVoice code.
TEST(WhisperOutputFilterTest, RulesOfWholeTexts) {
  using Rule = std::optional<WOF::Rule>;
  EXPECT_EQ(WOF::hallucinationRule("..."), (Rule{{"noLetter", WOF::Kind::credit}}));
  EXPECT_EQ(WOF::hallucinationRule(""), (Rule{{"noLetter", WOF::Kind::credit}}));
  EXPECT_EQ(WOF::hallucinationRule("thank you"), (Rule{{"exact", WOF::Kind::ordinary}}));
  EXPECT_EQ(WOF::hallucinationRule("Субтитры."), (Rule{{"exact", WOF::Kind::credit}}));
  EXPECT_EQ(WOF::hallucinationRule("Thanks for watching"), (Rule{{"prefix", WOF::Kind::outro}}));
  EXPECT_EQ(WOF::hallucinationRule("Озвучка проекта"), (Rule{{"prefix", WOF::Kind::ordinary}}));
  EXPECT_EQ(WOF::hallucinationRule("Subtítulos del capítulo"), (Rule{{"prefix", WOF::Kind::ordinary}}));
  // Word-boundary prefixes do not match inside a longer word.
  EXPECT_EQ(WOF::hallucinationRule("Legendasfoo bar"), std::nullopt);
  // More than eight words: no prefix rule applies.
  EXPECT_EQ(WOF::hallucinationRule("thanks for watching this long list of all my many words"), std::nullopt);
  EXPECT_TRUE(WOF::isHallucination("Music"));
  // Four words are within the limit for prefixes, so it is not length that spares this sentence.
  EXPECT_FALSE(WOF::isHallucination("Музыка играла всю ночь"));
}

TEST(WhisperOutputFilterTest, Normalisation) {
  EXPECT_EQ(WOF::normalize("Sous-titres réalisés par"), "sous titres réalisés par");
  EXPECT_EQ(WOF::normalize("Thanks for watching!!"), "thanks for watching");
  // Full stops inside the text survive while the dashes vanish, which is what lets the loop and
  // sentence rules still see where a sentence ended.
  EXPECT_EQ(WOF::normalize("Ok... --- ok"), "ok... ok");
  // The apostrophe becomes a space, so a list entry has to be spelled "don t forget".
  EXPECT_EQ(WOF::normalize("  «Don't» forget   "), "don t forget");
  EXPECT_EQ(WOF::normalize("ПРИВЕТ, 2 мира"), "привет 2 мира");
}

TEST(WhisperOutputFilterTest, EveryListEntryIsStoredNormalised) {
  std::size_t entries = 0;
  for (const auto& list : WOF::phraseLists()) {
    for (const auto& entry : list.entries) {
      // An entry with a capital or an apostrophe could never equal a normalised text and would
      // silently match nothing.
      EXPECT_EQ(WOF::normalize(entry), entry) << list.name;
      ++entries;
    }
  }
  // One term per list, 141 in all; change it together with the lists. It also keeps the loop from
  // passing on empty lists.
  EXPECT_EQ(entries, 4u + 35 + 14 + 14 + 17 + 13 + 12 + 9 + 21 + 2);
  EXPECT_EQ(WOF::subtitlerNickname.size(), 10u);
}

TEST(WhisperOutputFilterTest, HelpersLeaveOrdinaryTextAlone) {
  EXPECT_EQ(WOF::collapseTrailingLoop("один два три"), "один два три");
  // "да." differs from "да", so the run at the end is only two long and stays.
  EXPECT_EQ(WOF::collapseTrailingLoop("Ну да. Да, да"), "Ну да. Да, да");
  // Four copies match despite case and marks; the first is kept, with its own "!".
  EXPECT_EQ(WOF::collapseTrailingLoop("Итак: Да! да, ДА да"), "Итак: Да!");
  // A kept full stop makes "да." another word than "да".
  EXPECT_EQ(WOF::collapseTrailingLoop("да. да да. да"), "да. да да. да");
  // After a full stop the credit is a sentence of its own, which the full cleaning removes by its
  // trailing-sentence rule, not by this helper.
  EXPECT_EQ(WOF::stripGluedCredit("Готово. Субтитры сделал кто-то"), "Готово. Субтитры сделал кто-то");
  EXPECT_EQ(WOF::stripTrailingWord("Закрой задачу. Субтитры"), "Закрой задачу. Субтитры");
  EXPECT_EQ(WOF::stripTrailingWord("Закрой задачу субтитры"), "Закрой задачу субтитры");
  // Nothing stands before the word, so it is left for the whole-text rules.
  EXPECT_EQ(WOF::stripTrailingWord("Субтитры"), "Субтитры");
  EXPECT_EQ(WOF::stripTrailingWord("Смотри Subtitles!"), "Смотри");
}

TEST(WhisperOutputFilterTest, JoiningWindowsCleansAllButTheLast) {
  const WOF::Cleaned joined = WOF::joinWindows({"Субтитры сделал кто-то", "Привет"});
  EXPECT_EQ(joined.text, "Привет");
  EXPECT_EQ(joined.rules, (Codes{"filter.window1.all.prefix"}));

  // The last window keeps its credit and is only trimmed. "Спасибо." stays because no voicing
  // answer is given here, and its being kept adds no code.
  const WOF::Cleaned kept = WOF::joinWindows({" Спасибо. ", "да да да да", "Субтитры сделал кто-то "});
  EXPECT_EQ(kept.text, "Спасибо. да Субтитры сделал кто-то");
  EXPECT_EQ(kept.rules, (Codes{"filter.window2.loop"}));
  EXPECT_EQ(WOF::joinWindows({}).text, "");
}

}  // namespace
}  // namespace tovik::speech
