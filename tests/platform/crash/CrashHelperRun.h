#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace tovik::testing {

// Runs the crash helper and waits for it; gives its wait status. The sanitizers' own handlers
// of the crash signals are turned off in its environment, so that ours is the one that runs.
inline int runCrashHelper(const std::filesystem::path& folder, const std::string& way, const std::string& sentinel) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    std::string entry = *variable;
    if (entry.rfind("ASAN_OPTIONS=", 0) != 0 && entry.rfind("UBSAN_OPTIONS=", 0) != 0) environment.push_back(entry);
  }
  environment.push_back(
      "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0:"
      "use_sigaltstack=0:detect_leaks=0");
  environment.push_back("UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string program = TOVIK_CRASH_HELPER, folderText = folder.string(), wayText = way, sentinelText = sentinel;
  char* argv[] = {program.data(), folderText.data(), wayText.data(), sentinelText.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace tovik::testing
