#pragma once

#include <optional>
#include <string>

namespace tovik::TelemetryEnvironment {

// The coarse processor family the statistics report, from the processor's brand text: the
// first space-separated piece made of "M" and one or more digits (Apple's "M2"), else "Intel"
// when the text holds that word (case-sensitive), else "unknown", also without a brand.
std::string chipFamily(const std::optional<std::string>& brand);

}  // namespace tovik::TelemetryEnvironment
