#include "app/periphery/AppMover.h"

#include <string>

namespace tovik::app::AppMover {

Location classify(const std::filesystem::path& program) {
  const std::string path = program.string();
  if (path.find("/AppTranslocation/") != std::string::npos) return Location::translocated;
  if (path.rfind("/Volumes/", 0) == 0) return Location::diskImage;
  return Location::installed;
}

bool offerIfNeeded() {
  std::error_code error;
  if (classify(std::filesystem::read_symlink("/proc/self/exe", error)) == Location::installed) return false;
  // Even a path of that shape has nowhere to be moved to here: no system folder takes it.
  return false;
}

}  // namespace tovik::app::AppMover
