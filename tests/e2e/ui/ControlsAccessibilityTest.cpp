// The design system's controls as assistive technology sees them: a window of one of each
// control runs as a child process and this test reads it over AT-SPI (libatspi, outside any
// Qt event loop), and moves the keyboard focus with real Tab presses through XTest.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/AtspiTree.h"
#include "support/TextFieldsApp.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

class ControlsAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";  // 1: already set up
    ASSERT_TRUE(window_.waitReady());
    ASSERT_TRUE(waitUntil([&] { return !treeOf(window_.pid()).empty(); })) << "the window on the AT-SPI bus";
  }

  WindowProcess window_{{TOVIK_CONTROLS_WINDOW_APP}};
};

TEST_F(ControlsAccessibilityTest, RolesNamesAndStatesOfEveryControl) {
  std::vector<Node> nodes;
  ASSERT_TRUE(waitUntil([&] {
    nodes = treeOf(window_.pid());
    return find(nodes, ATSPI_ROLE_IMAGE, "Уровень звука") != nullptr;
  }));

  const Node* toggle = find(nodes, ATSPI_ROLE_CHECK_BOX, "Звуки диктовки");
  ASSERT_NE(toggle, nullptr) << "the switch: a check box named by its hidden label";
  EXPECT_TRUE(toggle->checked);
  EXPECT_TRUE(toggle->showing);

  for (const char* title : {"Удерживать", "Нажать", "Оба"}) {
    const Node* segment = find(nodes, ATSPI_ROLE_RADIO_BUTTON, title);
    ASSERT_NE(segment, nullptr) << title;
    EXPECT_EQ(segment->checked, std::string(title) == "Нажать") << title << ": checked = selected";
  }

  bool single = false, multi = false;
  for (const Node& n : nodes) {
    if (n.name == "Русский" && n.focusable) single = true;
    if (n.name == "Русский, English +1" && n.focusable) multi = true;
  }
  EXPECT_TRUE(single) << "the dropdown named by its title";
  EXPECT_TRUE(multi) << "the multi dropdown named by its title, items in item order";

  const Node* waveform = find(nodes, ATSPI_ROLE_IMAGE, "Уровень звука");
  EXPECT_TRUE(waveform->showing);

  // The first controls issue's: buttons, texts, the link.
  EXPECT_NE(find(nodes, ATSPI_ROLE_PUSH_BUTTON, "Сохранить"), nullptr);
  EXPECT_NE(find(nodes, ATSPI_ROLE_PUSH_BUTTON, "Добавить"), nullptr) << "an icon button named by its caller";
  EXPECT_NE(find(nodes, ATSPI_ROLE_LINK, "Сайт"), nullptr);
  EXPECT_NE(find(nodes, ATSPI_ROLE_LABEL, "Новое"), nullptr) << "the badge: static text";

  // Icons, tiles, dots, rings, the card border, the divider and the thinking dots: no role,
  // no name, not showing, never focusable. The window holds nine of them, and four drawn
  // scenes of the first-run window (welcome, models, practice, statistics).
  int hidden = 0;
  for (const Node& n : nodes) {
    if (n.role != ATSPI_ROLE_INVALID) continue;
    ++hidden;
    EXPECT_FALSE(n.showing);
    EXPECT_FALSE(n.focusable);
    EXPECT_TRUE(n.name.empty());
  }
  EXPECT_EQ(hidden, 9 + 4);
  for (const Node& n : nodes) {
    if (n.role == ATSPI_ROLE_IMAGE || n.role == ATSPI_ROLE_ICON) {
      EXPECT_TRUE(n.name == "Уровень звука" || n.name == "Распознаю…") << n.name << ": no icon is read out";
    }
  }
}

