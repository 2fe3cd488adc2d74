// The program as a user starts it: the release `tovik` on a fresh HOME of the private desktop,
// looked at over AT-SPI and through its log, keys pressed through XTest, ended by a signal.
#include <gtest/gtest.h>

#include <atspi/atspi.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/ProgramRun.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)"; }
};

TEST_F(ProgramTest, AFreshHomeOpensTheFirstRunAndTheKeyIsRefusedUntilAModelIsThere) {
  Program program({});
  ASSERT_TRUE(activeWindow(program.pid(), "Добро пожаловать в Tovik")) << programLog() << framesOf(program.pid());
  AtspiAccessible* start = findAccessible(program.pid(), ATSPI_ROLE_PUSH_BUTTON, "Начать");
  ASSERT_TRUE(start);
  g_object_unref(start);
  ASSERT_TRUE(logShows("Hotkey monitor running")) << programLog();

  XTestKeys keys;
  ASSERT_TRUE(keys.usable());
  keys.send(xkey::rightControl, true);
  keys.send(xkey::rightControl, false);
  EXPECT_TRUE(logShows("Dictation start refused: model notInstalled")) << programLog();

  EXPECT_EQ(program.terminate(), 0);
  EXPECT_TRUE(logShows("Quit", 1s));
}

// Preferences that cannot be read bring the first run back; the log (which a problem report
// carries) names the file they are kept in, so the user can find them.
TEST_F(ProgramTest, UnreadablePreferencesAreKeptAsideAndTheLogSaysUnderWhichName) {
  const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Tovik";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "defaults.json") << R"({"TovikHasCompletedOnboarding": tru)";
  Program program({});
  ASSERT_TRUE(activeWindow(program.pid(), "Добро пожаловать в Tovik")) << programLog() << framesOf(program.pid());
  std::vector<std::filesystem::path> kept;
  waitUntil(
      [&] {
        kept.clear();
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
          if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) kept.push_back(entry.path());
        }
        return !kept.empty();
      },
      30s);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(fileText(kept[0]), R"({"TovikHasCompletedOnboarding": tru)");
  EXPECT_TRUE(logShows("Store: " + (folder / "defaults.json").string() +
                       " held content that could not be read; it is kept as " +
                       std::filesystem::canonical(kept[0]).string()))
      << programLog();
  EXPECT_EQ(program.terminate(), 0);
}

TEST_F(ProgramTest, ASecondStartReopensTheRunningOneAndEnds) {
  finishFirstRun();

  Program first({});
  ASSERT_TRUE(logShows("Hotkey monitor running")) << programLog();
  Program second({});
  EXPECT_EQ(second.waitExit(30s), 0);
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(activeWindow(first.pid(), "Настройки Tovik")) << framesOf(first.pid());
  // A signal during the quit changes nothing.
  ::kill(first.pid(), SIGINT);
  EXPECT_EQ(first.terminate(), 0);
}

// A run killed outright leaves its session running: the next start says so, offers a report in
// the prompt, whose report button opens the problem-report window; a terminated run ends its
// session.
TEST_F(ProgramTest, AKilledRunIsOfferedAReportByTheNextStartAndATerminatedOneIsNoCrash) {
  finishFirstRun();
  {
    Program killed({});
    ASSERT_TRUE(logShows("Launch: Tovik ")) << "the session begun: " << programLog();
  }
  Program next({});
  ASSERT_TRUE(logShows("Previous session ended unexpectedly (0 new crash report(s))")) << programLog();
  AtspiAccessible* report = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (report = findAccessible(next.pid(), ATSPI_ROLE_PUSH_BUTTON, "Отправить отчёт…")); },
                        30s))
      << framesOf(next.pid());
  AtspiAction* press = atspi_accessible_get_action_iface(report);
  ASSERT_NE(press, nullptr);
  EXPECT_TRUE(atspi_action_do_action(press, 0, nullptr));
  g_object_unref(press);
  g_object_unref(report);
  EXPECT_TRUE(activeWindow(next.pid(), "Сообщить о проблеме")) << framesOf(next.pid());
  EXPECT_EQ(next.terminate(), 0);

  const char* data = std::getenv("XDG_DATA_HOME");
  std::ifstream session(std::filesystem::path(data) / "Tovik" / "session.json");
  std::stringstream stored;
  stored << session.rdbuf();
  EXPECT_NE(stored.str().find("\"running\": false"), std::string::npos) << stored.str();
}

TEST_F(ProgramTest, ASmokeTestRunEndsByItselfAndLeavesNothingButTheLog) {
  const std::filesystem::path home = std::getenv("HOME");
  Program program({"-TovikSmokeTest", "5"});
  EXPECT_EQ(program.waitExit(60s), 0);
  // No settings, data or statistics of a QA run stay; the log is all.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* data = std::getenv("XDG_DATA_HOME");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(config) / "Tovik"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(data) / "Tovik"));
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name.rfind("TovikQA-" + std::to_string(program.pid()), 0), 0u) << name;
    EXPECT_EQ(name.find(".qa-" + std::to_string(program.pid())), std::string::npos) << name;
  }
  EXPECT_EQ(programLog().find("Quit\n"), std::string::npos);
}

// A QA build (the sanitizer preset's) plays the demo backend's HUD scenarios with their marker
// lines in order, then quits by itself. A release build honours no QA switch.
TEST_F(ProgramTest, AQABuildPlaysEveryHUDScenarioInOrderThenQuits) {
  if (!TOVIK_PROGRAM_QA) GTEST_SKIP() << "a release build honours no QA switch";
  const std::filesystem::path output = std::filesystem::path(std::getenv("HOME")) / "scenario-markers.txt";
  Program program({"-TovikHUDScenario", "all"}, {.output = output});
  EXPECT_EQ(program.waitExit(300s), 0) << programLog();

  std::vector<std::string> markers;
  std::ifstream file(output);
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("HUD ", 0) != 0) continue;
    std::istringstream words(line.substr(4));
    std::string scenario, event;
    words >> scenario >> event;
    if (event == "begin" || event == "end" || event == "done") markers.push_back(scenario + " " + event);
  }
  std::vector<std::string> expected;
  for (const char* name :
       {"hold", "done", "cancel", "undo", "cancel-new", "error", "word", "word-undo", "esc", "locked", "silence"}) {
    expected.push_back(std::string(name) + " begin");
    expected.push_back(std::string(name) + " end");
  }
  expected.push_back("all done");
  EXPECT_EQ(markers, expected);
}

}  // namespace
}  // namespace tovik::e2e
