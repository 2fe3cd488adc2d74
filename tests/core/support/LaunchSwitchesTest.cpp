/*
 * Checks how command-line arguments become switch values: raw text, a number of seconds or a
 * yes/no answer. Two tests run tables of argument lists through the lookup and compare the
 * optional result, where nullopt means the switch counts as absent. The boolean test judges single
 * texts first, then chains argument conversion, lookup and judgement.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/support/LaunchSwitches.h"

namespace tovik {
namespace {

using Args = std::vector<std::string>;

// A later occurrence replaces an earlier one even when no value follows it: "-TovikSnapshotDir
// /tmp/shots -TovikSnapshotDir" gives nothing, not /tmp/shots. Keys match in exact case, with one
// dash and the value as a separate argument.
TEST(LaunchSwitches, ValueTakesTheLastOccurrenceAndTreatsEmptyAsAbsent) {
  struct Case {
    const char* key;
    Args arguments;
    bool qaBuild;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"TovikUpdateFeedURL", {"/bin/tovik", "-TovikUpdateFeedURL", "https://a"}, false, "https://a"},
      {"TovikUpdateFeedURL", {"/bin/tovik", "-TovikUpdateFeedURL", "https://a", "-TovikUpdateFeedURL", "https://b"},
       false, "https://b"},
      {"TovikUpdateFeedURL", {"/bin/tovik", "-TovikUpdateFeedURL", "https://a", "-TovikUpdateFeedURL", ""}, false,
       std::nullopt},
      {"TovikUpdateFeedURL", {"/bin/tovik", "-TovikUpdateFeedURL"}, false, std::nullopt},
      {"TovikUpdateFeedURL", {"/bin/tovik"}, false, std::nullopt},
      {"TovikUpdateFeedURL", {"/bin/tovik", "-tovikupdatefeedurl", "x"}, false, std::nullopt},
      {"TovikUpdateFeedURL", {"/bin/tovik", "--TovikUpdateFeedURL", "x"}, false, std::nullopt},
      {"TovikUpdateFeedURL", {"/bin/tovik", "-TovikUpdateFeedURL=x"}, false, std::nullopt},
      // The value is whatever follows, also another flag.
      {"TovikUpdateFeedURL", {"/bin/tovik", "-TovikUpdateFeedURL", "-TovikSmokeTest", "5"}, false, "-TovikSmokeTest"},
      // Developer keys only in a QA build.
      {"TovikShowSettings", {"/bin/tovik", "-TovikShowSettings", "1"}, false, std::nullopt},
      {"TovikShowSettings", {"/bin/tovik", "-TovikShowSettings", "1"}, true, "1"},
      {"TovikSnapshotDir", {"/bin/tovik", "-TovikSnapshotDir", "/tmp/shots", "-TovikSnapshotDir"}, true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    // The loop variable must stay a reference: its address minus the array's start is the row
    // number printed on failure.
    EXPECT_EQ(LaunchSwitches::value(c.key, c.arguments, c.qaBuild), c.expected)
        << c.key << " #" << (&c - cases);
  }
}

// Both bounds belong to the range, and the whole text has to be a number: 1e1 gives 10, 5s gives
// nothing. In the last row the flag stands where another flag's value would be and still counts.
TEST(LaunchSwitches, SmokeTestSecondsAcceptsFiniteValuesFromOneToSixty) {
  struct Case {
    Args arguments;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {{"t", "-TovikSmokeTest", "5"}, 5},
      {{"t", "-TovikSmokeTest", "1"}, 1},
      {{"t", "-TovikSmokeTest", "60"}, 60},
      {{"t", "-TovikSmokeTest", "2.5"}, 2.5},
      {{"t", "-TovikSmokeTest", "+7"}, 7},
      {{"t", "-TovikSmokeTest", "1e1"}, 10},
      {{"t", "-TovikSmokeTest", "0.5"}, std::nullopt},
      {{"t", "-TovikSmokeTest", "61"}, std::nullopt},
      {{"t", "-TovikSmokeTest", "60.0001"}, std::nullopt},
      {{"t", "-TovikSmokeTest", "abc"}, std::nullopt},
      {{"t", "-TovikSmokeTest", "5s"}, std::nullopt},
      {{"t", "-TovikSmokeTest", " 5"}, std::nullopt},
      {{"t", "-TovikSmokeTest", "2,5"}, std::nullopt},
      {{"t", "-TovikSmokeTest", "+-5"}, std::nullopt},
      {{"t", "-TovikSmokeTest", "inf"}, std::nullopt},
      {{"t", "-TovikSmokeTest", "nan"}, std::nullopt},
      {{"t", "-TovikSmokeTest", "5", "-TovikSmokeTest", "10"}, 10},
      {{"t", "-TovikSmokeTest", "5", "-TovikSmokeTest", ""}, std::nullopt},
      {{"t", "-TovikSmokeTest"}, std::nullopt},
      {{"t", "-TovikUpdateFeedURL", "-TovikSmokeTest", "5"}, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LaunchSwitches::smokeTestSeconds(c.arguments, false), c.expected) << "#" << (&c - cases);
  }
}

TEST(LaunchSwitches, BooleanSwitchesAcceptOneTrueOrYesInAnyCase) {
  for (const char* on : {"1", "true", "TRUE", "True", "yes", "YES", "yEs"}) {
    EXPECT_TRUE(LaunchSwitches::isOn(std::string(on))) << on;
  }
  for (const char* off : {"0", "false", "no", "on", "y", "2", " 1", "true ", "yes!", ""}) {
    EXPECT_FALSE(LaunchSwitches::isOn(std::string(off))) << off;
  }
  // A missing switch is off, so the optional from value() can be passed on unchecked.
  EXPECT_FALSE(LaunchSwitches::isOn(std::nullopt));
  const char* argv[] = {"/bin/tovik", "-TovikDemoHUD", "Yes"};
  // The same three arguments give on, then off; the QA flag alone makes the difference. The count
  // must match argv, which has no closing null pointer here.
  EXPECT_TRUE(LaunchSwitches::isOn(LaunchSwitches::value("TovikDemoHUD", LaunchSwitches::argumentsOf(3, argv), true)));
  EXPECT_FALSE(LaunchSwitches::isOn(LaunchSwitches::value("TovikDemoHUD", LaunchSwitches::argumentsOf(3, argv), false)));
}

}  // namespace
}  // namespace tovik
