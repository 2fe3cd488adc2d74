// The practice and usage-statistics pages as assistive technology and the keyboard reach them:
// each page runs in a window of a child process over the demo backend, read over AT-SPI and
// typed into through XTest.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/AtspiTree.h"
#include "support/TextFieldsApp.h"
#include "tests/support/TempFolder.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

// A card's accessible name is its title and its detail joined by a comma and a space, so a changed
// wording of either part breaks the lookups below.
const std::string kYes = "Да, помогать, Только счётчики";
const std::string kNo = "Нет, спасибо, Ничего не отправлять";

class OnboardingPagesTest : public ::testing::Test {
 protected:
  // atspi_init returns 0 the first time and 1 when the process has already called it, so both
  // count as success when the second test runs in the same process.
  void SetUp() override {
    ASSERT_GE(atspi_init(), 0) << "the AT-SPI bus (run under tests/e2e/with-desktop)";
    ASSERT_TRUE(keys.usable());
  }
  // XTest keys go to whatever holds the keyboard focus, not to a chosen window, so the tests wait
  // for the window or the focus before they press. The release follows at once, which leaves no
  // key held for the next press.
  void press(std::uint8_t key) {
    keys.send(key, true);
    keys.send(key, false);
  }
  XTestKeys keys;
};

TEST_F(OnboardingPagesTest, TheAnswerCardsAreRadioButtonsAndSpaceMovesTheChoice) {
  WindowProcess window({TOVIK_ONBOARDING_PAGES_APP, "improve"});
  // The page answers as it shows, before the window is active.
  ASSERT_TRUE(window.waitFor("SHARE true")) << "the first showing answers yes";
  ASSERT_TRUE(window.waitReady());
  // Reads a new tree on each call and gives false for a missing card as well as for an unchecked
  // one. That is why the no card is waited for first: without it, the check that it is unchecked
  // could pass on a page still without cards.
  auto checked = [&](const std::string& name) {
    const std::vector<Node> nodes = treeOf(window.pid());
    const Node* card = find(nodes, ATSPI_ROLE_RADIO_BUTTON, name);
    return card && card->checked;
  };
  ASSERT_TRUE(waitUntil([&] { return hasNode(treeOf(window.pid()), ATSPI_ROLE_RADIO_BUTTON, kNo); }))
      << "the cards on the AT-SPI bus, named by title and detail";
  EXPECT_TRUE(checked(kYes));
  EXPECT_FALSE(checked(kNo));

  // Tab to the no card, then Space.
  bool onNo = false;
  // The number of Tab stops before the card is left open: up to four presses, each given 1.5 s to
  // bring the focus there.
  for (int i = 0; i < 4 && !onNo; ++i) {
    press(xkey::tab);
    onNo = waitUntil([&] {
      const std::vector<Node> nodes = treeOf(window.pid());
      const Node* f = focused(nodes);
      return f && f->name == kNo;
    }, std::chrono::milliseconds(1500));
  }
  ASSERT_TRUE(onNo) << "Tab reaches the no card";
  press(xkey::space);
  // Both halves belong to one wait, because the new choice must also clear the old one.
  EXPECT_TRUE(waitUntil([&] { return checked(kNo) && !checked(kYes); }));
  EXPECT_TRUE(window.waitFor("SHARE false"));
}

TEST_F(OnboardingPagesTest, ThePracticeEditorHasTheFocusAndTheStatusLineFollowsTheState) {
  tovik::testing::TempFolder folder;
  const std::string stateFile = (folder / "state").string();
  WindowProcess window({TOVIK_ONBOARDING_PAGES_APP, "practice", stateFile});
  ASSERT_TRUE(window.waitReady());
  ASSERT_TRUE(waitUntil([&] {
    const std::vector<Node> nodes = treeOf(window.pid());
    const Node* f = focused(nodes);
    return f && f->name == "Попробуйте" && f->role == ATSPI_ROLE_TEXT;
  })) << "the editor is focused on show";

  // The temporary stream closes at the end of its statement, so the state is on disk before the
  // wait begins. Opening it truncates the file, which therefore holds one state at a time.
  const auto setState = [&](const std::string& state) {
    std::ofstream(stateFile) << state;
    return window.waitFor("STATE " + state);
  };
  const auto labelShows = [&](const std::string& text) {
    return waitUntil([&] { return hasNode(treeOf(window.pid()), ATSPI_ROLE_LABEL, text); });
  };
  ASSERT_TRUE(setState("recording"));
  EXPECT_TRUE(labelShows("Слушаю…"));
  ASSERT_TRUE(setState("transcribing"));
  EXPECT_TRUE(labelShows("Распознаю…"));
  // The first word selects the state and the rest is the message: the label is expected to show
  // the text without "error".
  ASSERT_TRUE(setState("error Микрофон недоступен"));
  EXPECT_TRUE(labelShows("Микрофон недоступен"));

  // Typed text lands in the editor, Return included.
  press(xkey::a);
  press(xkey::s);
  press(xkey::returnKey);
  press(xkey::x);
  press(xkey::v);
  // The reference is held by the test until the unref at the end; the polling below reuses it and
  // takes a new text interface each time.
  AtspiAccessible* editor = findAccessible(window.pid(), ATSPI_ROLE_TEXT, "Попробуйте");
  ASSERT_NE(editor, nullptr);
  std::string content;
  // The end offset -1 means up to the end of the text. A missing text interface counts as not yet,
  // and content keeps the last reading for the failure message.
  EXPECT_TRUE(waitUntil([&] {
    AtspiText* text = atspi_accessible_get_text_iface(editor);
    if (!text) return false;
    content = tovik::e2e::text(atspi_text_get_text(text, 0, -1, nullptr));
    g_object_unref(text);
    return content == "as\nxv";
  })) << content;
  g_object_unref(editor);
}

}  // namespace
}  // namespace tovik::e2e
