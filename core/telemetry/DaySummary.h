#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tovik {

// Dictations per language of a closed day: the four extra ones may be absent.
struct DaySummaryLanguages {
  std::int64_t ru = 0;
  std::int64_t en = 0;
  std::int64_t other = 0;
  std::optional<std::int64_t> es;
  std::optional<std::int64_t> de;
  std::optional<std::int64_t> fr;
  std::optional<std::int64_t> pt;
  bool operator==(const DaySummaryLanguages&) const = default;
};

// Milliseconds, nearest rank.
struct DaySummaryLatency {
  std::int64_t median = 0;
  std::int64_t p90 = 0;
  bool operator==(const DaySummaryLatency&) const = default;
};

// One closed day of usage statistics, as it waits in the queue and as it is sent. Its JSON
// keys are snake case; the optional parts are left out when absent and may be missing when
// read. Reading is strict: a missing required key or a value of the wrong type fails the
// whole summary. Unknown keys are ignored.
struct DaySummary {
  // Declared outside, so that they are complete types (with their defaults) wherever the
  // record holds them. types before the record holds them in an optional.
  using Languages = DaySummaryLanguages;
  using Latency = DaySummaryLatency;

  std::string date;  // the day key
  std::int64_t dictations = 0;
  std::int64_t words = 0;
  double speechSeconds = 0;  // rounded to one decimal
  std::int64_t hold = 0;
  std::int64_t handsFree = 0;
  std::int64_t cancels = 0;
  std::map<std::string, std::int64_t> errors;
  Languages languages;
  std::optional<Latency> latencyMs;  // absent for a day without samples

  bool operator==(const DaySummary&) const = default;
};

void to_json(nlohmann::json& json, const DaySummary::Languages& languages);
void from_json(const nlohmann::json& json, DaySummary::Languages& languages);
void to_json(nlohmann::json& json, const DaySummary::Latency& latency);
void from_json(const nlohmann::json& json, DaySummary::Latency& latency);
void to_json(nlohmann::json& json, const DaySummary& summary);
void from_json(const nlohmann::json& json, DaySummary& summary);

}  // namespace tovik
