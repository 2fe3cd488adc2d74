/*
 * Feeds RepetitionCollapser::apply short phrases and compares the whole output, pinning which
 * neighbouring repeats shrink to one copy and which stay as said.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text/RepetitionCollapser.h"

namespace tovik {
namespace {

TEST(RepetitionCollapserTest, CollapsesRepeatsButKeepsShortWordsAndIntensifiersSaidTwice) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"я я думаю", "я думаю"},
      {"the the end", "the end"},
      {"Я я думаю", "Я думаю"},
      {"да да", "да да"},
      {"no, no", "no, no"},
      {"ха ха ха", "ха"},
      {"очень очень важно", "очень очень важно"},
      {"very, very good", "very, very good"},
      {"очень очень очень", "очень"},
      {"привет привет", "привет"},
      {"ПРИВЕТ привет", "ПРИВЕТ"},
      {"хорошо, хорошо", "хорошо, хорошо"},
      {"ещё ещё", "ещё ещё"},
      {"кто-кто", "кто-кто"},
      {"кто-то то", "кто-то то"},
      {"2024 2024", "2024"},
      {"100 100", "100 100"},
      {"это, это", "это"},
      {"я\nя", "я"},
      {"по пол", "по пол"},
      {"ёлка елка", "ёлка елка"},  // different letters: not the same word
      {"", ""},
  };
  // The copy that survives is the first, with its casing: «ПРИВЕТ привет» gives «ПРИВЕТ». Count
  // matters too: «очень» said twice stays, said three times it becomes one. So do commas: «хорошо,
  // хорошо» stays, yet «это, это» shrinks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(RepetitionCollapser::apply(c.input), c.expected);
  }
}

}  // namespace
}  // namespace tovik
