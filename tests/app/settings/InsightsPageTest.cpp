// The statistics page over a service on a temporary folder at the harness's fixed now.
#include <QGraphicsOpacityEffect>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/settings/ActivityCard.h"
#include "app/settings/BreakdownCard.h"
#include "app/settings/InsightsSettingsView.h"
#include "app/settings/StatTiles.h"
#include "app/settings/TabularText.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/TextLabel.h"
#include "core/insights/InsightsService.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/TempFolder.h"

namespace tovik::settings {
namespace {

// Follows the statistics page from an empty store to sample data and back, and checks when it
// recomputes. The page reads an InsightsService passed by reference, so a test changes the store
// through that service and looks at which parts of the page exist. Parts that do not apply are
// absent, with null accessors, rather than hidden. Resetting goes through a confirmation dialog
// and touches only the page's own service, not the shared one. The derivation count tells a page
// that was rendered again from one that was left alone.
class InsightsPageTest : public SettingsTest {
 protected:
  // A service on its own folder in UTC with Monday first.
  std::shared_ptr<InsightsService> makeService(const std::string& name) {
    return std::make_shared<InsightsService>(std::make_unique<InsightsStore>(
        folder.path() / name, DayCalendar("UTC", "ru_RU"), harness.clock, folder.path()));
  }
  // The days go straight into the store, and raising the revision afterwards is what tells an open
  // page to derive its summary again. In this order the page finds the new days when it looks.
  void fill(InsightsService& target) {
    target.store().replaceAll(InsightsService::sampleDays(harness.clock.wallNow(), DayCalendar("UTC", "ru_RU")));
    target.bumpRevision();
  }
  std::unique_ptr<InsightsSettingsView> page() {
    auto view = std::make_unique<InsightsSettingsView>(*bridge, *service, environment());
    view->resize(540, view->heightForWidth(540));
    return view;
  }
  // The widget must already carry an opacity effect: the cast is unchecked, and a widget without
  // an effect would give a null pointer.
  static double opacity(QWidget* widget) {
    return static_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())->opacity();
  }

