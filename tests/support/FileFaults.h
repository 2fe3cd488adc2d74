#pragma once

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace tovik::testing {

// While it lives, the process can open no file: every open() fails with EMFILE.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit none = saved_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_NOFILE, &none);
  }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;
  ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// While it lives, this thread's file access is checked as an unprivileged user's ("nobody")
// when the process runs as root, which would read a file of mode 0000 all the same. Without
// root there is nothing to drop.
class AsUnprivilegedUser {
 public:
  static constexpr uid_t nobody = 65534;

  AsUnprivilegedUser() : root_(::geteuid() == 0) {
    if (!root_) return;
    ::setfsgid(nobody);
    ::setfsuid(nobody);
  }
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;
  ~AsUnprivilegedUser() {
    if (!root_) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }

 private:
  bool root_;
};

// Whether opening `file` for reading fails with EACCES right now.
inline bool accessIsDenied(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == EACCES;
}

// Ends the test program (SIGALRM) when the code it guards blocks for `seconds`: a FIFO opened
// for reading waits for a writer forever, which would otherwise hang the test run.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds) { ::alarm(seconds); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
  ~HangGuard() { ::alarm(0); }
};

}  // namespace tovik::testing
