#include "core/support/OwnFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovik {

bool restrictOwnFolder(const std::filesystem::path& folder, mode_t mode) {
  // O_NOFOLLOW refuses a link at the last step; the mode is then set on what was opened, so
  // nothing swapped in between is changed.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool set = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
             ((info.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0);
  ::close(fd);
  return set;
}

}  // namespace tovik
