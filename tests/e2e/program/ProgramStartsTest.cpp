// Starts of the program that must not end in a second copy or a report of a crash that never
// happened: what is left in the runtime folder, a copy that holds the lock and never answers,
// no X11 display to be had, a display chosen on the command line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "program/ProgramRun.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path runtimeFolder() { return std::getenv("XDG_RUNTIME_DIR"); }
fs::path home() { return std::getenv("HOME"); }

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

bool isSocket(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// A folder left where the running copy listens is taken away by the copy that holds the lock, so
// a second start reaches it, asks it to reopen and ends.
TEST(ProgramStartsTest, AFolderLeftAtTheSocketsNameIsRecoveredAndASecondStartReopensTheFirst) {
  finishFirstRun();
  const fs::path socket = runtimeFolder() / "tovik.socket";
  fs::create_directories(socket / "left");
  std::ofstream(socket / "left" / "file") << "x";

  Program first({});
  ASSERT_TRUE(logShows("Hotkey monitor running")) << programLog();
  EXPECT_TRUE(isSocket(socket));
  Program second({});
  EXPECT_EQ(second.waitExit(30s), 0) << programLog();
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(logShows("Launch: another instance is running; asked it to reopen", 10s)) << programLog();
  EXPECT_EQ(occurrences(programLog(), "Hotkey monitor running"), 1u) << "one key watch: " << programLog();
  EXPECT_EQ(first.terminate(), 0);
}

// Each start that cannot be sure it is the only one says so on standard error and in the log,
// and ends before it watches the key: a link at the lock's name (never followed), a lock held by
// a copy that never answers.
TEST(ProgramStartsTest, AStartThatCannotBeSureItIsAloneSaysSoAndEnds) {
  finishFirstRun();
  const fs::path lock = runtimeFolder() / "tovik.lock";
  const fs::path errors = home() / "errors.txt";
  {
    SCOPED_TRACE("a link at the lock's name");
    const fs::path target = home() / "elsewhere.lock";
    fs::create_symlink(target, lock);
    Program start({}, {.errors = errors});
    EXPECT_EQ(start.waitExit(30s), 1) << programLog();
    const std::string said = fileText(errors);
    EXPECT_NE(said.find(lock.string()), std::string::npos) << said;
    EXPECT_NE(said.find("symbolic link"), std::string::npos) << said;
    EXPECT_NE(programLog().find(said.substr(0, said.find('\n'))), std::string::npos) << programLog();
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the link is not followed";
    EXPECT_TRUE(fs::is_symlink(lock));
    fs::remove(lock);
  }
  {
    SCOPED_TRACE("a copy that holds the lock and never answers");
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Program start({}, {.errors = errors});
    EXPECT_EQ(start.waitExit(60s), 1) << programLog();
    const std::string said = fileText(errors);
    EXPECT_NE(said.find("already running"), std::string::npos) << said;
    ::close(held);
  }
  EXPECT_EQ(programLog().find("Hotkey monitor running"), std::string::npos) << programLog();
}

// A start that cannot have an X11 display, whatever chose it (no DISPLAY, one nobody serves, a
// display or platform on the command line, a platform from the environment), says so on standard
// error and in the log and ends with 1 before anything of it starts: no crash report, and the
// next start offers none.
TEST(ProgramStartsTest, AStartWithoutAnX11DisplaySaysSoAndTheNextStartOffersNoReport) {
  finishFirstRun();
  {
    Program first({});
    ASSERT_TRUE(logShows("Launch: Tovik ")) << programLog();
    ASSERT_EQ(first.terminate(), 0);
  }
  const fs::path errors = home() / "errors.txt";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::optional<std::string>> environment;
    const char* said;
  };
  for (const Case& c : {Case{"no DISPLAY", {}, {{"DISPLAY", std::nullopt}}, "DISPLAY is not set"},
                        Case{"a DISPLAY nobody serves", {}, {{"DISPLAY", ":97"}}, "cannot open the X display :97"},
                        Case{"a display argument nobody serves", {"-display", ":999"}, {},
                             "cannot open the X display :999"},
                        Case{"a platform that does not exist", {"-platform", "x"}, {}, "the Qt platform \"x\""},
                        Case{"Wayland from the environment", {}, {{"QT_QPA_PLATFORM", "wayland"}},
                             "the Qt platform \"wayland\""}}) {
    SCOPED_TRACE(c.name);
    Program start(c.arguments, {.errors = errors, .environment = c.environment});
    EXPECT_EQ(start.waitExit(30s), 1);
    const std::string said = fileText(errors);
    EXPECT_NE(said.find(std::string("Tovik needs an X11 desktop: ") + c.said), std::string::npos) << said;
    EXPECT_NE(programLog().find("Launch: " + said.substr(0, said.find('\n'))), std::string::npos) << programLog();
  }
  const fs::path reports = fs::path(std::getenv("XDG_STATE_HOME")) / "Tovik" / "DiagnosticReports";
  std::error_code none;
  for (const auto& entry : fs::directory_iterator(reports, none)) ADD_FAILURE() << "a crash report: " << entry.path();

  Program next({});
  // The launch lines of the two starts that ran (a refusal's line is an error).
  ASSERT_TRUE(waitUntil([] { return occurrences(programLog(), "INFO Launch: Tovik ") == 2; }, 60s)) << programLog();
  EXPECT_EQ(programLog().find("Previous session ended unexpectedly"), std::string::npos) << programLog();
  EXPECT_EQ(next.terminate(), 0);
}

