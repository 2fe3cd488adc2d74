#pragma once

// The pieces of the controller's log lines: "Dictation #N", parts joined by " · ", and numbers
// in a fixed format with a full stop whatever the C locale says.

#include <charconv>
#include <string>
#include <system_error>
#include <vector>

namespace tovik::logline {

// "%.Nf" with a full stop as the decimal separator.
inline std::string fixed(double value, int precision) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  if (result.ec != std::errc()) return "nan";
  return std::string(buffer, result.ptr);
}

inline std::string dictation(int id) { return "Dictation #" + std::to_string(id); }

inline std::string joinParts(const std::vector<std::string>& parts) {
  std::string line;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += " \u00b7 ";
    line += parts[i];
  }
  return line;
}

}  // namespace tovik::logline
