#include "core/reporting/ReportsFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/error/Error.h"

namespace tovik::ReportsFolder {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

Error refusal(const char* caseName, const std::string& description) {
  return Error("ReportsFolderError", caseName, description);
}

// Opened without following a link, then examined (and narrowed) through the descriptor, so
// the answer is about the folder itself and not about whatever a name resolves to at another
// moment. Our own folder that others may enter (made by hand, or by a tool with the usual
// umask) is narrowed to us, as the crash reports' folder is.
void check(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR) throw refusal("notAFolder", "На месте папки отчётов не папка.");
    fail("Cannot open the reports folder", folder, error);
  }
  struct stat info {};
  const int status = ::fstat(fd, &info);
  const int error = errno;
  const bool ours = status == 0 && info.st_uid == ::geteuid();
  const bool shared = (info.st_mode & 07077) != 0;
  const bool narrowed = ours && shared && ::fchmod(fd, 0700) == 0;
  ::close(fd);
  if (status != 0) fail("Cannot examine the reports folder", folder, error);
  if (!ours) throw refusal("otherOwner", "Папка отчётов принадлежит другому пользователю.");
  if (shared && !narrowed) throw refusal("sharedAccess", "Папка отчётов открыта другим пользователям.");
}

void makeFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
  if (errno != ENOENT || !folder.has_parent_path() || folder.parent_path() == folder) {
    fail("Cannot create the reports folder", folder, errno);
  }
  makeFolder(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("Cannot create the reports folder", folder, errno);
}

}  // namespace

void prepare(const fs::path& folder) {
  makeFolder(folder);
  check(folder);
}

void remove(const fs::path& folder) {
  try {
    check(folder);
  } catch (...) {
    return;
  }
  // remove_all never follows links: a link inside goes as a link.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace tovik::ReportsFolder
