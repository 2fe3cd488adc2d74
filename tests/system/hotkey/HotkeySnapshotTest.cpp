/*
 * Checks how a HotkeySnapshot turns plain fields into a verdict and a list of report rows. Some
 * tests fill the fields by hand; the last one feeds the watcher objects a timeline in seconds and
 * lets takeWatchState copy their state, so that ages and totals refer to one given moment.
 * verdict() and reportItems() read those fields when asked. After new events reach a watcher,
 * takeWatchState has to run again before the snapshot shows them.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "system/hotkey/HotkeySnapshot.h"

namespace tovik {
namespace {

using Verdict = HotkeySnapshot::Verdict;
using Finding = TriggerWatch::Finding;
using Item = DiagnosticsReport::Item;

// Flattens the report into key and value pairs, so one EXPECT_EQ covers wording, row order and row
// count together.
std::vector<std::pair<std::string, std::string>> lines(const HotkeySnapshot& s) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Item& item : s.reportItems()) out.emplace_back(item.key, item.value);
  return out;
}

TEST(HotkeySnapshotTest, VerdictTakesTheFirstThatApplies) {
  // Everything wrong at once; each step mends the cause the previous verdict named.
  HotkeySnapshot s;
  s.secureInputNow = true;
  s.unseenSystemKeyEvents = 6;
  s.missedSinceLastPress = true;
  s.triggerDownCount = 3;
  s.pressBeganCount = 2;
  // healthTicks stays at 40 to the end of the test, yet the verdict still reaches untested: health
  // checks alone do not count as a sign that the trigger works.
  s.healthTicks = 40;
  EXPECT_EQ(s.verdict(), Verdict::noTap);  // whatever the counters say
  s.tapExists = true;
  EXPECT_EQ(s.verdict(), Verdict::tapOff);
  s.tapEnabled = true;
  EXPECT_EQ(s.verdict(), Verdict::secureInput);
  s.secureInputNow = false;
  EXPECT_EQ(s.verdict(), Verdict::deaf);
  s.unseenSystemKeyEvents = 5;
  EXPECT_EQ(s.verdict(), Verdict::missedPresses);
  // With the miss cleared the counters still differ, 3 trigger downs against 2 presses, and that
  // gap alone does not spoil the verdict.
  s.missedSinceLastPress = false;
  EXPECT_EQ(s.verdict(), Verdict::ok);
  s.triggerDownCount = 0;
  EXPECT_EQ(s.verdict(), Verdict::ok);  // a recognised press alone is enough
  s.pressBeganCount = 0;
  EXPECT_EQ(s.verdict(), Verdict::untested);
  s.triggerDownCount = 1;
  EXPECT_EQ(s.verdict(), Verdict::ok);  // so is a trigger-down event alone
  EXPECT_EQ(lines(s)[0].second, "running, enabled");
}

// Times that were not set print as a dash or as "never", not as 0 s, so a reader can tell no event
// from a recent one.
TEST(HotkeySnapshotTest, ReportLinesOfAFreshSnapshot) {
  const HotkeySnapshot s;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"tap", "none"},
      {"running for", "—"},
      {"decider", "idle"},
      {"secure input now", "off (on 0 times since launch, 0 s in total)"},
      {"last event from the tap", "never"},
      {"last trigger key event from the tap", "never"},
      {"system key events the tap missed", "0"},
      {"trigger downs / presses recognised", "0 / 0"},
      {"held but not recognised", "0"},
      {"presses taken despite a long-held modifier", "0"},
      {"modifiers held now (system)", "none"},
      {"held for a long time with no key events", "none"},
      {"re-enabled / rebuilt", "0 / 0"},
      {"health checks", "0"},
  };
  EXPECT_EQ(lines(s), expected);
  EXPECT_EQ(s.verdict(), Verdict::noTap);
}

// The seconds sit on both sides of a half to show the rounding: 3600.49 gives 3600, 0.4 gives 0,
// 12.5 gives 13 and 95.5 gives 96.
TEST(HotkeySnapshotTest, ReportLinesOfARunningMonitor) {
  HotkeySnapshot s;
  s.tapExists = true;
  s.tapEnabled = false;
  s.secureInputNow = true;
  s.secureInputOnFor = 2.5;
  s.secureInputOnCount = 3;
  s.secureInputTotalSeconds = 62.4;
  s.decider = "handsFree";
  s.secondsRunning = 3600.49;
  s.secondsSinceAnyEvent = 0.4;
  s.secondsSinceTriggerEvent = 12.5;
  s.triggerDownCount = 17;
  s.pressBeganCount = 15;
  s.reenabledCount = 2;
  s.rebuiltCount = 1;
  s.lastRebuildReason = "missed key presses";
  s.healthTicks = 2400;
  s.unseenSystemKeyEvents = 4;
  s.missedPressCount = 2;
  // The first set comes from the trigger event and the second from the system; the number is the
  // age of the miss in seconds, not a clock time.
  s.lastMiss = HotkeySnapshot::Miss{Finding::otherModifiers(KeyModifiers::shift, KeyModifiers{}), 95.5};
  s.phantomAcceptedCount = 1;
  // fn is in the set, but the expected row reads shift+command: the report drops fn, although
  // KeyModifiers::names() would print it.
  s.systemModifiersNow = KeyModifiers{KeyModifiers::shift, KeyModifiers::command, KeyModifiers::fn};
  s.phantomNow = KeyModifiers::shift;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"tap", "running, disabled"},
      {"running for", "3600 s"},
      {"decider", "handsFree"},
      {"secure input now", "on for 3 s (on 3 times since launch, 62 s in total)"},
      {"last event from the tap", "0 s ago"},
      {"last trigger key event from the tap", "13 s ago"},
      {"system key events the tap missed", "4"},
      {"trigger downs / presses recognised", "17 / 15"},
      {"held but not recognised", "2, last 96 s ago: trigger event had shift set (system: none)"},
      {"presses taken despite a long-held modifier", "1"},
      {"modifiers held now (system)", "shift+command"},
      {"held for a long time with no key events", "shift"},
      {"re-enabled / rebuilt", "2 / 1 (last rebuild: missed key presses)"},
      {"health checks", "2400"},
  };
  EXPECT_EQ(lines(s), expected);

  // Secure input on with no known start reads 0 s; fn alone held reads "none".
  s.secureInputOnFor.reset();
  s.systemModifiersNow = KeyModifiers::fn;
  s.secondsRunning = 2.4;
  const auto l = lines(s);
  EXPECT_EQ(l[3].second, "on for 0 s (on 3 times since launch, 62 s in total)");
  EXPECT_EQ(l[10].second, "none");
  EXPECT_EQ(l[1].second, "2 s");
}

TEST(HotkeySnapshotTest, DescriptionsOfFindings) {
  const std::pair<Finding, const char*> cases[] = {
      {Finding::notDelivered(true), "no trigger event from the tap, other key events arrived"},
      {Finding::notDelivered(false), "no trigger event from the tap, no other events either"},
      {Finding::otherModifiers(KeyModifiers{KeyModifiers::shift, KeyModifiers::control}, KeyModifiers::option),
       "trigger event had shift+control set (system: option)"},
      {Finding::otherKeyCode(), "the trigger flag came with another key code"},
      {Finding::notAccepted(), "a clean trigger event was not taken"},
      {Finding::accepted(), "accepted"},
  };
  for (const auto& [finding, text] : cases) EXPECT_EQ(HotkeySnapshot::describe(finding), text);
}

TEST(HotkeySnapshotTest, WatchStateAtTheSnapshotsMoment) {
  TriggerWatch watch(HotkeyTrigger::fn());
  SecureInputLog secure;
  PhantomModifiers phantom;
  TapLiveness liveness;
  // The first call sets the baseline at 100, the second finds the system 3 events further on while
  // the tap's count is still 0.
  liveness.evaluate(100, 0, false);
  liveness.evaluate(103, 0, false);

  // A press held and missed at 10.5.
  EXPECT_EQ(watch.evaluate({10, true, {}, true, false, false, false}).kind, TriggerWatch::Decision::Kind::recheck);
  watch.evaluate({10.5, true, {}, true, false, false, false});
  // One closed period of 10.4 s and one still open since 40, which at 45.6 adds 5.6 s for a total
  // of 16 s.
  secure.observe(true, 20);
  secure.observe(false, 30.4);
  secure.observe(true, 40);
  phantom.observe(KeyModifiers::control, 0);

  HotkeySnapshot s;
  s.tapExists = s.tapEnabled = true;
  s.triggerDownCount = 1;
  s.takeWatchState(watch, secure, phantom, liveness, 45.6);
  // Exact comparison works since the same subtraction stands on both sides; a literal 5.6 need not
  // be the same double.
  EXPECT_EQ(s.secureInputOnFor, 45.6 - 40);
  EXPECT_EQ(s.secureInputOnCount, 2);
  EXPECT_DOUBLE_EQ(s.secureInputTotalSeconds, 10.4 + 5.6);
  EXPECT_EQ(s.unseenSystemKeyEvents, 3u);
  EXPECT_EQ(s.missedPressCount, 1);
  EXPECT_TRUE(s.missedSinceLastPress);
  EXPECT_EQ(s.lastMiss, (HotkeySnapshot::Miss{Finding::notDelivered(false), 45.6 - 10.5}));
  EXPECT_EQ(s.phantomNow, KeyModifiers::control);
  // secureInputNow is still false here although the log has an open period; if it were true, the
  // verdict would be secureInput instead.
  EXPECT_EQ(s.verdict(), Verdict::missedPresses);

  // A press recognised 5 s after the miss: the verdict moves on, the line keeps the miss.
  watch.noteRecognised(15.5);
  s.pressBeganCount = 1;
  s.takeWatchState(watch, secure, phantom, liveness, 45.6);
  EXPECT_FALSE(s.missedSinceLastPress);
  EXPECT_EQ(s.verdict(), Verdict::ok);
  EXPECT_EQ(lines(s)[8].second, "1, last 35 s ago: no trigger event from the tap, no other events either");
  EXPECT_EQ(lines(s)[3].second, "off (on 2 times since launch, 16 s in total)");
}

}  // namespace
}  // namespace tovik
