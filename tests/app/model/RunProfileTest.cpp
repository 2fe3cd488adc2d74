/*
 * Checks how launch switches are read and how a QA run keeps its settings apart from the user's.
 * The reader tests pass argument lists directly, with a flag saying whether the build is a QA
 * build. The QARun tests build a run from such a list, the user's defaults and a temporary folder.
 * An active run works on a suite seeded from the user's settings, and removeDefaults clears it at
 * the end; an inactive run works on the user's own defaults.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/model/RunProfile.h"
#include "core/support/TovikPaths.h"
#include "platform/defaults/FileDefaults.h"
#include "tests/support/TempFolder.h"

namespace tovik::app {
namespace {

using Json = nlohmann::json;
using Args = std::vector<std::string>;

// Puts a program path in front, as in a real argument list, so that the switches start at the
// second place.
Args withProgram(Args switches) {
  switches.insert(switches.begin(), "/usr/bin/tovik");
  return switches;
}

// Reads the exact bytes, so comparing two readings shows any rewrite of the file.
std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LaunchArguments, NumbersAreWholeFiniteDecimalsElseZero) {
  struct Case {
    const char* value;
    double expected;
  };
  // The whole value must be a number: a space on either side or a decimal comma gives 0, while the
  // exponent in "1e2" is accepted and gives 100. Infinity and NaN also give 0, so a caller cannot
  // tell a bad value from a missing switch.
  const Case cases[] = {{"5", 5},   {"0.5", 0.5}, {"-2", -2},  {" 30", 0}, {"30 ", 0}, {"abc", 0},
                        {"inf", 0}, {"nan", 0},   {"0,5", 0}, {"1e2", 100}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(LaunchArguments::number("TovikQuitAfterSeconds", withProgram({"-TovikQuitAfterSeconds", c.value}), true),
              c.expected);
  }
  EXPECT_EQ(LaunchArguments::number("TovikQuitAfterSeconds", withProgram({}), true), 0);
  // A release build reads none of the QA switches.
  EXPECT_EQ(LaunchArguments::number("TovikQuitAfterSeconds", withProgram({"-TovikQuitAfterSeconds", "5"}), false), 0);
}

TEST(LaunchArguments, BooleansIgnoreCaseAndOnlyYesTrueAndOneCount) {
  struct Case {
    const char* value;
    bool expected;
  };
  // Anything but yes, true and 1 is off, including "on" and an empty value.
  const Case cases[] = {{"YES", true}, {"True", true}, {"1", true}, {"yes", true},
                        {"on", false}, {"0", false},   {"no", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(LaunchArguments::isOn("TovikShowSettings", withProgram({"-TovikShowSettings", c.value}), true), c.expected);
  }
}

TEST(LaunchOptions, ReadsTheFourSwitchesInAQABuildOnly) {
  const Args args = withProgram({"-TovikDemoHUD", "1", "-TovikShowOnboarding", "yes", "-TovikAppearance", "dark"});
  // The second field stays false because its switch is not in the list.
  EXPECT_EQ(LaunchOptions::read(args, true), (LaunchOptions{true, false, true, std::string("dark")}));
  EXPECT_EQ(LaunchOptions::read(args, false), LaunchOptions{});
}

class QARunTest : public ::testing::Test {
 protected:
  tovik::testing::TempFolder temp;
  std::filesystem::path userFile = temp / "config" / "defaults.json";
  std::unique_ptr<FileDefaults> user;

  // Writes one known setting, so that a suite seeded from the user's file can be recognised by it.
  void SetUp() override {
    user = std::make_unique<FileDefaults>(userFile);
    user->set("TovikSettings", Json{{"hotkey", "fn"}});
  }

  // Creates the temporary folder that a suite needs. The run gets a plain pointer to the user's
  // defaults, which the fixture keeps alive. The number 4242 comes back in the suite's name.
  QARun::Inputs inputs(Args switches, bool qa = true) {
    std::filesystem::create_directories(temp / "tmp");
    return QARun::Inputs{withProgram(std::move(switches)), qa, 4242, user.get(), temp / "tmp"};
  }
};

TEST_F(QARunTest, SmokeTestTimesOutsideOneToSixtySecondsAreRefused) {
  // 0.5 and 61 are real numbers outside the range, and the rest are read as 0. A refused time must
  // not leave a half-started mock run, so the flags and the defaults are checked too.
  for (const char* value : {"0.5", "61", "inf", "abc", " 30", "0"}) {
    SCOPED_TRACE(value);
    QARun run(inputs({"-TovikSmokeTest", value}, false));
    EXPECT_EQ(run.smokeTestSeconds(), 0);
    EXPECT_FALSE(run.usesMock());
    EXPECT_FALSE(run.isActive());
    // Compares addresses: an inactive run hands out the user's own object, not a copy.
    EXPECT_EQ(&run.profileDefaults(), user.get());
  }
  // The smoke test is a shipped switch: honoured in a release build too.
  QARun run(inputs({"-TovikSmokeTest", "30"}, false));
  EXPECT_EQ(run.smokeTestSeconds(), 30);
  EXPECT_TRUE(run.usesMock());
  EXPECT_TRUE(run.isActive());
}

TEST_F(QARunTest, WhatMakesAMockRunAndAQARun) {
  struct Case {
    Args switches;
    bool qaBuild;
    bool usesMock;
    bool isActive;
  };
  // Quitting after some seconds makes a run active without the mock, and -5 does not count as a
  // time. The other switches shown bring the mock as well, but only in a QA build and, for the
  // on/off ones, with a value that counts as on.
  const Case cases[] = {
      {{"-TovikQuitAfterSeconds", "5"}, true, false, true},
      {{"-TovikQuitAfterSeconds", "-5"}, true, false, false},
      {{"-TovikDemoHUD", "1"}, true, true, true},
      {{"-TovikDemoHUD", "1"}, false, false, false},
      {{"-TovikDemoHUD", "on"}, true, false, false},
      {{"-TovikSnapshotDir", "/tmp/shots"}, true, true, true},
      {{"-TovikHUDScenario", "all"}, true, true, true},
      {{"-TovikUseMock", "TRUE"}, true, true, true},
      {{"-TovikUseMock", "TRUE"}, false, false, false},
      {{}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.switches) + (c.qaBuild ? " QA build" : " release"));
    QARun run(inputs(c.switches, c.qaBuild));
    EXPECT_EQ(run.usesMock(), c.usesMock);
    EXPECT_EQ(run.isActive(), c.isActive);
  }
}

TEST_F(QARunTest, TheSuiteStartsFromTheUsersSettingsAndKeepsTheRunsWritesFromThem) {
  const std::string before = contents(userFile);
  QARun run(inputs({"-TovikQuitAfterSeconds", "5"}));
  EXPECT_EQ(run.suiteName(), "app.tovik.mac.qa-4242");
  Defaults& defaults = run.profileDefaults();
  // Must be another object, or the writes below would land in the user's file.
  EXPECT_NE(&defaults, user.get());
  EXPECT_EQ(defaults.value("TovikSettings"), (Json{{"hotkey", "fn"}}));
  defaults.set("TovikSettings", Json{{"hotkey", "rightCommand"}});
  defaults.set("TovikHasCompletedOnboarding", true);
  EXPECT_EQ(defaults.value("TovikSettings"), (Json{{"hotkey", "rightCommand"}}));
  EXPECT_EQ(contents(userFile), before);
  // ASSERT stops the test here, because the next lines dereference the folder.
  ASSERT_TRUE(run.suiteFolder());
  EXPECT_TRUE(std::filesystem::exists(*run.suiteFolder() / "app.tovik.mac.qa-4242.json"));

  run.removeDefaults();
  // The run still knows its folder's path after the removal, which lets the test look for it on
  // disk.
  EXPECT_FALSE(std::filesystem::exists(*run.suiteFolder()));
  EXPECT_TRUE(std::filesystem::is_empty(temp / "tmp"));
  EXPECT_EQ(contents(userFile), before);
}

TEST_F(QARunTest, AnUnmakeableSuiteKeepsTheRunInMemoryAndLeavesTheUsersFileUnchanged) {
  const std::string before = contents(userFile);
  QARun::Inputs in = inputs({"-TovikDemoHUD", "yes"});
  // Replaces the folder that inputs() created with one that does not exist, so the suite has
  // nowhere to go.
  in.temporaryFolder = temp / "no such folder";
  QARun run(std::move(in));
  Defaults& defaults = run.profileDefaults();
  EXPECT_NE(&defaults, user.get());
  EXPECT_FALSE(run.suiteFolder());
  // The seeding still works: reads give the user's value although there is no suite file.
  EXPECT_EQ(defaults.value("TovikSettings"), (Json{{"hotkey", "fn"}}));
  defaults.set("TovikSettings", Json{{"hotkey", "rightOption"}});
  defaults.remove("TovikHasCompletedOnboarding");
  EXPECT_EQ(defaults.value("TovikSettings"), (Json{{"hotkey", "rightOption"}}));
  EXPECT_EQ(contents(userFile), before);
  // A new reader takes the value from disk, where the run's change must not appear.
  FileDefaults reread(userFile);
  EXPECT_EQ(reread.value("TovikSettings"), (Json{{"hotkey", "fn"}}));
  run.removeDefaults();
  // With no folder to delete, removal has to empty the values held in memory.
  EXPECT_TRUE(defaults.persistentDomain().empty());
}

TEST_F(QARunTest, OutsideAQARunRemovingTheDefaultsDoesNothing) {
  QARun run(inputs({}));
  // Without switches this writes straight to the user's file. removeDefaults must then leave the
  // value alone, or an ordinary run would erase the user's settings on its way out.
  run.profileDefaults().set("TovikSettings", Json{{"hotkey", "rightOption"}});
  run.removeDefaults();
  EXPECT_EQ(FileDefaults(userFile).value("TovikSettings"), (Json{{"hotkey", "rightOption"}}));
  EXPECT_TRUE(std::filesystem::is_empty(temp / "tmp"));
}

}  // namespace
}  // namespace tovik::app
