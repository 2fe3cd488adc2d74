#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/IsoDate.h"
#include "core/support/TovikPaths.h"

namespace tovik {

// One crash report of the program found on disk: the file and its modification date.
struct CrashReportFile {
  std::filesystem::path url;
  Date date;

  std::string fileName() const { return url.filename().string(); }
  // The report's text, read only from a regular file of at most 16 MiB (a FIFO would hold
  // the caller) and only when it is valid UTF-8; absent otherwise.
  std::optional<std::string> text() const;
  bool operator==(const CrashReportFile&) const = default;
};

// Finds the program's crash reports, which our own crash handler writes into the state folder
// ("DiagnosticReports", and "Retired" inside it for reports someone put aside). Reads folder
// listings and file attributes only, never contents; never fails: what cannot be listed or
// read is skipped.
namespace CrashReportScanner {

using Path = std::filesystem::path;

// <state folder>/Tovik/DiagnosticReports, then its "Retired".
std::vector<Path> defaultDirectories(const TovikPaths::Environment& environment = TovikPaths::Environment::fromProcess());

// Ends with ".ips" and begins with the name followed by "-", "_" or "." (case-sensitive).
bool isTovikReport(std::string_view fileName, std::string_view appName);

// The program's reports in `directories` (one level each), modified strictly after `since`
// when given, newest first (equal dates keep the order found), at most `limit`.
std::vector<CrashReportFile> find(const std::vector<Path>& directories, std::string_view appName,
                                  std::optional<Date> since, std::size_t limit);

}  // namespace CrashReportScanner
}  // namespace tovik
