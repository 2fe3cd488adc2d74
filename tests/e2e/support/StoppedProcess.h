#pragma once

// A process stopped (SIGSTOP, as a machine under heavy load or a hung program leaves it) until
// resume() or the end of the scope: its windows stay, and nothing it would do happens.
#include <signal.h>
#include <sys/types.h>

namespace tovik::e2e {

class StoppedProcess {
 public:
  StoppedProcess() = default;
  explicit StoppedProcess(pid_t pid) { stop(pid); }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;
  ~StoppedProcess() { resume(); }

  void stop(pid_t pid) {
    resume();
    pid_ = pid;
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace tovik::e2e
