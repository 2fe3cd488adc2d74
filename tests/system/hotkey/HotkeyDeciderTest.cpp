/*
 * Checks the hotkey decider, the state machine that turns key events and times into press,
 * double-tap, chord and cancel actions. A table of scenarios is played through a driver that
 * stamps inputs with virtual time and runs the double-tap deadline as a timer; after a step both
 * the delivered actions and the state are compared. The remaining decider tests call it directly
 * with hand-picked times to cover deadlines, reconciling, dropped sessions and reset. The last
 * tests fix the JSON form of a trigger and the errors for malformed input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/error/Error.h"
#include "system/hotkey/HotkeyDecider.h"
#include "tests/system/hotkey/KeyInputs.h"

namespace tovik {
namespace {

using A = HotkeyAction;
using S = HotkeyDecider::State::Kind;
using Kind = KeyInput::Kind;
using Config = HotkeyDecider::Configuration;

using testing::down;
using testing::flags;
using testing::kCmd;
using testing::kFn;
using testing::kNone;
using testing::kOpt;
using testing::kShift;
using testing::up;

// A modifier key has no key-down or key-up here: press and release are both flag changes of the
// same key code, told apart by whether the Option flag is set.
const KeyInput optDown = flags(KeyCode::rightOption, kOpt);
const KeyInput optUp = flags(KeyCode::rightOption, kNone);
const KeyInput escape = down(KeyCode::escape);
const KeyInput keyB = down(11);

// Joins the actions into one string so that a failed comparison prints readable names; two actions
// give "[pressEnded,pressBegan]" and none gives "[]".
std::string names(const std::vector<A>& actions) {
  std::string out;
  for (A a : actions) out += std::string(out.empty() ? "" : ",") + std::string(toString(a));
  return "[" + out + "]";
}

// Drives the decider the way its owner does: inputs stamped with the clock's uptime, and a
// one-shot timer on the clock for the double-tap deadline, re-armed after every delivery.
class DeciderDriver {
 public:
  // With armDeadline false no timer is set, so an expired wait can be noticed only by the next
  // input.
  DeciderDriver(Config config, bool armDeadline) : decider(config), armDeadline_(armDeadline) {}
  // A pending timer's callback holds this driver's address, so it is cancelled before the members
  // go.
  ~DeciderDriver() { disarm(); }

  void input(const KeyInput& in) { deliver(decider.handle(in, clock.uptime())); }
  // Offsets count from the scenario's start, not from the previous step: going from 0.1 to 0.449
  // moves the clock by 0.349 s. Timers that fall due on the way fire during the advance.
  void advanceTo(double offset) { clock.advance(start_ + offset - clock.uptime()); }
  // Empties the list as it returns it, so a step sees just what was delivered since the step
  // before.
  std::vector<A> take() { return std::exchange(delivered_, {}); }

  ManualExecutor executor;
  VirtualClock clock{executor};
  HotkeyDecider decider;

 private:
  // Both inputs and timer ticks end here. The old timer is dropped before the new deadline is
  // read, because the state may have changed and a stale timer would report an expiry for a wait
  // that is over.
  void deliver(std::vector<A> actions) {
    delivered_.insert(delivered_.end(), actions.begin(), actions.end());
    disarm();
    const auto deadline = decider.nextDeadline();
    if (!armDeadline_ || !deadline) return;
    // The decider's deadline is in uptime while the timer is set in continuous time, so the
    // remaining delay is carried over rather than the deadline itself. The lower bound of 1 ms
    // keeps the timer in the future even when the deadline has already been reached.
    const double delay = std::max(0.001, *deadline - clock.uptime());
    timer_ = clock.schedule(clock.continuous() + delay, executor, [this] {
      // The timer has fired, so its id is forgotten first; otherwise the disarm inside deliver
      // would cancel an id that is no longer pending. Delivering the tick's result also arms a new
      // timer if a deadline is still open.
      timer_.reset();
      deliver(decider.tick(clock.uptime()));
    });
  }
  void disarm() {
    if (timer_) clock.cancel(*timer_);
    timer_.reset();
  }

  bool armDeadline_;
  // Initialised from the clock, which must therefore stay declared above it: members are
  // initialised in declaration order.
  double start_ = clock.uptime();
  std::optional<Clock::TimerId> timer_;
  std::vector<A> delivered_;
};

// One row of a scenario: move to a time, perhaps send a key, then compare. With no key the row
// shows what the timer alone does.
struct Step {
  double at;                     // seconds after the scenario's start
  std::optional<KeyInput> key;   // none: only let time pass
  std::vector<A> actions;        // everything delivered since the previous step
  S state;
};

// A scenario owns its configuration and timer choice; its steps must be in rising time order
// because the clock is only advanced.
struct Scenario {
  const char* name;
  Config config;
  bool armDeadline;
  std::vector<Step> steps;
};

// Changes just the double-tap switch, so the time limits keep their defaults.
Config withDoubleTap(HotkeyTrigger t, bool on) {
  Config c(t);
  c.doubleTapEnabled = on;
  return c;
}

TEST(HotkeyDeciderTest, TransitionTableOverVirtualTime) {
  const Config opt(HotkeyTrigger::rightOption());
  const Config fn(HotkeyTrigger::fn());
  const Config cmdV(HotkeyTrigger::combo(KeyCode::v, kCmd));
  const KeyInput vDown = down(KeyCode::v, kCmd);
  const KeyInput vUp = up(KeyCode::v, kCmd);

  // The times sit on both sides of the limits. In "double tap edge" the release at 0.1 opens a
  // wait until 0.45, so a press at 0.449 locks; in the next scenario a press at 0.45 finds the
  // wait over and yields the old press's end before the new start. In the cooldown pair hands-free
  // ends at 2, so the cooldown lasts until 2.4: a press at 2.39 is swallowed, one at 2.4 starts.
  const std::vector<Scenario> scenarios = {
      // Hold: a release after more than 0.3 s ends the press.
      {"hold", opt, true, {{0, optDown, {A::pressBegan}, S::pressed}, {0.31, optUp, {A::pressEnded}, S::idle}}},
      // A release at exactly 0.3 s is a tap; the wait of 0.35 s ends on the deadline timer.
      {"tap edge", opt, true,
       {{0, optDown, {A::pressBegan}, S::pressed},
        {0.3, optUp, {}, S::awaitingSecondTap},
        {0.6499, std::nullopt, {}, S::awaitingSecondTap},
        {0.6501, std::nullopt, {A::pressEnded}, S::idle}}},
      // With double tap off every release ends the press, however short.
      {"tap without double tap", withDoubleTap(HotkeyTrigger::rightOption(), false), true,
       {{0, optDown, {A::pressBegan}, S::pressed}, {0.05, optUp, {A::pressEnded}, S::idle}}},
      // A second press within 0.35 s of the tap's release locks; its release is swallowed.
      {"double tap edge", opt, true,
       {{0, optDown, {A::pressBegan}, S::pressed},
        {0.1, optUp, {}, S::awaitingSecondTap},
        {0.449, optDown, {A::doubleTap}, S::locked},
        {0.6, optUp, {}, S::locked},
        {5, std::nullopt, {}, S::locked}}},
      // At exactly the end of the wait, without a timer, handle reports the expiry first.
      {"double tap window expired in handle", opt, false,
       {{0, optDown, {A::pressBegan}, S::pressed},
        {0.1, optUp, {}, S::awaitingSecondTap},
        {0.45, optDown, {A::pressEnded, A::pressBegan}, S::pressed}}},
      // Hands-free ends with the next press; a press 0.39 s later is swallowed and uses the
      // cooldown up, so the press after it starts normally.
      {"cooldown 0.39", opt, true,
       {{0, optDown, {A::pressBegan}, S::pressed},
        {0.1, optUp, {}, S::awaitingSecondTap},
        {0.2, optDown, {A::doubleTap}, S::locked},
        {0.3, optUp, {}, S::locked},
        {2, optDown, {A::pressEnded}, S::waitingRelease},
        {2.1, optUp, {}, S::idle},
        {2.39, optDown, {}, S::waitingRelease},
        {2.42, optUp, {}, S::idle},
        {2.45, optDown, {A::pressBegan}, S::pressed}}},
      {"cooldown 0.4", opt, true,
       {{0, optDown, {A::pressBegan}, S::pressed},
        {0.1, optUp, {}, S::awaitingSecondTap},
        {0.2, optDown, {A::doubleTap}, S::locked},
        {2, optDown, {A::pressEnded}, S::waitingRelease},
        {2.1, optUp, {}, S::idle},
        {2.4, optDown, {A::pressBegan}, S::pressed}}},
      // Another key within 0.5 s of the press cancels.
      {"chord at 0.5 cancels", opt, true,
       {{0, optDown, {A::pressBegan}, S::pressed},
        {0.5, keyB, {A::chordCancelled}, S::waitingRelease},
        {0.6, optUp, {}, S::idle}}},
      // Later it is reported once per press and the recording goes on.
      {"chord after 0.5 ignored once", opt, true,
       {{0, optDown, {A::pressBegan}, S::pressed},
        {0.51, keyB, {A::chordIgnored}, S::pressed},
        {0.7, down(11, kOpt, true), {}, S::pressed},
        {0.8, up(11), {}, S::pressed},
        {1, optUp, {A::pressEnded}, S::idle},
        {2, optDown, {A::pressBegan}, S::pressed},
        {2.6, keyB, {A::chordIgnored}, S::pressed}}},
      // An added modifier is a chord too; a change of only the trigger's flag is not.
      {"modifier chord", opt, true,
       {{0, optDown, {A::pressBegan}, S::pressed},
        {0.1, flags(KeyCode::leftOption, kOpt), {}, S::pressed},
        {0.2, flags(KeyCode::leftShift, KeyModifiers{kOpt, kShift}), {A::chordCancelled}, S::waitingRelease}}},
      {"escape while held", opt, true,
       {{0, optDown, {A::pressBegan}, S::pressed},
        {2, escape, {A::cancel}, S::waitingRelease},
        {2.1, optUp, {}, S::idle},
        {2.2, optDown, {A::pressBegan}, S::pressed}}},
      {"escape and other keys during the double-tap wait", opt, true,
       {{0, optDown, {A::pressBegan}, S::pressed},
        {0.1, optUp, {}, S::awaitingSecondTap},
        {0.2, up(11), {}, S::awaitingSecondTap},
        {0.25, flags(KeyCode::leftShift, kShift), {}, S::awaitingSecondTap},
        {0.3, escape, {A::cancel}, S::idle},
        {1, optDown, {A::pressBegan}, S::pressed},
        {1.1, optUp, {}, S::awaitingSecondTap},
        {1.2, keyB, {A::chordCancelled}, S::idle}}},
      {"hands-free counts only escape and the trigger", opt, true,
       {{0, optDown, {A::pressBegan}, S::pressed},
        {0.1, optUp, {}, S::awaitingSecondTap},
        {0.2, optDown, {A::doubleTap}, S::locked},
        {1, keyB, {}, S::locked},
        {2, flags(KeyCode::leftShift, kShift), {}, S::locked},
        {3, escape, {A::cancel}, S::idle}}},
      // The right key's next change is its release even while the left Option keeps the flag.
      {"right option released with left held", opt, true,
       {{0, optDown, {A::pressBegan}, S::pressed},
        {0.1, flags(KeyCode::leftOption, kOpt), {}, S::pressed},
        {1, flags(KeyCode::rightOption, kOpt), {A::pressEnded}, S::idle}}},
      // fn has no twin: its flag still set means it is still down.
      {"fn flag still set is no release", fn, true,
       {{0, flags(KeyCode::fn, kFn), {A::pressBegan}, S::pressed},
        {0.5, flags(KeyCode::fn, kFn), {}, S::pressed},
        {1, flags(KeyCode::fn, kNone), {A::pressEnded}, S::idle}}},
      // A trigger pressed with Shift held is no press, and its release in idle does nothing.
      {"trigger with shift held", opt, true,
       {{0, flags(KeyCode::rightOption, KeyModifiers{kOpt, kShift}), {}, S::idle},
        {0.5, flags(KeyCode::rightOption, kShift), {}, S::idle},
        {0.6, optUp, {}, S::idle}}},
      // The globe key's own key-down neither starts a press nor counts as a chord.
      {"globe key", fn, true,
       {{0, down(KeyCode::globe, kFn), {}, S::idle},
        {0.1, flags(KeyCode::fn, kFn), {A::pressBegan}, S::pressed},
        {0.2, down(KeyCode::globe, kFn), {}, S::pressed},
        {0.3, up(KeyCode::globe, kFn), {}, S::pressed}}},
      // Combination: fn on the key-down does not matter unless the combination names it;
      // wrong modifiers are no press in idle and no chord while held; repeats are ignored.
      {"combination", cmdV, true,
       {{0, down(KeyCode::v, kShift), {}, S::idle},
        {0.1, down(KeyCode::v, KeyModifiers{kCmd, kFn}), {A::pressBegan}, S::pressed},
        {0.2, down(KeyCode::v, kCmd, true), {}, S::pressed},
        {0.3, down(KeyCode::v, kShift), {}, S::pressed},
        {0.35, flags(KeyCode::leftShift, KeyModifiers{kCmd, kShift}), {}, S::pressed},
        {0.8, vUp, {A::pressEnded}, S::idle},
        {1, vDown, {A::pressBegan}, S::pressed},
        {1.1, vUp, {}, S::awaitingSecondTap},
        // The combination's key with the wrong modifiers is no other key: the wait goes on.
        {1.15, down(KeyCode::v, kShift), {}, S::awaitingSecondTap},
        {1.2, vDown, {A::doubleTap}, S::locked},
        {1.3, vUp, {}, S::locked},
        {2, vDown, {A::pressEnded}, S::waitingRelease},
        {2.1, vUp, {}, S::idle}}},
      {"combination naming fn needs fn", Config(HotkeyTrigger::combo(KeyCode::v, KeyModifiers{kCmd, kFn})), true,
       {{0, vDown, {}, S::idle}, {0.1, down(KeyCode::v, KeyModifiers{kCmd, kFn}), {A::pressBegan}, S::pressed}}},
  };

  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // A fresh driver for each scenario, so no state, cooldown or timer carries over from the one
    // before.
    DeciderDriver driver(scenario.config, scenario.armDeadline);
    for (const auto& step : scenario.steps) {
      // Time moves before the key is sent, so a deadline that falls between two steps is delivered
      // ahead of the key, and both land in the same step's list in that order.
      driver.advanceTo(step.at);
      if (step.key) driver.input(*step.key);
      EXPECT_EQ(names(driver.take()), names(step.actions)) << "at " << step.at;
      EXPECT_EQ(driver.decider.state().kind, step.state) << "at " << step.at;
    }
  }
}

// Follows one decider through a press, a tap, a lock and the end of hands-free, checking at which
// points it records and has a deadline. It is driven without a timer, with times passed straight
// in.
TEST(HotkeyDeciderTest, DeadlineAndRecordingFollowTheState) {
  HotkeyDecider d(HotkeyTrigger::rightOption());
  EXPECT_FALSE(d.nextDeadline());
  EXPECT_FALSE(d.isRecording());
  d.handle(optDown, 10);
  EXPECT_TRUE(d.isRecording());
  EXPECT_EQ(d.state(), HotkeyDecider::State::pressed(10));
  d.handle(optUp, 10.2);
  EXPECT_EQ(d.state(), HotkeyDecider::State::awaitingSecondTap(10.2));
  // The wait for a second tap still counts as recording, since the session has not ended yet.
  EXPECT_TRUE(d.isRecording());
  ASSERT_TRUE(d.nextDeadline());
  // The release at 10.2 plus the window of 0.35 s gives 10.55. The tick at 10.5 is therefore too
  // early and leaves the wait open, and the press at the same moment still counts as the second
  // tap.
  EXPECT_DOUBLE_EQ(*d.nextDeadline(), 10.55);
  EXPECT_TRUE(d.tick(10.5).empty());
  d.handle(optDown, 10.5);
  EXPECT_TRUE(d.isRecording());  // locked
  EXPECT_FALSE(d.nextDeadline());
  // No release was sent after the locking press; a further trigger press ends hands-free all the
  // same. The cooldown runs from this press: 20 + 0.4 = 20.4.
  d.handle(optDown, 20);
  EXPECT_FALSE(d.isRecording());  // waitingRelease
  ASSERT_TRUE(d.cooldownUntil());
  EXPECT_DOUBLE_EQ(*d.cooldownUntil(), 20.4);
}

// Reconcile is told whether the trigger is really down. While it is, nothing changes; once it is
// not, the decider acts as if the release had arrived at the given time, with the same tap limit
// as a real release.
TEST(HotkeyDeciderTest, ReconcileReleasesAMissedRelease) {
  struct Case {
    const char* name;
    HotkeyTrigger trigger;
    double releasedAfter;
    std::vector<A> actions;
    S state;
  };
  // The limit is 0.3 s: 0.2 s counts as a tap and opens the double-tap wait without an action,
  // while 1 s ends the press at once.
  const Case cases[] = {
      {"short press waits for a second tap", HotkeyTrigger::rightOption(), 0.2, {}, S::awaitingSecondTap},
      {"long press ends", HotkeyTrigger::rightOption(), 1, {A::pressEnded}, S::idle},
      {"fn", HotkeyTrigger::fn(), 1, {A::pressEnded}, S::idle},
      {"combination", HotkeyTrigger::combo(KeyCode::v, kCmd), 1, {A::pressEnded}, S::idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HotkeyDecider d(c.trigger);
    // A modifier-only trigger is pressed by a flag change carrying its own flag, a combination by
    // a key-down carrying its modifiers; the wrong kind of event would start no press.
    const KeyInput press = c.trigger.isModifierOnly() ? flags(c.trigger.keyCode(), c.trigger.flag())
                                                      : down(c.trigger.keyCode(), c.trigger.modifiers());
    ASSERT_EQ(names(d.handle(press, 100)), "[pressBegan]");
    EXPECT_TRUE(d.reconcile(true, 100 + c.releasedAfter).empty());
    EXPECT_EQ(d.state().kind, S::pressed);
    EXPECT_EQ(names(d.reconcile(false, 100 + c.releasedAfter)), names(c.actions));
    EXPECT_EQ(d.state().kind, c.state);
  }

  HotkeyDecider d(HotkeyTrigger::rightOption());
  d.handle(optDown, 0);
  d.handle(escape, 0.1);
  ASSERT_EQ(d.state().kind, S::waitingRelease);
  // After a cancel the decider merely waits for the key to come up, so a reconciled release
  // returns it to idle without an action.
  EXPECT_TRUE(d.reconcile(false, 0.2).empty());
  EXPECT_EQ(d.state().kind, S::idle);
  d.handle(optDown, 1);
  d.handle(optUp, 1.1);
  d.handle(optDown, 1.2);  // locked
  // In hands-free the trigger is expected to be up, so reconciling with a released key must not
  // end the recording.
  EXPECT_TRUE(d.reconcile(false, 2).empty());
  EXPECT_EQ(d.state().kind, S::locked);
}

// The argument says whether the app is recording. A session is dropped only when the decider
// believes in one and the app does not; the result tells whether something was dropped.
TEST(HotkeyDeciderTest, DropSessionOnlyWhenTheAppIsNotRecording) {
  HotkeyDecider d(HotkeyTrigger::rightOption());
  d.handle(optDown, 0);
  d.handle(optUp, 0.1);
  d.handle(optDown, 0.2);
  d.handle(optDown, 1);  // ends hands-free: waitingRelease with a cooldown
  d.handle(optUp, 1.1);
  // The cooldown from the press at 1 ended at 1.4, so this press starts a session normally.
  d.handle(optDown, 5);
  ASSERT_EQ(d.state().kind, S::pressed);
  EXPECT_FALSE(d.dropSessionIfNotRecording(true));
  EXPECT_EQ(d.state().kind, S::pressed);
  EXPECT_TRUE(d.dropSessionIfNotRecording(false));
  // A dropped session goes straight to idle although the key was last seen down.
  EXPECT_EQ(d.state().kind, S::idle);
  EXPECT_FALSE(d.dropSessionIfNotRecording(false));

  // The cooldown survives a dropped session.
  d.handle(optDown, 6);
  // A tap at 6 to 6.1 and a press at 6.2 lock again; the press at 7 ends hands-free and sets a new
  // cooldown.
  d.handle(optUp, 6.1);
  d.handle(optDown, 6.2);
  d.handle(optDown, 7);
  ASSERT_TRUE(d.cooldownUntil());
  d.handle(optUp, 7.1);
  EXPECT_FALSE(d.dropSessionIfNotRecording(false));  // waitingRelease/idle: nothing to drop
  EXPECT_TRUE(d.cooldownUntil());
}

TEST(HotkeyDeciderTest, ResetAndUpdateClearTheSession) {
  HotkeyDecider d(HotkeyTrigger::rightOption());
  d.handle(optDown, 0);
  // One second into the press is past the chord window of 0.5 s, so the key is ignored and
  // remembered as reported. Reset has to clear that memory too, or the next press would not report
  // its first chord.
  d.handle(keyB, 1);
  EXPECT_TRUE(d.chordIgnoredReported());
  d.reset();
  EXPECT_EQ(d.state(), HotkeyDecider::State::idle());
  EXPECT_FALSE(d.chordIgnoredReported());
  EXPECT_FALSE(d.cooldownUntil());

  Config c(HotkeyTrigger::rightCommand());
  c.doubleTapEnabled = false;
  // The update arrives in the middle of a press with the old trigger. It must leave no session
  // behind, since the release of the old key means nothing to the new trigger.
  d.handle(optDown, 2);
  d.update(c);
  EXPECT_EQ(d.configuration(), c);
  EXPECT_EQ(d.state().kind, S::idle);
  EXPECT_EQ(names(d.handle(flags(KeyCode::rightCommand, kCmd), 3)), "[pressBegan]");
  // The press lasted 0.1 s, short enough for a tap, yet it ends immediately: proof that the
  // double-tap switch of the new configuration is in force.
  EXPECT_EQ(names(d.handle(flags(KeyCode::rightCommand, kNone), 3.1)), "[pressEnded]");
}

// Fixes the default limits on which the scenario times rest, and the spellings of actions and
// states. Note that the state names differ from the enumerators in two places: pressed reads
// "held" and locked reads "handsFree".
TEST(HotkeyDeciderTest, DefaultConfigurationAndNames) {
  const Config c(HotkeyTrigger::fn());
  EXPECT_TRUE(c.doubleTapEnabled);
  EXPECT_EQ(c.tapMaxDuration, 0.3);
  EXPECT_EQ(c.doubleTapWindow, 0.35);
  EXPECT_EQ(c.chordCancelWindow, 0.5);
  EXPECT_EQ(c.restartCooldown, 0.4);
  EXPECT_EQ(names({A::pressBegan, A::pressEnded, A::doubleTap, A::chordCancelled, A::chordIgnored, A::cancel}),
            "[pressBegan,pressEnded,doubleTap,chordCancelled,chordIgnored,cancel]");
  EXPECT_EQ(hotkeyStateName(HotkeyDecider::State::pressed(1)), "held");
  EXPECT_EQ(hotkeyStateName(HotkeyDecider::State::awaitingSecondTap(1)), "awaitingSecondTap");
  EXPECT_EQ(hotkeyStateName(HotkeyDecider::State::idle()), "idle");
  EXPECT_EQ(hotkeyStateName(HotkeyDecider::State::locked()), "handsFree");
  EXPECT_EQ(hotkeyStateName(HotkeyDecider::State::waitingRelease()), "waitingRelease");
  EXPECT_EQ(HotkeyTrigger::rightOption().keyCode(), 61);
  EXPECT_EQ(HotkeyTrigger::rightCommand().keyCode(), 54);
  EXPECT_EQ(HotkeyTrigger::rightControl().keyCode(), 62);
  EXPECT_EQ(HotkeyTrigger::rightControl().flag(), KeyModifiers::control);
  EXPECT_FALSE(HotkeyTrigger::rightControl().needsMasking());
  EXPECT_TRUE(HotkeyTrigger::rightOption().needsMasking());
  EXPECT_TRUE(HotkeyTrigger::rightCommand().needsMasking());
  EXPECT_EQ(HotkeyTrigger::fn().flag(), kFn);
  // Same key, different modifiers: both equality and the hash must take the modifiers into
  // account.
  EXPECT_NE(HotkeyTrigger::combo(9, kCmd), HotkeyTrigger::combo(9, kOpt));
  EXPECT_NE(std::hash<HotkeyTrigger>{}(HotkeyTrigger::combo(9, kCmd)),
            std::hash<HotkeyTrigger>{}(HotkeyTrigger::combo(9, kOpt)));
}

// A trigger is an object with one key naming its case. Cases without data hold an empty object; a
// combination holds its key code and the modifiers as one number, 6 for Option and Control
// together. The exact text matters because stored settings are read back from it.
TEST(HotkeyTriggerJsonTest, RoundTripAndShape) {
  using nlohmann::json;
  EXPECT_EQ(json(HotkeyTrigger::fn()).dump(), R"({"fn":{}})");
  EXPECT_EQ(json(HotkeyTrigger::rightOption()).dump(), R"({"rightOption":{}})");
  EXPECT_EQ(json(HotkeyTrigger::rightCommand()).dump(), R"({"rightCommand":{}})");
  EXPECT_EQ(json(HotkeyTrigger::rightControl()).dump(), R"({"rightControl":{}})");
  EXPECT_EQ(json(HotkeyTrigger::combo(9, KeyModifiers{kOpt, KeyModifiers::control})).dump(),
            R"({"combo":{"keyCode":9,"modifiers":6}})");
  for (const auto& t : {HotkeyTrigger::fn(), HotkeyTrigger::rightOption(), HotkeyTrigger::rightCommand(),
                        HotkeyTrigger::rightControl(), HotkeyTrigger::combo(40, kCmd)}) {
    EXPECT_EQ(json(t).get<HotkeyTrigger>(), t);
  }
  // Keys other than the five cases are ignored, as they are on every settings read.
  EXPECT_EQ(json::parse(R"({"rightCommand":{},"note":1})").get<HotkeyTrigger>(), HotkeyTrigger::rightCommand());
}

TEST(HotkeyTriggerJsonTest, DecodingFailures) {
  using nlohmann::json;
  // None, two, and one unknown name: the unknown name is not counted as a case, so it fails with
  // the same message as the empty object.
  for (const char* text : {R"({})", R"({"fn":{},"rightOption":{}})", R"({"leftOption":{}})"}) {
    try {
      json::parse(text).get<HotkeyTrigger>();
      // Reached only when the decoding wrongly succeeds, since a throw skips it.
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_EQ(e.typeName(), "DecodingError");
      EXPECT_EQ(e.caseName(), "typeMismatch");
      EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
  }
  // Here the shape is wrong rather than the number of cases: not an object, a case without an
  // object, a missing field, or a number out of range. A key code of 70000 does not fit 16 bits,
  // whose largest value is 65535. Only the error type is fixed, not its text.
  for (const char* text : {R"("fn")", R"({"fn":1})", R"({"combo":{"keyCode":9}})",
                           R"({"combo":{"keyCode":70000,"modifiers":8}})", R"({"combo":{"keyCode":9,"modifiers":999}})"}) {
    EXPECT_THROW(json::parse(text).get<HotkeyTrigger>(), Error) << text;
  }
}

}  // namespace
}  // namespace tovik
