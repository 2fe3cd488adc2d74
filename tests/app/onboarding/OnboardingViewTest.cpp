// The first-run window's flow: the view over the program's pages (and recording stand-ins for the
// steps under test), its footer, Return and Tab, the slide on the motion driver, and the review
// shots of the pages this window opens with.
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QTest>

#include "app/onboarding/FnKeyStep.h"
#include "app/onboarding/OnboardingPages.h"
#include "app/onboarding/OnboardingView.h"
#include "app/onboarding/PermissionsStep.h"
#include "app/shell/ProgramContents.h"
#include "app/ui/OnboardingStyle.h"
#include "tests/app/onboarding/FlowFixture.h"

namespace tovik::onboarding {
namespace {

using S = OnboardingStep;
using app::PermissionStatus;

// Keeps the id fixed and varies only the status, so successive models.set calls in a test read as
// one model changing state.
app::ModelRow recommendedRow(app::ModelStatus status) {
  app::ModelRow row;
  row.id = "recommended";
  row.title = "Whisper";
  row.recommended = true;
  row.status = status;
  return row;
}

// Each test builds a view with make(), drives it through its footer, Return or go(), and moves the
// clock by hand. Slides therefore end when settle() is called, not after real time has passed.
class OnboardingViewTest : public FlowTest {
 protected:
  // One grant out of three leaves the permissions page unfinished at the start of each test. The
  // take() comes after the set so that a test begins with the harness already drained.
  OnboardingViewTest() {
    vm->permissions.set({PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::denied});
    harness.take();
  }

  // The program's pages, with every page's context kept (its onDone may come late).
  PageFactories recordingPages() {
    PageFactories pages = programPages("https://hub.example", harness.domain);
    for (S step : OnboardingSteps::allCases) {
      // The original factory is copied before its slot is overwritten. Looking it up through
      // pages.of(step) inside the lambda would find the wrapper itself instead. A step with no
      // factory gets a blank widget named after its number, so every step can still be shown.
      PageFactory inner = pages.of(step);
      pages.of(step) = [this, inner, step](const PageContext& context) -> QWidget* {
        contexts.emplace_back(step, context.onDone);
        if (inner) return inner(context);
        auto* page = new QWidget;
        page->setObjectName(QString::number(rawValue(step)));
        return page;
      };
    }
    return pages;
  }

  // Calling it again replaces view, so a test that needs a second shown view resets the window
  // first. The unshown branch sets the size itself, as no window does it there.
  OnboardingView* make(S first, bool shown = true) {
    view = new OnboardingView(*bridge, environment(), recordingPages(), first, [this] { ++finished; });
    if (shown) {
      showInWindow(view);
    } else {
      view->setFixedSize(720, 600);
      unshown.reset(view);
    }
    return view;
  }
  std::function<void()> onDoneOf(S step) {
    // Searches from the newest entry, because going back and forth builds a step's page again and
    // adds another context. If the step was never built the result is an empty function, and
    // calling that throws.
    for (auto it = contexts.rbegin(); it != contexts.rend(); ++it) {
      if (it->first == step) return it->second;
    }
    return {};
  }
  // The motion driver's time past any slide.
  void settle() { clock.advance(1); }

