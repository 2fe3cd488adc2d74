// The settings window's shell: the tabs, the one selection, the sidebar, the pane and its pages.
#include <QAccessible>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/settings/GeneralSettingsView.h"
#include "app/settings/HotkeyKeyCheckRow.h"
#include "app/settings/PageHeader.h"
#include "app/settings/SettingsSidebar.h"
#include "app/settings/UnsavedChangesLine.h"
#include "app/ui/Card.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/TextLabel.h"
#include "app/viewbase/ProblemActions.h"
#include "core/insights/InsightsService.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/TempFolder.h"

namespace tovik::settings {
namespace {

using testing::renderForTest;

// Each tab must survive the trip to its raw value and back, so a renamed value that is changed on
// one side only fails here.
TEST(SettingsTabTest, OnlyTheFiveRawValuesNameATab) {
  for (SettingsTab tab : SettingsTabs::allCases) EXPECT_EQ(settingsTab(rawValue(tab)), tab) << rawValue(tab);
  EXPECT_EQ(settingsTab("general"), SettingsTab::general);
  EXPECT_EQ(settingsTab("about"), SettingsTab::about);
  // Near misses must give nullopt: the match is exact, with no trimming, no case folding and no
  // fallback tab for empty text.
  for (const char* other : {"General", " general", "general ", "", "settings", "ABOUT"}) {
    EXPECT_EQ(settingsTab(other), std::nullopt) << "'" << other << "'";
  }
  EXPECT_EQ(title(SettingsTab::general), "Основное");
  EXPECT_EQ(title(SettingsTab::insights), "Статистика");
  EXPECT_EQ(title(SettingsTab::about), "О программе");
}

TEST(SettingsSelectionTest, OnlyAChangeIsStoredAndAnnounced) {
  SettingsSelection selection;
  QSignalSpy spy(&selection, &SettingsSelection::tabChanged);
  EXPECT_EQ(selection.tab(), SettingsTab::general);
  // General is already the tab of a new selection, so this set must stay silent. Of the two
  // history sets below only the first changes anything, which leaves the count at 1.
  selection.setTab(SettingsTab::general);
  EXPECT_EQ(spy.count(), 0);
  selection.setTab(SettingsTab::history);
  selection.setTab(SettingsTab::history);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(selection.tab(), SettingsTab::history);
}

class SettingsShellTest : public SettingsTest {};

TEST_F(SettingsShellTest, TheViewShowsTheSelectionAndWritesItsInitialTab) {
  launch();
  selection.setTab(SettingsTab::history);
  // The spy starts after the switch to history, so it counts only what building the view
  // announces.
  QSignalSpy spy(&selection, &SettingsSelection::tabChanged);
  SettingsView history(*bridge, environment(), SettingsTab::history, selection);
  EXPECT_EQ(spy.count(), 0) << "the tab already selected: nothing announced";
  EXPECT_EQ(history.page()->objectName(), "history");

  // Building a second view on another tab writes that tab to the shared selection. The first view,
  // still alive, must then replace its own page too.
  SettingsView general(*bridge, environment(), SettingsTab::general, selection);
  EXPECT_EQ(selection.tab(), SettingsTab::general);
  EXPECT_EQ(general.page()->objectName(), "general");
  EXPECT_EQ(history.page()->objectName(), "general") << "every view follows the one selection";
}

TEST_F(SettingsShellTest, ATabSwitchDestroysTheOldPageAndTheNewStartsFresh) {
  launch();
  vm->hotkeyActive.set(true);
  int answer = 0;
  // The lambda holds answer by reference, so the test changes what the next poll reads without
  // touching the row: 0 gives nullopt, 1 gives an accepted key.
  vm->hotkeyKeyCheck = [&answer]() -> std::optional<app::HotkeyKeyCheck> {
    return answer ? std::optional(app::HotkeyKeyCheck{app::HotkeyKeyCheck::Kind::accepted, {}}) : std::nullopt;
  };
  SettingsView view(*bridge, environment(), SettingsTab::general, selection);
  view.resize(SettingsView::kWindowSize);
  view.show();
  // A QPointer turns null when its object is destroyed, which a plain pointer could not show after
  // the switch.
  QPointer<QWidget> first = view.page();
  auto* row = first->findChild<HotkeyKeyCheckRow*>();
  ASSERT_NE(row, nullptr);
  answer = 1;
  // The row polls on the harness clock, so moving it by 0.12 is enough for a poll to read the new
  // answer, with no real waiting.
  harness.clock.advance(0.12);
  EXPECT_EQ(row->shown().kind, app::HotkeyKeyCheck::Kind::accepted);

  // The statistics page shows the shared service: one on a folder of this test, never the user's.
  testing::TempFolder statistics;
  // The service has to be in place before the switch to the statistics tab, because that page is
  // built during setTab.
  InsightsService::setShared(std::make_shared<InsightsService>(std::make_unique<InsightsStore>(
      statistics.path() / "insights", DayCalendar("UTC", "ru_RU"), harness.clock, statistics.path())));
  selection.setTab(SettingsTab::insights);
  // No events are processed between the switch and this check, so a page merely queued with
  // deleteLater would still be alive here. From now on row dangles and must not be used.
  EXPECT_TRUE(first.isNull()) << "the general page is destroyed";
  EXPECT_EQ(view.page()->objectName(), "insights");
  // The answer goes back to nullopt before the return to general. Otherwise the fresh row could
  // show the accepted key by reading it anew, and the check could not tell that from kept state.
  answer = 0;
  selection.setTab(SettingsTab::general);
  auto* fresh = view.page()->findChild<HotkeyKeyCheckRow*>();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->shown().kind, app::HotkeyKeyCheck::Kind::notPressed) << "the new page starts from its beginning";
  harness.clock.advance(1);  // the old row's polling ended with it: nothing reads a destroyed row
  // The shared service outlives the test unless it is cleared, and its store points into a folder
  // object that ends with this scope.
  InsightsService::setShared(nullptr);
}

TEST_F(SettingsShellTest, ThePageIs520WideInThe780WideWindowAndScrolls) {
  launch();
  SettingsView view(*bridge, environment(), SettingsTab::general, selection);
  view.resize(SettingsView::kWindowSize);
  view.show();
  // Layout requests are posted events, so the positions and widths below are reliable only after
  // they have been handled.
  QApplication::processEvents();
  ASSERT_NE(view.scrollArea(), nullptr);
  EXPECT_EQ(view.sidebar()->width(), 196);
  auto* header = view.page()->findChild<PageHeader*>();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->width(), 520);
  // The page starts 32 right of the 196 wide sidebar, at 228. With its 520 it ends at 748, which
  // leaves the same 32 before the window's edge at 780.
  EXPECT_EQ(header->mapTo(&view, QPoint(0, 0)), QPoint(196 + 32, 44));
  auto* card = view.page()->findChild<ui::Card*>();
  ASSERT_NE(card, nullptr);
  // The card is measured by cardRect(), the rectangle it draws, and not by the widget's own
  // bounds. Its corner is mapped to the view to compare it with the texts' left edge.
  EXPECT_DOUBLE_EQ(card->cardRect().width(), 520);
  EXPECT_EQ(card->mapTo(&view, card->cardRect().topLeft().toPoint()).x(), 196 + 32) << "cards line up with the texts";
  EXPECT_GT(view.page()->height(), 640) << "the general page is taller than the window";
  EXPECT_TRUE(view.scrollArea()->verticalScrollBar()->isVisible());
}

