/*
 * Runs a real HotkeyMonitor over a fake system and checks what the key check and the report say
 * about it. The fake's key state, modifiers and secure-input flag are plain fields that the
 * monitor reads through callbacks, so a test changes a field and asks again. No key event is ever
 * delivered to the tap, which is how a held key comes to count as not delivered.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "app/model/HotkeyCheck.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "system/hotkey/HotkeyMonitor.h"

namespace tovik::app {
namespace {

// Reports itself valid and enabled throughout, so the outcomes below come from the key state and
// not from a failing tap.
class AlwaysOnTap final : public EventTapping {
 public:
  bool isValid() const override { return true; }
  bool isEnabled() const override { return true; }
  void setEnabled(bool) override {}
};

// The key check and the report read from a running monitor on a fake system.
struct MonitorWorld {
  // Order matters: the clock is built on the executor, and the monitor comes last so that it is
  // destroyed before what it refers to.
  ManualExecutor executor;
  VirtualClock clock{executor};
  std::set<std::uint16_t> down;
  KeyModifiers modifiers;
  bool secure = false;
  std::unique_ptr<HotkeyMonitor> monitor;

  MonitorWorld() {
    HotkeyMonitor::Environment env;
    env.makeTap = [](HotkeyMonitor&) -> std::unique_ptr<EventTapping> { return std::make_unique<AlwaysOnTap>(); };
    // The callbacks capture this and read the fields at each call, so the world must stay in place
    // while its monitor lives.
    env.systemModifiers = [this] { return modifiers; };
    env.keyIsDown = [this](std::uint16_t code) { return down.count(code) > 0; };
    env.secureInput = [this] { return secure; };
    env.systemKeyEvents = [] { return std::uint32_t{0}; };
    env.log = [](std::string) {};
    monitor = std::make_unique<HotkeyMonitor>(HotkeyDecider::Configuration(HotkeyTrigger::rightOption()), executor,
                                              clock, env);
  }
};

TEST(HotkeyCheckOfAMonitor, FollowsTheLiveStatusAndTheSnapshot) {
  MonitorWorld world;
  EXPECT_EQ(HotkeyKeyCheck::of(world.monitor.get()), std::nullopt);  // not running
  EXPECT_EQ(HotkeyReport::make(*world.monitor).verdict, "нет");

  world.monitor->start();
  EXPECT_EQ(HotkeyKeyCheck::of(world.monitor.get()), (HotkeyKeyCheck{HotkeyKeyCheck::Kind::notPressed, {}}));
  // Held, but no event reached the tap: secure input decides which sentence.
  world.down.insert(KeyCode::rightOption);
  world.modifiers = KeyModifiers::option;
  EXPECT_EQ(HotkeyKeyCheck::of(world.monitor.get())->kind, HotkeyKeyCheck::Kind::notDelivered);
  // The key is still held, so this flag alone turns notDelivered into secureInput.
  world.secure = true;
  EXPECT_EQ(HotkeyKeyCheck::of(world.monitor.get())->kind, HotkeyKeyCheck::Kind::secureInput);

  const HotkeyReport report = HotkeyReport::make(*world.monitor);
  EXPECT_EQ(report.verdict, "нет: включён защищённый ввод");
  EXPECT_EQ(report.section.title, "Клавиша диктовки: подробно");
  EXPECT_EQ(report.section.items, world.monitor->snapshot().reportItems());
  world.monitor->stop();
}

}  // namespace
}  // namespace tovik::app