  // Non-owning pointer to the view made last; an unshown view is owned by the member below.
  OnboardingView* view = nullptr;
  std::unique_ptr<QWidget> unshown;
  std::vector<std::pair<S, std::function<void()>>> contexts;
  // A count and not a flag, so a test can tell one finish from two.
  int finished = 0;
};

TEST_F(OnboardingViewTest, WelcomeStartsOnReturnAndThePermissionsFooterWaitsForTheGrants) {
  make(S::welcome);
  OnboardingFooter* footer = view->footer();
  EXPECT_FALSE(footer->backButton());
  EXPECT_EQ(footer->rightButton()->text(), "Начать");
  EXPECT_EQ(footer->rightButton()->style(), ui::SiteButtonStyle::primary);
  view->pressReturn();
  settle();
  EXPECT_EQ(view->step(), S::permissions);
  EXPECT_EQ(footer->rightButton()->text(), "Позже");
  EXPECT_EQ(footer->rightButton()->style(), ui::SiteButtonStyle::ghost);
  // Return presses the page's "Разрешить", not the footer's ghost.
  harness.take();
  view->pressReturn();
  EXPECT_EQ(view->step(), S::permissions);
  EXPECT_TRUE(vm->guidedPermissionFlow.get());
  // During the flow Return does nothing.
  harness.take();
  view->pressReturn();
  EXPECT_EQ(backendCalls(), std::vector<std::string>{});
  EXPECT_EQ(view->step(), S::permissions);
  // The footer must change in place: the step is still permissions, and the page moves only on the
  // Return that follows.
  grantAll(false);
  EXPECT_EQ(footer->rightButton()->text(), "Далее");
  EXPECT_EQ(footer->rightButton()->style(), ui::SiteButtonStyle::primary);
  view->pressReturn();
  settle();
  EXPECT_EQ(view->step(), S::fnKey);
  // Leaving the page ended the flow.
  EXPECT_FALSE(vm->guidedPermissionFlow.get());
}

TEST_F(OnboardingViewTest, ThePermissionsPageMovesOnByItselfAndALateOnDoneChangesNothing) {
  make(S::permissions);
  grantAll(true);
  // Two advances, because the page's own wait has to run out before a slide can start; settle()
  // then carries that slide to its end.
  harness.clock.advance(0.9);
  settle();
  EXPECT_EQ(view->step(), S::fnKey);
  // The key page's onDone, after the user went back by the footer: nothing.
  const std::function<void()> keyDone = onDoneOf(S::fnKey);
  QTest::mouseClick(view->footer()->backButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(view->step(), S::permissions);
  // The fnKey page is no longer the current one, so its callback must be ignored; acting on it
  // would push the user forward off the permissions page.
  keyDone();
  EXPECT_EQ(view->step(), S::permissions);
}

TEST_F(OnboardingViewTest, InstalledRecommendedModelsAreSkippedBothWaysAndAtOpening) {
  vm->models.set({recommendedRow(app::ModelStatus::installed())});
  make(S::fnKey);
  // Seven steps less the skipped models step gives six dots.
  EXPECT_EQ(static_cast<ProgressDots*>(view->footer()->dots())->steps().size(), 6u);
  view->pressReturn();
  settle();
  EXPECT_EQ(view->step(), S::practice);
  QTest::mouseClick(view->footer()->backButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(view->step(), S::fnKey);

  // Opened at models: practice at once, with no slide.
  window.reset();
  make(S::models);
  EXPECT_EQ(view->step(), S::practice);
  EXPECT_FALSE(view->pageArea()->isSliding());
  // Not in a shot: the view shows the step it was given.
  OnboardingView shotView(*bridge, environment(), recordingPages(), S::models, [] {});
  // This view is never put in a window, so it needs the size set before it is drawn.
  shotView.setFixedSize(720, 600);
  (void)OnboardingTest::shot(shotView);
  EXPECT_EQ(shotView.step(), S::models);
}

TEST_F(OnboardingViewTest, TheModelsDotStaysWhileModelsIsShownAndItsTitleFollowsTheRows) {
  vm->models.set({recommendedRow(app::ModelStatus::notInstalled())});
  make(S::models);
  EXPECT_EQ(view->footer()->rightButton()->text(), "Пропустить");
  // A download that has merely begun, here at 0.3, is enough to turn the skip title into the next
  // title.
  vm->models.set({recommendedRow(app::ModelStatus::downloading(0.3))});
  EXPECT_EQ(view->footer()->rightButton()->text(), "Далее");
  vm->models.set({recommendedRow(app::ModelStatus::installed())});
  // Although the model is now installed, the current step keeps its dot, so there are still seven.
  // The count falls to six only once the user has left the page, as checked below.
  EXPECT_EQ(static_cast<ProgressDots*>(view->footer()->dots())->steps().size(), 7u);
  view->pressReturn();
  settle();
  EXPECT_EQ(view->step(), S::practice);
  EXPECT_EQ(static_cast<ProgressDots*>(view->footer()->dots())->steps().size(), 6u);
}

TEST_F(OnboardingViewTest, TheDonePageFinishesOnlyThroughItsButtonAndGoesBackToImprove) {
  make(S::done);
  EXPECT_EQ(view->footer()->rightButton()->text(), "Готово");
  EXPECT_EQ(finished, 0);
  view->pressReturn();
  EXPECT_EQ(finished, 1);
  // The finish callback here only counts, so the view stays on the done page and the click can be
  // tested after Return, taking the count from 1 to 2.
  QTest::mouseClick(view->footer()->rightButton(), Qt::LeftButton);
  EXPECT_EQ(finished, 2);
  QTest::mouseClick(view->footer()->backButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(view->step(), S::improve);
}

TEST_F(OnboardingViewTest, ForwardSlidesInFromTheRightAndBackFromTheLeftWhileFading) {
  make(S::welcome);
  view->go(S::permissions, true);
  ASSERT_TRUE(view->pageArea()->isSliding());
  // Stops the slide partway. The checks below use open ranges for offset and opacity, so they hold
  // for different easing curves as long as the page is visibly between its two ends.
  clock.advance(0.175);
  (void)paintNow(*window, "mid-slide");
  QWidget* entering = view->page();
  EXPECT_GT(entering->x(), 0);
  EXPECT_LT(entering->x(), 40);
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(entering->graphicsEffect());
  ASSERT_TRUE(fade);
  EXPECT_GT(fade->opacity(), 0.2);
  EXPECT_LT(fade->opacity(), 0.8);
  // Brings the total to 0.375, by which time the slide must be over, the page at x 0 and its
  // opacity effect removed. An effect left behind would keep routing the page's painting through
  // an offscreen pixmap.
  clock.advance(0.2);
  EXPECT_FALSE(view->pageArea()->isSliding());
  EXPECT_EQ(entering->x(), 0);
  EXPECT_FALSE(entering->graphicsEffect());

  view->go(S::welcome, false);
  clock.advance(0.1);
  // Going back mirrors the entry: the page comes from negative x, within the same distance of 40.
  EXPECT_LT(view->page()->x(), 0);
  EXPECT_GT(view->page()->x(), -40);
  settle();
  EXPECT_EQ(view->page()->x(), 0);
  // At full progress the leaving page has moved 40 to the side opposite the entering one: left
  // when going forward, right when going back.
  EXPECT_DOUBLE_EQ(OnboardingPageArea::leavingOffset(1, true), -40);
  EXPECT_DOUBLE_EQ(OnboardingPageArea::leavingOffset(1, false), 40);
}

TEST_F(OnboardingViewTest, TabWalksThePageThenTheFooter) {
  make(S::fnKey);
  window->activateWindow();
  // Without an active window QApplication::focusWidget() can be null, and the key clicks below
  // need a widget, so the test stops here if activation fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  std::vector<QWidget*> order;
  QWidget* first = view->page()->findChildren<KeyChoiceCard*>().front();
  first->setFocus(Qt::TabFocusReason);
  // Focus is recorded before each Tab, so five rounds cover three cards and two footer buttons;
  // where the fifth Tab lands is not checked.
  for (int i = 0; i < 5; ++i) {
    order.push_back(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  auto* page = static_cast<FnKeyStep*>(view->page());
  EXPECT_EQ(order, (std::vector<QWidget*>{page->cards()[0], page->cards()[1], page->cards()[2],
                                          view->footer()->backButton(), view->footer()->rightButton()}));
}

TEST_F(OnboardingViewTest, TheProgramOpensAStoredStepOutOfRangeAtWelcome) {
  app::WindowContents contents = app::programWindowContents([this]() -> app::ViewModelBridge& { return *bridge; },
                                                            harness.executor, harness.clock);
  // 7 and -1 lie outside the range and fall back to welcome, while 0 is welcome's own number.
  for (int stored : {7, -1, 0}) {
    std::unique_ptr<QWidget> root(contents.onboarding(stored, [] {}));
    EXPECT_EQ(static_cast<OnboardingView*>(root.get())->step(), S::welcome) << stored;
  }
  // An in-range number must be honoured, which shows that the fallback does not swallow every
  // stored value.
  std::unique_ptr<QWidget> root(contents.onboarding(2, [] {}));
  EXPECT_EQ(static_cast<OnboardingView*>(root.get())->step(), S::fnKey);
}

// Review shots of the window's first pages, 720 × 600, as snapshots/<test>-onboarding-*.png.
TEST_F(OnboardingViewTest, ReviewShots) {
  // Builds a fresh view for each shot, so no slide or earlier page state carries over from one
  // image to the next.
  auto shotAt = [this](S step, const QString& label) {
    OnboardingView shotView(*bridge, environment(), programPages("https://hub.example", harness.domain), step, [] {});
    shotView.setFixedSize(720, 600);
    const QImage image = OnboardingTest::shot(shotView, label);
    // The image is twice the 720 × 600 view in each direction, so the shot is taken at a device
    // pixel ratio of 2.
    EXPECT_EQ(image.size(), QSize(1440, 1200)) << label.toStdString();
    return image;
  };
  vm->permissions.set({PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::denied});
  vm->hotkeyActive.set(false);
  shotAt(S::welcome, "onboarding-0");
  const QImage permissions = shotAt(S::permissions, "onboarding-1");
  // The footer's ghost "Позже" on the canvas, the dots in the middle.
  EXPECT_GT(inkIn(permissions, QRectF(330, 560, 60, 20)), 0);
  grantAll(true);
  shotAt(S::permissions, "onboarding-1-done");
  vm->hotkeyNeedsRestart.set(true);
  shotAt(S::permissions, "onboarding-1-restart");
  // Cleared again so that the restart state does not carry over into the key page shots.
  vm->hotkeyNeedsRestart.set(false);
  // The key page's two states: the recommended key chosen, another key chosen.
  chooseKey(app::HotkeyChoices::linuxDefault);
  const QImage recommended = shotAt(S::fnKey, "onboarding-2");
  chooseKey(app::HotkeyChoice::rightOption);
  const QImage other = shotAt(S::fnKey, "onboarding-2-free");
  // Fails if the page draws both choices alike, which would mean the chosen key has no visible
  // effect.
  EXPECT_NE(recommended, other);
}

}  // namespace
}  // namespace tovik::onboarding
