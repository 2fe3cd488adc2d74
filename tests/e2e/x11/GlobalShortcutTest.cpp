// The paste-last hot key on the real X server: a passive grab of Control+Alt on the V key's
// position, presses sent through XTest, and the wait for the modifiers' release against
// the server's live modifier state in virtual time.
#include <gtest/gtest.h>

#include <memory>

#include "core/async/Executor.h"
#include "core/async/TaskScope.h"
#include "core/async/VirtualClock.h"
#include "platform/x11/X11HotKeys.h"
#include "platform/x11/X11HotkeyEnvironment.h"
#include "support/TextFieldsApp.h"
#include "system/hotkey/GlobalShortcut.h"
#include "x11/XTestKeys.h"

#include <X11/Xlib.h>

namespace tovik::e2e {
namespace {

constexpr std::uint8_t kControlL = 37;
constexpr std::uint8_t kAltL = 64;
constexpr std::uint8_t kV = 55;
constexpr std::uint8_t kNumLock = 77;
constexpr std::uint8_t kCapsLock = 66;

class GlobalShortcutE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys.usable());
    ASSERT_TRUE(service);
  }

  void pressControlAltV() {
    keys.send(kControlL, true);
    keys.send(kAltL, true);
    keys.send(kV, true);
    keys.send(kV, false);
    keys.send(kAltL, false);
    keys.send(kControlL, false);
  }
  void toggle(std::uint8_t lockKey) {
    keys.send(lockKey, true);
    keys.send(lockKey, false);
  }
  bool pumpUntil(const std::function<bool()>& condition) {
    return waitUntil([&] {
      executor.runUntilIdle();
      return condition();
    });
  }
  // Whether another client can take the key with Control+Alt and the given locks.
  bool otherClientCanGrab(unsigned locks) {
    auto other = x11::X11Connection::open();
    Display* d = other->display();
    XGrabKey(d, kV, ControlMask | Mod1Mask | locks, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    return other->sync().empty();
  }

  XTestKeys keys;
  ManualExecutor executor;
  VirtualClock clock{executor};
  std::unique_ptr<x11::X11HotKeys> service = x11::X11HotKeys::create(executor);
};

TEST_F(GlobalShortcutE2ETest, TheGrabFiresOnPressAlsoWithNumLockOn) {
  GlobalShortcut shortcut(GlobalShortcut::Combination::controlOptionV(), *service);
  int presses = 0;
  shortcut.onPress = [&] { ++presses; };
  ASSERT_TRUE(shortcut.registerShortcut());

  pressControlAltV();
  EXPECT_TRUE(pumpUntil([&] { return presses == 1; }));

  toggle(kNumLock);
  pressControlAltV();
  EXPECT_TRUE(pumpUntil([&] { return presses == 2; })) << "Num Lock on";
  toggle(kNumLock);

  // V alone is no press of the shortcut: the next one still counts exactly one more.
  keys.send(kV, true);
  keys.send(kV, false);
  pressControlAltV();
  EXPECT_TRUE(pumpUntil([&] { return presses >= 3; }));
  EXPECT_EQ(presses, 3);
}

TEST_F(GlobalShortcutE2ETest, AnotherClientsGrabMakesRegistrationFailAndLeavesNothingTaken) {
  // The other client holds only the Num Lock variant: our first variants succeed, then one fails.
  auto other = x11::X11Connection::open();
  Display* d = other->display();
  XGrabKey(d, kV, ControlMask | Mod1Mask | Mod2Mask, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  ASSERT_TRUE(other->sync().empty());

  GlobalShortcut shortcut(GlobalShortcut::Combination::controlOptionV(), *service);
  EXPECT_FALSE(shortcut.registerShortcut());
  EXPECT_FALSE(shortcut.isRegistered());
  EXPECT_TRUE(otherClientCanGrab(0)) << "the variants taken before the refusal were given back";
  EXPECT_TRUE(otherClientCanGrab(LockMask));
}

TEST_F(GlobalShortcutE2ETest, UnregisterFreesTheKey) {
  GlobalShortcut shortcut(GlobalShortcut::Combination::controlOptionV(), *service);
  ASSERT_TRUE(shortcut.registerShortcut());
  EXPECT_FALSE(otherClientCanGrab(0)) << "held while registered";
  shortcut.unregister();
  EXPECT_TRUE(otherClientCanGrab(0));
  EXPECT_TRUE(otherClientCanGrab(LockMask | Mod2Mask));
  EXPECT_TRUE(shortcut.registerShortcut()) << "and it can be taken again";
}

class ModifierReleaseE2ETest : public GlobalShortcutE2ETest {
 protected:
  static Task<void> wait(ModifierReleaseE2ETest* t) {
    co_await GlobalShortcut::waitForModifierRelease(&t->clock, [t] {
      ++t->polls;
      return t->env.systemModifiers();
    }, 1.5);
    t->done = true;
  }

  HotkeyMonitor::Environment env = x11::makeX11HotkeyEnvironment(executor, {});
  TaskScope scope{executor};
  int polls = 0;
  bool done = false;
};

TEST_F(ModifierReleaseE2ETest, ReturnsAtOnceWithNothingOrOnlyCapsLock) {
  scope.spawn(wait(this));
  executor.runUntilIdle();
  EXPECT_TRUE(done);

  toggle(kCapsLock);  // locked on
  done = false;
  scope.spawn(wait(this));
  executor.runUntilIdle();
  EXPECT_TRUE(done) << "Caps Lock is not waited for";
  toggle(kCapsLock);
}

TEST_F(ModifierReleaseE2ETest, ControlHeldLastsTheTimeout) {
  keys.send(kControlL, true);
  scope.spawn(wait(this));
  executor.runUntilIdle();
  EXPECT_FALSE(done);
  clock.advance(1.6);
  EXPECT_TRUE(done);
  EXPECT_GE(polls, 74);
  EXPECT_LE(polls, 77);
  keys.send(kControlL, false);
}

}  // namespace
}  // namespace tovik::e2e
