// The program's snapshot run as QA starts it: the QA build's `tovik` with the snapshot switch on
// the harness's private HOME and XDG folders and a temporary folder of the test's own. It must
// write every shot of the catalogue, quit with 0 by itself, and leave nothing behind but its
// snapshot folder and log lines: a snapshot run is a mock run and a QA run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImageReader>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/snapshots/SnapshotCatalogue.h"
#include "tests/e2e/snapshots/SnapshotChecks.h"
#include "support/TextFieldsApp.h"

namespace tovik::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path environmentPath(const char* name) {
  const char* value = std::getenv(name);
  return value ? fs::path(value) : fs::path();
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Every file and folder below `root`, as paths relative to it.
std::set<std::string> listing(const fs::path& root) {
  std::set<std::string> entries;
  std::error_code failed;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, failed);
       !failed && it != fs::recursive_directory_iterator(); it.increment(failed)) {
    entries.insert(fs::relative(it->path(), root).string());
  }
  return entries;
}

std::vector<std::string> added(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::vector<std::string> result;
  for (const std::string& entry : after) {
    if (!before.count(entry)) result.push_back(entry);
  }
  return result;
}

// One run of the program with `arguments`, its temporary folder `tmp`, its standard output and
// error in files; waits up to `limit` for it to end by itself.
struct ProgramRun {
  std::optional<int> status;
  std::string output, errors;
  double seconds = 0;
};
ProgramRun runProgram(std::vector<std::string> arguments, const fs::path& tmp, const fs::path& logs,
               std::chrono::milliseconds limit = 240s) {
  arguments.insert(arguments.begin(), TOVIK_PROGRAM);
  const fs::path out = logs / "stdout", err = logs / "stderr";
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int outFile = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (outFile < 0 || errFile < 0 || ::dup2(outFile, STDOUT_FILENO) < 0 || ::dup2(errFile, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("LANGUAGE", "ru", 1);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  waitUntil(
      [&] {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit);
  if (!run.status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.output = readFile(out);
  run.errors = readFile(err);
  return run;
}

class SnapshotProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TOVIK_PROGRAM_QA) GTEST_SKIP() << "the snapshot switch is honoured by QA builds only";
    home = environmentPath("HOME");
    runtime = environmentPath("XDG_RUNTIME_DIR");
    ASSERT_FALSE(home.empty());
    ASSERT_FALSE(runtime.empty());
    // The run's own temporary folder and output, beside the harness's HOME.
    tmp = home.parent_path() / "tmp";
    logs = home.parent_path() / "test-output";
    fs::create_directories(tmp);
    fs::create_directories(logs);
  }

  fs::path home, runtime, tmp, logs;
};

TEST_F(SnapshotProgramTest, LightAndDarkRunsWriteEveryShotQuitAndLeaveNothingButTheirFolderAndLog) {
  const std::size_t shots = tovik::snapshots::catalogue::shots().size();
  for (const std::string suffix : {"", "-dark"}) {
    SCOPED_TRACE(suffix.empty() ? "light" : "dark");
    const std::set<std::string> homeBefore = listing(home), runtimeBefore = listing(runtime), tmpBefore = listing(tmp);
    const fs::path folder = home / ("shots" + suffix);
    std::vector<std::string> arguments = {"-TovikSnapshotDir", folder.string()};
    if (!suffix.empty()) arguments.insert(arguments.end(), {"-TovikAppearance", "dark"});

    const ProgramRun run = runProgram(arguments, tmp, logs);
    ASSERT_EQ(run.status, std::optional<int>(0)) << run.errors;
    std::printf("snapshot run%s: %zu shots in %.1f s\n", suffix.c_str(), shots, run.seconds);
    EXPECT_EQ(run.errors.find("Snapshot failed: "), std::string::npos) << run.errors;

    const std::vector<std::string> problems = e2e::snapshots::checkShots(folder, suffix);
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
    EXPECT_EQ(shots, 54u);
    // A frame of points is twice as many pixels; the settings window is 780 wide and at least
    // 1060 tall on the general page (the whole page).
    auto pixelsOf = [&](const char* name) {
      return QImageReader(QString::fromStdString((folder / (name + suffix + ".png")).string())).size();
    };
    const std::pair<const char*, QSize> exact[] = {{"onboarding-0", {1440, 1200}},
                                                   {"report", {1320, 1440}},
                                                   {"hud-recording", {1040, 240}},
                                                   {"hud-error-long", {1040, 240}}};
    for (const auto& [name, size] : exact) EXPECT_EQ(pixelsOf(name), size) << name;
    EXPECT_EQ(pixelsOf("settings-general").width(), 1560);
    EXPECT_GE(pixelsOf("settings-general").height(), 2120);
    {
      int argc = 1;
      char name[] = "check";
      char* argv[] = {name, nullptr};
      QGuiApplication application(argc, argv);
      const std::string sheet = "contact-sheet" + (suffix.empty() ? std::string("-light") : suffix) + ".png";
      EXPECT_TRUE(e2e::snapshots::writeContactSheet(folder, suffix, fs::path(TOVIK_SNAPSHOT_REVIEW_DIR) / sheet));
    }

    // Nothing new but the shots and the log: no statistics, insights, defaults or session file.
    const fs::path shotsFolder = fs::relative(folder, home);
    const fs::path logFolder = fs::relative(environmentPath("XDG_STATE_HOME") / "Tovik", home);
    for (const std::string& entry : added(homeBefore, listing(home))) {
      const fs::path path(entry);
      const bool shot = path == shotsFolder || path.parent_path() == shotsFolder;
      const bool log = path == logFolder || path == logFolder.parent_path() ||
                       (path.parent_path() == logFolder && path.filename().string().rfind("tovik", 0) == 0);
      // The crash handler, armed in every run, makes its folder inside the log folder; it stays
      // empty unless the run crashed.
      const bool crashFolder = path == logFolder / "DiagnosticReports" && fs::is_empty(home / path);
      EXPECT_TRUE(shot || log || crashFolder) << "left in HOME: " << entry;
    }
    EXPECT_EQ(added(runtimeBefore, listing(runtime)), std::vector<std::string>{}) << "left in XDG_RUNTIME_DIR";
    EXPECT_EQ(added(tmpBefore, listing(tmp)), std::vector<std::string>{}) << "left in the temporary folder";
  }
}

TEST_F(SnapshotProgramTest, AFolderThatCannotBeMadeFailsEveryShotByNameAndTheRunStillQuits) {
  std::ofstream(home / "blocker") << "a regular file";
  const ProgramRun run = runProgram({"-TovikSnapshotDir", (home / "blocker" / "shots").string()}, tmp, logs);
  ASSERT_EQ(run.status, std::optional<int>(0)) << run.errors;
  std::vector<std::string> failures;
  std::istringstream lines(run.errors);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Snapshot failed: ", 0) == 0) failures.push_back(line);
  }
  ASSERT_EQ(failures.size(), 54u) << run.errors;
  EXPECT_EQ(failures.front(), "Snapshot failed: settings-general.png");
  // The failure lines go to the system log and standard error, never into the program's log.
  EXPECT_EQ(readFile(environmentPath("XDG_STATE_HOME") / "Tovik" / "tovik.log").find("Snapshot failed"),
            std::string::npos);
}

}  // namespace
}  // namespace tovik::e2e
