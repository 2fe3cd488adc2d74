#pragma once

#include <filesystem>

namespace tovik::app {

// Moving the program into a system folder has no counterpart on this desktop: there is no
// installer disk image, no translocation and no download quarantine, and an AppImage or an
// unpacked folder runs, starts at login and is replaced where the user keeps it. So the
// offer is never made: no alert, no log line. Copying, relaunching and stripping the
// quarantine are therefore left out altogether.
namespace AppMover {

// Where a program runs from, for the offer's decision.
enum class Location {
  installed,      // anywhere the program can stay (every location on this desktop)
  diskImage,      // a mounted installer image: none exist here
  translocated,   // a randomised read-only copy: none exist here
};

// Pure: a path holding "/AppTranslocation/" is translocated, one under "/Volumes/" is on a
// disk image, anything else is installed (every path of this desktop).
Location classify(const std::filesystem::path& program);

// True only when a copy was installed and is starting (the caller then starts nothing more);
// here always false, with nothing shown or logged.
bool offerIfNeeded();

}  // namespace AppMover
}  // namespace tovik::app
