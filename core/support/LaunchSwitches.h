#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Launch configuration from the argument list only: an argument "-" + key followed by its
// value. The last occurrence wins and an empty value counts as absent. Outside a QA build only
// the shipped keys are looked at.
namespace LaunchSwitches {

inline constexpr const char* updateFeedURL = "TovikUpdateFeedURL";
inline constexpr const char* smokeTest = "TovikSmokeTest";
inline constexpr double smokeTestMinSeconds = 1;
inline constexpr double smokeTestMaxSeconds = 60;

bool isShippedKey(std::string_view key);

// `arguments` starts with the program's path.
std::optional<std::string> value(std::string_view key, const std::vector<std::string>& arguments, bool qaBuild);

// The smoke-test length: a finite number of seconds from 1 to 60 (fractions allowed).
std::optional<double> smokeTestSeconds(const std::vector<std::string>& arguments, bool qaBuild);

// A Boolean switch is on for "1", "true" or "yes" in any letter case; anything else, and an
// absent value, is off.
bool isOn(const std::optional<std::string>& value);

std::vector<std::string> argumentsOf(int argc, const char* const* argv);

}  // namespace LaunchSwitches
}  // namespace tovik
