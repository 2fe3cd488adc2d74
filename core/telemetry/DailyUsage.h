#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/telemetry/DaySummary.h"

namespace tovik {

// The counters of the day that is still open, as the statistics queue keeps them. JSON keys
// are the field names; "languageMore" is left out while absent and may be missing when read;
// every other key is required. How the counters grow is the store's business.
struct DailyUsage {
  static constexpr std::size_t maxLatencySamples = 2000;

  std::string date;  // the day key
  std::int64_t dictations = 0;
  std::int64_t words = 0;
  double speechSeconds = 0;
  std::int64_t hold = 0;
  std::int64_t handsFree = 0;
  std::int64_t cancels = 0;
  std::map<std::string, std::int64_t> errors;  // error code → occurrences
  std::int64_t languageRU = 0;
  std::int64_t languageEN = 0;
  std::int64_t languageOther = 0;
  // "es", "de", "fr", "pt"; absent until the first such dictation of the day.
  std::optional<std::map<std::string, std::int64_t>> languageMore;
  std::vector<std::int64_t> latenciesMs;  // one whole-millisecond sample per dictation

  DailyUsage() = default;
  explicit DailyUsage(std::string dayKey) : date(std::move(dayKey)) {}

  // The closed form of the day: speech seconds rounded to one decimal (halves away from
  // zero), all four extra languages (0 when none), the latency percentiles when there are
  // samples. Extra-language keys other than the four are not carried over.
  DaySummary summary() const;

  bool operator==(const DailyUsage&) const = default;
};

void to_json(nlohmann::json& json, const DailyUsage& day);
void from_json(const nlohmann::json& json, DailyUsage& day);

}  // namespace tovik