TEST_F(SettingsShellTest, SnapshotModeHasNoScrollAreaAndLaysThePageOutInFull) {
  launch();
  SettingsView view(*bridge, environment(), SettingsTab::general, selection);
  // Switching the mode takes effect at once: the scroll area goes and the size hint grows to the
  // whole page. Switching it back must restore both the area and the fixed window size.
  ui::detail::setSnapshotMode(&view, true);
  EXPECT_TRUE(view.findChildren<QScrollArea*>().isEmpty());
  EXPECT_GT(view.sizeHint().height(), 640);
  ui::detail::setSnapshotMode(&view, false);
  EXPECT_NE(view.scrollArea(), nullptr);
  EXPECT_EQ(view.sizeHint(), SettingsView::kWindowSize);

  // Here the mode is not set by hand. A shot taller than 640 shows that rendering lays the page
  // out in full by itself, and the check after it that the view is left as it was.
  const QImage shot = renderForTest(view, in(ui::Appearance::light));
  EXPECT_GT(shot.height() / shot.devicePixelRatio(), 640);
  EXPECT_NE(view.scrollArea(), nullptr) << "the scroll area is back once the shot is taken";
}

// Changes that cannot be saved are told over every page, by the pane's error line, while the
// state lists any; the page keeps its width and moves down under it.
TEST_F(SettingsShellTest, TheLineAboutUnsavedChangesShowsOverEveryPageWhileSavesFail) {
  launch();
  SettingsView view(*bridge, environment(), SettingsTab::general, selection);
  view.resize(SettingsView::kWindowSize);
  view.show();
  QApplication::processEvents();
  // The line is the view's own and not the page's, so this pointer stays good across the tab
  // switch below, unlike the header, which belongs to the general page.
  UnsavedChangesLine* line = view.unsavedChangesLine();
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->isVisible());
  auto* header = view.page()->findChild<PageHeader*>();
  ASSERT_NE(header, nullptr);
  // The header's place is noted while the line is hidden, as the base for the move checked after
  // the failed save.
  const int headerTop = header->mapTo(&view, QPoint(0, 0)).y();

  // false reports a failed save of the settings store. The path given here must turn up in the
  // message unchanged.
  vm->noteSave(app::UnsavedChanges::Store::settings, false, "/home/user/.config/Tovik");
  QApplication::processEvents();
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->line()->label()->text().toStdString(), vm->unsavedChanges.get().message());
  EXPECT_NE(line->line()->label()->text().indexOf("/home/user/.config/Tovik"), -1);
  EXPECT_EQ(line->line()->mapTo(&view, QPoint(0, 0)), QPoint(196 + 32, UnsavedChangesLine::kPaddingTop));
  header = view.page()->findChild<PageHeader*>();
  EXPECT_GT(header->mapTo(&view, QPoint(0, 0)).y(), headerTop + line->line()->height()) << "the page moves down";
  EXPECT_EQ(header->width(), 520);
  for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
    renderForTest(view, in(appearance), appearance == ui::Appearance::light ? "light" : "dark");
  }

  selection.setTab(SettingsTab::vocabulary);
  QApplication::processEvents();
  EXPECT_TRUE(line->isVisible()) << "over every page";
  // A successful save of the same store takes it off the list. It was the only one there, so the
  // line goes.
  vm->noteSave(app::UnsavedChanges::Store::settings, true, "/home/user/.config/Tovik");
  QApplication::processEvents();
  EXPECT_FALSE(line->isVisible());
}

