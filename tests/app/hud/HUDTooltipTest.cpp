// The HUD's tooltips: what a hovered control publishes, when and where the tooltip window
// shows (virtual time, a fake window) and how the capsule looks.
#include <QAccessible>
#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/hud/HUDPanel.h"
#include "app/hud/HUDTooltip.h"
#include "app/hud/HUDTooltipController.h"
#include "app/ui/Appearance.h"
#include "app/ui/Text.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::hud {
namespace {

// --- the publish rules ---------------------------------------------------------------------------

TEST(HUDTooltipPublisherTest, AnExitClearsOnlyItsOwnText) {
  // Both publishers write to one presentation, as two neighbouring buttons do. It holds a single
  // tooltip, so the order in which enters and exits arrive decides what stays.
  HUDPresentation presentation;
  HUDTooltipPublisher cancel("Отменить запись");
  HUDTooltipPublisher done("Закончить и вставить");
  const QRectF cancelFrame(6, 6, 20, 20), doneFrame(80, 6, 20, 20);
  cancel.setFrame(&presentation, cancelFrame);
  done.setFrame(&presentation, doneFrame);
  EXPECT_FALSE(presentation.tooltip.get()) << "a frame alone publishes nothing";

  // The published anchor is the frame given earlier through setFrame, so a publisher needs its
  // frame before the pointer enters.
  cancel.setInside(&presentation, true);
  ASSERT_TRUE(presentation.tooltip.get());
  EXPECT_EQ(*presentation.tooltip.get(), (HUDTooltip{"Отменить запись", cancelFrame}));
  // A frame change while inside publishes again. Without that the tooltip would stay at the
  // button's old place when the pill's layout moves it by 2.
  cancel.setFrame(&presentation, cancelFrame.translated(2, 0));
  EXPECT_EQ(presentation.tooltip.get()->anchor, cancelFrame.translated(2, 0)) << "the anchor follows while hovered";

  // Onto the other button, the new enter first: the old exit leaves the new tooltip alone.
  done.setInside(&presentation, true);
  // This exit comes after the other button has already published. The publisher may clear the
  // tooltip only while the text in it is its own, since an unconditional clear would wipe the text
  // of the button now under the pointer.
  cancel.setInside(&presentation, false);
  ASSERT_TRUE(presentation.tooltip.get());
  EXPECT_EQ(presentation.tooltip.get()->text, "Закончить и вставить");
  // And back, the old exit first: cleared, then the new one.
  done.setInside(&presentation, false);
  EXPECT_FALSE(presentation.tooltip.get());
  cancel.setInside(&presentation, true);
  EXPECT_EQ(presentation.tooltip.get()->text, "Отменить запись");

  // A frame change of a button not hovered publishes nothing; one removed while hovered clears.
  done.setFrame(&presentation, doneFrame.translated(0, 1));
  EXPECT_EQ(presentation.tooltip.get()->text, "Отменить запись");
  // Removal follows the same rule as an exit: a publisher that is not inside leaves the current
  // tooltip alone.
  done.disappear(&presentation);
  EXPECT_EQ(presentation.tooltip.get()->text, "Отменить запись") << "not hovered: nothing to clear";
  cancel.disappear(&presentation);
  EXPECT_FALSE(presentation.tooltip.get());
  // Removal also ends the hover, because a button that is taken away may get no exit event to do
  // so.
  EXPECT_FALSE(cancel.isInside());

  // No presentation: nothing is published, nothing breaks.
  cancel.setInside(nullptr, true);
  cancel.setInside(nullptr, false);
  // The tooltip was already empty before the two calls with null, so this shows that a publisher
  // does not write to a presentation it was given earlier.
  EXPECT_FALSE(presentation.tooltip.get());
}

// --- the controller -------------------------------------------------------------------------------

// The tooltip window as a list of what was done to it, with the model's changes interleaved.
class FakeWindow final : public HUDTooltipController::Window {
 public:
  // The subscriptions write to the same log as the window calls, so one list gives the order of
  // model changes and window calls. The expected logs depend on that order, for example the text
  // before the frame that is measured from it.
  FakeWindow(HUDTooltipModel& model, std::vector<std::string>& log) : model_(model), log_(log) {
    text_ = model.onText([this](const QString& text) {
      // The transition is read inside the callback, while the change is being delivered, since it
      // describes that change and not a lasting state of the model.
      log_.push_back("text " + text.toStdString() + (model_.transition() ? " cross-fade" : ""));
    });
    visible_ = model.onVisible([this](const bool& visible) {
      log_.push_back(std::string(visible ? "in" : "out") + (model_.transition() ? " animated" : " at once"));
    });
  }

