#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace tovik::e2e {

// Polls `condition` until it holds or `limit` of real time has passed; true when it held.
// End-to-end tests wait for what a server does this way, never with fixed sleeps.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Starts `args` with its standard output on a pipe whose reading end goes to `*readFd`.
inline pid_t spawnWithOutputPipe(std::vector<std::string> args, int* readFd) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  *readFd = out[0];
  return pid;
}

// A window program of the tests as a child process: started with its arguments, waited for
// until it prints "READY", and ended (TERM, then reaped) when this object goes.
class WindowProcess {
 public:
  explicit WindowProcess(std::vector<std::string> args) { pid_ = spawnWithOutputPipe(std::move(args), &readyFd_); }
  WindowProcess(const WindowProcess&) = delete;
  WindowProcess& operator=(const WindowProcess&) = delete;
  ~WindowProcess() {
    ::close(readyFd_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Waits until the window says it is ready ("READY" on its output).
  bool waitReady(std::chrono::milliseconds limit = std::chrono::seconds(20)) { return waitFor("READY\n", limit); }

  // Waits until `marker` has appeared on the window's output since the last marker waited for
  // (or since the start).
  bool waitFor(const std::string& marker, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::size_t found = std::string::npos;
    while ((found = output_.find(marker, consumed_)) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{readyFd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[256];
      const ssize_t n = ::read(readyFd_, buffer, sizeof buffer);
      if (n <= 0) return false;  // the window exited
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    consumed_ = found + marker.size();
    return true;
  }

  // Everything the window has written so far, as far as it was read by waitFor().
  const std::string& output() const { return output_; }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int readyFd_ = -1;
  std::string output_;
  std::size_t consumed_ = 0;
};

// The text-fields window (tests/e2e/apps/TextFieldsApp.cpp) as a child process: started
// with a field focused, waited for until it is active, read through its report file, and
// ended when this object goes.
class TextFieldsApp {
 public:
  struct Fields {
    std::string line, text, password, focused;
    bool active = false;
    int caret = -1;                       // the focused field's cursor (UTF-16 units)
    std::array<int, 4> focusedRect = {};  // the focused field in screen coordinates: x, y, w, h
  };

  explicit TextFieldsApp(const std::string& focus = "line", const std::string& title = "Tovik text fields",
                         std::vector<std::string> moreArgs = {})
      : report_(reportPath()), process_(arguments(focus, title, report_, std::move(moreArgs))) {}
  TextFieldsApp(const TextFieldsApp&) = delete;
  TextFieldsApp& operator=(const TextFieldsApp&) = delete;
  ~TextFieldsApp() {
    std::error_code ignored;
    std::filesystem::remove(report_, ignored);
  }

  // Waits until the window is active with its field focused.
  bool waitReady(std::chrono::milliseconds limit = std::chrono::seconds(20)) { return process_.waitReady(limit); }

  // The fields as last reported; empty fields before the first report.
  Fields fields() const {
    std::ifstream in(report_);
    std::stringstream s;
    s << in.rdbuf();
    Fields f;
    if (s.str().empty()) return f;
    const auto j = nlohmann::json::parse(s.str(), nullptr, false);
    if (j.is_discarded()) return f;
    f.line = j.value("line", "");
    f.text = j.value("text", "");
    f.password = j.value("password", "");
    f.focused = j.value("focused", "");
    f.active = j.value("active", false);
    f.caret = j.value("caret", -1);
    if (j.contains("focusedRect") && j["focusedRect"].is_array() && j["focusedRect"].size() == 4) {
      for (std::size_t i = 0; i < 4; ++i) f.focusedRect[i] = j["focusedRect"][i].get<int>();
    }
    return f;
  }

  pid_t pid() const { return process_.pid(); }

 private:
  static std::vector<std::string> arguments(const std::string& focus, const std::string& title,
                                            const std::filesystem::path& report, std::vector<std::string> more) {
    std::vector<std::string> args = {TOVIK_TEXT_FIELDS_APP, "--focus", focus, "--report", report.string(), "--title",
                                     title};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  static std::filesystem::path reportPath() {
    const char* root = std::getenv("TOVIK_DESKTOP_ROOT");
    if (!root) throw std::runtime_error("TextFieldsApp needs the desktop harness (tests/e2e/with-desktop)");
    static int counter = 0;
    return std::filesystem::path(root) /
           ("fields-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".json");
  }

  std::filesystem::path report_;
  WindowProcess process_;
};

}  // namespace tovik::e2e
