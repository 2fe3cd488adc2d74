// The desktop around the program against the real components: the autostart entry read by
// desktop-file-validate and started by dex (standing in for the session manager), and the
// update window and the uninstall alert read over AT-SPI and driven by real key presses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/periphery/XdgLoginItem.h"
#include "support/AtspiTree.h"
#include "support/ChildProcess.h"
#include "support/TextFieldsApp.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

namespace fs = std::filesystem;

// A folder of this test inside the harness's private HOME.
fs::path freshFolder(const std::string& name) {
  // Emptied first, since a marker left by an earlier run would look like a program that dex had
  // just started.
  const fs::path folder = fs::path(std::getenv("HOME")) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// dex over our autostart folder only (no system entries): its output, or "failed".
std::string runDex(const fs::path& emptyConfigDirs, bool dryRun) {
  // env sets the variable for dex alone and leaves this process's environment as it is. GNOME is
  // the desktop name dex uses when an entry is limited to certain desktops.
  std::vector<std::string> args = {"/usr/bin/env", "XDG_CONFIG_DIRS=" + emptyConfigDirs.string(), "dex", "--autostart",
                                   "--environment", "GNOME"};
  if (dryRun) args.push_back("--dry-run");
  ChildProcess dex(args);
  // The word is put at the very start, so a caller recognises a failed run by finding "failed" at
  // position 0; the same word later in dex's output does not count.
  return dex.finish() ? dex.output() : "failed: " + dex.output();
}

TEST(AutostartTest, TheEntryValidatesStartsAPathWithASpaceAndGoesWhenUnregistered) {
  ASSERT_TRUE(std::getenv("XDG_CONFIG_HOME")) << "run under tests/e2e/with-desktop";
  const fs::path root = freshFolder("autostart-test");
  // The space is the point of this path: an Exec line without proper quoting would be split after
  // "My" and the script would never run.
  const fs::path program = root / "My Apps" / "tovik";
  const fs::path marker = root / "started";
  fs::create_directories(program.parent_path());
  {
    // The block closes the stream before dex runs the script. Until then the text may still sit in
    // the buffer, and Linux refuses to execute a file that is open for writing.
    std::ofstream script(program);
    // $0 is the path the script was started by, so the marker records both that it ran and under
    // which path.
    script << "#!/bin/sh\necho \"$0\" > '" << marker.string() << "'\n";
  }
  // A file made by ofstream has no execute permission, and dex could not start it without one.
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(root / "no-system-entries");

  app::XdgLoginItem item(program, TovikPaths::Environment::fromProcess());
  EXPECT_EQ(item.entryPath(), fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "tovik.desktop");
  item.registerItem();
  EXPECT_EQ(item.status(), app::LoginItem::Status::enabled);

  ChildProcess validate({"/usr/bin/desktop-file-validate", item.entryPath().string()});
  EXPECT_TRUE(validate.finish()) << validate.output();
  // Hints do not make the validator fail, so its exit result alone would let them through.
  EXPECT_EQ(validate.output(), "") << "no hints either";

  // A real run, not a dry one: the marker awaited next appears only if the script is executed.
  EXPECT_NE(runDex(root / "no-system-entries", false).find("failed"), 0u);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(marker); })) << "dex started the program";
  std::ifstream started(marker);
  std::string line;
  std::getline(started, line);
  EXPECT_EQ(line, program.string()) << "the whole path, space included, as one argument";

  // The user hides it: dex starts nothing, and we say it is off.
  {
    // Append mode keeps the registered entry and adds one key. The file still exists afterwards,
    // so the status has to come from its contents and not from its presence.
    std::ofstream hidden(item.entryPath(), std::ios::app);
    hidden << "Hidden=true\n";
  }
  EXPECT_EQ(item.status(), app::LoginItem::Status::notRegistered);
  EXPECT_EQ(runDex(root / "no-system-entries", true).find("Executing"), std::string::npos);

  // Registering over the hidden entry must make it effective again. The dry run shows this by
  // naming the command, without starting the program a second time.
  item.registerItem();
  EXPECT_NE(runDex(root / "no-system-entries", true).find("Executing command: " + program.string()), std::string::npos);
  item.unregisterItem();
  EXPECT_EQ(item.status(), app::LoginItem::Status::notRegistered);
  // Stricter than looking for "Executing": an empty string also rules out the "failed: " prefix,
  // so dex must have run and found nothing to start.
  EXPECT_EQ(runDex(root / "no-system-entries", true), "");
}

