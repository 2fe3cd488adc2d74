// The crash monitor across real runs of a host program in a private HOME: crashes, kills and
// terminations are judged by the next run as the program judges them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"

// POSIX leaves this declaration to the program. The array ends with a null pointer, which stops
// the copying loop in HostRun.
extern char** environ;

namespace tovik {
namespace {

namespace fs = std::filesystem;
using tovik::testing::readText;
using tovik::testing::TempFolder;

// One run of the host, its standard output read through a pipe.
class HostRun {
 public:
  // Spawns the host with its standard output on a pipe and keeps the reading end. The strings are
  // collected in full before pointers to them are taken, since a vector that grew afterwards could
  // move them and leave envp or argv dangling.
  HostRun(const fs::path& home, const std::vector<std::string>& arguments) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
      const std::string entry = *variable;
      // rfind(x, 0) == 0 is a prefix test. HOME and the sanitizer options are replaced below; the
      // XDG variables are only dropped, so a developer's own folders cannot lead the host out of
      // the private HOME.
      if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0 ||
          entry.rfind("UBSAN_OPTIONS=", 0) == 0) {
        continue;
      }
      environment.push_back(entry);
    }
    environment.push_back("HOME=" + home.string());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    // Our crash handler, not the sanitizers', handles the abort.
    environment.push_back("ASAN_OPTIONS=handle_abort=0:detect_leaks=0");
    environment.push_back("UBSAN_OPTIONS=handle_abort=0");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The first entry is both the file to spawn and the child's argv[0], so the mode lands in the
    // host's argv[1].
    std::vector<std::string> args{TOVIK_CRASH_MONITOR_HOST};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int ends[2];
    // O_CLOEXEC closes both pipe ends in the child at exec. The copy that dup2 puts on standard
    // output does not inherit the flag, so it is the child's one writing end.
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // The parent's writing end is closed by now. If it stayed open, read() would never report the
    // end of the output after the child dies, and waitFor() would hang.
    fd_ = ends[0];
  }
  HostRun(const HostRun&) = delete;
  HostRun& operator=(const HostRun&) = delete;
  // A failed ASSERT can leave a test while the host still runs, so it is killed and reaped here. A
  // reaped pid must not be signalled, because the system may have given it to another process.
  ~HostRun() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      status();
    }
    ::close(fd_);
  }

  // Reads until `marker` has been printed (or the output ends).
  bool waitFor(const std::string& marker) {
    char buffer[256];
    // Searches all output so far before reading, so a marker that arrived together with an earlier
    // one is still found: one read of "started\nprompt\n" serves both waits.
    while (output_.find(marker) == std::string::npos) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  void signal(int number) { ::kill(pid_, number); }
  // Blocks until the host ends and gives the raw wait status, to be taken apart with WIFEXITED and
  // the like. Call it once per run, as the child can be reaped only once.
  int status() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::string output_;
};

// Each test has its own HOME, shared by the runs within it. The session file and the log thus
// carry over from run to run, and expectLines() must list the lines of all runs so far.
class CrashMonitorProcessTest : public ::testing::Test {
 protected:
  // The log's lines written by the monitor and the quit, in order.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    const std::string text = readText(home / ".local/state/Tovik/tovik.log");
    std::size_t from = 0;
    while (from < text.size()) {
      const std::size_t end = text.find('\n', from);
      // Without a final newline, end is npos and the length is huge; substr cuts it to the rest of
      // the text, so the last line still counts.
      const std::string line = text.substr(from, end - from);
      for (const char* start : {"INFO Launch: ", "INFO Previous session", "INFO Quit"}) {
        const std::size_t at = line.find(start);
        // Skips the five characters of "INFO ", so a line ending in "INFO Quit" gives "Quit".
        if (at != std::string::npos) lines.push_back(line.substr(at + 5));
      }
      if (end == std::string::npos) break;
      from = end + 1;
    }
    return lines;
  }
  static bool isLaunch(const std::string& line) { return line.rfind("Launch: Tovik ", 0) == 0; }
  void expectLines(const std::vector<std::string>& expected) const {
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (expected[i] == "launch") {
        EXPECT_TRUE(isLaunch(lines[i])) << lines[i];
      } else {
        EXPECT_EQ(lines[i], expected[i]);
      }
    }
  }
  // A run that is left running, then ended with `signal`; gives its wait status.
  int runUntil(int signal) {
    // Waiting for "started" matters: a SIGTERM before the monitor has installed its bridge would
    // kill the host instead of making it quit.
    HostRun run(home, {"wait"});
    EXPECT_TRUE(run.waitFor("started\n"));
    run.signal(signal);
    return run.status();
  }

  TempFolder temp;
  fs::path home = temp.path();
};

TEST_F(CrashMonitorProcessTest, AnAbortIsJudgedByTheNextRunWithItsReportQueuedSanitised) {
  {
    HostRun run(home, {"abort", "statistics"});
    ASSERT_TRUE(run.waitFor("started\n"));
    const int status = run.status();
    // The parent must still see SIGABRT as the cause of death, so the crash handler may not turn
    // the abort into an ordinary exit.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  }
  {
    HostRun run(home, {"wait", "statistics"});
    ASSERT_TRUE(run.waitFor("started\n"));
    EXPECT_TRUE(run.waitFor("prompt\n")) << "shown about 3 s after launch";
    run.signal(SIGTERM);
    const int status = run.status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  expectLines({"launch", "launch", "Previous session ended unexpectedly (1 new crash report(s))", "Quit"});

  const nlohmann::json queue = nlohmann::json::parse(readText(home / ".local/share/Tovik/Telemetry/queue.json"));
  ASSERT_EQ(queue.at("pendingCrashes").size(), 1u);
  const std::string report = queue.at("pendingCrashes").at(0).at("report");
  EXPECT_NE(report.find("\"pid\":\"<redacted>\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"parentPid\":\"<redacted>\""), std::string::npos);
  EXPECT_EQ(queue.at("pendingCrashes").at(0).at("file_name").get<std::string>().rfind("Tovik-", 0), 0u);

  // Offered once: the run after the quit finds nothing new.
  EXPECT_EQ(runUntil(SIGTERM), 0);
  expectLines({"launch", "launch", "Previous session ended unexpectedly (1 new crash report(s))", "Quit", "launch",
               "Quit"});
}

TEST_F(CrashMonitorProcessTest, AKilledRunIsACrashWithoutReports) {
  // SIGKILL cannot be caught, so no report is written; the session still marked as running is what
  // gives the crash away.
  const int killed = runUntil(SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL);
  EXPECT_EQ(runUntil(SIGTERM), 0);
  expectLines({"launch", "launch", "Previous session ended unexpectedly (0 new crash report(s))", "Quit"});
}

TEST_F(CrashMonitorProcessTest, ATerminatedRunQuitsNormallyAndIsNoCrash) {
  EXPECT_EQ(runUntil(SIGTERM), 0);
  const nlohmann::json session = nlohmann::json::parse(readText(home / ".local/share/Tovik/session.json"));
  EXPECT_EQ(session.at("running"), false);
  EXPECT_EQ(runUntil(SIGTERM), 0);
  expectLines({"launch", "Quit", "launch", "Quit"});
  // The existence check comes first because is_empty throws for a missing folder. Both a missing
  // and an empty folder pass.
  EXPECT_FALSE(fs::exists(home / ".local/state/Tovik/DiagnosticReports") &&
               !fs::is_empty(home / ".local/state/Tovik/DiagnosticReports"));
}

}  // namespace
}  // namespace tovik
