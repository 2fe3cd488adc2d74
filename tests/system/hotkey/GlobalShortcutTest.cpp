/*
 * Checks the global shortcut against a fake key service, and its wait for released modifiers in
 * virtual time. The shortcut tests follow an id from registration through static dispatch to the
 * callback and back to release. The wait tests run a coroutine on a manual executor: the test sets
 * the held modifiers, moves the clock and counts how often the wait looked at them.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/TaskScope.h"
#include "core/async/VirtualClock.h"
#include "system/hotkey/GlobalShortcut.h"

namespace tovik {
namespace {

// Grants or refuses keys as the test says and remembers what is taken.
class FakeHotKeys final : public HotKeyService {
 public:
  bool refuse = false;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> taken;
  int registerCalls = 0;

  // The call is counted before the refusal, so a refused attempt shows in registerCalls but leaves
  // nothing in taken.
  bool registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t id) override {
    ++registerCalls;
    if (refuse) return false;
    taken[id] = {keyCode, modifiers};
    return true;
  }
  void unregisterHotKey(std::uint32_t id) override { taken.erase(id); }
};

TEST(GlobalShortcutTest, ControlOptionV) {
  const auto c = GlobalShortcut::Combination::controlOptionV();
  EXPECT_EQ(c.keyCode, KeyCode::v);
  EXPECT_EQ(c.modifiers, 0x1800u);
  EXPECT_EQ(c.display, "Ctrl+Alt+V");
}

TEST(GlobalShortcutTest, RegistrationDispatchAndUnregistration) {
  FakeHotKeys service;
  GlobalShortcut first(GlobalShortcut::Combination::controlOptionV(), service);
  GlobalShortcut second(GlobalShortcut::Combination::controlOptionV(), service);
  EXPECT_EQ(second.id(), first.id() + 1) << "ids are handed out one after the other";

  int presses = 0;
  first.onPress = [&] { ++presses; };
  EXPECT_TRUE(first.registerShortcut());
  EXPECT_TRUE(first.registerShortcut()) << "already registered";
  EXPECT_EQ(service.registerCalls, 1);
  EXPECT_EQ(service.taken.at(first.id()), std::make_pair(std::uint32_t{KeyCode::v}, 0x1800u));

  // Dispatch is static and gets just an id, so the shortcut must be looked up among the registered
  // ones; an unregistered or unknown id has to fall through quietly.
  GlobalShortcut::dispatchPress(first.id());
  EXPECT_EQ(presses, 1);
  GlobalShortcut::dispatchPress(second.id());  // not registered: nothing
  GlobalShortcut::dispatchPress(9999);
  EXPECT_EQ(presses, 1);

  first.unregister();
  EXPECT_FALSE(first.isRegistered());
  EXPECT_TRUE(service.taken.empty());
  GlobalShortcut::dispatchPress(first.id());
  EXPECT_EQ(presses, 1) << "a press after unregistering does nothing";
  first.unregister();  // harmless

  // The refused shortcut must stay unregistered, otherwise it would later release a key it does
  // not hold.
  service.refuse = true;
  EXPECT_FALSE(second.registerShortcut()) << "the key is taken by another client";
  EXPECT_FALSE(second.isRegistered());
  service.refuse = false;
  {
    GlobalShortcut third(GlobalShortcut::Combination::controlOptionV(), service);
    ASSERT_TRUE(third.registerShortcut());
  }
  EXPECT_TRUE(service.taken.empty()) << "a shortcut that goes releases its key";
}

class WaitForModifierReleaseTest : public ::testing::Test {
 protected:
  ManualExecutor executor;
  VirtualClock clock{executor};
  KeyModifiers held;
  int polls = 0;
  bool done = false;
  // Declared last, so it is destroyed first, while the executor, clock and counters used by its
  // tasks still exist.
  TaskScope scope{executor};

  static Task<void> wait(WaitForModifierReleaseTest* t, double timeout) {
    co_await GlobalShortcut::waitForModifierRelease(&t->clock, [t] {
      ++t->polls;
      return t->held;
    }, timeout);
    t->done = true;
  }
  TaskHandle start(double timeout = 1.5) {
    auto handle = scope.spawn(wait(this, timeout));
    // Runs the wait up to its first sleep, so the first look at the modifiers has happened before
    // the clock moves.
    executor.runUntilIdle();
    return handle;
  }
};

TEST_F(WaitForModifierReleaseTest, NothingOrOnlyFnHeldReturnsAtOnce) {
  for (KeyModifiers m : {KeyModifiers{}, KeyModifiers::fn}) {
    held = m;
    done = false;
    start();
    EXPECT_TRUE(done) << m.names();
  }
}

TEST_F(WaitForModifierReleaseTest, ControlHeldThroughoutLastsTheTimeout) {
  held = KeyModifiers::control;
  start();
  clock.advance(1.49);
  EXPECT_FALSE(done);
  clock.advance(0.02);
  EXPECT_TRUE(done);
  // 1.5 s at 20 ms a step is 75 sleeps, plus the look at the start: 76, with one either way for
  // rounding.
  EXPECT_GE(polls, 75);
  EXPECT_LE(polls, 77);
}

TEST_F(WaitForModifierReleaseTest, ReturnsAtTheFirstPollAfterTheRelease) {
  held = KeyModifiers::option | KeyModifiers::shift;
  start();
  clock.advance(0.3);
  // Option is gone but Shift remains; the wait needs the whole set cleared, not just a change.
  held = KeyModifiers::shift;
  clock.advance(0.1);
  EXPECT_FALSE(done);
  held = {};
  clock.advance(0.02);
  EXPECT_TRUE(done);
}

TEST_F(WaitForModifierReleaseTest, ACancelledWaitKeepsPollingAtItsPace) {
  held = KeyModifiers::control;
  auto handle = start();
  clock.advance(0.1);
  const int before = polls;
  handle.cancel();
  executor.runUntilIdle();
  EXPECT_FALSE(handle.isDone()) << "cancellation does not end the wait";
  EXPECT_LE(polls, before + 1) << "and does not make it spin";
  clock.advance(0.2);
  // 0.2 s holds ten steps of 20 ms.
  EXPECT_NEAR(polls, before + 10, 1) << "it still looks every 20 ms";
  held = {};
  clock.advance(0.02);
  EXPECT_TRUE(handle.isDone());
}

}  // namespace
}  // namespace tovik
