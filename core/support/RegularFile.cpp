/*
 * Opens a regular file for reading and reads it whole within a bound. The constructor runs open,
 * and a failure there or in readAll goes through close, which releases the descriptor and records
 * the status and errno together.
 */
#include "core/support/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace tovik {

RegularFile::RegularFile(const std::filesystem::path& file, std::optional<std::uint64_t> maxBytes) : path_(file) {
  open(maxBytes);
}

void RegularFile::open(std::optional<std::uint64_t> maxBytes) {
  const std::filesystem::path& file = path_;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    const int code = errno;
    if (code == ENOENT || code == ENOTDIR) return close(Status::missing);
    return close(code == ELOOP ? Status::notAFile : Status::failed, code);
  }
  if (!S_ISREG(info.st_mode)) return close(Status::notAFile);
  if (maxBytes && static_cast<std::uint64_t>(info.st_size) > *maxBytes) return close(Status::tooLarge);

  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int code = errno;
    // The name can vanish between stat and open, which counts as missing, not as a failure.
    return code == ENOENT ? close(Status::missing) : close(Status::failed, code);
  }
  // Stored before the second look, so that close() releases it on the failures below.
  fd_ = fd;
  if (::fstat(fd, &info) != 0) return close(Status::failed, errno);
  if (!S_ISREG(info.st_mode)) return close(Status::notAFile);
  size_ = static_cast<std::uint64_t>(info.st_size);
  status_ = Status::open;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

void RegularFile::close(Status status, int error) {
  if (fd_ >= 0) ::close(fd_);
  // Keeps the destructor from closing the same number again, when it may already belong to another
  // file.
  fd_ = -1;
  status_ = status;
  error_ = error;
}

std::optional<std::string> RegularFile::readAll(std::uint64_t maxBytes) {
  if (fd_ < 0) return std::nullopt;
  try {
    std::string bytes;
    // The size is only a hint, capped by the bound; the loop reads to the end even when the file
    // has grown.
    bytes.reserve(static_cast<std::size_t>(std::min(size_, maxBytes)));
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        close(Status::failed, errno);
        return std::nullopt;
      }
      if (got == 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(got));
      // Tested after the append, so the text can pass the bound by at most one buffer before the
      // file is closed; exactly maxBytes is accepted.
      if (bytes.size() > maxBytes) {
        close(Status::tooLarge);
        return std::nullopt;
      }
    }
  } catch (const std::bad_alloc&) {
    close(Status::failed, ENOMEM);
    return std::nullopt;
  }
}

}  // namespace tovik
