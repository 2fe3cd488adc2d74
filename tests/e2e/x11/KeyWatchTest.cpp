// The hotkey monitor on the real X server: XTest key events from the test travel through
// the XInput2 tap to the monitor on a ManualExecutor; time is a VirtualClock that the test
// advances once the monitor has seen each event, so no timing depends on the machine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "platform/x11/OwnKeyEvents.h"
#include "platform/x11/X11HotkeyEnvironment.h"
#include "support/TextFieldsApp.h"
#include "system/hotkey/HotkeyMonitor.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

constexpr std::uint8_t kRightAlt = 108;
constexpr std::uint8_t kEscape = 9;
constexpr std::uint8_t kReturn = 36;
constexpr std::uint8_t kA = 38;
constexpr std::uint8_t kLeftShift = 50;

class KeyWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys.usable());
    env = x11::makeX11HotkeyEnvironment(executor, [this](std::string line) { logs.push_back(line); });
    monitor = std::make_unique<HotkeyMonitor>(HotkeyDecider::Configuration(HotkeyTrigger::rightOption()), executor,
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
  send(kRightAlt, true);
  EXPECT_EQ(actions, std::vector{A::pressBegan});
  clock.advance(1);
  send(kRightAlt, false);
  EXPECT_EQ(actions, (std::vector{A::pressBegan, A::pressEnded}));

  // Tap: the end comes from the double-tap deadline on the virtual clock.
  actions.clear();
  clock.advance(1);
  send(kRightAlt, true);
  clock.advance(0.1);
  send(kRightAlt, false);
  EXPECT_EQ(actions, std::vector{A::pressBegan});
  clock.advance(0.35);
  EXPECT_EQ(actions, (std::vector{A::pressBegan, A::pressEnded}));

  // Double tap into hands-free, ended by the next press.
  actions.clear();
  clock.advance(1);
  send(kRightAlt, true);
  clock.advance(0.1);
  send(kRightAlt, false);
  clock.advance(0.1);
  send(kRightAlt, true);
  send(kRightAlt, false);
  EXPECT_EQ(actions, (std::vector{A::pressBegan, A::doubleTap}));
  clock.advance(5);
  send(kRightAlt, true);
  send(kRightAlt, false);
  EXPECT_EQ(actions, (std::vector{A::pressBegan, A::doubleTap, A::pressEnded}));

  // Escape during a hold cancels.
  actions.clear();
  clock.advance(1);
  send(kRightAlt, true);
  clock.advance(0.2);
  send(kEscape, true);
  send(kEscape, false);
  send(kRightAlt, false);
  EXPECT_EQ(actions, (std::vector{A::pressBegan, A::cancel}));
  EXPECT_EQ(monitor->decider().state(), HotkeyDecider::State::idle());
}

TEST_F(KeyWatchTest, TheLiveEnvironmentReadsHeldKeysAndModifiers) {
  send(kRightAlt, true);
  send(kA, true);
  EXPECT_TRUE(env.keyIsDown(KeyCode::rightOption));
  EXPECT_TRUE(env.systemModifiers().contains(KeyModifiers::option));
  EXPECT_TRUE(env.nonModifierKeyDown());
  EXPECT_FALSE(env.secureInput());
  send(kA, false);
  send(kRightAlt, false);
  EXPECT_FALSE(env.keyIsDown(KeyCode::rightOption));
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
  x11::OwnKeyEvents::shared().expect(kRightAlt, true);
  x11::OwnKeyEvents::shared().expect(kRightAlt, false);
  send(kReturn, true);
  send(kReturn, false);
  send(kRightAlt, true);
  send(kRightAlt, false);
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
