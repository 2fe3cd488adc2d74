#pragma once

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace tovik::testing {

// Which of the faults below a test holds while the code under test starts.
enum class Hold { nothing, descriptors, permission };

// Until it is released or destroyed, the process can open no file: every open() fails with
// EMFILE. Constructed inactive, it does nothing.
class NoFreeDescriptors {
 public:
  explicit NoFreeDescriptors(bool active = true) : active_(active) {
    if (!active_) return;
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit none = saved_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_NOFILE, &none);
  }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;
  ~NoFreeDescriptors() { release(); }
  void release() {
    if (active_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    active_ = false;
  }

 private:
  bool active_;
  rlimit saved_{};
};

// Until it is released or destroyed, this thread's file access is checked as an unprivileged
// user's ("nobody") when the process runs as root, which would read a file of mode 0000 all the
// same. Without root there is nothing to drop. Constructed inactive, it does nothing.
class AsUnprivilegedUser {
 public:
  static constexpr uid_t nobody = 65534;

  explicit AsUnprivilegedUser(bool active = true) : dropped_(active && ::geteuid() == 0) {
    if (!dropped_) return;
    ::setfsgid(nobody);
    ::setfsuid(nobody);
  }
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;
  ~AsUnprivilegedUser() { release(); }
  void release() {
    if (!dropped_) return;
    ::setfsuid(0);
    ::setfsgid(0);
    dropped_ = false;
  }

 private:
  bool dropped_;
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
