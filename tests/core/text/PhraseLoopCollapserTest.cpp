#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/text/PhraseLoopCollapser.h"

namespace tovik {

namespace PhraseLoopCollapser {
void PrintTo(const Result& result, std::ostream* out) { *out << "(«" << result.text << "», " << result.collapsed << ")"; }
}  // namespace PhraseLoopCollapser

namespace {

using PhraseLoopCollapser::collapse;
using Result = PhraseLoopCollapser::Result;

std::string times(const std::string& piece, int count, const std::string& separator = "") {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i > 0 ? separator : "") + piece;
  return out;
}

TEST(PhraseLoopCollapserTest, LoopsOfWordsAndPhrasesCollapseToOneCopy) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {times("привет", 5, " "), "привет."},
      {times("да", 6, " "), "да."},
      {times("спасибо за просмотр", 4, " "), "спасибо за просмотр."},
      // The trailing partial «раз» goes with the loop.
      {times("раз два", 4, " ") + " раз", "раз два."},
      // Keys ignore case and punctuation; the first occurrence comes out as written.
      {"Да. Да. Да. Да. Да.", "Да."},
      {"да, да, да, да, да,", "да."},
      {"ну " + times("ладно", 5, " ") + " пока", "ну ладно пока."},
      // The shortest phrase wins: «да» five times before the two-word phrase is tried.
      {times("да", 10, " "), "да."},
      {times("спасибо", 5, " ") + " — ", "спасибо."},
      // A dash and the comma before it both go; the comma never stays behind the space.
      {"ну " + times("да", 5, " ") + " ладно, —", "ну да ладно."},
      {times("Wait!", 5, " "), "Wait!"},
      // Line ends and runs of spaces between the remaining words become single spaces.
      {"итак\n" + times("привет", 5, "  \n ") + "\t\tпока", "итак привет пока."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(collapse(c.input), (Result{c.expected, true}));
  }
}

TEST(PhraseLoopCollapserTest, LoopsInsideOneWordCollapseToTheirUnit) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      // The shortest unit is two characters, so one repeated letter collapses to two.
      {times("а", 43), "аа."},
      {times("ha", 21), "ha."},
      {"xyz" + times("ab", 20), "xyzab."},
      {"Ну " + times("ах", 25) + "!", "Ну ах!"},
      // A unit is counted in characters: «е» with a combining acute is one.
      {times("ле\u0301", 20), "ле\u0301."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(collapse(c.input), (Result{c.expected, true}));
  }
}

// Digits said one by one repeat as often as they were said; loops of words, of number words
// and of phrases that hold digits still collapse.
TEST(PhraseLoopCollapserTest, DigitsSaidOneByOneStayAsDictated) {
  struct Case {
    std::string input;
    Result expected;
  } cases[] = {
      {"пин-код 1 1 1 1 1 2", {"пин-код 1 1 1 1 1 2", false}},
      {"1 1 1 1 1 1", {"1 1 1 1 1 1", false}},
      {"код 0 0 0 0 0 0 7, запомни", {"код 0 0 0 0 0 0 7, запомни", false}},
      {"номер 8 800 800 800 800 800", {"номер 8 800 800 800 800 800", false}},
      {"1, 1, 1, 1, 1.", {"1, 1, 1, 1, 1.", false}},
      {"пароль 1 2 1 2 1 2 1 2 1 2", {"пароль 1 2 1 2 1 2 1 2 1 2", false}},
      {"счёт ١ ١ ١ ١ ١", {"счёт ١ ١ ١ ١ ١", false}},
      {"один один один один один", {"один.", true}},
      {"пин-код " + times("один", 5, " ") + " два", {"пин-код один два.", true}},
      {times("глава 1", 4, " "), {"глава 1.", true}},
      {times("1 раз", 4, " ") + " 1", {"1 раз.", true}},
      {"пин-код 1 1 1 1 1 2 " + times("спасибо", 5, " "), {"пин-код 1 1 1 1 1 2 спасибо.", true}},
      {times("спасибо", 5, " ") + " 1 1 1 1 1", {"спасибо 1 1 1 1 1.", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(collapse(c.input), c.expected);
  }
}

TEST(PhraseLoopCollapserTest, WithoutALoopTheInputComesBackByteForByte) {
  const std::string cases[] = {
      "",
      " \n\t ",
      times("да", 4, " "),
      "  да да\n да\u00a0да  ",
      times("спасибо за просмотр", 3, " "),
      times("ха", 19),          // 38 characters: too short for an inner loop
      times("ha", 19),
      times("ha", 19) + " x y z w",
      times("abc", 5) + "d",    // five copies are too few
      times("\u2014", 6, " "),  // a phrase whose word is punctuation only is never a loop
      times("— —", 6, " "),
      "раз два три четыре пять шесть семь",
      "один\r\nдва  \t три, четыре. Пять!",
      "битый \xff\xfe текст с \xc3 ошибками кодировки",
      times("привет", 4, " ") + " пока " + times("привет", 4, " "),
  };
  for (const auto& input : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(collapse(input), (Result{input, false}));
  }
}

}  // namespace
}  // namespace tovik
