#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/telemetry/TelemetryMath.h"

namespace tovik {
namespace {

TEST(TelemetryMath, WordCountCountsPiecesWithALetterOrNumber) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"", 0},
      {"   \n\t \r\n ", 0},
      {"hello", 1},
      {"hello world", 2},
      {"  leading and trailing  ", 3},
      {"one - two", 2},                      // a lone dash is no word
      {"wait … what", 2},                    // nor an ellipsis
      {"great 🎉 news", 2},                  // nor an emoji
      {"3.14 is pi", 3},                     // a decimal number is one word
      {"don't re-run", 2},                   // apostrophes and hyphens stay inside a word
      {"42", 1},
      {"два\u00A0слова", 2},                 // a non-breaking space separates
      {"a\u2028b\u2029c\u0085d\u000Be\u000Cf", 6},  // every kind of line break separates
      {"Привет, мир! ¿Qué tal? Ça va.", 6},
      {"e\u0301te", 1},                      // a combining mark stays in its word
      {"\u0301", 0},                         // a lone combining mark is no letter
      {"Ⅻ legions", 2},                      // a Roman numeral has a numeric type
      {"(!) ...", 0},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(TelemetryMath::wordCount(text), words) << text;
}

TEST(TelemetryMath, PercentileIsTheNearestRankOfTheSortedSamples) {
  struct Case {
    std::vector<std::int64_t> samples;
    double fraction;
    std::int64_t expected;
  };
  const Case cases[] = {
      {{}, 0.5, 0},
      {{7}, 0.0, 7},
      {{7}, 0.5, 7},
      {{7}, 0.9, 7},
      {{7}, 1.0, 7},
      {{9, 3}, 0.5, 3},
      {{9, 3}, 0.9, 9},
      {{40, 10, 30, 20}, 0.5, 20},
      {{40, 10, 30, 20}, 0.9, 40},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.9, 9},
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 0.5, 5},
      {{5, 5, 1}, 0.5, 5},
      {{3, 1, 2}, -1.0, 1},
      {{3, 1, 2}, 2.0, 3},
      {{3, 1, 2}, std::numeric_limits<double>::quiet_NaN(), 1},
      {{3, 1, 2}, std::numeric_limits<double>::infinity(), 3},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> input = c.samples;
    EXPECT_EQ(TelemetryMath::percentile(input, c.fraction), c.expected) << c.fraction;
    EXPECT_EQ(input, c.samples);  // unchanged
  }
}

TEST(TelemetryMath, LanguageBucketLowerCasesKnownCodesOnly) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "other"}, {"ru", "ru"}, {"RU", "ru"}, {"En", "en"}, {"es", "es"}, {"de", "de"},
      {"fr", "fr"},           {"PT", "pt"}, {"pt-BR", "other"}, {" ru", "other"}, {"ru ", "other"},
      {"", "other"},          {"it", "other"}, {"auto", "other"},
  };
  for (const auto& [code, bucket] : cases) EXPECT_EQ(TelemetryMath::languageBucket(code), bucket) << code.value_or("-");
}

}  // namespace
}  // namespace tovik
