/*
 * Checks how the settings, first-run and problem-report windows are opened, reused, closed and
 * remembered. Tests hand the controller functions that make the page contents, and these note what
 * they were asked for, so a single note after several openings shows that the window was kept. The
 * view model and the store of window frames belong to the fixture and outlive a controller, which
 * lets a test make a second one to stand for a restart. The program icon is checked on its own at
 * the end.
 */
#include <QApplication>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings/SettingsSidebar.h"
#include "app/settings/SettingsTab.h"
#include "app/settings/SettingsView.h"
#include "app/shell/ProgramContents.h"
#include "app/shell/WindowsController.h"
#include "app/viewbase/ViewModelBridge.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/ProgramIcon.h"
#include "core/settings/MemoryDefaults.h"
#include "tests/app/model/ViewModelHarness.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::app {
namespace {

using testing::ViewModelHarness;

// The windows over a state with the recording backend, offscreen, with empty pages where a test
// gives no contents of its own.
class WindowsControllerTest : public ::testing::Test {
 protected:
  // Each controller made in a test shares `vm` and `frames`, so a later one finds what an earlier
  // one stored.
  std::unique_ptr<WindowsController> make(WindowsController::Contents contents = emptyPages()) {
    return std::make_unique<WindowsController>(WindowsController::Environment{vm, frames, std::move(contents)});
  }
  static WindowsController::Contents emptyPages() {
    return {.settings = [](const std::string&) { return new QWidget; },
            .selectSettingsTab = [](const std::string&) {},
            .onboarding = [](int, std::function<void()>) { return new QWidget; },
            .problemReport = [](ProblemReportOrigin) { return new QWidget; }};
  }
  // Settings pages that record the tab each window was made on (`made`) and each tab selected
  // afterwards (`selected`).
  WindowsController::Contents recordingSettings() {
    return {.settings =
                [this](const std::string& tab) {
                  made.push_back(tab);
                  return new QWidget;
                },
            .selectSettingsTab = [this](const std::string& tab) { selected.push_back(tab); }};
  }
  std::vector<std::string> backendCalls() {
    std::vector<std::string> found;
    for (const std::string& event : harness.take()) {
      // Cuts off the eight characters of "backend:", so "backend:settingsDidChange" comes back as
      // "settingsDidChange".
      if (event.rfind("backend:", 0) == 0) found.push_back(event.substr(8));
    }
    return found;
  }