// A platform list that reaches xcb starts on this desktop, from the environment or the command
// line (there is no Wayland here: Qt passes on to xcb).
TEST(ProgramStartsTest, APlatformListThatReachesXcbStarts) {
  finishFirstRun();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::optional<std::string>> environment;
  };
  for (const Case& c : {Case{"from the environment", {}, {{"QT_QPA_PLATFORM", "wayland;xcb"}}},
                        Case{"as an argument", {"-platform", "wayland;xcb"}, {{"QT_QPA_PLATFORM", std::nullopt}}}}) {
    SCOPED_TRACE(c.name);
    const std::size_t before = occurrences(programLog(), "Hotkey monitor running");
    Program start(c.arguments, {.environment = c.environment});
    EXPECT_TRUE(waitUntil([&] { return occurrences(programLog(), "Hotkey monitor running") == before + 1; }, 60s))
        << programLog();
    EXPECT_EQ(start.terminate(), 0);
  }
}

// "-display" chooses the display of the whole program, not only of its windows: with DISPLAY
// unset, and with DISPLAY naming a display nobody serves, the key watch (and the permission
// probe before it) runs on the display the argument names, and the dictation key works there.
TEST(ProgramStartsTest, TheKeyIsWatchedOnTheDisplayTheArgumentNames) {
  finishFirstRun();
  const std::string display = std::getenv("DISPLAY");
  struct Case {
    const char* name;
    std::optional<std::string> variable;
  };
  for (const Case& c : {Case{"without DISPLAY", std::nullopt}, Case{"with DISPLAY naming another display", ":97"}}) {
    SCOPED_TRACE(c.name);
    const std::size_t watches = occurrences(programLog(), "Hotkey monitor running (input monitoring: granted");
    const std::size_t refusals = occurrences(programLog(), "Dictation start refused: model notInstalled");
    Program start({"-display", display}, {.environment = {{"DISPLAY", c.variable}}});
    ASSERT_TRUE(waitUntil(
        [&] { return occurrences(programLog(), "Hotkey monitor running (input monitoring: granted") == watches + 1; },
        60s))
        << programLog();
    XTestKeys keys;
    ASSERT_TRUE(keys.usable());
    keys.send(xkey::rightControl, true);
    keys.send(xkey::rightControl, false);
    EXPECT_TRUE(waitUntil(
        [&] { return occurrences(programLog(), "Dictation start refused: model notInstalled") == refusals + 1; }, 30s))
        << programLog();
    EXPECT_EQ(start.terminate(), 0);
  }
}

}  // namespace
}  // namespace tovik::e2e