class PeripheryWindowsTest : public ::testing::Test {
 protected:
  // Comes first in each test, because the other helpers read window_, which is null until then.
  // The argument selects the window the child process shows.
  void open(const char* which) {
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
    window_ = std::make_unique<WindowProcess>(std::vector<std::string>{TOVIK_PERIPHERY_WINDOWS_APP, which});
    ASSERT_TRUE(window_->waitReady());
    ASSERT_TRUE(keys_.usable());
  }
  // Waits until the focused object is the push button of that name.
  bool focusOn(const std::string& name) {
    // The role is compared as well as the name, so another kind of object with the same text does
    // not pass for the button.
    return waitUntil([&] {
      const std::vector<Node> nodes = treeOf(window_->pid());
      const Node* f = focused(nodes);
      return f && f->role == ATSPI_ROLE_PUSH_BUTTON && f->name == name;
    });
  }
  void press(std::uint8_t key) {
    keys_.send(key, true);
    keys_.send(key, false);
  }
  // Waits for the first name, then checks all of them in that same snapshot, so the list must not
  // be empty. The snapshot lives outside the wait because find returns pointers into it.
  void expectButtons(const std::vector<std::string>& names) {
    std::vector<Node> nodes;
    ASSERT_TRUE(waitUntil([&] {
      nodes = treeOf(window_->pid());
      return find(nodes, ATSPI_ROLE_PUSH_BUTTON, names.front()) != nullptr;
    }));
    for (const std::string& name : names) {
      const Node* button = find(nodes, ATSPI_ROLE_PUSH_BUTTON, name);
      ASSERT_NE(button, nullptr) << name;
      EXPECT_TRUE(button->showing) << name;
      EXPECT_TRUE(button->focusable) << name;
    }
  }

  std::unique_ptr<WindowProcess> window_;
  XTestKeys keys_;
};

TEST_F(PeripheryWindowsTest, TheUpdateWindowsButtonsAreNamedReachedByTabAndActOnSpace) {
  open("update");
  expectButtons({"Открыть страницу загрузки", "Закрыть"});
  EXPECT_TRUE(hasNode(treeOf(window_->pid()), ATSPI_ROLE_LABEL, "Версия 1.4 готова к загрузке. Сейчас у вас 1.3."));
  // Read at once and not waited for: the action must have been reported by the time the buttons
  // are on the bus.
  EXPECT_NE(window_->output().find("ACTION attend\n"), std::string::npos) << "shown active: the user looks at it";
  ASSERT_TRUE(focusOn("Открыть страницу загрузки")) << "the default button first";
  press(xkey::tab);
  // The focus moves in another process, so it is confirmed before Space; a key sent too early
  // would press the button that had the focus before.
  ASSERT_TRUE(focusOn("Закрыть"));
  press(xkey::space);
  EXPECT_TRUE(window_->waitFor("ACTION close\n"));
  // The window stays open after reporting the close action, and with two buttons the next Tab
  // wraps round to the first.
  press(xkey::tab);
  ASSERT_TRUE(focusOn("Открыть страницу загрузки"));
  press(xkey::space);
  EXPECT_TRUE(window_->waitFor("ACTION download\n"));
}

TEST_F(PeripheryWindowsTest, TheUninstallAlertsButtonsAreNamedReachedByTabAndActOnSpace) {
  open("uninstall");
  expectButtons({"Готово", "Показать в папке"});
  EXPECT_TRUE(hasNode(treeOf(window_->pid()), ATSPI_ROLE_LABEL, "Данные Tovik удалены"));
  // The default button is checked for its name and focus but not pressed; Space goes to the second
  // one.
  ASSERT_TRUE(focusOn("Готово"));
  press(xkey::tab);
  ASSERT_TRUE(focusOn("Показать в папке"));
  press(xkey::space);
  EXPECT_TRUE(window_->waitFor("ACTION reveal\n"));
}

}  // namespace
}  // namespace tovik::e2e