  // 10 per character plus the view's 48 of margins and padding, 48 high.
  QSizeF fittingSize() override { return {10.0 * model_.text().size() + 48, 48}; }
  // This follows orderFront and orderOut, not the model. During a fade the model is already hidden
  // while the window still counts as visible.
  bool isVisible() const override { return visible; }
  void setFrame(const QRectF& frame) override { log_.push_back("frame " + describe(frame)); }
  void glide(const QRectF& frame, double seconds) override {
    // The cast drops the fraction, so a glide of 0.16 s is logged as 160ms.
    log_.push_back("glide " + describe(frame) + " " + std::to_string(static_cast<int>(seconds * 1000)) + "ms");
  }
  void orderFront() override {
    visible = true;
    log_.push_back("front");
  }
  void orderOut() override {
    visible = false;
    log_.push_back("gone");
  }

  bool visible = false;

 private:
  // Coordinates are cut towards zero to keep the log readable. The cases use texts whose frames
  // are whole numbers: "AB" is 2 × 10 + 48 = 68 wide, and centred on 500 it starts at 466.
  static std::string describe(const QRectF& r) {
    return std::to_string(static_cast<int>(r.x())) + "," + std::to_string(static_cast<int>(r.y())) + " " +
           std::to_string(static_cast<int>(r.width())) + "x" + std::to_string(static_cast<int>(r.height()));
  }
  HUDTooltipModel& model_;
  std::vector<std::string>& log_;
  Subscription text_, visible_;
};

// The fixture runs the controller on virtual time, so delays are exact and a case can stop 0.01 s
// short of a deadline. The log belongs to the fixture and outlives the controllers, which are
// locals of the tests.
class HUDTooltipControllerTest : public ::testing::Test {
 protected:
  // A step of a case: show a text centred on x 500 above y 700 of a 1000 × 800 screen, hide,
  // or let time pass.
  struct Step {
    // The text matters for a show and the seconds for a wait; the other kinds ignore both.
    enum Kind { show, hide, hideNow, wait } kind;
    std::string text = {};
    double seconds = 0;
  };
  static Step show(std::string text) { return {Step::show, std::move(text)}; }
  static Step hide() { return {Step::hide}; }
  static Step hideNow() { return {Step::hideNow}; }
  static Step wait(double seconds) { return {Step::wait, {}, seconds}; }

  // The factory keeps a pointer to the fixture for its log, so a controller made with it must be
  // gone before the fixture is.
  HUDTooltipController::WindowFactory fakeWindows() {
    return [this](HUDTooltipModel& model) { return std::make_unique<FakeWindow>(model, log); };
  }

  // Steps without a wait between them happen at the same virtual moment, which is how a case tests
  // a hide directly followed by a show.
  void run(HUDTooltipController& controller, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      switch (step.kind) {
        case Step::show: controller.show(QString::fromStdString(step.text), QPointF(500, 700), kScreen); break;
        case Step::hide: controller.hide(false); break;
        case Step::hideNow: controller.hide(true); break;
        case Step::wait: clock.advance(step.seconds); break;
      }
    }
    clock.advance(0);  // runs what was posted
  }

  static inline const QRectF kScreen{0, 0, 1000, 800};
  // The order of these members matters: the clock takes the executor, the driver takes both and
  // the installation takes the driver. Destruction runs the other way round.
  ManualExecutor executor;
  VirtualClock clock{executor};
  ui::MotionDriver driver{clock, executor};
  ui::MotionDriver::Installation installation{driver};
  std::vector<std::string> log;
};

