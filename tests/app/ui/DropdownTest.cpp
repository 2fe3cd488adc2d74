/*
 * Checks the dropdowns at two levels: first the free functions that turn a selection into a title
 * and a choice into a new selection, then the widgets that apply them through a real menu. In the
 * widget tests a menu is opened by click, key or openMenu(), its actions are triggered by index,
 * and the selection, title, ticks and reported changes are compared. The remaining tests measure
 * and render the closed face and read its accessible name. Item order matters throughout, since it
 * decides both the menu indices and the order of titles.
 */
#include "app/ui/Dropdown.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "app/ui/Text.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::ui {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;
using tovik::testing::renderForTest;
using Values = std::vector<std::string>;
// Each value equals its title and the letters run on from A, so an item's index is its letter
// minus 'A'. The tests rely on this order when they trigger actions()[n].
const dropdown::Items<std::string> kItems{{"A", "A"}, {"B", "B"}, {"C", "C"}, {"D", "D"}};

TEST(DropdownRulesTest, MultiTitlesAndChoicesFollowItemOrderAndNeverEmptyTheSelection) {
  // One row drives both rules: the title for `selection`, then the result of choosing `chosen` in
  // it. Where `chosen` is null, `after` is left empty and is not compared.
  struct Case {
    const char* what;
    Values selection;
    const char* chosen;  // the item chosen in the menu, or null: only the title
    QString title;       // before the choice
    Values after;
  };
  // Turning on and turning off treat order differently. A turn-on rebuilds the selection in item
  // order, so [C, A] plus B gives [A, B, C]; a turn-off only removes, so [C, A, B] without A stays
  // [C, B]. The title always goes by item order and counts the rest: four values read "A, B +2".
  // If a turn-off would leave no value that an item carries, the selection comes back unchanged,
  // repeats and unknown values included.
  const Case cases[] = {
      {"one value: its title; turning it off does nothing", {"A"}, "A", "A", {"A"}},
      {"two values: both titles; turning one off leaves the other", {"A", "B"}, "A", "A, B", {"B"}},
      {"three: the first two in item order, then +1", {"C", "A", "B"}, nullptr, "A, B +1", {}},
      {"four: A, B +2", {"D", "C", "B", "A"}, nullptr, "A, B +2", {}},
      {"[C, A] reads A, C; turning B on gives item order", {"C", "A"}, "B", "A, C", {"A", "B", "C"}},
      {"an off keeps the caller's order", {"C", "A", "B"}, "A", "A, B +1", {"C", "B"}},
      {"empty: empty title; a turn-on gives just that value", {}, "C", "", {"C"}},
      {"a repeat counts once: [A, A] keeps A", {"A", "A"}, "A", "A", {"A", "A"}},
      {"a value no item carries does not count: [A, X] keeps A", {"A", "X"}, "A", "A", {"A", "X"}},
      {"a turn-on drops repeats and unknown values", {"B", "X", "B"}, "A", "B", {"A", "B"}},
      {"an off removes every copy", {"A", "B", "A"}, "A", "A, B", {"B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dropdown::multiTitle(c.selection, kItems), c.title);
    if (!c.chosen) continue;
    // Turns the letter into its place in kItems, for example 'C' - 'A' = 2.
    const auto index = static_cast<std::size_t>(c.chosen[0] - 'A');
    EXPECT_EQ(dropdown::multiChoose(c.selection, kItems, index), c.after);
  }
  EXPECT_EQ(dropdown::singleTitle(std::string("B"), kItems), "B");
  EXPECT_EQ(dropdown::singleTitle(std::string("X"), kItems), "") << "a selection matching nothing";
}

class DropdownTest : public ControlsTest {};

TEST_F(DropdownTest, AChoiceInTheMenuSetsTheValueAndTheTickedItemChangesNothing) {
  QWidget window;
  // "X" is carried by no item, so the dropdown starts with an empty title and no tick, and the
  // first choice is a real change.
  auto* dropdown = new TovikDropdown<std::string>("X", kItems);
  (new QHBoxLayout(&window))->addWidget(dropdown);
  showActive(window);
  Values reported;
  dropdown->onSelectionChanged([&](const std::string& v) { reported.push_back(v); });
  EXPECT_EQ(dropdown->title(), "") << "nothing matches: only the chevron";
  EXPECT_EQ(dropdown->entryTicks(), (std::vector<bool>{false, false, false, false}));

  // The click returns with the menu still open, which lets the test go on to inspect and trigger
  // its actions.
  QTest::mouseClick(dropdown, Qt::LeftButton);
  QMenu* menu = dropdown->openedMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_TRUE(menu->actions()[2]->isCheckable());
  menu->actions()[2]->trigger();
  EXPECT_EQ(dropdown->selection(), "C");
  EXPECT_EQ(dropdown->title(), "C");
  EXPECT_EQ(dropdown->entryTicks(), (std::vector<bool>{false, false, true, false}));

  // The menu is opened again and fetched anew instead of reusing `menu` from the first opening.
  dropdown->openMenu();
  ASSERT_TRUE(dropdown->openedMenu()->actions()[2]->isChecked());
  dropdown->openedMenu()->actions()[2]->trigger();
  EXPECT_EQ(dropdown->selection(), "C") << "a single dropdown cannot be cleared";
  // Two actions were triggered but one change is reported: choosing the ticked item again is
  // silent.
  EXPECT_EQ(reported, Values{"C"});
}

TEST_F(DropdownTest, TheMultiDropdownAppliesTheRulesThroughItsMenu) {
  QWidget window;
  // The selection is given as C, A while the title reads "A, C", because titles follow the items
  // and not the caller.
  auto* dropdown = new TovikMultiDropdown<std::string>({"C", "A"}, kItems);
  (new QHBoxLayout(&window))->addWidget(dropdown);
  showActive(window);
  std::vector<Values> reported;
  dropdown->onSelectionChanged([&](const Values& v) { reported.push_back(v); });
  EXPECT_EQ(dropdown->title(), "A, C");
  dropdown->openMenu();
  // Index 1 is B, which is off, so this is a turn-on and the whole selection is put into item
  // order.
  dropdown->openedMenu()->actions()[1]->trigger();
  EXPECT_EQ(dropdown->selection(), (Values{"A", "B", "C"}));
  EXPECT_EQ(dropdown->title(), "A, B +1");
  // X has no item, so A is the only value that counts, and turning it off below must do nothing.
  dropdown->setSelection({"A", "X"});
  dropdown->openMenu();
  dropdown->openedMenu()->actions()[0]->trigger();
  EXPECT_EQ(dropdown->selection(), (Values{"A", "X"})) << "the last real choice stays";
  // One entry only: neither setSelection() from code nor the refused turn-off is reported.
  EXPECT_EQ(reported, (std::vector<Values>{{"A", "B", "C"}}));
}

TEST_F(DropdownTest, SpaceReturnAndAltDownOpenTheMenu) {
  QWidget window;
  auto* dropdown = new TovikDropdown<std::string>("A", kItems);
  (new QHBoxLayout(&window))->addWidget(dropdown);
  showActive(window);
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
      {Qt::Key_Space, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Down, Qt::AltModifier}};
  for (const auto& [key, modifiers] : keys) {
    SCOPED_TRACE(key);
    // The open menu takes the keyboard in each round, so the focus is put back on the dropdown
    // before the next key.
    dropdown->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dropdown, key, modifiers);
    ASSERT_NE(dropdown->openedMenu(), nullptr);
    EXPECT_TRUE(dropdown->openedMenu()->isVisible());
    // Closing the menu and letting pending events run keeps one round's menu from being taken for
    // the next one's.
    dropdown->openedMenu()->close();
    QApplication::processEvents();
  }
  dropdown->setFocus(Qt::TabFocusReason);
  QTest::keyClick(dropdown, Qt::Key_Down);
  // Either no menu object or one that is hidden counts as not opened, since the earlier rounds may
  // have left a closed one.
  EXPECT_TRUE(dropdown->openedMenu() == nullptr || !dropdown->openedMenu()->isVisible()) << "Down alone does not";
}