TEST_F(ControlsAccessibilityTest, HUDNodesAreElementsOfTheWidgetThatPaintsThem) {
  std::vector<Node> nodes;
  ASSERT_TRUE(waitUntil([&] {
    nodes = treeOf(window_.pid());
    return find(nodes, ATSPI_ROLE_PUSH_BUTTON, "Закончить и вставить") != nullptr;
  }));
  for (const char* name : {"Отменить запись", "Закончить и вставить", "Вернуть отменённую запись", "Отменить"}) {
    const Node* button = find(nodes, ATSPI_ROLE_PUSH_BUTTON, name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_TRUE(button->showing) << name;
    EXPECT_FALSE(button->focusable) << name << ": the HUD never takes the focus";
  }
  EXPECT_NE(find(nodes, ATSPI_ROLE_LABEL, "Kubernetes добавлено в словарь"), nullptr)
      << "the notice's word group: one element named by the message";
  EXPECT_NE(find(nodes, ATSPI_ROLE_IMAGE, "Распознаю…"), nullptr) << "the shimmer";
  for (const Node& n : nodes) {
    EXPECT_NE(n.name, "добавлено в словарь") << "the notice's pieces are not read one by one";
  }

  // The press action of a node is its click.
  AtspiAccessible* done = findAccessible(window_.pid(), ATSPI_ROLE_PUSH_BUTTON, "Закончить и вставить");
  ASSERT_NE(done, nullptr);
  AtspiAction* action = atspi_accessible_get_action_iface(done);
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(atspi_action_do_action(action, 0, nullptr));
  g_object_unref(action);
  g_object_unref(done);
  EXPECT_TRUE(window_.waitFor("PRESSED done\n"));
}

// The first-run illustrations: the drawn scenes expose nothing (no level bars, no key label, no
// percentage, no typed sentence), each permission tile is one text with its status, and the
// done list's eight texts are read.
TEST_F(ControlsAccessibilityTest, IllustrationsExposeTheirTilesAndTextsAndNothingElse) {
  std::vector<Node> nodes;
  ASSERT_TRUE(waitUntil([&] {
    nodes = treeOf(window_.pid());
    return find(nodes, ATSPI_ROLE_LABEL, "Без облака и аккаунтов") != nullptr;
  }));

  const Node* microphone = find(nodes, ATSPI_ROLE_LABEL, "Микрофон: Разрешено");
  ASSERT_NE(microphone, nullptr) << "a granted tile";
  EXPECT_TRUE(microphone->showing);
  EXPECT_EQ(microphone->children, 0) << "one element: its drawing is not read apart";
  EXPECT_NE(find(nodes, ATSPI_ROLE_LABEL, "Специальные возможности: Не выдано"), nullptr) << "a tile not granted";

  for (const char* text : {"Всё на вашем компьютере", "Голос и текст никуда не уходят", "Быстро", "Текст появляется за секунды",
                           "Локальные открытые модели", "Работает без интернета", "Безопасно", "Без облака и аккаунтов"}) {
    const Node* node = find(nodes, ATSPI_ROLE_LABEL, text);
    ASSERT_NE(node, nullptr) << text;
    EXPECT_TRUE(node->showing) << text;
  }

  int levelBars = 0;
  for (const Node& n : nodes) {
    if (n.name == "Уровень звука") ++levelBars;
    for (const char* drawn : {"fn", "Alt", "%", "Сделай", "useEffect", "Отменено"}) {
      EXPECT_EQ(n.name.find(drawn), std::string::npos) << "\"" << n.name << "\" reads a drawn text: " << drawn;
    }
  }
  EXPECT_EQ(levelBars, 1) << "only the design system's own level bars; the scenes' pills are not read";
}

TEST_F(ControlsAccessibilityTest, TabMovesTheFocusedStateThroughSwitchPickerAndDropdowns) {
  XTestKeys keys;
  ASSERT_TRUE(keys.usable());
  // Waits until the focused object of the window is one that `is` accepts.
  auto focusReaches = [&](const std::function<bool(const Node&)>& is) {
    return waitUntil([&] {
      const std::vector<Node> nodes = treeOf(window_.pid());
      const Node* f = focused(nodes);
      return f && is(*f);
    });
  };
  auto named = [](const std::string& name) { return [name](const Node& n) { return n.name == name; }; };
  auto tab = [&] {
    keys.send(xkey::tab, true);
    keys.send(xkey::tab, false);
  };
  auto isSwitch = [](const Node& n) { return n.role == ATSPI_ROLE_CHECK_BOX && n.name == "Звуки диктовки"; };
  EXPECT_TRUE(focusReaches(isSwitch));
  tab();
  // The picker is one focus stop; its segments are not.
  EXPECT_TRUE(focusReaches([](const Node& n) { return n.children == 3 && n.role != ATSPI_ROLE_RADIO_BUTTON; }))
      << "the picker";
  tab();
  EXPECT_TRUE(focusReaches(named("Русский"))) << "the dropdown";
  tab();
  EXPECT_TRUE(focusReaches(named("Русский, English +1"))) << "the multi dropdown";
  // Space on the switch flips it for AT-SPI too (Shift+Tab back three stops first).
  keys.send(xkey::shiftL, true);
  for (int i = 0; i < 3; ++i) tab();
  keys.send(xkey::shiftL, false);
  ASSERT_TRUE(focusReaches(isSwitch));
  keys.send(xkey::space, true);
  keys.send(xkey::space, false);
  EXPECT_TRUE(waitUntil([&] {
    const std::vector<Node> nodes = treeOf(window_.pid());
    const Node* t = find(nodes, ATSPI_ROLE_CHECK_BOX, "Звуки диктовки");
    return t && !t->checked;
  }));
}

}  // namespace
}  // namespace tovik::e2e
