/*
 * Checks how the permissions model turns scripted answers into statuses, a list of what is
 * missing, a readiness flag and notices to observers. The fixture's provider records each question
 * in asked and replies from answers, so a test changes answers and then refreshes the model or
 * advances the virtual clock. No real time passes and no real permission is read. Polling is
 * checked through the number of questions asked and the timers still pending on the clock.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "system/permissions/PermissionsModel.h"

namespace tovik {
namespace {

using enum PermissionStatus;
using Kind = PermissionKind;

class PermissionsModelTest : public ::testing::Test {
 protected:
  ManualExecutor executor;
  VirtualClock clock{executor};
  std::map<Kind, PermissionStatus> answers{
      {Kind::microphone, granted}, {Kind::accessibility, granted}, {Kind::inputMonitoring, granted}};
  std::vector<Kind> asked;
  // Looks the answer up at each call, so a change to answers shows at the model's next refresh. A
  // kind without an entry would throw through at().
  PermissionsModel::StatusProvider provider = [this](Kind kind) {
    asked.push_back(kind);
    return answers.at(kind);
  };
};

TEST_F(PermissionsModelTest, AFreshModelAsksInOrderAndIsReadyWhenEverythingIsGranted) {
  PermissionsModel model(provider, clock, executor);
  // No refresh was called: the constructor itself asks for each kind once.
  EXPECT_EQ(asked, (std::vector<Kind>{Kind::microphone, Kind::accessibility, Kind::inputMonitoring}));
  EXPECT_TRUE(model.isReadyForDictation());
  EXPECT_TRUE(model.missing().empty());
  EXPECT_FALSE(model.isPolling());
}

// The rows run through one model, so each refresh starts from the statuses of the row before.
// Input monitoring counts as missing only while accessibility is not granted either: the first row
// denies it and stays ready, the fourth denies both and lists both. An undetermined microphone
// counts as missing, like a denied one.
TEST_F(PermissionsModelTest, MissingAndReadiness) {
  struct Case {
    PermissionStatus microphone, accessibility, inputMonitoring;
    std::vector<Kind> missing;
    bool ready;
  };
  const std::vector<Case> cases{
      {granted, granted, denied, {}, true},  // accessibility covers input monitoring
      {denied, denied, denied, {Kind::microphone, Kind::accessibility, Kind::inputMonitoring}, false},
      {granted, denied, granted, {Kind::accessibility}, false},
      {granted, denied, denied, {Kind::accessibility, Kind::inputMonitoring}, false},
      {denied, granted, granted, {Kind::microphone}, false},
      {notDetermined, granted, denied, {Kind::microphone}, false},
  };
  PermissionsModel model(provider, clock, executor);
  for (const Case& c : cases) {
    answers = {{Kind::microphone, c.microphone}, {Kind::accessibility, c.accessibility},
               {Kind::inputMonitoring, c.inputMonitoring}};
    model.refresh();
    EXPECT_EQ(model.missing(), c.missing);
    EXPECT_EQ(model.isReadyForDictation(), c.ready);
    // The status stays the plain answer, even in the first row, where missing() leaves the kind
    // out.
    EXPECT_EQ(model.status(Kind::inputMonitoring), c.inputMonitoring);
  }
}

TEST_F(PermissionsModelTest, ObserversHearOnlyRealChanges) {
  PermissionsModel model(provider, clock, executor);
  std::vector<PermissionStatus> heard;
  auto subscription = model.observe(Kind::accessibility, [&](PermissionStatus s) { heard.push_back(s); });
  std::vector<PermissionStatus> heardMicrophone;
  auto other = model.observe(Kind::microphone, [&](PermissionStatus s) { heardMicrophone.push_back(s); });
  model.refresh();
  model.refresh();
  EXPECT_TRUE(heard.empty());
  answers[Kind::accessibility] = denied;
  model.refresh();
  model.refresh();
  answers[Kind::accessibility] = granted;
  model.refresh();
  // Five refreshes give two notices, one for each time the answer differed from the last one.
  EXPECT_EQ(heard, (std::vector<PermissionStatus>{denied, granted}));
  EXPECT_TRUE(heardMicrophone.empty());
}

TEST_F(PermissionsModelTest, PollingRefreshesAtOnceThenEveryIntervalOnTheClock) {
  PermissionsModel model(provider, clock, executor);
  std::vector<PermissionStatus> heard;
  auto subscription = model.observe(Kind::microphone, [&](PermissionStatus s) { heard.push_back(s); });
  answers[Kind::microphone] = denied;
  model.startPolling(1.5);
  EXPECT_EQ(heard, (std::vector<PermissionStatus>{denied}));
  // Forgets the questions of the refresh at the start, so the count below covers timer ticks only.
  asked.clear();
  answers[Kind::microphone] = granted;
  clock.advance(1.4);
  EXPECT_TRUE(asked.empty());
  clock.advance(0.1);
  EXPECT_EQ(heard, (std::vector<PermissionStatus>{denied, granted}));
  clock.advance(3.0);
  // The clock stands at 4.5, so the ticks came at 1.5, 3.0 and 4.5.
  EXPECT_EQ(asked.size(), 9u);  // three ticks, three kinds each
  model.stopPolling();
  EXPECT_FALSE(model.isPolling());
  EXPECT_EQ(clock.pendingTimers(), 0u);
  asked.clear();
  clock.advance(10);
  EXPECT_TRUE(asked.empty());
}

// The second start comes at 0.5, so its first tick is due at 2.0. The clock first moves to 1.5,
// where the replaced timer would have fired, and then to 2.0.
TEST_F(PermissionsModelTest, StartingPollingTwiceLeavesOneTimer) {
  PermissionsModel model(provider, clock, executor);
  model.startPolling(1.5);
  clock.advance(0.5);
  model.startPolling(1.5);
  EXPECT_EQ(clock.pendingTimers(), 1u);
  asked.clear();
  // The second timer counts from its own start; the first one's tick at 1.5 is gone.
  clock.advance(1.0);
  EXPECT_TRUE(asked.empty());
  clock.advance(0.5);
  EXPECT_EQ(asked.size(), 3u);
}

// The destructor has to cancel the timer, or a later tick would reach a model that no longer
// exists.
TEST_F(PermissionsModelTest, AModelDestroyedWhilePollingLeavesNoTimer) {
  auto model = std::make_unique<PermissionsModel>(provider, clock, executor);
  model->startPolling(1.0);
  model.reset();
  EXPECT_EQ(clock.pendingTimers(), 0u);
  asked.clear();
  clock.advance(5);
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace tovik
