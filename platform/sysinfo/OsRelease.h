#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tovik::OsRelease {

// The assignments of an os-release file: KEY=value lines, values bare or in single or double
// quotes (inside double quotes a backslash escapes $, ", \ and `). Comments, blank lines and
// lines that are not assignments are skipped; a later assignment wins.
std::map<std::string, std::string> parse(std::string_view text);

}  // namespace tovik::OsRelease
