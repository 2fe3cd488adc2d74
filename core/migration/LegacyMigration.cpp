/*
 * Carries what the old name left behind over to the current one in three steps that do not depend
 * on each other's results. Defaults keys are judged against a snapshot taken before the first
 * change, markers are found by three nested folder listings, and the reports folder is deleted
 * outright. The first two steps return counts, which runAtLaunch gathers in a Report; logLine
 * turns a Report with a nonzero count into text.
 */
#include "core/migration/LegacyMigration.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tovik::LegacyMigration {
namespace {

namespace fs = std::filesystem;

bool isDropped(const std::string& key) {
  return std::any_of(droppedDefaultsKeys.begin(), droppedDefaultsKeys.end(),
                     [&](const char* dropped) { return key == dropped; });
}

// Real folders only: a link to a folder is not a subfolder, so the walk cannot leave `folder`.
std::vector<Path> subfolders(const Path& folder) {
  std::vector<Path> found;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // A folder that is missing or cannot be opened counts as having no subfolders, so the walk goes
  // on with its siblings.
  if (error) return found;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code statusError;
    fs::file_status status = it->symlink_status(statusError);
    if (!statusError && fs::is_directory(status)) found.push_back(it->path());
  }
  return found;
}

// The name is appended to a folder's path, so a slash in it would put the marker in another
// folder.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Asks about the name itself, so a link whose target is gone still counts as present.
bool isPresent(const Path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

std::optional<std::string> logLine(const Report& report) {
  if (!report.didSomething()) return std::nullopt;
  return "Legacy names migrated: defaults=" + std::to_string(report.defaults) +
         " markers=" + std::to_string(report.modelMarkers);
}

Report runAtLaunch(Defaults& defaults, const Path& modelsRoot, const std::string& modelMarkerName,
                   const Path& temporaryFolder) {
  Report report;
  report.defaults = migrateDefaults(defaults);
  report.modelMarkers = migrateModelMarkers(modelsRoot, modelMarkerName);
  removeOldReportsFolder(temporaryFolder);
  return report;
}

int migrateDefaults(Defaults& defaults) {
  const Defaults::Snapshot snapshot = defaults.persistentDomain();
  const std::string_view oldPrefix = oldKeyPrefix;
  int count = 0;
  for (const auto& [key, value] : snapshot) {
    // Tested before the prefix: "VodrinASRModelID" also starts with "Vodrin" and would otherwise
    // move to "TovikASRModelID".
    if (isDropped(key)) {
      defaults.remove(key);
      ++count;
    } else if (key.starts_with(oldPrefix)) {
      // Cuts the six characters of the old prefix: "VodrinTheme" becomes "TovikTheme".
      std::string newKey = newKeyPrefix + key.substr(oldPrefix.size());
      if (snapshot.count(newKey) == 0) defaults.set(newKey, value);
      defaults.remove(key);
      ++count;
    }
  }
  return count;
}

int migrateModelMarkers(const Path& root, const std::string& newMarkerName) {
  if (!isPlainFileName(newMarkerName)) return 0;
  int count = 0;
  for (const Path& first : subfolders(root)) {
    for (const Path& second : subfolders(first)) {
      for (const Path& folder : subfolders(second)) {
        const Path oldMarker = folder / oldModelMarkerFileName;
        if (!isPresent(oldMarker)) continue;
        const Path newMarker = folder / newMarkerName;
        std::error_code error;
        // Checked before renaming, because a rename would replace an existing new marker.
        if (isPresent(newMarker)) {
          if (fs::remove(oldMarker, error) && !error) ++count;
        } else {
          fs::rename(oldMarker, newMarker, error);
          if (!error) ++count;
        }
      }
    }
  }
  return count;
}

void removeOldReportsFolder(const Path& folder) {
  std::error_code ignored;
  fs::remove_all(folder / oldReportsFolderName, ignored);
}

}  // namespace tovik::LegacyMigration
