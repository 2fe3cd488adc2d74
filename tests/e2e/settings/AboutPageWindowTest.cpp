// The settings window on the about page as assistive technology and the keyboard reach it: the
// window runs as a child process over the demo backend (printing every backend call) and this
// test reads it over AT-SPI and types into it through XTest.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/AtspiTree.h"
#include "support/TextFieldsApp.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

class AboutPageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
    ASSERT_TRUE(window_.waitReady());
    ASSERT_TRUE(keys_.usable());
    ASSERT_TRUE(waitUntil([&] { return has(ATSPI_ROLE_PUSH_BUTTON, "Удалить Tovik…"); })) << "the page on the AT-SPI bus";
  }

  void press(std::uint8_t key) {
    keys_.send(key, true);
    keys_.send(key, false);
  }
  bool has(AtspiRole role, const std::string& name) { return hasNode(treeOf(window_.pid()), role, name); }
  // Present and showing (a closed disclosure keeps its content, hidden).
  bool shows(AtspiRole role, const std::string& name) {
    for (const Node& n : treeOf(window_.pid())) {
      if (n.role == role && n.name == name && n.showing) return true;
    }
    return false;
  }
  // Tabs on until the focused control is `name` (at most 60 steps).
  bool tabTo(const std::string& name) {
    for (int i = 0; i < 60; ++i) {
      const std::vector<Node> nodes = treeOf(window_.pid());
      const Node* now = focused(nodes);
      if (now && now->name == name) return true;
      const std::string before = now ? now->name : std::string();
      press(xkey::tab);
      waitUntil([&] {
        const std::vector<Node> after = treeOf(window_.pid());
        const Node* f = focused(after);
        return f && f->name != before;
      });
    }
    return false;
  }

  WindowProcess window_{{TOVIK_SETTINGS_WINDOW_APP, "about"}};
  XTestKeys keys_;
};

TEST_F(AboutPageWindowTest, ButtonsAndLinksByNameDisclosuresWithSpaceAndTheUninstallSheet) {
  for (const char* button : {"Проверить обновления…", "Сообщить…", "Написать", "Удалить…", "Что именно отправляется",
                             "Благодарности и лицензии", "Удалить Tovik…"}) {
    EXPECT_TRUE(has(ATSPI_ROLE_PUSH_BUTTON, button)) << button;
  }
  EXPECT_TRUE(has(ATSPI_ROLE_LINK, "Сайт Tovik"));
  bool credit = false;
  for (const Node& n : treeOf(window_.pid())) credit = credit || (n.role == ATSPI_ROLE_LINK && n.name.rfind("Разработчик — ", 0) == 0);
  EXPECT_TRUE(credit) << "the credit links to the developer";
  EXPECT_TRUE(has(ATSPI_ROLE_CHECK_BOX, "Помогать улучшать Tovik"));

  // The usage details and the acknowledgements open with Space.
  const std::string never = "Никогда: звук, тексты диктовок, история, словарь, названия приложений и окон, пути к файлам.";
  EXPECT_FALSE(shows(ATSPI_ROLE_LABEL, never));
  ASSERT_TRUE(tabTo("Что именно отправляется"));
  press(xkey::space);
  EXPECT_TRUE(waitUntil([&] { return shows(ATSPI_ROLE_LABEL, never); }));
  const std::string thanks = "Tovik построен на открытых проектах. Спасибо их авторам.";
  EXPECT_FALSE(shows(ATSPI_ROLE_LABEL, thanks));
  ASSERT_TRUE(tabTo("Благодарности и лицензии"));
  press(xkey::space);
  EXPECT_TRUE(waitUntil([&] { return shows(ATSPI_ROLE_LABEL, thanks); }));

  // "Удалить Tovik…" opens the sheet as a focused dialog; Escape closes it and nothing runs.
  ASSERT_TRUE(tabTo("Удалить Tovik…"));
  const std::string before = window_.output();
  press(xkey::space);
  ASSERT_TRUE(waitUntil([&] {
    const std::vector<Node> nodes = treeOf(window_.pid());
    const Node* sheet = find(nodes, ATSPI_ROLE_DIALOG, "Удалить Tovik?");
    const Node* now = focused(nodes);
    return sheet && sheet->active && now && now->name == "Отмена";
  })) << "the sheet is the active window, its «Отмена» focused";
  EXPECT_TRUE(has(ATSPI_ROLE_LABEL, "Не скачана.")) << "the measurement came back";
  press(xkey::returnKey);
  EXPECT_FALSE(window_.waitFor("UNINSTALL", std::chrono::milliseconds(300))) << "Return confirms nothing";
  press(xkey::escape);
  EXPECT_TRUE(waitUntil([&] { return !has(ATSPI_ROLE_DIALOG, "Удалить Tovik?"); }));
  EXPECT_FALSE(window_.waitFor("UNINSTALL", std::chrono::milliseconds(300)));
  const std::string after = window_.output();
  EXPECT_EQ(after.find("CALL ", before.size()), std::string::npos) << "no backend call: " << after.substr(before.size());
}

}  // namespace
}  // namespace tovik::e2e