TEST_F(SettingsShellTest, WithoutVersionKeysTheCaptionReadsVersionZeroAndNamesNoBuild) {
  // The keys are replaced before launch(). With none at all the version falls back to 0.0, and the
  // caption drops the brackets along with the build number.
  harness.informationKeys = nlohmann::json::object();
  launch();
  SettingsView view(*bridge, environment(), SettingsTab::general, selection);
  EXPECT_EQ(view.sidebar()->versionLabel()->text(), "Версия 0.0");
}

TEST_F(SettingsShellTest, TheCaptionNamesTheBuildNumberTheBuildGives) {
  // Both keys are given, so the caption puts the build in brackets after the version.
  harness.informationKeys = {{BuildInfo::versionKey, "1.4.2"}, {BuildInfo::buildKey, "118"}};
  launch();
  SettingsView view(*bridge, environment(), SettingsTab::general, selection);
  EXPECT_EQ(view.sidebar()->versionLabel()->text(), "Версия 1.4.2 (118)");
}

TEST_F(SettingsShellTest, TheSidebarIsOneFocusStopWhoseArrowsMoveTheSelection) {
  launch();
  SettingsView view(*bridge, environment(), SettingsTab::general, selection);
  view.resize(SettingsView::kWindowSize);
  // Keyboard focus needs an active window, so the view is activated here and not merely shown.
  showActive(view);
  SidebarTabList* tabs = view.sidebar()->tabList();
  tabs->setFocus(Qt::TabFocusReason);
  QTest::keyClick(tabs, Qt::Key_Down);
  EXPECT_EQ(selection.tab(), SettingsTab::insights);
  // The first Up returns from insights to general, and the second has nowhere to go and must
  // change nothing.
  QTest::keyClick(tabs, Qt::Key_Up);
  QTest::keyClick(tabs, Qt::Key_Up);
  EXPECT_EQ(selection.tab(), SettingsTab::general) << "no wrapping past the first";
  // Four presses lead from general to about, and the two left over must be absorbed. With
  // wrapping, six presses over five tabs would end on insights.
  for (int i = 0; i < 6; ++i) QTest::keyClick(tabs, Qt::Key_Down);
  EXPECT_EQ(selection.tab(), SettingsTab::about);
  // Rows take no focus of their own, so the Tab key stops once at the list, and the arrows do the
  // rest.
  for (SidebarRow* row : tabs->rows()) EXPECT_EQ(row->focusPolicy(), Qt::NoFocus);

  // Assistive tools must see the same state as the eye: the selected flag is on the row the arrows
  // reached and off the one they left.
  QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(tabs->row(SettingsTab::about));
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->role(), QAccessible::PageTab);
  EXPECT_EQ(tab->text(QAccessible::Name), "О программе");
  EXPECT_TRUE(tab->state().selected);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(tabs->row(SettingsTab::general))->state().selected);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(tabs)->role(), QAccessible::PageTabList);

  // A click on a row writes to the same selection as the arrows do.
  QTest::mouseClick(tabs->row(SettingsTab::vocabulary), Qt::LeftButton);
  EXPECT_EQ(selection.tab(), SettingsTab::vocabulary);
}

