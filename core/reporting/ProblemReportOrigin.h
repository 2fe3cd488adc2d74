#pragma once

#include <optional>
#include <string_view>

namespace tovik {

// Where the user opened a problem report; the raw value names the case exactly.
enum class ProblemReportOrigin { menu, settings, downloadError, modelError, crash };

namespace ProblemReportOrigins {
std::string_view rawValue(ProblemReportOrigin origin);
// Exactly one of the five raw values (case-sensitive), else absent.
std::optional<ProblemReportOrigin> fromRawValue(std::string_view text);
}  // namespace ProblemReportOrigins

}  // namespace tovik