// Each case lists the whole log, so an extra or missing window call fails it as much as a wrong
// one. The window is 48 high with 12 below the capsule, so a capsule ending on 700 puts its top at
// 700 + 12 - 48 = 664.
TEST_F(HUDTooltipControllerTest, DelaysGraceAndHiding) {
  // "AB" is 68 wide, "ABCD" 88: centred on x 500, the capsule's bottom on y 700.
  const std::vector<std::string> shownAB = {"text AB", "frame 466,664 68x48", "front", "in animated"};
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> log;
    // What the model says at the end, not the window: 0.14 s into a fade this is false although
    // the log has no "gone" yet.
    bool visible;
  };
  // The first list is taken by value, so shownAB stays unchanged for the other cases.
  auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The grace counts from the hide, not from the window leaving. With a hide at 0.35 s the window
  // would go at 0.50 s; a show at 0.45 s is 0.1 s into the grace, so it appears at once and the
  // pending "gone" is dropped. In the last case the window has left at 0.50 s, yet the show at
  // 0.55 s is only 0.2 s after the hide and still skips the delay.
  const Case cases[] = {
      {"a hover under 0.35 s shows nothing", {show("AB"), wait(0.34), hide(), wait(1)}, {}, false},
      {"after 0.35 s it shows", {show("AB"), wait(0.35)}, shownAB, true},
      {"a second show restarts the wait", {show("AB"), wait(0.3), show("AB"), wait(0.3)}, {}, false},
      {"show while visible: at once, the text cross-fades and the window glides",
       {show("AB"), wait(0.35), show("ABCD")},
       joined(shownAB, {"text ABCD cross-fade", "glide 456,664 88x48 160ms"}),
       true},
      {"an animated hide fades, then the window goes 0.15 s later",
       {show("AB"), wait(0.35), hide(), wait(0.14)},
       joined(shownAB, {"out animated"}),
       false},
      {"... and goes",
       {show("AB"), wait(0.35), hide(), wait(0.15)},
       joined(shownAB, {"out animated", "gone"}),
       false},
      {"within 0.4 s of an animated hide: at once, and the window never leaves",
       {show("AB"), wait(0.35), hide(), wait(0.1), show("ABCD"), wait(1)},
       joined(shownAB, {"out animated", "text ABCD", "frame 456,664 88x48", "front", "in animated"}),
       true},
      {"0.45 s after an animated hide: the full delay again",
       {show("AB"), wait(0.35), hide(), wait(0.45), show("ABCD"), wait(0.34)},
       joined(shownAB, {"out animated", "gone"}),
       false},
      {"an immediate hide ends the grace",
       {show("AB"), wait(0.35), hideNow(), wait(0.1), show("ABCD"), wait(0.34)},
       joined(shownAB, {"gone", "out at once"}),
       false},
      {"... the next one waits the full delay",
       {show("AB"), wait(0.35), hideNow(), wait(0.1), show("ABCD"), wait(0.35)},
       joined(shownAB, {"gone", "out at once", "text ABCD", "frame 456,664 88x48", "front", "in animated"}),
       true},
      {"hide with nothing visible only cancels a pending show",
       {show("AB"), wait(0.2), hide(), hideNow(), wait(1)},
       {},
       false},
      {"... and leaves the grace of the last animated hide",
       {show("AB"), wait(0.35), hide(), wait(0.2), hide(), hideNow(), show("ABCD")},
       joined(shownAB, {"out animated", "gone", "text ABCD", "frame 456,664 88x48", "front", "in animated"}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    // A new controller for each case keeps the grace of one case from shortening the delay of the
    // next, since the clock runs on through all of them.
    HUDTooltipController controller(clock, executor, fakeWindows());
    run(controller, c.steps);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(controller.model().visible(), c.visible);
  }
}

// "ABCDEFGH" makes a window 128 wide. Centred on 10 it would start at -54, so it is moved until
// the capsule starts at 4, which puts the window at 4 - 12 = -8. Centred on 990 the capsule must
// end at 996, so the window ends at 1008 and starts at 880. With 120 letters the window is 1248
// wide and both limits cannot hold; the right one wins, giving 1008 - 1248 = -240.
TEST_F(HUDTooltipControllerTest, TheCapsuleStaysFourPointsInsideTheScreenAndTooWideIsPinnedRight) {
  struct Case {
    const char* what;
    std::string text;
    double x;
    double windowLeft;
  };
  // Widths: text × 10 + 48; the capsule is the window less 12 at each side.
  const Case cases[] = {
      {"centred", "AB", 500, 466},
      {"at the left edge: the capsule starts 4 inside", "ABCDEFGH", 10, -8},
      {"at the right edge: the capsule ends 4 inside", "ABCDEFGH", 990, 1000 - 4 + 12 - 128},
      {"wider than the screen: pinned to the right side", std::string(120, 'W'), 500, 1000 - 4 + 12 - 1248},
  };
  HUDTooltipController controller(clock, executor, fakeWindows());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One controller serves all cases. The immediate hide ends both visibility and grace, so the
    // next show waits its delay and sets a frame; a still visible tooltip would log a glide
    // instead. The log is cleared afterwards to drop what the hide wrote.
    controller.hide(true);
    log.clear();
    controller.show(QString::fromStdString(c.text), QPointF(c.x, 700), kScreen);
    clock.advance(0.35);
    // Searching backwards from position 0 can match only at the start, so this finds the first
    // entry that begins with "frame".
    const auto found = std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("frame", 0) == 0; });
    ASSERT_NE(found, log.end());
    const std::string frame = *found;
    // The part before the comma is the left edge alone, so the width is not compared here.
    EXPECT_EQ(frame.substr(0, frame.find(',')), "frame " + std::to_string(static_cast<int>(c.windowLeft)));
    EXPECT_NE(frame.find(",664 "), std::string::npos) << frame << ": the capsule's bottom on y 700";
  }
}

