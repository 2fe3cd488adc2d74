#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "core/settings/Defaults.h"

// Moves the state that the product's former name left behind to the current names: defaults
// keys, the install markers of downloaded speech models, and a temporary reports folder.
// Every step is idempotent, so a second launch finds nothing to do. Nothing throws; file
// errors are ignored and only what was actually handled is counted.
namespace tovik::LegacyMigration {

using Path = std::filesystem::path;

inline constexpr const char* oldKeyPrefix = "Vodrin";
inline constexpr const char* newKeyPrefix = "Tovik";
inline constexpr std::array<const char*, 3> droppedDefaultsKeys = {"VodrinASRModelID", "TovikMigratedFromVodrin",
                                                                   "NSWindow Frame VodrinSettings"};
inline constexpr const char* oldModelMarkerFileName = ".vodrin-model.json";
inline constexpr const char* oldReportsFolderName = "VodrinReports";

struct Report {
  int defaults = 0;      // keys removed or moved to the new prefix
  int modelMarkers = 0;  // markers renamed or removed
  bool didSomething() const { return defaults > 0 || modelMarkers > 0; }
  bool operator==(const Report&) const = default;
};

// The one log line of a migration that changed something; absent otherwise.
std::optional<std::string> logLine(const Report& report);

// The three steps in order: the defaults domain, the markers below `modelsRoot`, the old
// reports folder in `temporaryFolder`.
Report runAtLaunch(Defaults& defaults, const Path& modelsRoot, const std::string& modelMarkerName,
                   const Path& temporaryFolder = std::filesystem::temp_directory_path());

// Dropped keys are removed; other keys starting with "Vodrin" (case-sensitive) move to the
// "Tovik" key unless that is already set, and are removed either way. Returns the count.
int migrateDefaults(Defaults& defaults);

// Looks exactly three folder levels below `root` (models folder / "mlx-whisper" / owner /
// name) for the old marker: renamed to `newMarkerName`, or deleted when the new marker is
// already there. Links to folders are not followed, so the walk stays below `root`.
// Returns the count.
int migrateModelMarkers(const Path& root, const std::string& newMarkerName);

// Deletes "VodrinReports" in `folder` with everything in it; a symbolic link of that name
// is removed itself, never followed.
void removeOldReportsFolder(const Path& folder);

}  // namespace tovik::LegacyMigration
