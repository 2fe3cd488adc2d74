#pragma once

#include <cstdint>
#include <climits>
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

// Adds to a counter, stopping at the largest and smallest 64-bit values instead of wrapping.
inline void increase(std::int64_t& counter, std::int64_t amount) {
  if (__builtin_add_overflow(counter, amount, &counter)) counter = amount > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace tovik::TelemetryMath
