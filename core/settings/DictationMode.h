#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace tovik {

// How the dictation key drives a recording: held, toggled, or both (held, with a double tap
// locking it hands-free). The core treats holdToTalk and both alike; only the key decider's
// double-tap recognition tells them apart.
enum class DictationMode { holdToTalk, toggle, both };

namespace DictationModes {
inline constexpr std::array<DictationMode, 3> allCases = {DictationMode::holdToTalk, DictationMode::toggle,
                                                          DictationMode::both};
}

std::string_view rawValue(DictationMode mode);
// Exact, case-sensitive match of "holdToTalk", "toggle" or "both".
std::optional<DictationMode> dictationMode(std::string_view rawValue);
void to_json(nlohmann::json& json, DictationMode mode);
// Throws DecodingError for anything but one of the three strings.
void from_json(const nlohmann::json& json, DictationMode& mode);

}  // namespace tovik
