#pragma once

// The program as a user starts it, for the end-to-end tests of the program: one run of the
// release `tovik` on the private desktop's HOME, its log, and its windows over AT-SPI.
#include <atspi/atspi.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/AtspiTree.h"
#include "support/TextFieldsApp.h"

namespace tovik::e2e {

// The program's log, as written so far.
inline std::string programLog() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::ifstream file(std::filesystem::path(state ? state : "") / "Tovik" / "tovik.log");
  std::stringstream all;
  all << file.rdbuf();
  return all.str();
}

inline bool logShows(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return waitUntil([&] { return programLog().find(line) != std::string::npos; }, limit);
}

inline std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A finished first run in the harness's HOME, so that no window opens by itself.
inline void finishFirstRun() {
  const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Tovik";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "defaults.json") << R"({"TovikHasCompletedOnboarding": true})";
}

// How a run is started.
struct ProgramOptions {
  std::filesystem::path output = {};  // a file for standard output; none: the test's
  std::filesystem::path errors = {};  // a file for standard error; none: the test's
  // Variables set (a value) or removed (none) in the program's environment.
  std::map<std::string, std::optional<std::string>> environment = {};
};

// One run of the program; killed when it is still running at the end of the test.
class Program {
 public:
  using Options = ProgramOptions;

  explicit Program(std::vector<std::string> arguments, Options options = {}) {
    arguments.insert(arguments.begin(), TOVIK_PROGRAM);
    pid_ = ::fork();
    if (pid_ == 0) {
      const auto redirect = [](const std::filesystem::path& file, int descriptor) {
        if (file.empty()) return;
        const int opened = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (opened < 0 || ::dup2(opened, descriptor) < 0) ::_exit(126);
      };
      redirect(options.output, STDOUT_FILENO);
      redirect(options.errors, STDERR_FILENO);
      // The interface in Russian, whatever the machine's language.
      ::setenv("LANGUAGE", "ru", 1);
      for (const auto& [name, value] : options.environment) {
        if (value) {
          ::setenv(name.c_str(), value->c_str(), 1);
        } else {
          ::unsetenv(name.c_str());
        }
      }
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (!status_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  bool running() { return !exited(); }
  // The exit status once it has ended by itself within `limit` (128 + the signal for a
  // signal); none otherwise.
  std::optional<int> waitExit(std::chrono::milliseconds limit) {
    waitUntil([&] { return exited(); }, limit);
    return status_;
  }
  std::optional<int> terminate(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    ::kill(pid_, SIGTERM);
    return waitExit(limit);
  }

 private:
  bool exited() {
    if (status_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

inline bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
  const bool has = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return has;
}

// Waits for the process's window of that title to be the active one.
inline bool activeWindow(pid_t pid, const std::string& title) {
  return waitUntil(
      [&] {
        AtspiAccessible* frame = findAccessible(pid, ATSPI_ROLE_FRAME, title);
        if (!frame) return false;
        const bool active = hasState(frame, ATSPI_STATE_ACTIVE);
        g_object_unref(frame);
        return active;
      },
      std::chrono::seconds(30));
}

// The process's top-level objects, as "<role> '<name>' [active]", for a failure's message.
inline std::string framesOf(pid_t pid) {
  std::string out;
  forEachApplication([&](AtspiAccessible* app, pid_t process) {
    out += "app pid " + std::to_string(process) + " '" + text(atspi_accessible_get_name(app, nullptr)) + "'\n";
    if (process != pid) return;
    const int count = atspi_accessible_get_child_count(app, nullptr);
    for (int j = 0; j < count; ++j) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(app, j, nullptr);
      if (!child) continue;
      out += "  " + text(atspi_accessible_get_role_name(child, nullptr)) + " '" +
             text(atspi_accessible_get_name(child, nullptr)) + "'" +
             (hasState(child, ATSPI_STATE_ACTIVE) ? " active" : "") + "\n";
      g_object_unref(child);
    }
  });
  return out;
}

}  // namespace tovik::e2e
