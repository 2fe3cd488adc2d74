// The running hotkey monitor sees the poster's events, counts them, and hands none of them
// to its decider.
#include "insertion/InsertionFixture.h"

#include "app/model/SettingValues.h"
#include "platform/x11/X11HotkeyEnvironment.h"
#include "platform/x11/X11KeyEventPoster.h"
#include "platform/x11/X11SpareKeyOwner.h"
#include "system/hotkey/HotkeyMonitor.h"

namespace tovik::e2e {
namespace {

class MonitorTest : public InsertionTest {};

Task<void> typeWith(KeyEventPosting* poster, std::string text) { co_await poster->typeText(std::move(text), 0.004); }

TEST_F(MonitorTest, ThePostersEventsAreCountedNotInjected) {
  TextFieldsApp window("text");
  ASSERT_TRUE(window.waitReady());
  auto env = x11::makeX11HotkeyEnvironment(executor, [](std::string) {});
  // The default key is the trigger; none of the poster's keys may reach the decider.
  HotkeyMonitor monitor(HotkeyDecider::Configuration(app::hotkeyTrigger(app::HotkeyChoices::linuxDefault)), executor,
                        clock, env);
  std::vector<HotkeyAction> actions;
  int returns = 0;
  monitor.onAction = [&](HotkeyAction a) { actions.push_back(a); };
  monitor.onReturnKey = [&] { ++returns; };
  monitor.start();
  const auto counted = monitor.tapKeyEvents();

  // Something to paste: Qt 6.4's QTextEdit crashes on Control+V with an empty clipboard.
  PasteboardSnapshot::writeTransientText(board, "pasted ");
  auto poster = x11::X11KeyEventPoster::create(x11::X11SpareKeyOwner::open(executor, Clock::system()), Clock::system());
  poster->postPasteShortcut(PasteShortcut::controlV);
  // Control down and up are flag changes, V down is a key-down: three counted events.
  EXPECT_TRUE(waitFor([&] { return monitor.tapKeyEvents() == counted + 3; })) << monitor.tapKeyEvents() - counted;

  // "Ab" on the layout's keys (Shift is a flag change twice) and a Return.
  auto handle = scope.spawn(typeWith(poster.get(), "Ab\n"));
  ASSERT_TRUE(waitFor([&] { return handle.isDone(); }));
  EXPECT_TRUE(waitFor([&] { return monitor.tapKeyEvents() == counted + 3 + 5; })) << monitor.tapKeyEvents() - counted;
  EXPECT_TRUE(waitFor([&] { return window.fields().text.ends_with("Ab\n"); })) << window.fields().text;
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(returns, 0) << "our Return is not the user's";
}

}  // namespace
}  // namespace tovik::e2e
