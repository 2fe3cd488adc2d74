/*
 * Checks how SelfCorrection::apply handles a spoken correction such as «X, нет, Y»: a plausible Y
 * replaces X and the marker goes, otherwise the text must come back unchanged. The second test
 * pins how many markers one call looks at.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text/SelfCorrection.h"

namespace tovik {
namespace {

// The words before the replaced part stay: «встреча в 10:30, нет, 11:00» keeps «встреча в»
// although the replacement has no preposition. When the replaced part opened the sentence, the
// replacement takes a capital, as in «На 6 человек». The marker «нет» corrects numbers, colours
// and dates here but not «молоко» to «кефир», which «вернее» does.
TEST(SelfCorrectionTest, KeepsOnlyThePlausibleReplacement) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"встретимся в пятницу, нет, в субботу", "встретимся в субботу"},
      {"купи молоко, вернее, кефир", "купи кефир"},
      {"купи молоко, вернее, кефир. И хлеб", "купи кефир. И хлеб"},
      {"купи молоко, вернее, кефир, и хлеб", "купи молоко, вернее, кефир, и хлеб"},
      {"купи молоко, нет, кефир", "купи молоко, нет, кефир"},
      {"нужно три, нет, четыре", "нужно четыре"},
      {"встреча в 10:30, нет, 11:00", "встреча в 11:00"},
      {"встреча в 10:30, нет, в 11:00", "встреча в 11:00"},
      {"шар красный, нет, синий", "шар синий"},
      {"это точно, нет, серьезно", "это точно, нет, серьезно"},
      {"да, нет, наверное", "да, нет, наверное"},
      {"I'll come on Monday, I mean, on Tuesday", "I'll come on Tuesday"},
      {"Set it to red, no wait, blue", "Set it to blue"},
      {"Set it to red, no, wait, blue", "Set it to blue"},
      {"Он придёт в пять, нет в шесть", "Он придёт в шесть"},
      {"на 5, нет, на 6 человек", "На 6 человек"},
      {"в пятницу, нет, в субботу или в воскресенье", "В субботу или в воскресенье"},
      {"Купи молоко. Хлеб, вернее, батон", "Купи молоко. Батон"},
      {"Нет, я не пойду", "Нет, я не пойду"},
      {"я не приду, нет, не смогу", "я не приду, нет, не смогу"},
      {"but red, i mean, but blue", "but red, i mean, but blue"},
      {"купи хлеб и молоко, нет, и кефир", "купи хлеб и молоко, нет, и кефир"},
      {"шар КРАСНЫЙ, НЕТ, синий", "шар синий"},
      {"ёлка зелёная, нет, елка синяя", "Елка синяя"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(SelfCorrection::apply(c.input), c.expected);
  }
}

TEST(SelfCorrectionTest, ExaminesAtMostFiveMarkers) {
  // Six markers, none of which corrects: the text stays whatever its length.
  const std::string six = "а, нет, б, нет, в, нет, г, нет, д, нет, е, нет, ж";
  EXPECT_EQ(SelfCorrection::apply(six), six);
  // Each correction restarts the search; the sixth marker is never looked at.
  const std::string chain =
      "в 1, нет, в 2, нет, в 3, нет, в 4, нет, в 5, нет, в 6, нет, в 7";
  // Five corrections carry «в 1» forward to «в 6», and the limit then leaves the last «нет, в 7»
  // in place. The capital comes from the replacement standing at the start of the text.
  EXPECT_EQ(SelfCorrection::apply(chain), "В 6, нет, в 7");
}

}  // namespace
}  // namespace tovik
