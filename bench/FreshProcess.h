#pragma once
// Runs this benchmark program again as a child with the given arguments and returns what it
// printed: a load's time and peak memory are only clean in a process that has done nothing else.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

namespace tovik::bench {

inline std::string runSelfAsChild(std::vector<std::string> arguments) {
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe";
  std::vector<char*> args{self.data()};
  for (auto& argument : arguments) args.push_back(argument.data());
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  std::array<char, 4096> buffer{};
  for (ssize_t got; (got = ::read(out[0], buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  if (spawned == 0) ::waitpid(child, &status, 0);
  return text;
}

}  // namespace tovik::bench
