/*
 * Finds switch values in the argument list and turns them into numbers and Booleans. value does
 * the lookup, smokeTestSeconds adds parsing and a range check, and isOn judges text that was
 * already looked up. A malformed or out-of-range number reads as an absent switch.
 */
#include "core/support/LaunchSwitches.h"

#include <charconv>
#include <cmath>

namespace tovik::LaunchSwitches {
namespace {

std::optional<double> parseNumber(std::string_view text) {
  // from_chars, unlike strtod, ignores the locale (a Russian locale writes "0,5") and skips no
  // white space; a leading "+" is accepted like any number reader would.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars takes a minus itself, so without this test "+-5" would be read as -5.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  double result = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  // The whole text must be used up: "5s" stops at the "s" and is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return result;
}

}  // namespace

bool isShippedKey(std::string_view key) { return key == updateFeedURL || key == smokeTest; }

std::optional<std::string> value(std::string_view key, const std::vector<std::string>& arguments, bool qaBuild) {
  if (!qaBuild && !isShippedKey(key)) return std::nullopt;
  std::string flag = "-" + std::string(key);
  // Walks from the end, so the last occurrence decides even when it has no value: "-TovikSmokeTest
  // 5 -TovikSmokeTest" gives absent, not 5.
  for (std::size_t i = arguments.size(); i-- > 0;) {
    if (arguments[i] != flag) continue;
    if (i + 1 >= arguments.size() || arguments[i + 1].empty()) return std::nullopt;
    return arguments[i + 1];
  }
  return std::nullopt;
}

std::optional<double> smokeTestSeconds(const std::vector<std::string>& arguments, bool qaBuild) {
  std::optional<std::string> text = value(smokeTest, arguments, qaBuild);
  if (!text) return std::nullopt;
  std::optional<double> seconds = parseNumber(*text);
  // from_chars also reads "inf" and "nan", and a NaN would slip through both range comparisons.
  if (!seconds || !std::isfinite(*seconds) || *seconds < smokeTestMinSeconds || *seconds > smokeTestMaxSeconds) {
    return std::nullopt;
  }
  return seconds;
}

bool isOn(const std::optional<std::string>& value) {
  if (!value) return false;
  std::string lower;
  for (char c : *value) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return lower == "1" || lower == "true" || lower == "yes";
}

std::vector<std::string> argumentsOf(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  // A null entry becomes empty text, so positions stay the same as in argv.
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
  return arguments;
}

}  // namespace tovik::LaunchSwitches