// The show is still waiting when the controller is destroyed at 0.1 s. The clock then passes the
// 0.35 s deadline, and a callback left behind would run on a destroyed controller or make a log
// entry.
TEST_F(HUDTooltipControllerTest, NothingRunsAfterTheControllerIsGone) {
  {
    HUDTooltipController brief(clock, executor, fakeWindows());
    brief.show("AB", QPointF(500, 700), kScreen);
    clock.advance(0.1);
  }
  clock.advance(1);
  EXPECT_TRUE(log.empty());
}

// --- the program's window ------------------------------------------------------------------------

class HUDTooltipPanelTest : public ui::ControlsTest {
 protected:
  // Takes the first HUDPanel among the top-level widgets, so a test using it must have no other
  // HUDPanel open.
  static HUDPanel* tooltipPanel() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* panel = qobject_cast<HUDPanel*>(w)) return panel;
    }
    return nullptr;
  }
};

TEST_F(HUDTooltipPanelTest, AClickThroughPanelThatGlidesToTheNextTooltipAndLeavesAfterItsFade) {
  // Without a factory the controller makes its real window. The panel is looked up before the
  // first show, so it has to exist, hidden, from construction on.
  HUDTooltipController controller(clock, executor);
  HUDPanel* panel = tooltipPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->ignoresMouseEvents());
  EXPECT_FALSE(panel->isVisible());

  const QRectF screen(0, 0, 1000, 800);
  controller.show("Отменить запись", QPointF(500, 700), screen);
  clock.advance(0.35);
  ASSERT_TRUE(panel->isVisible());
  auto* view = qobject_cast<HUDTooltipView*>(panel->content());
  ASSERT_NE(view, nullptr);
  const QSizeF first = view->fittingSize();
  // toAlignedRect rounds outwards to whole pixels, as the width comes from font metrics and is
  // seldom whole.
  EXPECT_EQ(panel->geometry(), QRectF(500 - first.width() / 2, 700 + 12 - 48, first.width(), 48).toAlignedRect());

  controller.show("Закончить и вставить", QPointF(300, 700), screen);
  // Runs what the second show posted, without moving time, so the start is read before the glide
  // has progressed.
  clock.advance(0);
  const QSizeF second = view->fittingSize();
  const QRect target = QRectF(300 - second.width() / 2, 664, second.width(), 48).toAlignedRect();
  const int startX = panel->x();
  // Half of the 0.16 s glide. The target lies to the left of the start, so a panel on its way is
  // left of the one and right of the other.
  clock.advance(0.08);
  EXPECT_LT(panel->x(), startX) << "on its way";
  EXPECT_GT(panel->x(), target.x());
  clock.advance(0.1);
  EXPECT_EQ(panel->geometry().topLeft(), target.topLeft()) << "there after 0.16 s";
  EXPECT_NEAR(panel->width(), target.width(), 1);

  controller.hide(false);
  // The fade lasts 0.15 s, and the panel must stay up until its end or the fade would be cut off.
  clock.advance(0.14);
  EXPECT_TRUE(panel->isVisible()) << "still fading";
  clock.advance(0.01);
  EXPECT_FALSE(panel->isVisible());
}