TEST_F(SettingsShellTest, HoverFadesOnlyUnselectedRows) {
  launch();
  SettingsView view(*bridge, environment(), SettingsTab::general, selection);
  view.resize(SettingsView::kWindowSize);
  view.show();
  SidebarRow* selected = view.sidebar()->tabList()->row(SettingsTab::general);
  SidebarRow* other = view.sidebar()->tabList()->row(SettingsTab::history);
  EXPECT_DOUBLE_EQ(selected->fillOpacity(), 1);
  EXPECT_DOUBLE_EQ(other->fillOpacity(), 0);
  // Both rows get the pointer, so the checks below can show that only the unselected one reacts.
  hover(selected, true);
  hover(other, true);
  // Halfway through the fade the opacity must lie strictly between its ends, which rules out a
  // jump.
  clock.advance(SidebarRow::kFadeSeconds / 2);
  EXPECT_GT(other->fillOpacity(), 0);
  EXPECT_LT(other->fillOpacity(), SidebarRow::kHoverOpacity);
  // One and a half fade times have now passed in all, so this also checks that the fade stops at
  // the hover opacity and does not run past it.
  clock.advance(SidebarRow::kFadeSeconds);
  EXPECT_DOUBLE_EQ(other->fillOpacity(), SidebarRow::kHoverOpacity);
  EXPECT_DOUBLE_EQ(selected->fillOpacity(), 1) << "the selected row keeps its full fill";
  hover(other, false);
  clock.advance(SidebarRow::kFadeSeconds * 2);
  EXPECT_DOUBLE_EQ(other->fillOpacity(), 0);
}

TEST(PageHeaderTest, WithoutASubtitleTheTitleStandsAlone) {
  PageHeader alone("Основное", std::nullopt);
  EXPECT_EQ(alone.subtitleLabel(), nullptr);
  PageHeader both("Основное", QString("Как вызывать диктовку и как Tovik себя ведёт."));
  ASSERT_NE(both.subtitleLabel(), nullptr);
  EXPECT_GT(both.heightForWidth(200), alone.heightForWidth(200));
  // The sum is exact: a missing subtitle must leave neither an empty line nor spacing behind, only
  // the title's height and the bottom padding.
  EXPECT_EQ(alone.heightForWidth(520), alone.titleLabel()->heightForWidth(520) + PageHeader::kBottomPadding);
}

}  // namespace
}  // namespace tovik::settings