  // Must stay declared before the service. Members are initialised in order and makeService()
  // reads the folder's path; in the reverse order of destruction the service also goes before its
  // folder.
  testing::TempFolder folder;
  std::shared_ptr<InsightsService> service = makeService("page");
};

TEST_F(InsightsPageTest, AnEmptyStoreShowsTheEmptyCardAndADisabledReset) {
  launch();
  auto view = page();
  EXPECT_NE(view->emptyCard(), nullptr);
  EXPECT_EQ(view->tiles(), nullptr);
  EXPECT_EQ(view->activity(), nullptr);
  EXPECT_EQ(view->breakdown(), nullptr);
  EXPECT_FALSE(view->resetButton()->isEnabled());
  EXPECT_DOUBLE_EQ(view->resetButton()->strength(), 0.5);
  // Qt ignores click() on a disabled button, so no dialog can come of it.
  view->resetButton()->click();
  EXPECT_EQ(view->confirmation(), nullptr) << "nothing to reset: no dialog";
}

TEST_F(InsightsPageTest, SampleDaysShowTheTilesInOrder) {
  launch();
  fill(*service);
  auto view = page();
  EXPECT_EQ(view->emptyCard(), nullptr);
  ASSERT_NE(view->tiles(), nullptr);
  EXPECT_NE(view->activity(), nullptr);
  EXPECT_NE(view->breakdown(), nullptr);
  EXPECT_TRUE(view->resetButton()->isEnabled());
  EXPECT_DOUBLE_EQ(view->resetButton()->strength(), 1);
  const QString titles[] = {"Скорость речи", "Надиктовано слов", "Сэкономлено", "Диктовок"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(view->tiles()->tile(i)->titleLabel()->text(), titles[i]);
  const InsightsSummary& summary = view->summary();
  EXPECT_FALSE(summary.isEmpty());
  // Grouped in the Russian interface: no-break spaces between the thousands.
  const QString dictations = view->tiles()->tile(3)->valueView()->value();
  // Which no-break space separates the thousands depends on the locale data, so both are removed:
  // "1 234" becomes "1234" before the comparison. The work is done on a copy because remove()
  // changes the string in place.
  EXPECT_EQ(QString(dictations).remove(QChar(0x00A0)).remove(QChar(0x202F)), QString::number(summary.totalDictations));
  EXPECT_TRUE(view->tiles()->tile(0)->valueView()->accessibleName().endsWith("слов/мин"));
}

TEST_F(InsightsPageTest, TheTilesOfARowShareItsHeight) {
  launch();
  fill(*service);
  auto view = page();
  view->show();  // laid out: the cards hear their sizes
  StatTiles* tiles = view->tiles();
  // Resized after show(), since Qt holds back resize events for a hidden widget. Cards 0 and 1
  // form the upper row, 2 and 3 the lower; in the narrow width their texts need different heights,
  // and each pair must still match.
  tiles->resize(300, tiles->heightForWidth(300));  // narrow: details wrap differently
  EXPECT_EQ(tiles->card(0)->height(), tiles->card(1)->height());
  EXPECT_EQ(tiles->card(2)->height(), tiles->card(3)->height());
  EXPECT_GT(tiles->card(2)->y(), tiles->card(0)->y());
}

TEST_F(InsightsPageTest, ConfirmingTheResetEmptiesThePagesOwnServiceOnly) {
  launch();
  fill(*service);
  auto shared = makeService("shared");
  fill(*shared);
  // Both services hold sample days in separate folders, so a reset that went to the shared one
  // would show. The shared pointer is global to the process and is set back to null at the end, so
  // it does not reach later tests.
  InsightsService::setShared(shared);
  auto view = page();
  view->resetButton()->click();
  settings::ConfirmationDialog* box = view->confirmation();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "Сбросить статистику?");
  ASSERT_EQ(box->confirmButton()->text(), "Сбросить");
  box->confirmButton()->click();
  EXPECT_TRUE(service->store().days().empty());
  EXPECT_FALSE(shared->store().days().empty()) << "the shared service holds the user's real statistics";
  EXPECT_NE(view->emptyCard(), nullptr);
  EXPECT_FALSE(view->resetButton()->isEnabled());
  // The empty page comes in a spring: the button fades from 1 to 0.5, the body in from 0.
  clock.advance(0.05);
  // After 0.05 s the fade must be under way and not finished, hence bounds on both sides. A change
  // without animation would already stand at 0.5.
  EXPECT_GT(view->resetButton()->strength(), 0.5);
  EXPECT_LT(view->resetButton()->strength(), 1);
  EXPECT_LT(opacity(view->emptyCard()->parentWidget()), 1);
  clock.advance(1);
  EXPECT_NEAR(view->resetButton()->strength(), 0.5, 0.01);
  EXPECT_NEAR(opacity(view->emptyCard()->parentWidget()), 1, 0.01);
  EXPECT_FALSE(view->emptyCard()->parentWidget()->graphicsEffect()->isEnabled()) << "no effect once at rest";
  InsightsService::setShared(nullptr);
}

TEST_F(InsightsPageTest, CancellingChangesNothing) {
  launch();
  fill(*service);
  auto view = page();
  // Plain auto makes a copy, so the comparison after cancelling is with the days as they were and
  // not with the store itself.
  const auto days = service->store().days();
  const std::int64_t revision = service->revision();
  view->resetButton()->click();
  ASSERT_NE(view->confirmation(), nullptr);
  view->confirmation()->cancelButton()->click();
  EXPECT_EQ(service->store().days(), days);
  EXPECT_EQ(service->revision(), revision);
  EXPECT_NE(view->tiles(), nullptr);
}

TEST_F(InsightsPageTest, WhatRendersThePageAgain) {
  launch();
  auto view = page();
  // Later counts are relative to this one, so the test does not depend on how often the page
  // derives while being built.
  const int before = view->derivations();
  const QString hint = view->emptyHint()->text();
  EXPECT_TRUE(hint.endsWith(" — здесь появятся скорость речи, слова и дни подряд.")) << hint.toStdString();
  // Switches to whichever mode is not set, so the edit is a real change whatever the default is.
  editSettings([](app::AppSettings& s) {
    s.mode = s.mode == app::ActivationMode::toggle ? app::ActivationMode::hold : app::ActivationMode::toggle;
  });
  EXPECT_NE(view->emptyHint()->text(), hint) << "the hint follows the mode at once";
  EXPECT_EQ(view->derivations(), before + 1) << "while empty, a settings change renders the page again";
  vm->microphones.set({{"usb-1", "Blue Yeti"}});
  EXPECT_EQ(view->derivations(), before + 1) << "an unrelated change derives nothing";
  fill(*service);
  // One derivation for the whole fill, although it both replaces the days and raises the revision.
  EXPECT_EQ(view->derivations(), before + 2);
  EXPECT_NE(view->tiles(), nullptr);
  editSettings([](app::AppSettings& s) { s.soundsEnabled = !s.soundsEnabled; });
  EXPECT_EQ(view->derivations(), before + 2) << "with statistics, settings do not concern the page";
}

TEST_F(InsightsPageTest, EveryRussianTextOnThePageHasAnEnglishForm) {
  launch();
  // Builds a new page on each call, so the texts are those of the language set at that moment. The
  // tooltips are asked for directly because they are not labels, and only with statistics, since
  // the empty page has no cards to ask.
  auto texts = [&] {
    std::vector<QString> all;
    auto view = page();
    for (const ui::TextLabel* label : view->findChildren<ui::TextLabel*>()) all.push_back(label->text());
    for (const TabularLabel* label : view->findChildren<TabularLabel*>()) all.push_back(label->text());
    if (view->activity()) {
      all.push_back(view->activity()->heatMap()->tooltipAt({0, 0}).value_or(QString()));
      all.push_back(view->breakdown()->hourChart()->tooltipFor(0));
    }
    return all;
  };
  auto cyrillic = [](const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; });
  };
  // The empty page has to come first, because filling the service is not undone between the
  // rounds.
  for (bool filled : {false, true}) {
    if (filled) fill(*service);
    const std::vector<QString> russian = texts();
    std::vector<QString> english;
    {
      // Lives only in this block, so that the next round starts by collecting Russian texts again.
      app::testing::LanguageGuard guard(app::UiLanguage::en);
      english = texts();
    }
    // The two lists are compared position by position, so a different count would pair unrelated
    // texts or read past the end.
    ASSERT_EQ(russian.size(), english.size());
    int checked = 0;
    for (std::size_t i = 0; i < russian.size(); ++i) {
      // Texts without a Cyrillic letter, such as bare numbers, have nothing to translate and are
      // not counted. The minimum after the loop keeps the test from passing when hardly any text
      // was collected.
      if (!cyrillic(russian[i])) continue;
      ++checked;
      EXPECT_FALSE(cyrillic(english[i])) << "no English for: " << english[i].toStdString();
    }
    EXPECT_GT(checked, filled ? 20 : 4);
  }
}

}  // namespace
}  // namespace tovik::settings
