#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/TextFieldsApp.h"

namespace tovik::e2e {

// A helper program run by a test, its standard output read through a pipe. Ended (TERM,
// reaped) when this object goes.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> args) {
    pid_ = spawnWithOutputPipe(std::move(args), &fd_);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    ::close(fd_);
    if (!reaped_) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  // Reads what is there without waiting; true once the output has ended.
  bool readSome() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        output_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      return n == 0;
    }
  }

  // Waits for `marker` in the output (or its end), running `pump` meanwhile: the test's own
  // event loop may have to serve the child.
  bool waitFor(const std::string& marker, const std::function<void()>& pump = [] {}) {
    return waitUntil([&] {
      pump();
      const bool ended = readSome();
      return output_.find(marker) != std::string::npos || ended;
    }) && output_.find(marker) != std::string::npos;
  }

  // Waits until the output ends, running `pump` meanwhile, and reaps the child.
  bool finish(const std::function<void()>& pump = [] {},
              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!waitUntil(
            [&] {
              pump();
              return readSome();
            },
            limit))
      return false;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::string output_;
};

}  // namespace tovik::e2e