  ViewModelHarness harness;
  // Made from `harness`, which therefore has to be declared before it.
  std::shared_ptr<AppViewModel> vm = harness.launch();
  MemoryDefaults frames;
  std::vector<std::string> made, selected;
};

TEST_F(WindowsControllerTest, SettingsOpenOnGeneralAndSwitchTabsInTheSameWindow) {
  auto windows = make(recordingSettings());
  windows->showSettings();
  QWidget* window = windows->settingsWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Настройки Tovik");
  EXPECT_EQ(window->size(), QSize(780, 640));
  // Equal minimum and maximum sizes keep the user from resizing the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  windows->showSettings("history");
  windows->showSettings(std::nullopt);
  windows->showSettings("history");
  EXPECT_EQ(windows->settingsWindow(), window);
  EXPECT_THAT(made, ::testing::ElementsAre("general"));
  EXPECT_THAT(selected, ::testing::ElementsAre("history", "history"))
      << "without a tab nothing is selected; a tab given is selected every time";
}

TEST_F(WindowsControllerTest, AFirstOpeningOnATabStartsThereAndAClosedWindowComesBackAsItWas) {
  auto windows = make(recordingSettings());
  windows->showSettings("about");
  QWidget* window = windows->settingsWindow();
  // The tab of a first opening goes to the function that makes the page and is not selected a
  // second time, so `selected` stays empty to the end of this test.
  EXPECT_THAT(made, ::testing::ElementsAre("about"));
  EXPECT_TRUE(windows->hasVisibleWindows());
  window->close();
  EXPECT_FALSE(windows->hasVisibleWindows());
  windows->showSettings();
  // Closing only hid the window: the same object comes back, so nothing had to be made again.
  EXPECT_EQ(windows->settingsWindow(), window);
  EXPECT_THAT(made, ::testing::ElementsAre("about")) << "the same window";
  EXPECT_TRUE(selected.empty()) << "it keeps the page it shows";
  EXPECT_TRUE(window->isVisible());
}

// The tray's download call opens the settings on «О программе»; the user goes to «Основное»
// in the sidebar and closes the window; the same call brings it back on «О программе».
TEST_F(WindowsControllerTest, ARequestedTabIsShownAgainAfterTheUserMovedToAnother) {
  using settings::SettingsSelection;
  using settings::SettingsTab;
  // The real settings view is used here, so its animations get a driver on virtual time. Driver,
  // bridge and `view` are declared before the controller and so outlive it.
  ui::MotionDriver driver{harness.clock, harness.executor};
  ui::MotionDriver::Installation installation{driver};
  ViewModelBridge bridge(vm);
  // The selection is shared by the whole process. It is set here for a known start and put back at
  // the end, so that no other test inherits "about".
  SettingsSelection::shared().setTab(SettingsTab::general);
  settings::SettingsView* view = nullptr;
  // The last argument hands out the view as it is made, which is how the test reaches its sidebar
  // and page.
  auto windows = make(programWindowContents([&bridge]() -> ViewModelBridge& { return bridge; }, harness.executor,
                                            harness.clock, [&view](settings::SettingsView& made) { view = &made; }));
  windows->showSettings("about");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->page()->objectName().toStdString(), "about");

  QTest::mouseClick(view->sidebar()->tabList()->row(SettingsTab::general), Qt::LeftButton);
  // Fatal on failure: if the click had not left "about", finding that page again below would prove
  // nothing.
  ASSERT_EQ(view->page()->objectName().toStdString(), "general") << "the user's click";
  windows->settingsWindow()->close();

  windows->showSettings("about");
  EXPECT_EQ(SettingsSelection::shared().tab(), SettingsTab::about);
  EXPECT_EQ(view->page()->objectName().toStdString(), "about");
  windows->showSettings();
  EXPECT_EQ(view->page()->objectName().toStdString(), "about") << "no tab: the page shown stays";
  SettingsSelection::shared().setTab(SettingsTab::general);
}

TEST_F(WindowsControllerTest, TheSettingsFrameSurvivesARestart) {
  {
    // The inner scope ends the first controller; only what it wrote to `frames` can carry the
    // position over to the next.
    auto windows = make();
    windows->showSettings();
    windows->settingsWindow()->move(123, 77);
    // Lets the move be delivered before the window closes.
    QApplication::processEvents();
    windows->settingsWindow()->close();
  }
  auto windows = make();
  windows->showSettings();
  EXPECT_EQ(windows->settingsWindow()->pos(), QPoint(123, 77));
}

TEST_F(WindowsControllerTest, TheFirstRunResumesAtAStoredStepOnceAndIgnoresAStepThatIsNone) {
  struct Case {
    int stored;
    int start;
  };
  // A stored 4 is a step and is resumed. 9 and -1 lie outside the steps, so the first run begins
  // at 0.
  for (const Case& test : {Case{4, 4}, Case{9, 0}, Case{-1, 0}}) {
    SCOPED_TRACE(test.stored);
    harness.domain.set(AppViewModel::onboardingResumeStepKey, test.stored);
    std::vector<int> steps;
    auto windows = make({.onboarding = [&steps](int step, std::function<void()>) {
      steps.push_back(step);
      return new QWidget;
    }});
    windows->showOnboarding();
    // The second call must reuse the window: `steps` holds a single entry afterwards.
    windows->showOnboarding();
    EXPECT_THAT(steps, ::testing::ElementsAre(test.start));
    // The stored step is used up by the opening, even when it was out of range, so it cannot send
    // a later run to the same place.
    EXPECT_FALSE(harness.domain.value(AppViewModel::onboardingResumeStepKey));
    QWidget* window = windows->onboardingWindow();
    EXPECT_EQ(window->windowTitle(), "Добро пожаловать в Tovik");
    EXPECT_EQ(window->size(), QSize(720, 600));
    // No appearance is set in this test, so the dark look comes from the first-run window itself.
    EXPECT_EQ(ui::effectiveAppearance(window), ui::Appearance::dark);
  }
}