TEST_F(DropdownTest, TheFaceIsTitleChevronAndPaddingAndHoverSwitchesItsFillAtOnce) {
  TovikDropdown<std::string> dropdown("B", {{"A", "Системный микрофон"}, {"B", "Русский"}});
  const double title = TextMetrics(Font(12, FontWeight::medium)).width("Русский");
  // Beside the title the face needs 42 points: 8 for the gap, 12 for the chevron and 22 for a
  // padding of 11 at each end.
  EXPECT_EQ(dropdown.sizeHint().width(), static_cast<int>(std::ceil(title + 8 + 12 + 22)));
  dropdown.setSelection("A");
  EXPECT_EQ(dropdown.sizeHint().width(),
            static_cast<int>(std::ceil(TextMetrics(Font(12, FontWeight::medium)).width("Системный микрофон") + 42)))
      << "a long title widens the control";
  dropdown.resize(dropdown.sizeHint());
  // x 4 lies within the padding of 11, left of the title, so the sample shows the fill and no
  // glyph.
  const QPointF corner(4, dropdown.height() / 2.0);
  EXPECT_TRUE(colorNear(pixelAt(renderForTest(dropdown, in(Appearance::light), "rest"), corner), QColor(0xF0, 0xEF, 0xEA), 1));
  // The virtual clock is not advanced between hovering and rendering, so the new fill has to be
  // there without any transition.
  hover(&dropdown, true);
  EXPECT_TRUE(colorNear(pixelAt(renderForTest(dropdown, in(Appearance::light), "hover"), corner), QColor(0xEB, 0xEA, 0xE4), 1));
  hover(&dropdown, false);
  EXPECT_TRUE(colorNear(pixelAt(renderForTest(dropdown, in(Appearance::dark), "dark"), corner), QColor(0x2A, 0x2A, 0x28), 1));
}

