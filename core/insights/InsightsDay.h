#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The usage figures of one calendar day; one element of "days.json".
struct InsightsDay {
  static constexpr std::size_t hoursPerDay = 24;

  std::string date;  // the day key
  std::int64_t dictations = 0;
  std::int64_t words = 0;
  double speechSeconds = 0;
  std::int64_t hold = 0;
  std::int64_t handsFree = 0;
  // Per-script counters of earlier versions: read and summed, no longer raised.
  std::int64_t russian = 0;
  std::int64_t english = 0;
  std::int64_t mixed = 0;
  std::map<std::string, std::int64_t> languages;  // dictations per language bucket code
  std::vector<std::int64_t> hours = std::vector<std::int64_t>(hoursPerDay, 0);

  InsightsDay() = default;
  explicit InsightsDay(std::string dayKey) : date(std::move(dayKey)) {}

  bool operator==(const InsightsDay&) const = default;
};

// Writes all eleven keys.
void to_json(nlohmann::json& json, const InsightsDay& day);
// "date" must be a string; every other key may be missing or null (its default then). A value
// of the wrong type (a string for a counter, a number with a fraction for an integer) fails
// the record. "hours" is cut or padded with zeros to 24 entries.
void from_json(const nlohmann::json& json, InsightsDay& day);

// The script bucket of a dictation.
enum class InsightsLanguage { russian, english, mixed };

namespace InsightsLanguages {
inline constexpr std::array<InsightsLanguage, 3> allCases = {InsightsLanguage::russian, InsightsLanguage::english,
                                                             InsightsLanguage::mixed};

std::string_view rawValue(InsightsLanguage language);
std::optional<InsightsLanguage> fromRawValue(std::string_view rawValue);

// Words (split at white space) with a Cyrillic letter and words with a Latin letter: both
// kinds give mixed, one kind its script. Without either, english when the detected code is
// "en" in any case, else russian.
InsightsLanguage classify(std::string_view text, const std::optional<std::string>& detectedLanguage);

// The key a dictation is counted under: "mixed" for text of both scripts; else the detected
// code lower-cased when it names a concrete recognition language, "other" for any other
// non-empty code; without a code "ru" when the text holds anything of the Cyrillic block,
// else "en".
std::string code(std::string_view text, const std::optional<std::string>& detectedLanguage);

}  // namespace InsightsLanguages
}  // namespace tovik
