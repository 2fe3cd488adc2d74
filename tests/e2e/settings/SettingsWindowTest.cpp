// The settings window as assistive technology and the keyboard reach it: the window runs as a
// child process over the demo backend (printing every backend call) and this test reads it over
// AT-SPI and types into it through XTest.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "support/AtspiTree.h"
#include "support/TextFieldsApp.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
    ASSERT_TRUE(window_.waitReady());
    ASSERT_TRUE(keys_.usable());
    ASSERT_TRUE(waitUntil([&] { return find(treeOf(window_.pid()), ATSPI_ROLE_PAGE_TAB, "Основное") != nullptr; }))
        << "the window on the AT-SPI bus";
  }

  void press(std::uint8_t key) {
    keys_.send(key, true);
    keys_.send(key, false);
  }
  // Waits until the selected page tab is `title`.
  bool selectedTabIs(const std::string& title) {
    return waitUntil([&] {
      const std::vector<Node> nodes = treeOf(window_.pid());
      const Node* tab = find(nodes, ATSPI_ROLE_PAGE_TAB, title);
      if (!tab || !tab->selected) return false;
      for (const Node& n : nodes) {
        if (n.role == ATSPI_ROLE_PAGE_TAB && n.name != title && n.selected) return false;
      }
      return true;
    });
  }
  bool hasText(const std::string& text) {
    const std::vector<Node> nodes = treeOf(window_.pid());
    return find(nodes, ATSPI_ROLE_LABEL, text) != nullptr;
  }

  WindowProcess window_{{TOVIK_SETTINGS_WINDOW_APP, "general"}};
  XTestKeys keys_;
};

TEST_F(SettingsWindowTest, TheActiveWindowOnGeneralAndTheArrowsMoveTheTab) {
  const std::vector<Node> nodes = treeOf(window_.pid());
  // The application's first child is its top-level window.
  ASSERT_GE(nodes.size(), 2u);
  const Node* frame = &nodes[1];
  EXPECT_EQ(frame->name, "Настройки Tovik");
  EXPECT_TRUE(frame->active) << "the settings window is the active window";
  EXPECT_TRUE(selectedTabIs("Основное"));
  int tabs = 0;
  for (const Node& n : nodes) tabs += n.role == ATSPI_ROLE_PAGE_TAB;
  EXPECT_EQ(tabs, 5);
  const std::string subtitle = "Как вызывать диктовку и как Tovik себя ведёт.";
  EXPECT_TRUE(hasText(subtitle));

  press(xkey::down);
  EXPECT_TRUE(selectedTabIs("Статистика"));
  EXPECT_TRUE(waitUntil([&] { return !hasText(subtitle); })) << "the general page is gone";
  press(xkey::up);
  EXPECT_TRUE(selectedTabIs("Основное"));
  EXPECT_TRUE(waitUntil([&] { return hasText(subtitle); }));
}

TEST_F(SettingsWindowTest, TabReachesTheControlsByTheirRowsTitlesAndSpaceFlipsSounds) {
  // The focused control and its place in the tree (two controls may share a name).
  auto focusedNow = [&]() -> std::optional<std::pair<std::size_t, Node>> {
    const std::vector<Node> nodes = treeOf(window_.pid());
    const Node* f = focused(nodes);
    if (!f) return std::nullopt;
    return std::make_pair(static_cast<std::size_t>(f - nodes.data()), *f);
  };
  // Tab from the sidebar through the page, noting each focused control's role and name.
  std::vector<std::pair<AtspiRole, std::string>> reached;
  std::size_t last = static_cast<std::size_t>(-1);
  for (int i = 0; i < 30; ++i) {
    press(xkey::tab);
    std::optional<std::pair<std::size_t, Node>> now;
    ASSERT_TRUE(waitUntil([&] {
      now = focusedNow();
      return now && now->first != last;
    })) << "the focus moves on (step " << i << ")";
    last = now->first;
    reached.emplace_back(now->second.role, now->second.name);
    if (now->second.name == "Звуки") break;
  }
  auto reachedAs = [&](AtspiRole role, const std::string& name) {
    for (const auto& [r, n] : reached) {
      if (r == role && n == name) return true;
    }
    return false;
  };
  EXPECT_TRUE(reachedAs(ATSPI_ROLE_PANEL, "Клавиша") || reachedAs(ATSPI_ROLE_GROUPING, "Клавиша")) << "the key picker";
  EXPECT_TRUE(reachedAs(ATSPI_ROLE_PANEL, "Режим") || reachedAs(ATSPI_ROLE_GROUPING, "Режим")) << "the mode picker";
  EXPECT_TRUE(reachedAs(ATSPI_ROLE_CHECK_BOX, "Вставить последнюю диктовку"));
  for (const char* dropdown : {"Микрофон", "Языки речи", "Язык интерфейса"}) {
    bool found = false;
    for (const auto& [r, n] : reached) found = found || n == dropdown;
    EXPECT_TRUE(found) << dropdown;
  }
  EXPECT_TRUE(reachedAs(ATSPI_ROLE_CHECK_BOX, "Приводить текст в порядок"));
  ASSERT_TRUE(reachedAs(ATSPI_ROLE_CHECK_BOX, "Звуки"));

  std::vector<Node> nodes = treeOf(window_.pid());
  ASSERT_TRUE(find(nodes, ATSPI_ROLE_CHECK_BOX, "Звуки")->checked);
  const std::string before = window_.output();
  press(xkey::space);
  EXPECT_TRUE(waitUntil([&] {
    nodes = treeOf(window_.pid());
    const Node* sounds = find(nodes, ATSPI_ROLE_CHECK_BOX, "Звуки");
    return sounds && !sounds->checked;
  }));
  ASSERT_TRUE(window_.waitFor("CALL settingsDidChange "));
  ASSERT_TRUE(window_.waitFor("\"soundsEnabled\":false"));
  EXPECT_FALSE(window_.waitFor("CALL settingsDidChange ", std::chrono::milliseconds(500))) << "one write, not more";
}

}  // namespace
}  // namespace tovik::e2e
