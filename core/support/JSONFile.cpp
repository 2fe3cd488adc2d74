#include "core/support/JSONFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string_view>

#include "core/error/Error.h"
#include "core/support/JsonCoding.h"
#include "core/support/OwnFolder.h"
#include "core/support/RegularFile.h"
#include "core/support/Uuid.h"

namespace tovik::JSONFile {
namespace {

Error posixError(int code, const std::string& description) { return Error::platform("POSIX", code, description); }

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// mkdir -p where every folder it creates gets 0700 (the umask cannot widen it).
void createFolders(const Path& folder) {
  if (folder.empty()) return;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return;
    throw posixError(ENOTDIR, "Не удалось создать папку: " + folder.string());
  }
  Path parent = folder.parent_path();
  if (parent != folder) createFolders(parent);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw posixError(errno, "Не удалось создать папку: " + folder.string());
  }
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

bool isLeftoverOf(std::string_view entry, const std::string& prefix) {
  static constexpr std::string_view suffix = ".tmp";
  if (entry.size() != prefix.size() + 36 + suffix.size()) return false;
  if (entry.substr(0, prefix.size()) != prefix || entry.substr(entry.size() - suffix.size()) != suffix) return false;
  return Uuid::parse(entry.substr(prefix.size(), 36)).has_value();
}

// Removes the temporary files a dead writer left for this document. Runs only while the
// folder's exclusive lock is held, when no other writer is between creating and renaming.
void removeLeftovers(int folderFd, const std::string& name) {
  int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  std::string prefix = "." + name + ".";
  while (dirent* entry = ::readdir(dir)) {
    if (isLeftoverOf(entry->d_name, prefix)) ::unlinkat(folderFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

void lockFolder(int folderFd, const std::string& name) {
  if (::flock(folderFd, LOCK_EX | LOCK_NB) == 0) removeLeftovers(folderFd, name);
  // Also after the exclusive lock: the conversion drops it first and may wait for another
  // writer's, and a signal must not leave this writer without a lock.
  while (::flock(folderFd, LOCK_SH) != 0 && errno == EINTR) {
  }
}

// Sets 0600 on a regular file without following a link at its name.
void narrowToOwner(const Path& file) {
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
  struct stat info {};
  if (fd.get() >= 0) {
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) ::fchmod(fd.get(), 0600);
    return;
  }
  // Unreadable to its owner (mode 0000): change it by name.
  ::fchmodat(AT_FDCWD, file.c_str(), 0600, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

std::string temporaryName(const Path& file) {
  return "." + file.filename().string() + "." + Uuid::random().toString() + ".tmp";
}

Bytes readBytes(const Path& file, std::uintmax_t maxBytes) {
  RegularFile opened(file, maxBytes);
  std::optional<std::string> bytes = opened.readAll(maxBytes);
  switch (opened.status()) {
    case RegularFile::Status::open: return {ReadStatus::ok, std::move(*bytes)};
    case RegularFile::Status::missing: return {ReadStatus::missing, {}};
    case RegularFile::Status::notAFile: return {ReadStatus::notAFile, {}, opened.error()};
    case RegularFile::Status::tooLarge: return {ReadStatus::unreadable, {}};
    case RegularFile::Status::failed: break;
  }
  // Memory running out (ENOMEM) is not the file's fault either.
  return {ReadStatus::readFailed, {}, opened.error()};
}

Document readDocument(const Path& file, std::uintmax_t maxBytes) {
  Bytes read = readBytes(file, maxBytes);
  if (read.status != ReadStatus::ok) return {read.status, {}, read.error};
  try {
    Json value = Json::parse(read.bytes, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return {ReadStatus::unreadable, {}};
    return {ReadStatus::ok, std::move(value)};
  } catch (const std::bad_alloc&) {
    // Memory ran out, not the document's fault.
    return {ReadStatus::readFailed, {}, ENOMEM};
  }
}

std::optional<Path> linkTarget(const Path& file) {
  Path current = file;
  for (int depth = 0; depth <= 40; ++depth) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::error_code error;
    Path next = std::filesystem::read_symlink(current, error);
    if (error) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return std::nullopt;
}

bool removeDocument(const Path& file) {
  std::optional<Path> target = linkTarget(file);
  struct stat info {};
  // Only a document goes: a link to anything else, and the link itself, stay.
  if (!target || ::lstat(target->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::unlink(target->c_str()) == 0;
}

void writeDocument(const Json& document, const Path& file) {
  Path ownFolder = file.parent_path();
  if (ownFolder.empty()) ownFolder = ".";
  createFolders(ownFolder);
  restrictOwnFolder(ownFolder);  // also an existing folder; a failure does not stop the write
  std::optional<Path> target = linkTarget(file);
  if (!target) throw posixError(ELOOP, "Не удалось записать файл: " + file.string());
  // A linked document is replaced where it lives, in a folder of the user's that keeps its mode.
  Path folder = target->parent_path();
  if (folder.empty()) folder = ".";

  std::string bytes;
  try {
    bytes = document.dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& error) {
    throw EncodingError(error.what());
  }
  bytes.push_back('\n');
  // What is written must read back: a larger document would be set aside at the next start.
  if (bytes.size() > maxDocumentBytes) {
    throw posixError(EFBIG, "Документ больше допустимого размера: " + file.string());
  }

  Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() < 0) throw posixError(errno, "Не удалось открыть папку: " + folder.string());
  std::string name = target->filename().string();
  if (name.empty() || name == "." || name == "..") throw posixError(EISDIR, "Не удалось записать файл: " + file.string());
  lockFolder(folderFd.get(), name);

  std::string temporary = temporaryName(*target);
  int out = ::openat(folderFd.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) throw posixError(errno, "Не удалось записать файл: " + file.string());
  // The document must be on disk before it takes the target's name: otherwise a power cut
  // right after the rename can leave an empty file in its place.
  bool written = ::fchmod(out, 0600) == 0 && writeAll(out, bytes) && ::fsync(out) == 0;
  int code = errno;
  if (::close(out) != 0 && written) {
    written = false;
    code = errno;
  }
  if (!written) {
    ::unlinkat(folderFd.get(), temporary.c_str(), 0);
    throw posixError(code, "Не удалось записать файл: " + file.string());
  }
  if (::renameat(folderFd.get(), temporary.c_str(), folderFd.get(), name.c_str()) != 0) {
    int renameError = errno;
    ::unlinkat(folderFd.get(), temporary.c_str(), 0);
    throw posixError(renameError, "Не удалось заменить файл: " + file.string());
  }
  // Makes the rename itself durable. The document is already in place, so a failure here is
  // not reported as a failed write.
  ::fsync(folderFd.get());
}

std::optional<Path> setAside(const Path& name, Date now) {
  std::optional<Path> target = linkTarget(name);
  if (!target) {
    errno = ELOOP;
    return std::nullopt;
  }
  // Only a document is moved, beside itself: never a folder or anything else a link leads to.
  const Path& file = *target;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  // The copy holds the user's data: as private as the documents themselves, before it takes
  // its new name.
  narrowToOwner(file);
  Path base = file;
  base += ".corrupt-" + IsoDate::fileStamp(now);
  for (int attempt = 1; attempt < 1000; ++attempt) {
    Path candidate = base;
    if (attempt > 1) candidate += "-" + std::to_string(attempt);
    // Never replaces an earlier set-aside copy.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without no-replace renames: check, then rename.
      if (::lstat(candidate.c_str(), &info) == 0) continue;
      if (::rename(file.c_str(), candidate.c_str()) == 0) return candidate;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tovik::JSONFile