TEST_F(WindowsControllerTest, AReportOnScreenIsReusedAndAClosedOneIsCollectedAfresh) {
  std::vector<ProblemReportOrigin> origins;
  auto windows = make({.problemReport = [&origins](ProblemReportOrigin origin) {
    origins.push_back(origin);
    return new QWidget;
  }});
  // Goes through the model and not the controller, which shows that making the controller connects
  // the two.
  vm->openProblemReport(ProblemReportOrigin::crash);
  QWidget* first = windows->reportWindow();
  // The report is still on screen, so the menu's request makes no new contents and its origin is
  // missing from the list below.
  windows->showProblemReport(ProblemReportOrigin::menu);
  EXPECT_EQ(windows->reportWindow(), first);
  EXPECT_EQ(first->windowTitle(), "Сообщить о проблеме");
  EXPECT_EQ(first->size(), QSize(660, 720));
  first->close();
  // After a close the contents are made again, with the new origin. The old pointer is not used
  // from here on, as its window need not exist any more.
  windows->showProblemReport(ProblemReportOrigin::settings);
  EXPECT_TRUE(windows->reportWindow()->isVisible());
  EXPECT_THAT(origins, ::testing::ElementsAre(ProblemReportOrigin::crash, ProblemReportOrigin::settings));
}

TEST_F(WindowsControllerTest, FinishingTheFirstRunRecordsItTellsTheBackendAndHidesTheWindow) {
  // Starts as not done, so the true found later can only come from finishing.
  vm->hasCompletedOnboarding.set(false);
  std::function<void()> finish;
  auto windows = make({.onboarding = [&finish](int, std::function<void()> given) {
    // Keeps the function the page would call at its last step, so the test can finish the run
    // without a real page.
    finish = std::move(given);
    return new QWidget;
  }});
  vm->bringOnboardingToFront();
  QWidget* window = windows->onboardingWindow();
  ASSERT_TRUE(window && window->isVisible() && finish);
  // Clears the record, so the backend call found below was made by finish().
  harness.take();

  finish();
  EXPECT_TRUE(vm->hasCompletedOnboarding.get());
  EXPECT_THAT(backendCalls(), ::testing::Contains("settingsDidChange"));
  EXPECT_FALSE(window->isVisible());
  // The window is hidden and not destroyed, so the pointer is still good to compare.
  EXPECT_EQ(windows->onboardingWindow(), window);
}

TEST_F(WindowsControllerTest, TheProgramIconIsTheDarkTileWithTheLightMark) {
  const QImage image = programIconImage(256);
  tovik::testing::saveForReview(image);
  // The corner is fully transparent, so the tile does not fill the square image.
  EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
  // A point to the left of the mark shows the bare tile; the tolerance of 2 allows for small
  // rounding in the colour.
  EXPECT_TRUE(tovik::testing::colorNear(image.pixelColor(40, 128), ui::Site::canvas, 2));
  // The waveform's tallest stroke runs down the middle.
  EXPECT_TRUE(tovik::testing::colorNear(image.pixelColor(122, 128), ui::Site::fg, 2));
  const std::string svg = programIconSvg();
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  // In SVG path terms this moves to (11, 5) and draws 14 units down to (11, 19): an upright stroke
  // like the one sampled above.
  EXPECT_NE(svg.find("M11 5v14"), std::string::npos);
}

}  // namespace
}  // namespace tovik::app
