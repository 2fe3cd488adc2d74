#pragma once

#include <filesystem>

namespace tovik {

// The folder that problem-report archives wait in until the user hands them over. It is the
// user's own: a real folder (never a link) owned by this process's user, with no access for
// anyone else (our own folder with a wider mode is narrowed to 0700). Anything else at its
// place (a link, a file, another user's folder) is neither written into, changed nor removed.
namespace ReportsFolder {

// Creates the folder with 0700 (missing parents too) unless something is there, then checks
// what is there and narrows our own folder to 0700. Throws ReportsFolderError (case
// notAFolder, otherOwner, or sharedAccess when its mode cannot be narrowed) when it is not ours
// alone, or the file system's error when it cannot be made or examined.
void prepare(const std::filesystem::path& folder);

// Removes the folder with everything in it, only when it passes the check above. Never
// follows a link: a link inside is removed, what it points to stays. Errors are ignored.
void remove(const std::filesystem::path& folder);

}  // namespace ReportsFolder
}  // namespace tovik
