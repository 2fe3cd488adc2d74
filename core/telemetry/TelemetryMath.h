#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The arithmetic of the usage statistics, shared with the insights store. Pure functions; any
// thread may call them.
namespace tovik::TelemetryMath {

// Pieces between white space (line breaks included) that hold at least one letter or number.
// Characters are user-perceived characters judged by their first code point.
std::int64_t wordCount(std::string_view text);

// Nearest rank: the sample at rank ceil(fraction × count), clamped to 1…count, of the sorted
// samples; 0 for no samples.
std::int64_t percentile(const std::vector<std::int64_t>& samples, double fraction);

// "ru", "en", "es", "de", "fr", "pt" for those codes in any letter case, else "other".
std::string languageBucket(const std::optional<std::string>& code);

}  // namespace tovik::TelemetryMath
