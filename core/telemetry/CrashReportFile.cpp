/*
 * Locates crash reports by name and date, and loads the text of one on request. find lists each
 * folder, filters names through isTovikReport, takes dates from stat, then sorts and cuts the
 * list. Contents are read only in text(), so a report that find returned can still give no text
 * later.
 */
#include "core/telemetry/CrashReportFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "core/support/JSONFile.h"
#include "core/support/Utf8.h"

namespace tovik {

std::optional<std::string> CrashReportFile::text() const {
  JSONFile::Bytes read = JSONFile::readBytes(url);
  if (read.status != JSONFile::ReadStatus::ok || !Utf8::isValid(read.bytes)) return std::nullopt;
  // read.bytes is a member of a local, which return would copy; the explicit move avoids
  // duplicating a large report.
  return std::move(read.bytes);
}

}  // namespace tovik

namespace tovik::CrashReportScanner {
namespace {

// Names of one folder in listing order; nothing when it cannot be listed.
std::vector<std::string> listNames(const Path& directory) {
  std::vector<std::string> names;
  DIR* folder = ::opendir(directory.c_str());
  if (!folder) return names;
  while (const dirent* entry = ::readdir(folder)) {
    std::string_view name = entry->d_name;
    // The view points into the directory entry, which the next readdir may overwrite, so the name
    // is copied into the vector.
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  return names;
}

Date modificationDate(const struct stat& info) {
  using namespace std::chrono;
  // Seconds and nanoseconds are added before the conversion, so the fraction of a second takes
  // part in comparing dates.
  auto since1970 = seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec);
  return Date(duration_cast<Date::duration>(since1970));
}

}  // namespace

std::vector<Path> defaultDirectories(const TovikPaths::Environment& environment) {
  Path reports = TovikPaths::diagnosticReports(environment);
  // "Retired" is listed by itself because find does not descend into subfolders.
  return {reports, reports / "Retired"};
}

bool isTovikReport(std::string_view fileName, std::string_view appName) {
  static constexpr std::string_view suffix = ".ips";
  // "Tovik.ips": the separator may be the suffix's own dot.
  if (fileName.size() < suffix.size() || fileName.size() < appName.size() + 1) return false;
  if (fileName.substr(fileName.size() - suffix.size()) != suffix) return false;
  if (fileName.substr(0, appName.size()) != appName) return false;
  // The separator keeps out programs that merely share the prefix: "Tovik-1.ips" passes,
  // "TovikHelper.ips" fails on its "H".
  char next = fileName[appName.size()];
  return next == '-' || next == '_' || next == '.';
}

std::vector<CrashReportFile> find(const std::vector<Path>& directories, std::string_view appName,
                                  std::optional<Date> since, std::size_t limit) {
  std::vector<CrashReportFile> found;
  for (const Path& directory : directories) {
    for (const std::string& name : listNames(directory)) {
      if (!isTovikReport(name, appName)) continue;
      Path file = directory / name;
      struct stat info {};
      // A report removed since the listing fails here and is skipped.
      if (::stat(file.c_str(), &info) != 0) continue;
      Date date = modificationDate(info);
      // The comparison is strict, so passing the date of the newest report already seen does not
      // return that report again.
      if (since && !(date > *since)) continue;
      found.push_back({std::move(file), date});
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const CrashReportFile& a, const CrashReportFile& b) { return a.date > b.date; });
  // Cutting after the sort keeps the newest. The size test matters because resize would otherwise
  // pad the list: 3 reports with a limit of 10 would gain 7 empty entries.
  if (found.size() > limit) found.resize(limit);
  return found;
}

}  // namespace tovik::CrashReportScanner
