/*
 * Checks the hotkey monitor, which feeds events from a system tap to the decider and repairs the
 * tap when it fails. A test world sets what the system reports and, separately, what the tap
 * delivers; the gap between the two is how missed releases, deaf taps and phantom modifiers are
 * staged. Actions, missed presses and log lines are collected through the monitor's callbacks.
 * Health checks are called by hand, and timers fire only as the virtual clock is advanced. The
 * scenarios form a table, run one per test in a fresh world.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "system/hotkey/HotkeyMonitor.h"
#include "tests/system/hotkey/FakeKeyboard.h"

namespace tovik {
namespace {

using Health = HotkeyMonitor::Health;
using Kind = KeyInput::Kind;

// The monitor on a fake system in virtual time; the test holds keys and modifiers and
// counts system key events by hand.
struct World : testing::FakeKeyboard {
  ManualExecutor executor;
  VirtualClock clock{executor};
  std::vector<std::string> logs;
  std::vector<HotkeyAction> actions;
  std::vector<HotkeyMonitor::MissedPress> missed;
  int returns = 0;
  int activity = 0;
  // Declared last so that it is destroyed first: it uses the executor and the clock, and its
  // callbacks write into the lists above.
  std::unique_ptr<HotkeyMonitor> monitor;

  // The callbacks are set before start, so nothing delivered by the running monitor can go
  // unrecorded. The first tap is made here, which is why the scenarios count from one tap.
  explicit World(HotkeyTrigger trigger = HotkeyTrigger::rightOption()) {
    const HotkeyMonitor::Environment env = environment([this](std::string line) { logs.push_back(std::move(line)); });
    monitor = std::make_unique<HotkeyMonitor>(HotkeyDecider::Configuration(trigger), executor, clock, env);
    monitor->onAction = [this](HotkeyAction a) { actions.push_back(a); };
    monitor->onReturnKey = [this] { ++returns; };
    monitor->onKeyActivity = [this] { ++activity; };
    monitor->onPressMissed = [this](HotkeyMonitor::MissedPress m) { missed.push_back(m); };
    monitor->start();
  }

  // Hands an event straight to the monitor as a tap would. It does not touch the keys and
  // modifiers the system reports; a test that wants both to agree must set them as well.
  void deliver(Kind kind, std::uint16_t code, KeyModifiers m, bool repeat = false, bool synthetic = false) {
    monitor->tapDelivered({KeyInput{kind, code, m, repeat}, synthetic});
  }
  // The right Option key going down or up, as the system and the tap both see it.
  void rightOption(bool pressed, KeyModifiers others = {}) {
    if (pressed) {
      // The system's state changes before the event is delivered, so a monitor that asks the
      // system while handling the event gets a matching answer. The other modifiers go into the
      // event alone.
      down.insert(KeyCode::rightOption);
      modifiers.insert(KeyModifiers::option);
    } else {
      down.erase(KeyCode::rightOption);
      modifiers.remove(KeyModifiers::option);
    }
    deliver(Kind::flagsChanged, KeyCode::rightOption, (pressed ? KeyModifiers::option : KeyModifiers{}) | others);
  }
  // Compares whole lines, so the wording of a log line is part of what is tested.
  bool logged(const std::string& text) const {
    for (const auto& l : logs) {
      if (l == text) return true;
    }
    return false;
  }
};

struct MonitorScenario {
  const char* name;
  std::function<void(World&)> run;
};
// Found by GoogleTest through the argument's namespace; a failure then shows the scenario's name
// instead of raw bytes.
void PrintTo(const MonitorScenario& s, std::ostream* os) { *os << s.name; }

const MonitorScenario kScenarios[] = {
    {"UnderSecureInputAPressStartsNothingAndTheUserIsTold",
     [](World& w) {
       w.secure = true;  // a password field has the focus
       w.rightOption(true);
       w.clock.advance(1);
       w.rightOption(false);
       // The press is kept from the decider altogether, so its release a second later has nothing
       // to end either.
       EXPECT_TRUE(w.actions.empty()) << "nothing records what is typed into a password field";
       EXPECT_EQ(w.missed, std::vector<HotkeyMonitor::MissedPress>{HotkeyMonitor::MissedPress::secureInput});
       EXPECT_EQ(w.monitor->decider().state().kind, HotkeyDecider::State::Kind::idle);
       // A tap before the password field took the focus: its second tap starts nothing either.
       w.secure = false;
       w.rightOption(true);
       w.clock.advance(0.1);
       w.rightOption(false);
       EXPECT_EQ(w.monitor->decider().state().kind, HotkeyDecider::State::Kind::awaitingSecondTap);
       w.secure = true;
       w.clock.advance(0.1);
       // This press comes 0.1 s after the tap's release and would otherwise lock hands-free. Under
       // secure input it is reported as missed and the waiting session goes back to idle, without
       // a further action.
       w.rightOption(true);
       EXPECT_EQ(w.missed.size(), 2u);
       EXPECT_EQ(w.monitor->decider().state().kind, HotkeyDecider::State::Kind::idle);
       w.rightOption(false);
       EXPECT_EQ(w.actions, std::vector<HotkeyAction>{HotkeyAction::pressBegan}) << "only the first tap's start";
     }},
    {"UnderSecureInputAHandsFreeRecordingStillStops",
     [](World& w) {
       w.rightOption(true);
       w.clock.advance(0.1);
       w.rightOption(false);
       w.clock.advance(0.1);
       w.rightOption(true);  // the double tap: hands-free
       w.clock.advance(0.1);
       w.rightOption(false);
       ASSERT_EQ(w.monitor->decider().state().kind, HotkeyDecider::State::Kind::locked);
       // Secure input begins while hands-free is already running. Blocking the trigger now would
       // leave the user no way to stop with it, so a press that ends a session is treated
       // differently from one that starts it.
       w.secure = true;
       w.clock.advance(2);
       w.rightOption(true);
       EXPECT_TRUE(w.missed.empty());
       EXPECT_EQ(w.actions.back(), HotkeyAction::pressEnded) << "the press that ends the recording goes through";
     }},
    {"AnAltTriggerIsMaskedAtEveryPressAControlTriggerNever",
     [](World& w) {
       w.rightOption(true);
       EXPECT_EQ(w.masks, 1) << "masked while it is held, before its release";
       w.clock.advance(1);
       w.rightOption(false);
       EXPECT_EQ(w.masks, 1);
       w.deliver(Kind::flagsChanged, KeyCode::rightOption, KeyModifiers::option, false, /*synthetic*/ true);
       EXPECT_EQ(w.masks, 1) << "not for the program's own events";
       // Writing the configuration switches the trigger on the running monitor; no restart is
       // needed.
       w.monitor->setConfiguration(HotkeyDecider::Configuration(HotkeyTrigger::rightControl()));
       w.deliver(Kind::flagsChanged, KeyCode::rightControl, KeyModifiers::control);
       EXPECT_EQ(w.actions.back(), HotkeyAction::pressBegan) << "right Control is a trigger of its own";
       EXPECT_EQ(w.masks, 1) << "a lone Control does nothing anywhere: no mask";
       w.monitor->setConfiguration(HotkeyDecider::Configuration(HotkeyTrigger::rightCommand()));
       w.deliver(Kind::flagsChanged, KeyCode::rightCommand, KeyModifiers::command);
       EXPECT_EQ(w.masks, 2) << "Super alone opens launchers";
     }},
    {"ATapThatMasksTheTriggerItselfIsToldWhichKeyAndTheMonitorDoesNot",
     [](World& w) {
       w.tapsMaskThemselves = true;
       // A fake tap takes over this setting when it is made, so the monitor is restarted to get a
       // tap that masks.
       w.monitor->stop();
       w.monitor->start();
       EXPECT_EQ(w.tap().maskedKey, KeyCode::rightOption);
       w.rightOption(true);
       EXPECT_EQ(w.actions.back(), HotkeyAction::pressBegan);
       EXPECT_EQ(w.masks, 0) << "masked once, by the tap";
       w.rightOption(false);
       // The mask key must follow the trigger on the existing tap, and be cleared for a trigger
       // that needs none; otherwise the tap would go on masking the former key.
       w.monitor->setConfiguration(HotkeyDecider::Configuration(HotkeyTrigger::rightControl()));
       EXPECT_EQ(w.tap().maskedKey, std::nullopt) << "a Control trigger needs no mask";
       w.monitor->setConfiguration(HotkeyDecider::Configuration(HotkeyTrigger::rightCommand()));
       EXPECT_EQ(w.tap().maskedKey, KeyCode::rightCommand);
       w.tapsMaskThemselves = false;
       // An invalid tap cannot be enabled again, so the health check replaces it. The replacement
       // is made without masking, and the monitor must ask the new tap rather than remember the
       // old one's answer.
       w.tap().valid = false;
       ASSERT_EQ(w.monitor->checkHealth().kind, Health::Kind::rebuilt);
       w.deliver(Kind::flagsChanged, KeyCode::rightCommand, KeyModifiers::command);
       EXPECT_EQ(w.masks, 1) << "a rebuilt tap that cannot mask leaves it to the monitor";
     }},
    {"ReturnIsReportedOnlyWhenRealUnshiftedAndFirst",
     [](World& w) {
       w.deliver(Kind::keyDown, KeyCode::returnKey, {});
       EXPECT_EQ(w.returns, 1);
       w.deliver(Kind::keyDown, KeyCode::keypadEnter, {});
       EXPECT_EQ(w.returns, 2) << "keypad Enter is a Return too";
       w.deliver(Kind::keyDown, KeyCode::returnKey, KeyModifiers::shift);
       w.deliver(Kind::keyDown, KeyCode::returnKey, {}, /*repeat*/ true);
       EXPECT_EQ(w.returns, 2);
       // Four key-downs so far: the first two went to the Return callback, the last two to the
       // activity callback. An event is reported to one or the other, not both.
       EXPECT_EQ(w.activity, 2) << "Shift+Return and a repeated Return are typing";
       // Taken before the synthetic event to tell two counts apart: the tap's own count rises,
       // while the time since the last event keeps growing by the full second the clock moved.
       const auto counted = w.monitor->tapKeyEvents();
       const auto before = w.monitor->snapshot();
       w.clock.advance(1);
       w.deliver(Kind::keyDown, KeyCode::returnKey, {}, false, /*synthetic*/ true);
       EXPECT_EQ(w.returns, 2);
       EXPECT_EQ(w.activity, 2) << "the program's own Return is neither";
       EXPECT_EQ(w.monitor->tapKeyEvents(), counted + 1) << "but the tap counts it";
       EXPECT_EQ(w.monitor->snapshot().secondsSinceAnyEvent, *before.secondsSinceAnyEvent + 1)
           << "and the decider never saw it";
     }},
    {"ReenableAfterTheTriggerWasReleasedMeanwhileEndsThePress",
     [](World& w) {
       w.rightOption(true);
       EXPECT_EQ(w.actions, std::vector{HotkeyAction::pressBegan});
       // Longer than the 0.3 s tap limit, so the reconciled release ends the press instead of
       // opening a double-tap wait.
       w.clock.advance(1);
       // Released while the tap was off: the system knows, the tap never heard.
       w.down.erase(KeyCode::rightOption);
       // Changed directly rather than through rightOption(false), which would also deliver the
       // release.
       w.modifiers.remove(KeyModifiers::option);
       w.tap().enabled = false;
       w.monitor->tapDisabled(HotkeyMonitor::DisableReason::timeout);
       EXPECT_TRUE(w.tap().enabled);
       EXPECT_EQ(w.actions, (std::vector{HotkeyAction::pressBegan, HotkeyAction::pressEnded}));
       EXPECT_TRUE(w.logged("Hotkey: event tap disabled (timeout), re-enabled; session held, "
                            "trigger released meanwhile → pressEnded"));
       // Still held across a user-input disable: nothing is delivered and the line says so.
       w.rightOption(true);
       w.monitor->tapDisabled(HotkeyMonitor::DisableReason::userInput);
       EXPECT_TRUE(w.logged("Hotkey: event tap disabled (userInput), re-enabled; session held"));
       // The third action is the new press; re-enabling with the key still held adds none.
       EXPECT_EQ(w.actions.size(), 3u);
       // The health check re-enables a tap it finds off, and reconciles the same way.
       w.tap().enabled = false;
       EXPECT_EQ(w.monitor->checkHealth(), Health::reenabled());
       // Two disable notices and one health check, each of which switched the tap on again.
       EXPECT_EQ(w.monitor->snapshot().reenabledCount, 3);
       w.tap().enabled = false;
       // The tap now stays off when told to switch on, so the health check goes one step further
       // and makes a new one.
       w.tap().canEnable = false;
       EXPECT_EQ(w.monitor->checkHealth(), Health::rebuilt("stays disabled; session held"));
       EXPECT_EQ(w.taps.size(), 2u);
     }},
    {"ARecheckResultIsDeferredToTheNextHealthCheck",
     [](World& w) {
       // Held according to the system, but the tap delivered nothing.
       w.down.insert(KeyCode::rightOption);
       w.modifiers = KeyModifiers::option;
       // One look is not enough to call the press missed, as its event may still be under way. The
       // check answers ok and leaves the decision to a recheck.
       EXPECT_EQ(w.monitor->checkHealth(), Health::ok());
       EXPECT_TRUE(w.missed.empty());
       w.clock.advance(0.5);  // the recheck fires on the clock
       EXPECT_EQ(w.missed, std::vector{HotkeyMonitor::MissedPress::tapRebuilt});
       EXPECT_EQ(w.taps.size(), 2u);
       // The rebuild happened on the timer, outside a health check, so its result is kept and
       // handed to the next caller, once.
       EXPECT_EQ(w.monitor->checkHealth(), Health::rebuilt("trigger held, nothing delivered; session idle"));
       EXPECT_TRUE(w.logged("Hotkey: trigger held, no press recognised — no trigger event from the tap, no other "
                            "events either; system modifiers: option; rebuilding the tap"));
       EXPECT_EQ(w.monitor->checkHealth(), Health::ok()) << "the deferred result is given once";
       EXPECT_EQ(w.monitor->snapshot().healthTicks, 3);
     }},
    {"ADeafTapIsRebuiltAtMostOnceIn30Seconds",
     [](World& w) {
       // The system's count rises by 10 while the tap's stays the same, which is how a deaf tap
       // shows itself.
       auto deafCheck = [&] {
         w.systemCount += 10;  // the system saw keys; the tap got none
         return w.monitor->checkHealth();
       };
       // The counts mean something only as differences, so the first check just records them. The
       // same holds after a rebuild, hence the extra check before the next deaf one.
       w.monitor->checkHealth();  // baseline
       EXPECT_EQ(deafCheck(), Health::rebuilt("missed key presses; session idle"));
       w.clock.advance(3);
       w.monitor->checkHealth();  // the new tap's baseline
       EXPECT_EQ(deafCheck(), Health::ok()) << "3 s after a rebuild";
       EXPECT_EQ(w.taps.size(), 2u);
       // 3 + 26.999 = 29.999 s since the rebuild; the next step of 0.001 s reaches the 30 s at
       // which another is allowed.
       w.clock.advance(26.999);
       EXPECT_EQ(deafCheck(), Health::ok()) << "just short of 30 s";
       w.clock.advance(0.001);
       EXPECT_EQ(deafCheck(), Health::rebuilt("missed key presses; session idle"));
       const auto s = w.monitor->snapshot();
       EXPECT_EQ(s.rebuiltCount, 2);
       EXPECT_EQ(s.lastRebuildReason, "missed key presses");
       // A refused tap fails the rebuild and leaves the monitor stopped.
       w.refuseTap = true;
       // Moves past the 30 s limit again, so that the refused tap and not the limit decides the
       // outcome.
       w.clock.advance(30);
       w.monitor->checkHealth();
       EXPECT_EQ(deafCheck(), Health::failed("missed key presses"));
       EXPECT_FALSE(w.monitor->isRunning());
       // A stopped monitor has no tap to judge, so the check reports ok and does not try again.
       EXPECT_EQ(w.monitor->checkHealth(), Health::ok());
     }},
    {"APhantomShiftDoesNotSpoilATriggerPress",
     [](World& w) {
       w.modifiers = KeyModifiers::shift;  // reported held, no Shift key event ever
       w.monitor->checkHealth();
       w.clock.advance(29.9);
       // After 29.9 s the modifier does not count as a phantom yet; after 40 s in total it does.
       // The snapshot works this out when it is taken, without another health check.
       w.monitor->checkHealth();
       EXPECT_EQ(w.monitor->snapshot().phantomNow, KeyModifiers{});
       w.clock.advance(10.1);
       EXPECT_EQ(w.monitor->snapshot().phantomNow, KeyModifiers::shift);
       // The event itself carries Shift, which would normally make this no press. It is accepted
       // because that Shift is a phantom, and the acceptance is counted and logged.
       w.rightOption(true, KeyModifiers::shift);
       EXPECT_EQ(w.actions, std::vector{HotkeyAction::pressBegan});
       EXPECT_EQ(w.monitor->snapshot().phantomAcceptedCount, 1);
       EXPECT_TRUE(w.logged(
           "Hotkey: trigger taken although shift is reported held for a long time with no key events"));
       // A real Shift key event shows the modifier is held: it is no phantom any more.
       w.rightOption(false);
       w.deliver(Kind::flagsChanged, KeyCode::leftShift, KeyModifiers::shift);
       // The short press before left a double-tap wait of 0.35 s. A second outlasts it, and
       // clearing the list afterwards removes what that session delivered, so the check below sees
       // the new attempt alone.
       w.clock.advance(1);
       w.actions.clear();
       w.rightOption(true, KeyModifiers::shift);
       EXPECT_TRUE(w.actions.empty()) << "Shift+trigger is not a press";
     }},
    {"WritingTheConfigurationStartsTheDeciderAndWatchAfresh",
     [](World& w) {
       w.rightOption(true);
       w.clock.advance(0.1);
       w.rightOption(false);  // a tap: a double-tap wait with its deadline timer
       EXPECT_EQ(w.monitor->decider().state().kind, HotkeyDecider::State::Kind::awaitingSecondTap);
       w.down.insert(KeyCode::rightOption);  // held again at the write, unseen by the tap
       w.modifiers = KeyModifiers::option;
       // Even an equal value drops the session, the deadline timer and the watch's memory. Without
       // dropping the timer the old wait would add a pressEnded to a decider that is idle again.
       w.monitor->setConfiguration(w.monitor->configuration());  // the same value still rebuilds
       EXPECT_EQ(w.monitor->decider().state(), HotkeyDecider::State::idle());
       w.clock.advance(1);
       EXPECT_EQ(w.actions, std::vector{HotkeyAction::pressBegan}) << "the old deadline never fires";
       // A trigger already down when the watch starts is never judged as missed.
       EXPECT_EQ(w.monitor->checkHealth(), Health::ok());
       // Longer than the 0.5 s recheck of the earlier scenario, so a wrongly started recheck would
       // have shown up as a missed press or a second tap.
       w.clock.advance(1);
       EXPECT_EQ(w.monitor->checkHealth(), Health::ok());
       EXPECT_EQ(w.monitor->snapshot().missedPressCount, 0);
       EXPECT_EQ(w.taps.size(), 1u);
       // A combination trigger takes its own key from now on.
       w.monitor->setConfiguration(
           HotkeyDecider::Configuration(HotkeyTrigger::combo(49, KeyModifiers::control | KeyModifiers::option)));
       w.deliver(Kind::keyDown, 49, KeyModifiers::control | KeyModifiers::option);
       // The first pressBegan is from the tap at the start, the second from the combination; the
       // dropped session in between delivered no end.
       EXPECT_EQ(w.actions, (std::vector{HotkeyAction::pressBegan, HotkeyAction::pressBegan}));
     }},
};

class HotkeyMonitorTest : public ::testing::TestWithParam<MonitorScenario> {};

// The world is built anew for each scenario with right Option as the trigger, and the monitor is
// already running when the scenario begins.
TEST_P(HotkeyMonitorTest, MonitorScenario) {
  World world;
  GetParam().run(world);
}

// The scenario's name becomes part of the test's name, so it must be unique in the table and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, HotkeyMonitorTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HotkeyMonitorLifecycleTest, NoTapMeansStartFailsAndNothingChanges) {
  World world;
  // The world starts its monitor on construction, so it is stopped first to make start ask for a
  // new tap.
  world.monitor->stop();
  world.refuseTap = true;
  try {
    world.monitor->start();
    FAIL() << "start must fail without a tap";
  } catch (const Error& e) {
    EXPECT_EQ(e.caseName(), "eventTapUnavailable");
  }
  EXPECT_FALSE(world.monitor->isRunning());
  // The snapshot can still be taken without a tap, and its verdict names that as the reason.
  EXPECT_EQ(world.monitor->snapshot().verdict(), HotkeySnapshot::Verdict::noTap);
}

}  // namespace
}  // namespace tovik
