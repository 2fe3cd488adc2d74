// The hotkey monitor on the real X server: XTest key events from the test travel through
// the XInput2 tap to the monitor on a ManualExecutor; time is a VirtualClock that the test
// advances once the monitor has seen each event, so no timing depends on the machine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/model/SettingValues.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "platform/x11/OwnKeyEvents.h"
#include "platform/x11/X11HotkeyEnvironment.h"
#include "support/TextFieldsApp.h"
#include "system/hotkey/HotkeyMonitor.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

// The dictation key of a new user.
const HotkeyTrigger kTrigger = app::hotkeyTrigger(app::HotkeyChoices::linuxDefault);
const std::uint8_t kTriggerKey = xkey::of(kTrigger);
constexpr std::uint8_t kEscape = xkey::escape;
constexpr std::uint8_t kReturn = xkey::returnKey;
constexpr std::uint8_t kA = xkey::a;
constexpr std::uint8_t kLeftShift = xkey::shiftL;

class KeyWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys.usable());
    env = x11::makeX11HotkeyEnvironment(executor, [this](std::string line) { logs.push_back(line); });
    monitor = std::make_unique<HotkeyMonitor>(HotkeyDecider::Configuration(kTrigger), executor,
                                              clock, env);
    monitor->onAction = [this](HotkeyAction a) { actions.push_back(a); };
    monitor->onReturnKey = [this] { ++returns; };
    monitor->start();
  }

  // Sends one key event and runs the main executor until the monitor has taken it.
  void send(std::uint8_t xKeycode, bool press) {
    keys.send(xKeycode, press);
    ++sent;
    ASSERT_TRUE(waitUntil([&] {
      seen += executor.runUntilIdle();
      return seen >= sent;
    })) << "the tap did not deliver key " << int(xKeycode);
  }

  // A press of the trigger, released `heldFor` seconds of virtual time later.
  void pressTrigger(double heldFor) {
    send(kTriggerKey, true);
    clock.advance(heldFor);
    send(kTriggerKey, false);
  }

  XTestKeys keys;
  ManualExecutor executor;
  VirtualClock clock{executor};
  HotkeyMonitor::Environment env;
  std::unique_ptr<HotkeyMonitor> monitor;
  std::vector<HotkeyAction> actions;
  std::vector<std::string> logs;
  int returns = 0;
  std::size_t sent = 0;
  std::size_t seen = 0;
};

using A = HotkeyAction;

TEST_F(KeyWatchTest, HoldTapDoubleTapAndEscapeGiveTheDecidersActions) {
  // Hold.
  send(kTriggerKey, true);
  EXPECT_EQ(actions, std::vector{A::pressBegan});
  clock.advance(1);
  send(kTriggerKey, false);
  EXPECT_EQ(actions, (std::vector{A::pressBegan, A::pressEnded}));

  // Tap: the end comes from the double-tap deadline on the virtual clock.
  actions.clear();
  clock.advance(1);
  pressTrigger(0.1);
  EXPECT_EQ(actions, std::vector{A::pressBegan});
  clock.advance(0.35);
  EXPECT_EQ(actions, (std::vector{A::pressBegan, A::pressEnded}));

  // Double tap into hands-free, ended by the next press.
  actions.clear();
  clock.advance(1);
  pressTrigger(0.1);
  clock.advance(0.1);
  pressTrigger(0);
  EXPECT_EQ(actions, (std::vector{A::pressBegan, A::doubleTap}));
  clock.advance(5);
  pressTrigger(0);
  EXPECT_EQ(actions, (std::vector{A::pressBegan, A::doubleTap, A::pressEnded}));

  // Escape during a hold cancels.
  actions.clear();
  clock.advance(1);
  send(kTriggerKey, true);
  clock.advance(0.2);
  send(kEscape, true);
  send(kEscape, false);
  send(kTriggerKey, false);
  EXPECT_EQ(actions, (std::vector{A::pressBegan, A::cancel}));
  EXPECT_EQ(monitor->decider().state(), HotkeyDecider::State::idle());
}

TEST_F(KeyWatchTest, TheLiveEnvironmentReadsHeldKeysAndModifiers) {
  send(kTriggerKey, true);
  send(kA, true);
  EXPECT_TRUE(env.keyIsDown(kTrigger.keyCode()));
  EXPECT_TRUE(env.systemModifiers().contains(kTrigger.flag()));
  EXPECT_TRUE(env.nonModifierKeyDown());
  EXPECT_FALSE(env.secureInput());
  send(kA, false);
  send(kTriggerKey, false);
  EXPECT_FALSE(env.keyIsDown(kTrigger.keyCode()));
  EXPECT_FALSE(env.nonModifierKeyDown());
  EXPECT_EQ(env.systemModifiers(), KeyModifiers{});
}

TEST_F(KeyWatchTest, TheRecordCountGrowsByWhatWasSent) {
  // With no client receiving keys, recorded data can sit in the server; a focused window
  // makes it flow.
  TextFieldsApp app("line");
  ASSERT_TRUE(app.waitReady());
  const std::uint32_t before = env.systemKeyEvents();
  // A press of A (key-down), Shift down and up (two flag changes); A's release is neither.
  send(kA, true);
  send(kA, false);
  send(kLeftShift, true);
  send(kLeftShift, false);
  ASSERT_TRUE(waitUntil([&] { return env.systemKeyEvents() - before >= 3; }));
  EXPECT_EQ(env.systemKeyEvents() - before, 3u);
  EXPECT_TRUE(waitUntil([&] { return app.fields().line == "a"; })) << "the window got the key too";
}

TEST_F(KeyWatchTest, ARegisteredOwnEventIsCountedButNotInjected) {
  const auto counted = monitor->tapKeyEvents();
  x11::OwnKeyEvents::shared().expect(kReturn, true);
  x11::OwnKeyEvents::shared().expect(kReturn, false);
  x11::OwnKeyEvents::shared().expect(kTriggerKey, true);
  x11::OwnKeyEvents::shared().expect(kTriggerKey, false);
  send(kReturn, true);
  send(kReturn, false);
  send(kTriggerKey, true);
  send(kTriggerKey, false);
  EXPECT_EQ(returns, 0) << "our own Return is not the user's";
  EXPECT_TRUE(actions.empty()) << "our own trigger press reaches no decider";
  EXPECT_EQ(monitor->tapKeyEvents(), counted + 3) << "Return's key-down and the trigger's two flag changes count";
  EXPECT_EQ(monitor->snapshot().triggerDownCount, 0);

  // Other XTest events, not registered, are the user's as far as the tap knows.
  send(kReturn, true);
  send(kReturn, false);
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(monitor->tapKeyEvents(), counted + 4);
}

}  // namespace
}  // namespace tovik::e2e