// A long title (a device's name) under a width limit: the face keeps the limit and cuts the
// title at its end; what it names and lists stays whole. A title that fits is not cut.
TEST_F(DropdownTest, UnderAWidthLimitALongTitleIsCutAndTheFaceKeepsTheLimit) {
  const QString longName = QStringLiteral("Unix FIFO source /tmp/tovik-desktop.BDfxuxbH/run/mic.fifo");
  TovikDropdown<std::string> dropdown("A", {{"A", longName}, {"B", "Русский"}});
  // Taken before the limit is set, to prove that the limit really shortens this title.
  const int whole = dropdown.sizeHint().width();
  dropdown.setTitleWidthLimit(200);
  // The limit applies to the title alone; the 42 points around it are added on top, which makes
  // 242.
  EXPECT_EQ(dropdown.sizeHint().width(), 200 + 42);
  EXPECT_LT(dropdown.sizeHint().width(), whole);
  EXPECT_EQ(dropdown.title(), longName);
  EXPECT_EQ(dropdown.entryTitles().front(), longName);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&dropdown)->text(QAccessible::Name), longName);
  dropdown.resize(dropdown.sizeHint());
  // Sampled 11 + 12 + 4 points from the trailing edge: past the padding and the chevron, in the
  // middle of the 8-point gap, where a title cut too late would show.
  const QImage cut = renderForTest(dropdown, in(Appearance::light), "cut");
  // The chevron keeps its place at the trailing edge, with nothing of the title over it.
  EXPECT_TRUE(colorNear(pixelAt(cut, {dropdown.width() - 11 - 12 - 4.0, dropdown.height() / 2.0}),
                        QColor(0xF0, 0xEF, 0xEA), 1))
      << "the gap before the chevron stays clear";

  // The limit of 200 is still set, but it is a maximum and does not widen a shorter title.
  dropdown.setSelection("B");
  EXPECT_EQ(dropdown.sizeHint().width(),
            static_cast<int>(std::ceil(TextMetrics(Font(12, FontWeight::medium)).width("Русский") + 42)))
      << "a title that fits keeps its own width";
}

TEST_F(DropdownTest, IsAMenuButtonNamedByItsCurrentTitle) {
  TovikMultiDropdown<std::string> dropdown({"B", "A"}, kItems);
  // The interface is fetched once and asked again after the selection changes, so the name has to
  // follow the current title and not the one it had when the interface was made.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&dropdown);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::ButtonMenu);
  EXPECT_EQ(iface->text(QAccessible::Name), "A, B");
  dropdown.setSelection({"D"});
  EXPECT_EQ(iface->text(QAccessible::Name), "D");
}

}  // namespace
}  // namespace tovik::ui
