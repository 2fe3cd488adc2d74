/*
 * Converts between an origin and its text by searching one shared table, in either direction.
 */
#include "core/reporting/ProblemReportOrigin.h"

#include <array>
#include <utility>

namespace tovik::ProblemReportOrigins {
namespace {

// A new enumerator needs a row here and a larger array size; without its row, rawValue returns an
// empty view for it.
constexpr std::array<std::pair<ProblemReportOrigin, std::string_view>, 5> names = {{
    {ProblemReportOrigin::menu, "menu"},
    {ProblemReportOrigin::settings, "settings"},
    {ProblemReportOrigin::downloadError, "downloadError"},
    {ProblemReportOrigin::modelError, "modelError"},
    {ProblemReportOrigin::crash, "crash"},
}};

}  // namespace

std::string_view rawValue(ProblemReportOrigin origin) {
  for (const auto& [value, name] : names) {
    if (value == origin) return name;
  }
  return {};
}

// Compares whole strings, so "Menu" or "menu " gives no origin.
std::optional<ProblemReportOrigin> fromRawValue(std::string_view text) {
  for (const auto& [value, name] : names) {
    if (name == text) return value;
  }
  return std::nullopt;
}

}  // namespace tovik::ProblemReportOrigins
