#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tovik::e2e::snapshots {

// What a snapshot run must have left in its folder: exactly one PNG per shot of the catalogue,
// named after it with `suffix`; a framed shot exactly twice its frame in pixels (a frame of no
// height: its width; a frame the view may outgrow: its width and at least its height); no shot of one flat colour; the first-run window's shots on its dark
// canvas whatever the appearance. Returns one line per problem (none: the folder is right).
std::vector<std::string> checkShots(const std::filesystem::path& folder, const std::string& suffix);

// A review sheet of every shot of the run in catalogue order, each scaled into its cell with
// its file name under it (a missing shot shows as its name alone). False when it cannot be
// written. Needs a QGuiApplication (the names are drawn with a font).
bool writeContactSheet(const std::filesystem::path& folder, const std::string& suffix,
                       const std::filesystem::path& sheet);

}  // namespace tovik::e2e::snapshots
