/*
 * Drives the parts that notice when the hotkey's event tap misses input, by passing them made-up
 * times and counters. TapLiveness compares the system's event count with the tap's; TriggerWatch
 * is told of delivered events through note() and noteRecognised(), and evaluate() then judges a
 * held trigger from them; PhantomModifiers and SecureInputLog keep start times. LogThrottle limits
 * lines within a sliding window. Since the time is an argument, the tests need no waiting, but the
 * calls must follow the order of the events, because each object carries state from one call to
 * the next.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "system/hotkey/LogThrottle.h"
#include "system/hotkey/TriggerWatch.h"
#include "tests/system/hotkey/KeyInputs.h"

namespace tovik {
namespace {

using Decision = TriggerWatch::Decision;
using Finding = TriggerWatch::Finding;
using LiveKind = TriggerWatch::LiveStatus::Kind;

using testing::flags;
using testing::kFn;
using testing::kShift;

// ---- TapLiveness ----------------------------------------------------------------------

TEST(TapLivenessTest, DeafAfterSixSystemEventsTheTapNeverGot) {
  // evaluate() takes the system's event count, the tap's count and the secure input flag, and
  // returns true once the tap counts as deaf.
  TapLiveness l;
  EXPECT_FALSE(l.evaluate(1000, 7, false));  // first look sets the baseline
  EXPECT_FALSE(l.evaluate(1003, 7, false));
  EXPECT_EQ(l.unseen, 3u);
  // The unseen events add up over calls while the tap's count stands still at 7: 3 up to 1003 and
  // 3 more make the limit of 6.
  EXPECT_TRUE(l.evaluate(1006, 7, false));
  EXPECT_EQ(l.unseen, 6u);
  // Any event delivered to the tap starts over.
  EXPECT_FALSE(l.evaluate(1010, 8, false));
  EXPECT_EQ(l.unseen, 0u);
  EXPECT_FALSE(l.evaluate(1015, 8, false));
  // So does secure input, which hides keystrokes from the tap on purpose.
  EXPECT_FALSE(l.evaluate(1030, 8, true));
  EXPECT_EQ(l.unseen, 0u);
  // The baseline moves along under secure input, so the 15 events hidden meanwhile are not held
  // against the tap afterwards.
  EXPECT_EQ(l.systemBaseline, 1030u);
}

TEST(TapLivenessTest, SystemCounterWrappingPast2To32) {
  TapLiveness l;
  // Three below the wrap: from here to 1 is 4 events in unsigned 32-bit subtraction, and 2 more at
  // 3 reach the limit.
  l.evaluate(0xFFFFFFFDu, 42, false);
  EXPECT_FALSE(l.evaluate(1, 42, false));  // 4 events across the wrap
  EXPECT_EQ(l.unseen, 4u);
  EXPECT_TRUE(l.evaluate(3, 42, false));
  EXPECT_EQ(l.unseen, 6u);
  // The tap's own count is 64-bit: a change anywhere in it is a delivery.
  EXPECT_FALSE(l.evaluate(9, 42 + (std::uint64_t{1} << 32), false));
}

TEST(TapLivenessTest, UnseenTotalSaturatesInsteadOfWrapping) {
  TapLiveness l;
  l.evaluate(0, 1, false);
  EXPECT_TRUE(l.evaluate(0xFFFFFFFFu, 1, false));
  EXPECT_EQ(l.unseen, std::numeric_limits<std::uint32_t>::max());
  // One more event would wrap the total to 0 and call a deaf tap alive.
  EXPECT_TRUE(l.evaluate(0, 1, false));
  EXPECT_EQ(l.unseen, std::numeric_limits<std::uint32_t>::max());
}

// ---- TriggerWatch ---------------------------------------------------------------------

TriggerWatch::Observation held(double now) {
  // The other fields keep their defaults, with which a held trigger is enough to raise a
  // suspicion.
  TriggerWatch::Observation o;
  o.now = now;
  o.triggerDown = true;
  return o;
}

TriggerWatch::Observation released(double now) {
  TriggerWatch::Observation o;
  o.now = now;
  return o;
}

// One missed episode: suspicion at `at - 0.5`, judged at `at`, released afterwards.
Decision missAt(TriggerWatch& w, double at, TriggerWatch::Observation base = held(0)) {
  base.now = at - 0.5;
  EXPECT_EQ(w.evaluate(base), Decision::recheck(at));
  base.now = at;
  const Decision d = w.evaluate(base);
  // The release ends the episode; without it the next missAt would still find this one judged and
  // get none().
  EXPECT_EQ(w.evaluate(released(at + 0.1)), Decision::none());
  return d;
}

TEST(TriggerWatchTest, SuspicionIsRecheckedUntilHalfASecondHasPassed) {
  TriggerWatch w(HotkeyTrigger::fn());
  EXPECT_EQ(w.evaluate(held(50)), Decision::recheck(50.5));
  // The deadline stays at 50.5, counted from the first suspicion, so frequent checks cannot push
  // it back.
  EXPECT_EQ(w.evaluate(held(50.3)), Decision::recheck(50.5));
  EXPECT_EQ(w.evaluate(held(50.49)), Decision::recheck(50.5));
  EXPECT_EQ(w.missedPresses, 0);
  EXPECT_EQ(w.evaluate(held(50.5)), Decision::rebuildTap(Finding::notDelivered(false)));
  EXPECT_EQ(w.missedPresses, 1);
  EXPECT_EQ(w.lastMiss, (TriggerWatch::Miss{Finding::notDelivered(false), 50.5}));
  EXPECT_TRUE(w.fired);
  // The episode is judged once.
  EXPECT_EQ(w.evaluate(held(60)), Decision::none());
  EXPECT_EQ(w.missedPresses, 1);
}

TEST(TriggerWatchTest, RebuildIsAskedAtMostOnceEveryTenSeconds) {
  TriggerWatch w(HotkeyTrigger::fn());
  const auto rebuild = Decision::rebuildTap(Finding::notDelivered(false));
  const auto logOnly = Decision::logOnly(Finding::notDelivered(false));
  EXPECT_EQ(missAt(w, 100, held(0)), rebuild);
  EXPECT_EQ(w.lastRebuild, 100);
  // A miss that is just logged still counts in missedPresses but leaves lastRebuild at 100, so 110
  // is exactly ten seconds on and may rebuild again.
  EXPECT_EQ(missAt(w, 108, held(0)), logOnly);
  EXPECT_EQ(missAt(w, 109.99, held(0)), logOnly);
  EXPECT_EQ(missAt(w, 110, held(0)), rebuild);
  EXPECT_EQ(missAt(w, 119.9, held(0)), logOnly);
  EXPECT_EQ(missAt(w, 120, held(0)), rebuild);
  EXPECT_EQ(w.missedPresses, 6);

  // Secure input: the user is told, and the rebuild budget is left alone.
  auto secure = held(0);
  secure.secureInput = true;
  EXPECT_EQ(missAt(w, 125, secure), Decision::secureInputNotice(Finding::notDelivered(false)));
  EXPECT_EQ(w.lastRebuild, 120);
  // Ten seconds after the rebuild at 120; had the notice at 125 used the budget, this would be
  // logOnly.
  EXPECT_EQ(missAt(w, 130, held(0)), rebuild);
}

TEST(TriggerWatchTest, WhatTheTapDeliveredDecidesTheFinding) {
  struct Case {
    const char* name;
    std::vector<KeyInput> delivered;
    KeyModifiers system;
    Decision expected;
  };
  const KeyInput vDown{KeyInput::Kind::keyDown, KeyCode::v, {}, false};
  // A rebuild is expected where no event since the last release reached the tap and the system
  // reports no modifiers. In the shift case fn itself is taken out of both sets, since it is the
  // trigger's own flag. In the last case the second flags event, with fn gone, ends the first
  // press, so its clean event no longer counts.
  const Case cases[] = {
      {"nothing", {}, {}, Decision::rebuildTap(Finding::notDelivered(false))},
      {"other events only: the tap is alive", {vDown}, {}, Decision::logOnly(Finding::notDelivered(true))},
      {"a modifier held by the system", {}, kShift, Decision::logOnly(Finding::notDelivered(false))},
      {"fn flag on the globe key's code", {flags(KeyCode::globe, kFn)}, kFn, Decision::logOnly(Finding::otherKeyCode())},
      {"fn flag with shift", {flags(KeyCode::fn, KeyModifiers{kFn, kShift})}, KeyModifiers{kFn, kShift},
       Decision::logOnly(Finding::otherModifiers(kShift, kShift))},
      {"clean flag event not taken", {flags(KeyCode::fn, kFn)}, kFn, Decision::logOnly(Finding::notAccepted())},
      {"flag event then released and pressed unseen", {flags(KeyCode::fn, kFn), flags(KeyCode::fn, {})}, {},
       Decision::rebuildTap(Finding::notDelivered(false))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriggerWatch w(HotkeyTrigger::fn());
    for (const auto& in : c.delivered) w.note(in);
    auto o = held(0);
    o.systemModifiers = c.system;
    EXPECT_EQ(missAt(w, 10, o), c.expected);
    EXPECT_EQ(w.lastMiss->finding, c.expected.finding);
  }
}

TEST(TriggerWatchTest, NoMissWhenThePressWasTakenOrIsAChord) {
  {
    TriggerWatch w(HotkeyTrigger::rightOption());
    w.note(flags(KeyCode::rightOption, KeyModifiers::option));
    w.noteRecognised(5);
    EXPECT_EQ(w.evaluate(held(5)), Decision::none());
    EXPECT_EQ(w.evaluate(held(9)), Decision::none());
    EXPECT_EQ(w.lastRecognisedAt, 5);
    EXPECT_EQ(w.liveStatus(true, {}, false).kind, LiveKind::accepted);
    // The tap seeing the release starts a new episode.
    w.note(flags(KeyCode::rightOption, {}));
    EXPECT_FALSE(w.recognised);
  }
  // Three reasons to hold back: 0 has a busy decider, 1 an active dictation, and 2 a decider that
  // turns busy after the suspicion was raised.
  for (int which = 0; which < 3; ++which) {
    TriggerWatch w(HotkeyTrigger::fn());
    auto o = held(1);
    o.deciderIdle = which != 0;
    o.dictationActive = which == 1;
    o.ordinaryKeyDown = false;
    if (which == 2) {
      o.deciderIdle = true;
      // The suspicion clears when the decider has moved on.
      EXPECT_EQ(w.evaluate(held(0.8)), Decision::recheck(1.3));
      o.deciderIdle = false;
    }
    EXPECT_EQ(w.evaluate(o), Decision::none()) << which;
    EXPECT_FALSE(w.suspectSince) << which;
    EXPECT_FALSE(w.fired) << which;
  }
  // A held ordinary key means a combination is being pressed: the episode is closed.
  TriggerWatch w(HotkeyTrigger::fn());
  auto o = held(1);
  o.ordinaryKeyDown = true;
  EXPECT_EQ(w.evaluate(o), Decision::none());
  EXPECT_TRUE(w.fired);
  // The ordinary key is up again by now, but the closed episode stays closed for the rest of this
  // hold.
  EXPECT_EQ(w.evaluate(held(5)), Decision::none());
  EXPECT_EQ(w.missedPresses, 0);
}

TEST(TriggerWatchTest, TriggerHeldWhenWatchingStartsIsNotJudgedUntilReleased) {
  TriggerWatch w(HotkeyTrigger::rightCommand());
  // true says the trigger is already down; its press came before the watch began, so there is
  // nothing to hold against the tap.
  w.reset(true);
  EXPECT_EQ(w.evaluate(held(1)), Decision::none());
  EXPECT_EQ(w.evaluate(held(3)), Decision::none());
  EXPECT_EQ(w.evaluate(released(4)), Decision::none());
  EXPECT_EQ(w.evaluate(held(5)), Decision::recheck(5.5));
  // A combination trigger is never watched.
  TriggerWatch combo(HotkeyTrigger::combo(KeyCode::v, KeyModifiers::command));
  EXPECT_EQ(combo.evaluate(held(1)), Decision::none());
  EXPECT_EQ(combo.evaluate(held(2)), Decision::none());
  EXPECT_EQ(combo.liveStatus(true, {}, false).kind, LiveKind::notPressed);
}

TEST(TriggerWatchTest, LiveStatus) {
  TriggerWatch w(HotkeyTrigger::rightOption());
  EXPECT_EQ(w.liveStatus(false, {}, false).kind, LiveKind::notPressed);
  EXPECT_EQ(w.liveStatus(true, {}, false).kind, LiveKind::notDelivered);
  EXPECT_EQ(w.liveStatus(true, {}, true).kind, LiveKind::notDeliveredSecureInput);
  w.note(flags(KeyCode::leftOption, KeyModifiers::option));
  EXPECT_EQ(w.liveStatus(true, {}, false).kind, LiveKind::otherKeyCode);
  w.note(flags(KeyCode::rightOption, KeyModifiers{KeyModifiers::option, KeyModifiers::control}));
  // The event decides: control is its extra flag once the trigger's own option is taken out, and
  // the shift passed as the system's modifiers does not appear.
  EXPECT_EQ(w.liveStatus(true, KeyModifiers::shift, false),
            (TriggerWatch::LiveStatus{LiveKind::otherModifiers, KeyModifiers::control}));
  w.note(flags(KeyCode::rightOption, KeyModifiers::option));
  EXPECT_EQ(w.liveStatus(true, {}, false).kind, LiveKind::notAccepted);
}

// ---- PhantomModifiers -----------------------------------------------------------------

TEST(PhantomModifiersTest, HeldThirtySecondsWithoutAKeyEventOfItsOwn) {
  PhantomModifiers p;
  p.observe(kShift, 100);
  p.observe(KeyModifiers{kShift, KeyModifiers::command}, 110);  // a known start does not move
  // Shift was seen at 100 and turns phantom at 130, command was seen at 110 and turns at 140;
  // 129.9 is just too early.
  EXPECT_TRUE(p.phantoms(129.9).isEmpty());
  EXPECT_EQ(p.phantoms(130), kShift);
  EXPECT_EQ(p.phantoms(140), (KeyModifiers{kShift, KeyModifiers::command}));
  // An event of Shift's own key shows it is really held: its start moves to that event.
  p.note(KeyModifiers{kShift, KeyModifiers::command}, KeyCode::rightShift, 120);
  EXPECT_EQ(p.phantoms(140), KeyModifiers::command);
  EXPECT_EQ(p.phantoms(150), (KeyModifiers{kShift, KeyModifiers::command}));
  // An event of another key carrying the flag changes nothing; one without it forgets it.
  p.note(KeyModifiers{kShift, KeyModifiers::command}, KeyCode::leftOption, 145);
  EXPECT_EQ(p.heldSince.at(kShift.rawValue()), 120);
  p.note(kShift, KeyCode::leftCommand, 146);
  EXPECT_EQ(p.phantoms(1000), kShift);
  p.observe({}, 147);
  EXPECT_TRUE(p.phantoms(1000).isEmpty());
  // fn is not tracked.
  p.observe(kFn, 0);
  EXPECT_TRUE(p.phantoms(1000).isEmpty());
  EXPECT_EQ(PhantomModifiers::keys(KeyModifiers::option), (std::vector<std::uint16_t>{58, 61}));
  EXPECT_EQ(PhantomModifiers::keys(KeyModifiers::command), (std::vector<std::uint16_t>{55, 54}));
}

// ---- SecureInputLog -------------------------------------------------------------------

TEST(SecureInputLogTest, LinesTotalsAndChangesNotLogged) {
  SecureInputLog s;
  // Off is the assumed starting state, so seeing it first is no change and gives no line.
  EXPECT_EQ(s.observe(false, 1), std::nullopt);
  EXPECT_EQ(s.observe(true, 10), "Hotkey: secure input on");
  EXPECT_EQ(s.observe(true, 12), std::nullopt);
  EXPECT_EQ(s.observe(false, 25.4), "Hotkey: secure input off after 15 s");
  EXPECT_DOUBLE_EQ(s.totalClosed, 15.4);
  EXPECT_DOUBLE_EQ(s.lastOnDuration, 15.4);
  EXPECT_EQ(s.observe(true, 30), "Hotkey: secure input on");
  EXPECT_EQ(s.observe(false, 32.5), "Hotkey: secure input off after 3 s");  // 2.5 rounds away from zero
  // The throttle (4 lines per 600 s) is full: changes are counted, not logged.
  EXPECT_EQ(s.observe(true, 40), std::nullopt);
  EXPECT_EQ(s.observe(false, 41), std::nullopt);  // back to what was logged: no line is asked for
  EXPECT_EQ(s.observe(true, 42), std::nullopt);
  EXPECT_EQ(s.onCount, 4);
  EXPECT_EQ(s.observe(true, 609.9), std::nullopt);
  // The line of 10 leaves the window at 610. Three changes came in the meantime, at 40, 41 and 42;
  // this line reports the last, which leaves two not logged.
  EXPECT_EQ(s.observe(true, 610), "Hotkey: secure input on (2 changes not logged)");
  EXPECT_EQ(s.observe(false, 612.4), std::nullopt);  // the line of 25.4 is still in the window
  // The length runs from 42 to the change at 612.4, which is 570.4 s, not to the moment the line
  // gets out.
  EXPECT_EQ(s.observe(false, 625.4), "Hotkey: secure input off after 570 s");
  EXPECT_DOUBLE_EQ(s.totalClosed, 15.4 + 2.5 + 1 + 570.4);
}

// ---- LogThrottle ----------------------------------------------------------------------

TEST(LogThrottleTest, SlidingWindowCountsDroppedLines) {
  LogThrottle t(6, 600);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.allow(i), LogThrottle::Verdict::log(0)) << i;
  EXPECT_EQ(t.allow(6), LogThrottle::Verdict::drop());
  EXPECT_EQ(t.allow(599.9), LogThrottle::Verdict::drop());
  // At exactly 600 the line of 0 is outside the window; the 2 are the drops at 6 and 599.9. The
  // next place opens at 601, when the line of 1 leaves.
  EXPECT_EQ(t.allow(600), LogThrottle::Verdict::log(2));
  EXPECT_EQ(t.allow(600.5), LogThrottle::Verdict::drop());
  EXPECT_EQ(t.allow(601), LogThrottle::Verdict::log(1));
}

TEST(LogThrottleTest, ThrottledLogAppendsTheDroppedCountOverVirtualTime) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  std::vector<std::string> lines;
  ThrottledLog log(3, 600, [&](std::string line) { lines.push_back(std::move(line)); });
  // One line a second: 0, 1 and 2 pass, 3 and 4 are dropped, and the clock ends at 5.
  for (int i = 0; i < 5; ++i) {
    log.write("Hotkey: line " + std::to_string(i), clock.uptime());
    clock.advance(1);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Hotkey: line 0", "Hotkey: line 1", "Hotkey: line 2"}));
  clock.advance(595);  // 600 s after line 0
  EXPECT_TRUE(log.write("Hotkey: line 5", clock.uptime()));
  EXPECT_FALSE(log.write("Hotkey: line 6", clock.uptime()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "Hotkey: line 5 (+2 not logged)");
  clock.advance(1);
  log.write("Hotkey: line 7", clock.uptime());
  EXPECT_EQ(lines.back(), "Hotkey: line 7 (+1 not logged)");
  EXPECT_EQ(withSuppressedCount("x", 0), "x");
}

TEST(WholeSecondsTest, HalvesRoundAwayFromZero) {
  // Rounding halves to even would give 2 here.
  EXPECT_EQ(wholeSeconds(2.5), "3");
  EXPECT_EQ(wholeSeconds(2.4), "2");
  EXPECT_EQ(wholeSeconds(0), "0");
  // No minus sign may survive the rounding; a negative zero would print as -0.
  EXPECT_EQ(wholeSeconds(-0.4), "0");
  EXPECT_EQ(wholeSeconds(86399.5), "86400");
}

}  // namespace
}  // namespace tovik