// --- the view ----------------------------------------------------------------------------------

class HUDTooltipViewTest : public ui::ControlsTest {};

TEST_F(HUDTooltipViewTest, TheCapsuleForReviewAndItsEntrance) {
  HUDTooltipModel model;
  model.setText("Закончить и вставить");
  HUDTooltipView view(model);
  // Measured with the font the view is expected to use, so the check holds for whatever font the
  // machine supplies. The 48 are the window's margins and the capsule's padding on both sides.
  const double textWidth = ui::TextMetrics(ui::Font(13, ui::FontWeight::medium)).width("Закончить и вставить");
  EXPECT_DOUBLE_EQ(view.fittingSize().width(), textWidth + 48);
  EXPECT_DOUBLE_EQ(view.fittingSize().height(), 48);

  // The window is 48 high with 8 above the capsule and 12 below, so the capsule is 28 high and y
  // 22 is its middle.
  const QImage hidden = tovik::testing::renderForTest(view, in(ui::Appearance::dark), "hidden");
  EXPECT_EQ(tovik::testing::pixelAt(hidden, QPointF(view.width() / 2.0, 22)).alpha(), 0) << "nothing shows";

  model.setVisible(true, ui::Animation::spring(0.22, 0.85));
  clock.advance(1);
  // One second lets the spring settle; a spring only approaches its end, hence the tolerance.
  EXPECT_NEAR(view.shownAmount(), 1, 1e-3);
  const QImage shown = tovik::testing::renderForTest(view, in(ui::Appearance::dark), "shown");
  // The capsule's grey at its left end (clear of the text), opaque.
  EXPECT_TRUE(tovik::testing::colorNear(tovik::testing::pixelAt(shown, QPointF(12 + 5, 8 + 14)), QColor(18, 18, 18), 3));

  // Half way into a 1-s entrance the capsule has risen and grown part of the way; under reduce
  // motion it only fades, its top edge where it belongs.
  const QPointF justBelowTheTop(view.width() / 2.0, 8 + 1);
  for (const bool reduce : {false, true}) {
    SCOPED_TRACE(reduce);
    ui::setReduceMotionOverride(&view, reduce);
    // A hide without animation takes the view back to its start, so both rounds of the loop begin
    // the entrance from nothing.
    model.setVisible(false);
    model.setVisible(true, ui::Animation::easeOut(1));
    clock.advance(0.5);
    const QImage fading =
        tovik::testing::renderForTest(view, in(ui::Appearance::dark), reduce ? "entering-reduced" : "entering");
    // The sample lies 1 below the capsule's final top edge. A capsule that is still rising has not
    // reached it, while one that only fades already covers it.
    const int alpha = tovik::testing::pixelAt(fading, justBelowTheTop).alpha();
    if (reduce) {
      EXPECT_GT(alpha, 120) << "the faded capsule";
    } else {
      EXPECT_LT(alpha, 100) << "only the shadow: the capsule is still lower";
    }
  }

  // The tooltip stays out of the accessibility tree.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::NoRole);
  EXPECT_TRUE(iface->state().invisible);
}

}  // namespace
}  // namespace tovik::hud
