// The statistics page as assistive technology and the keyboard reach it, over the demonstration
// days: the tiles read as static text in order, and the reset asks first.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <string>
#include <vector>

#include "support/AtspiTree.h"
#include "support/TextFieldsApp.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

class InsightsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
    ASSERT_TRUE(window_.waitReady());
    ASSERT_TRUE(keys_.usable());
    ASSERT_TRUE(waitUntil([&] { return hasNode(treeOf(window_.pid()), ATSPI_ROLE_LABEL, "Скорость речи"); }))
        << "the statistics page on the AT-SPI bus";
  }
  void press(std::uint8_t key) {
    keys_.send(key, true);
    keys_.send(key, false);
  }
  // The names of the static texts, in tree order.
  std::vector<std::string> texts() {
    std::vector<std::string> names;
    for (const Node& n : treeOf(window_.pid())) {
      if (n.role == ATSPI_ROLE_LABEL || n.role == ATSPI_ROLE_STATIC) names.push_back(n.name);
    }
    return names;
  }

  WindowProcess window_{{TOVIK_SETTINGS_WINDOW_APP, "insights"}};
  XTestKeys keys_;
};

TEST_F(InsightsWindowTest, TheTilesReadInOrderAndEscapeResetsNothing) {
  const std::vector<std::string> before = texts();
  std::vector<std::string> titles;
  for (const std::string& name : before) {
    for (const char* title : {"Скорость речи", "Надиктовано слов", "Сэкономлено", "Диктовок"}) {
      if (name == title) titles.push_back(name);
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Скорость речи", "Надиктовано слов", "Сэкономлено", "Диктовок"}));
  // Each title is read with its value and its detail after it.
  auto after = [&](const std::string& title, std::size_t step) -> std::string {
    for (std::size_t i = 0; i + step < before.size(); ++i) {
      if (before[i] == title) return before[i + step];
    }
    return {};
  };
  EXPECT_TRUE(after("Скорость речи", 1).ends_with("слов/мин")) << after("Скорость речи", 1);
  EXPECT_FALSE(after("Надиктовано слов", 1).empty());
  EXPECT_TRUE(after("Сэкономлено", 2).starts_with("Оценка: ")) << after("Сэкономлено", 2);
  EXPECT_TRUE(after("Диктовок", 2).starts_with("Сегодня: ")) << after("Диктовок", 2);

  // Tab from the sidebar to the reset button, the page's one control.
  bool reached = false;
  for (int i = 0; i < 6 && !reached; ++i) {
    press(xkey::tab);
    reached = waitUntil([&] {
      const std::vector<Node> nodes = treeOf(window_.pid());
      const Node* f = focused(nodes);
      return f && f->name == "Сбросить статистику…";
    });
  }
  ASSERT_TRUE(reached) << "the reset button takes the focus";
  press(xkey::space);
  ASSERT_TRUE(waitUntil([&] {
    for (const Node& n : treeOf(window_.pid())) {
      if (n.name == "Сбросить статистику?") return true;
    }
    return false;
  })) << "the confirmation";
  press(xkey::escape);
  ASSERT_TRUE(waitUntil([&] {
    for (const Node& n : treeOf(window_.pid())) {
      if (n.name == "Сбросить статистику?") return false;
    }
    return true;
  })) << "Escape closes it";
  EXPECT_EQ(texts(), before) << "nothing reset: the tiles unchanged";
}

}  // namespace
}  // namespace tovik::e2e
