/*
 * Checks that permission statuses and requests follow the desktop probes, and that the names and
 * JSON form of the permission kinds hold. The fixture hands scripted probes and a log callback to
 * one Permissions object, and the tests flip the probes' fields between calls. Enabling
 * accessibility is the one probe call that changes state, so it is counted. Log lines are compared
 * word for word, which makes their wording part of what is tested.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/support/JsonCoding.h"
#include "system/permissions/Permissions.h"
#include "tests/support/BlockOn.h"

namespace tovik {
namespace {

// Answers as set; enabling accessibility turns it on unless the bus refuses.
struct ScriptedProbes final : PermissionProbes {
  bool soundServer = true;
  bool accessibility = false;
  bool switchRefuses = false;
  bool xInput2 = true;
  bool xTest = true;
  // Counts attempts, refused ones included, because it goes up before the refusal is checked.
  int enableCalls = 0;

  bool soundServerAnswers() override { return soundServer; }
  bool accessibilityEnabled() override { return accessibility; }
  bool enableAccessibility() override {
    ++enableCalls;
    if (switchRefuses) return false;
    accessibility = true;
    return true;
  }
  bool keyEventsObservable() override { return xInput2; }
  bool keyEventsPostable() override { return xTest; }
};

class PermissionsTest : public ::testing::Test {
 protected:
  ScriptedProbes probes;
  std::vector<std::string> lines;
  // Must stay declared after probes and lines, since it is built with the probes and its callback
  // writes to lines.
  Permissions permissions{probes, [this](std::string line) { lines.push_back(std::move(line)); }};
};

// The rows are all on, all off, then one probe off at a time, so a status wired to the wrong probe
// would show. One Permissions object serves them all, which also shows that an answer is not kept
// from an earlier row.
TEST_F(PermissionsTest, EachStatusIsItsProbeAndNeverNotDetermined) {
  using enum PermissionStatus;
  struct Case {
    bool soundServer, accessibility, xInput2;
    PermissionStatus microphone, accessibilityStatus, inputMonitoring;
  };
  const std::vector<Case> cases{
      {true, true, true, granted, granted, granted},
      {false, false, false, denied, denied, denied},
      {false, true, true, denied, granted, granted},
      {true, false, true, granted, denied, granted},
      {true, true, false, granted, granted, denied},
  };
  for (const Case& c : cases) {
    probes.soundServer = c.soundServer;
    probes.accessibility = c.accessibility;
    probes.xInput2 = c.xInput2;
    EXPECT_EQ(permissions.status(PermissionKind::microphone), c.microphone);
    EXPECT_EQ(permissions.microphoneStatus(), c.microphone);
    EXPECT_EQ(permissions.status(PermissionKind::accessibility), c.accessibilityStatus);
    EXPECT_EQ(permissions.status(PermissionKind::inputMonitoring), c.inputMonitoring);
  }
}

TEST_F(PermissionsTest, RequestsAnswerTheirProbes) {
  // The microphone request is asynchronous and needs a loop to run it to its end; the other
  // requests answer directly.
  RunLoopExecutor loop;
  EXPECT_TRUE(blockOn(loop, permissions.requestMicrophone()));
  probes.soundServer = false;
  EXPECT_FALSE(blockOn(loop, permissions.requestMicrophone()));
  EXPECT_TRUE(permissions.requestInputMonitoring());
  probes.xInput2 = false;
  EXPECT_FALSE(permissions.requestInputMonitoring());
  // Still true although key events can no longer be observed: posting depends on xTest, observing
  // on xInput2.
  EXPECT_TRUE(permissions.canPostEvents());
  probes.xTest = false;
  EXPECT_FALSE(permissions.canPostEvents());
}

// The first request flips the switch, so the status moves from denied to granted. The second must
// leave the call count at 1, and neither may write a log line.
TEST_F(PermissionsTest, RequestingAccessibilityTurnsTheSwitchOnAndAnswersTheNewStatus) {
  EXPECT_EQ(permissions.status(PermissionKind::accessibility), PermissionStatus::denied);
  EXPECT_TRUE(permissions.requestAccessibility());
  EXPECT_EQ(probes.enableCalls, 1);
  EXPECT_EQ(permissions.status(PermissionKind::accessibility), PermissionStatus::granted);
  // Already on: answered without touching the switch.
  EXPECT_TRUE(permissions.requestAccessibility());
  EXPECT_EQ(probes.enableCalls, 1);
  EXPECT_TRUE(lines.empty());
}

// The probes start with accessibility off, so the request does reach the switch. A refusal leaves
// the status denied and writes exactly one line.
TEST_F(PermissionsTest, ARefusedSwitchAnswersFalseAndSaysSo) {
  probes.switchRefuses = true;
  EXPECT_FALSE(permissions.requestAccessibility());
  EXPECT_EQ(permissions.status(PermissionKind::accessibility), PermissionStatus::denied);
  EXPECT_EQ(lines, (std::vector<std::string>{"Permissions: the accessibility bus did not accept the switch"}));
}

TEST_F(PermissionsTest, SettingsOpenersOnlyLog) {
  permissions.openSystemSettings(PermissionKind::inputMonitoring);
  permissions.openKeyboardSettings();
  EXPECT_EQ(lines, (std::vector<std::string>{"Permissions: no settings page for inputMonitoring on this desktop",
                                             "Permissions: no keyboard settings page on this desktop"}));
  // Opening settings must not turn accessibility on as a side effect.
  EXPECT_EQ(probes.enableCalls, 0);
}

// The raw value is also the JSON form and must read back to the same kind, so changing one breaks
// stored data. The title is separate text for display.
TEST(PermissionKindTest, RawValuesTitlesAndJson) {
  const std::map<PermissionKind, std::pair<std::string, std::string>> expected{
      {PermissionKind::microphone, {"microphone", "Микрофон"}},
      {PermissionKind::accessibility, {"accessibility", "Специальные возможности"}},
      {PermissionKind::inputMonitoring, {"inputMonitoring", "Отслеживание клавиш"}},
  };
  for (const auto& [kind, texts] : expected) {
    EXPECT_EQ(rawValue(kind), texts.first);
    EXPECT_EQ(title(kind), texts.second);
    EXPECT_EQ(nlohmann::json(kind), texts.first);
    EXPECT_EQ(nlohmann::json(texts.first).get<PermissionKind>(), kind);
  }
  // An unknown name and a value of the wrong type both end in DecodingError, so a caller has one
  // error to handle for either.
  EXPECT_THROW(nlohmann::json("camera").get<PermissionKind>(), DecodingError);
  EXPECT_THROW(nlohmann::json(1).get<PermissionKind>(), DecodingError);
  // Only granted passes; an undetermined status counts as not granted.
  EXPECT_TRUE(isGranted(PermissionStatus::granted));
  EXPECT_FALSE(isGranted(PermissionStatus::notDetermined));
  EXPECT_FALSE(isGranted(PermissionStatus::denied));
}

}  // namespace
}  // namespace tovik
