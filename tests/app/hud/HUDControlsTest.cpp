// The pill's controls as nodes: the round recording buttons, the undo button with its draining
// fill, the learned-word notice and the processing shimmer.
#include <QAccessible>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "app/hud/HUDActions.h"
#include "app/hud/LearnedWordNotice.h"
#include "app/hud/RecordingButton.h"
#include "app/hud/ShimmerBars.h"
#include "app/hud/UndoButton.h"
#include "app/ui/Appearance.h"
#include "app/ui/Text.h"
#include "tests/app/hud/HUDStage.h"
#include "tests/app/hud/LearnedWordFixture.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/model/ViewModelHarness.h"

namespace tovik::hud {
namespace {

using testing::learned;

using testing::overPill;
using testing::Stage;
using tovik::testing::pixelAt;
using tovik::testing::renderForTest;

// Date counts in whole ticks of its own duration, so fractional seconds are cast and anything
// below a tick is cut off. Negative seconds move the time back, which countdownAt relies on.
Date plus(Date time, double seconds) {
  return time + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

// A countdown of `duration` seconds with `remaining` left at `now`, running or paused.
UndoCountdown countdownAt(double duration, double remaining, Date now, bool paused = false) {
  // The start is placed so that the wanted time is left at `now`. With a duration of 10 and 3
  // remaining, it lies 3 - 10 = -7 seconds from now, so 7 seconds have already run.
  UndoCountdown c(duration, plus(now, remaining - duration));
  if (paused) c.pause(now);
  return c;
}

QColor white() { return Qt::white; }

// The clock, executor and frame driver come from the base fixture. Tests put nodes on a Stage,
// move time with clock.advance() and read the nodes' state, repaint counts or pixels, so nothing
// waits for real time.
class HUDControlsTest : public ui::ControlsTest {
 protected:
  // Countdowns must start from this clock and not the system's, because it is the one that
  // clock.advance() moves.
  Date now() const { return clock.wallNow(); }
  // The stage painted as a shot would show it, kept for review under `label`.
  QImage shot(Stage& stage, const QString& label) { return renderForTest(stage, in(ui::Appearance::dark), label); }
};

// --- RecordingButton ---------------------------------------------------------------------------

TEST_F(HUDControlsTest, ARecordingButtonClicksOnlyInsideItsCircle) {
  int cancels = 0, dones = 0;
  RecordingButton cancel(RecordingButton::Kind::cancel, [&] { ++cancels; });
  RecordingButton done(RecordingButton::Kind::done, [&] { ++dones; });
  Stage stage(clock, executor, {&cancel, &done});
  stage.show();
  EXPECT_EQ(cancel.sizeHint(), QSizeF(20, 20));

  const QRectF frame = cancel.geometry();
  struct Case {
    const char* where;
    QPointF point;
    int clicks;
  };
  // The 20 by 20 frame holds a circle of radius 10. A point 1.5 in from a corner is 8.5 from the
  // centre on both axes, about 12 away, so it is outside the circle though inside the frame. The
  // rim point is 9.5 away, just within.
  const Case cases[] = {
      {"the top-left corner of the frame", frame.topLeft() + QPointF(1.5, 1.5), 0},
      {"the bottom-right corner", frame.bottomRight() - QPointF(1.5, 1.5), 0},
      {"just inside the rim", frame.center() + QPointF(0, 9.5), 1},
      {"the middle", frame.center(), 1},
  };
  // The total is carried along and not reset: it stays 0 for both corners, then goes to 1 and 2. A
  // stray click therefore shows at the row that caused it.
  int expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    testing::click(stage, c.point);
    expected += c.clicks;
    EXPECT_EQ(cancels, expected);
  }
  testing::click(stage, done.geometry().center());
  EXPECT_EQ(dones, 1);
  EXPECT_EQ(cancels, expected) << "each button runs only its own action";
}

TEST_F(HUDControlsTest, RecordingButtonsLookNameAndStrokeAsTheirKind) {
  RecordingButton cancel(RecordingButton::Kind::cancel, [] {});
  RecordingButton done(RecordingButton::Kind::done, [] {});
  EXPECT_DOUBLE_EQ(cancel.iconLineWidth(), 1.75);
  EXPECT_DOUBLE_EQ(done.iconLineWidth(), 1.75);
  EXPECT_EQ(cancel.accessibleName(), "Отменить запись");
  EXPECT_EQ(done.accessibleName(), "Закончить и вставить");
  {
    // The buttons were built before the language changed, so label() has to look up its text when
    // asked and not keep the one from construction.
    app::testing::LanguageGuard english(app::UiLanguage::en);
    EXPECT_EQ(cancel.label(), "Cancel recording");
    EXPECT_EQ(done.label(), "Finish and insert");
  }

  Stage stage(clock, executor, {&cancel, &done});
  stage.show();
  // Probes on each disc away from its icon: the cross runs diagonally, the tick sits high.
  const QPointF onCancelDisc = cancel.geometry().center() + QPointF(7, 0);
  const QPointF onDoneDisc = done.geometry().center() + QPointF(0, 7);
  const QImage plain = shot(stage, "plain");
  EXPECT_TRUE(tovik::testing::colorNear(pixelAt(plain, onCancelDisc), overPill(white(), 0.22), 2));
  EXPECT_TRUE(tovik::testing::colorNear(pixelAt(plain, onDoneDisc), overPill(white(), 0.9), 2));
  // The stroke is only 1.75 wide, so antialiasing can lighten the probed pixel; the tolerance of
  // 40 leaves room for that and still tells black from the nearly white disc.
  EXPECT_TRUE(tovik::testing::colorNear(pixelAt(plain, done.geometry().center() + QPointF(-2.3, 2.3)), Qt::black, 40))
      << "the tick is black";

  // Hovering lifts the cancel disc from 0.22 to 0.32 white. The done disc is probed as well, to
  // show that the hover does not reach its neighbour.
  testing::pointerAt(stage, cancel.geometry().center());
  const QImage cancelHovered = shot(stage, "cancel-hovered");
  EXPECT_TRUE(tovik::testing::colorNear(pixelAt(cancelHovered, onCancelDisc), overPill(white(), 0.32), 2));
  EXPECT_TRUE(tovik::testing::colorNear(pixelAt(cancelHovered, onDoneDisc), overPill(white(), 0.9), 2));
  // The pointer goes straight from one button to the other, so this also checks that the cancel
  // disc falls back to 0.22 without the pointer leaving the stage first.
  testing::pointerAt(stage, done.geometry().center());
  const QImage doneHovered = shot(stage, "done-hovered");
  EXPECT_TRUE(tovik::testing::colorNear(pixelAt(doneHovered, onDoneDisc), Qt::white, 2));
  EXPECT_TRUE(tovik::testing::colorNear(pixelAt(doneHovered, onCancelDisc), overPill(white(), 0.22), 2));
}

TEST_F(HUDControlsTest, AHoveredRecordingButtonPublishesItsTooltipAndClearsItWhenItGoes) {
  // Declared before the buttons and the stage, so it is destroyed after them: a button may still
  // clear its tooltip here while it is being destroyed.
  HUDPresentation presentation;
  // Held by pointer so that the test can destroy it in the middle, while the stage is still up and
  // the pointer rests on it.
  auto cancel = std::make_unique<RecordingButton>(RecordingButton::Kind::cancel, [] {});
  RecordingButton done(RecordingButton::Kind::done, [] {});
  Stage stage(clock, executor, {cancel.get(), &done});
  stage.setPresentation(&presentation);
  stage.show();

  testing::pointerAt(stage, cancel->geometry().center());
  ASSERT_TRUE(presentation.tooltip.get());
  EXPECT_EQ(presentation.tooltip.get()->text, "Отменить запись");
  EXPECT_EQ(presentation.tooltip.get()->anchor, cancel->geometry()) << "the stage is its own window";
  // Straight onto the other button: its tooltip replaces the first.
  testing::pointerAt(stage, done.geometry().center());
  ASSERT_TRUE(presentation.tooltip.get());
  EXPECT_EQ(presentation.tooltip.get()->text, "Закончить и вставить");
  // The hovered button moves (the pill resizes): the anchor follows.
  done.setGeometry(done.geometry().translated(3, 0));
  EXPECT_EQ(presentation.tooltip.get()->anchor, done.geometry());
  testing::pointerLeaves(stage);
  EXPECT_FALSE(presentation.tooltip.get());

  // A button removed under the pointer clears its own tooltip.
  testing::pointerAt(stage, cancel->geometry().center());
  ASSERT_TRUE(presentation.tooltip.get());
  // Nothing else would take the tooltip down: once the button is gone, it can receive no leave
  // event.
  cancel.reset();
  EXPECT_FALSE(presentation.tooltip.get());
}

// Two view models, one with a backend and one given a null one, feed the same kind of call to the
// buttons. The done button on the working model is the control: it shows that clicks on this stage
// do arrive, so the silence of the other two means something.
TEST_F(HUDControlsTest, WithoutABackendTheButtonsDoNothing) {
  app::testing::ViewModelHarness harness;
  const auto withBackend = harness.launch();
  const auto without = app::AppViewModel::make(harness.environment(harness.domain), nullptr);
  // Empties the harness's record, so that later checks see what the clicks caused and not what
  // launching left there.
  harness.take();

  RecordingButton cancel(RecordingButton::Kind::cancel, backendCall(*without, &app::TovikBackend::cancelDictation));
  UndoButton undo(HUDMetrics::large, "Вернуть", ui::TovikIconName::paste, std::nullopt, std::nullopt,
                  backendCall(*without, &app::TovikBackend::recoverCancelledDictation));
  RecordingButton done(RecordingButton::Kind::done, backendCall(*withBackend, &app::TovikBackend::stopDictation));
  Stage stage(clock, executor, {&cancel, &undo, &done});
  stage.show();
  testing::click(stage, cancel.geometry().center());
  testing::click(stage, undo.geometry().center());
  EXPECT_TRUE(harness.take().empty());
  testing::click(stage, done.geometry().center());
  EXPECT_EQ(harness.take(), std::vector<std::string>{"backend:stopDictation"});
}

// --- UndoButton and its fill ------------------------------------------------------------------

TEST_F(HUDControlsTest, TheUndoButtonIsAsHighAsThePillLetsItAndAsWideAsItsContent) {
  for (const HUDMetrics& m : {HUDMetrics::small, HUDMetrics::large}) {
    SCOPED_TRACE(m.height);
    UndoButton undo(m, "Вернуть", ui::TovikIconName::paste, std::nullopt, std::nullopt, [] {});
    // The width is measured in the same font size and weight as the expected title. Another weight
    // would give other advances, and the exact comparison below would fail.
    const double title = ui::TextMetrics(ui::Font(m.buttonTextSize, ui::FontWeight::semibold)).width("Вернуть");
    // The button fills the pill's height less one inset above and one below.
    EXPECT_DOUBLE_EQ(undo.sizeHint().height(), m.height - 2 * m.controlInset);
    EXPECT_DOUBLE_EQ(undo.sizeHint().width(),
                     m.buttonLeading + m.buttonIconSize + m.buttonIconSpacing + title + m.buttonTrailing);
  }
}

TEST_F(HUDControlsTest, TheUndoButtonsAccessibleName) {
  struct Case {
    QString title;
    std::optional<QString> accessibility;
    QString name;
  };
  // Three rules in order of strength: a label from the caller is used as it is; failing that, the
  // restore title grows into a fuller phrase, since the single word does not say what comes back;
  // another title is read out unchanged.
  const Case cases[] = {
      {"Вернуть", std::nullopt, "Вернуть отменённую запись"},  // the cancelled pill's
      {"Отменить", std::nullopt, "Отменить"},                   // the notice's: the title itself
      {"Вернуть", QString("Вернуть запись"), "Вернуть запись"},  // the caller's own label wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    UndoButton undo(HUDMetrics::large, c.title, ui::TovikIconName::paste, c.accessibility, std::nullopt, [] {});
    EXPECT_EQ(undo.accessibleRole(), QAccessible::Button);
    EXPECT_EQ(undo.accessibleName(), c.name);
  }
  app::testing::LanguageGuard english(app::UiLanguage::en);
  // The fuller phrase also has to be found for the English title when the interface is English,
  // not just for the Russian word.
  EXPECT_EQ(UndoButton::accessibleLabel("Restore", std::nullopt), "Restore the cancelled recording");
}

TEST_F(HUDControlsTest, AClickOnTheUndoButtonCountsInsideItsCapsule) {
  int undos = 0;
  UndoButton undo(HUDMetrics::large, "Вернуть", ui::TovikIconName::paste, std::nullopt, std::nullopt, [&] { ++undos; });
  Stage stage(clock, executor, {&undo});
  stage.show();
  // The button is 28 high in the large set, so its ends are half circles of radius 14. A point 1
  // in from the corner is 13 off the end's centre on both axes, about 18 away, and so outside the
  // capsule.
  testing::click(stage, undo.geometry().topLeft() + QPointF(1, 1));
  testing::click(stage, undo.geometry().bottomRight() - QPointF(1, 1));
  EXPECT_EQ(undos, 0) << "the corners outside the capsule's round ends";
  testing::click(stage, undo.geometry().center());
  EXPECT_EQ(undos, 1);
}

TEST_F(HUDControlsTest, TheFillShowsTheShareOfTimeLeft) {
  const Date t = now();
  struct Case {
    const char* what;
    std::optional<UndoCountdown> countdown;
    Date at;
    bool reduceMotion;
    double shown;
  };
  // The share is the time left over the duration, held at 0 once time has run out. Under reduce
  // motion it is rounded up to the next eighth: 0.70 is 5.6 eighths and shows 6, or 0.75; 0.01
  // still shows one, so the bar does not look empty early. An exact eighth and 0 stay put. A
  // duration of zero or less counts as empty and not as a division, and no countdown at all counts
  // as full.
  const Case cases[] = {
      {"no countdown: full", std::nullopt, t, false, 1},
      {"no countdown under reduce motion: full", std::nullopt, t, true, 1},
      {"fresh", UndoCountdown(4, t), t, false, 1},
      {"half way", UndoCountdown(4, t), plus(t, 2), false, 0.5},
      {"run out", UndoCountdown(4, t), plus(t, 9), false, 0},
      {"paused at 0.3 stays there", countdownAt(10, 3, t, true), plus(t, 100), false, 0.3},
      {"reduce motion: 0.70 shows 0.75", countdownAt(100, 70, t, true), t, true, 0.75},
      {"reduce motion: 0.874 shows 0.875", countdownAt(1000, 874, t, true), t, true, 0.875},
      {"reduce motion: 0.875 stays", countdownAt(8, 7, t, true), t, true, 0.875},
      {"reduce motion: 0.01 shows one eighth", countdownAt(100, 1, t, true), t, true, 0.125},
      {"reduce motion: 0 stays empty", countdownAt(4, 0, t, true), t, true, 0},
      {"zero duration: empty", UndoCountdown(0, t), t, false, 0},
      {"negative duration: empty", UndoCountdown(-3, t), t, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(UndoCountdownFill::shownFraction(c.countdown, c.at, c.reduceMotion), c.shown, 1e-12);
  }
}

// One countdown of 4 seconds runs through the whole test, so the steps depend on each other.
// Running for 1 s leaves 3; the paused second costs nothing; 1 s after resuming leaves 2; the
// hidden second leaves 1; half a second under reduce motion leaves 0.5; the last step uses that
// up. A changed duration in one step shifts the fractions expected in those after it.
TEST_F(HUDControlsTest, TheFillRedrawsOnlyWhileACountdownRunsUnpaused) {
  UndoButton undo(HUDMetrics::large, "Вернуть", ui::TovikIconName::paste, std::nullopt, std::nullopt, [] {});
  Stage stage(clock, executor, {&undo});
  stage.show();
  const UndoCountdownFill& fill = undo.fill();
  // Counts the fill's own repaints during a stretch of time, as a difference, so that earlier
  // repaints do not matter.
  auto redrawsOver = [&](double seconds) {
    const int before = stage.repaints(fill);
    clock.advance(seconds);
    return stage.repaints(fill) - before;
  };

  EXPECT_EQ(redrawsOver(1), 0) << "no countdown";
  // The absence of repaints is not enough: an idle fill must not ask the driver for frames either,
  // as that would keep the frame loop going for nothing.
  EXPECT_EQ(driver.frameRequestCount(), 0u);

  undo.setCountdown(UndoCountdown(4, now()));
  // The bound sits a little under 60 frames a second, so a frame that falls on either end of the
  // second does not decide the test.
  EXPECT_GE(redrawsOver(1), 55) << "every frame while it runs";
  // This is a copy, so pausing it changes nothing on screen until it is handed back through
  // setCountdown(). Resuming below works the same way.
  UndoCountdown paused = *fill.countdown();
  paused.pause(now());
  undo.setCountdown(paused);
  EXPECT_FALSE(fill.isRedrawing());
  EXPECT_EQ(redrawsOver(1), 0) << "paused";
  EXPECT_NEAR(fill.shownFraction(), 0.75, 1e-9);
  UndoCountdown resumed = paused;
  resumed.resume(now());
  undo.setCountdown(resumed);
  EXPECT_GE(redrawsOver(1), 55) << "resumed";
  EXPECT_NEAR(fill.shownFraction(), 0.5, 1e-9) << "on from where it stood";

  // Hiding stops the drawing but not the countdown: this second is still taken off the time left.
  stage.hide();
  EXPECT_EQ(redrawsOver(1), 0) << "not shown";
  stage.show();
  ui::setReduceMotionOverride(&stage, true);
  // Half a second at four redraws a second gives two. The frame request count stays at zero next
  // to it, so these redraws do not come from the frame driver.
  EXPECT_EQ(redrawsOver(0.5), 2) << "four times a second under reduce motion";
  EXPECT_EQ(driver.frameRequestCount(), 0u);
  EXPECT_NEAR(fill.shownFraction(), 0.125, 1e-9) << "0.5 s of 4 left: one eighth";
  ui::setReduceMotionOverride(&stage, std::nullopt);
  // Half a second is left but a whole one passes, so the fill draws in the first half and has to
  // stop by itself in the second. That is why no exact count is expected.
  EXPECT_GT(redrawsOver(1), 0) << "the last half second drains";
  EXPECT_FALSE(fill.isRedrawing()) << "run out: nothing left to drain";
  EXPECT_EQ(redrawsOver(1), 0);
  EXPECT_DOUBLE_EQ(fill.shownFraction(), 0);
}

TEST_F(HUDControlsTest, TheUndoButtonDrainsFromTheTrailingEnd) {
  // One stage per state, as a shot shows it: the bar is brighter than the track alone.
  struct Shot {
    const char* label;
    double remaining;  // of 4 s
    bool hovering;
  };
  const Shot shots[] = {{"full", 4, false}, {"half", 2, false}, {"empty", 0, false},
                        {"full-hovered", 4, true}, {"half-hovered", 2, true}, {"empty-hovered", 0, true}};
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.label);
    // The countdown is paused, so the share is the same however long the stage takes to paint.
    UndoButton undo(HUDMetrics::large, "Вернуть", ui::TovikIconName::paste, std::nullopt,
                    countdownAt(4, s.remaining, now(), true), [] {});
    Stage stage(clock, executor, {&undo});
    if (s.hovering) testing::pointerAt(stage, undo.geometry().center());
    const QImage image = shot(stage, s.label);
    // Probes near the top of the capsule, clear of the icon and the title.
    const QRectF frame = undo.geometry();
    // The probes stand at 30 and 70 per cent of the width, one on each side of the middle, so a
    // half-full bar covers the first and leaves the second bare.
    const QPointF leading(frame.left() + frame.width() * 0.3, frame.top() + 2);
    const QPointF trailing(frame.left() + frame.width() * 0.7, frame.top() + 2);
    const double trackAlpha = s.hovering ? 0.16 : 0.10, barAlpha = s.hovering ? 0.14 : 0.10;
    const QColor track = overPill(white(), trackAlpha);
    // The bar is painted over the track, so the two whites combine and do not simply add up: 1 -
    // 0.9 * 0.9 = 0.19 at rest and 1 - 0.84 * 0.86 = 0.2776 when hovered.
    const QColor bar = overPill(white(), 1 - (1 - trackAlpha) * (1 - barAlpha));
    EXPECT_TRUE(tovik::testing::colorNear(pixelAt(image, leading), s.remaining > 0 ? bar : track, 2));
    // The bar reaches the trailing probe only in the full state: with 2 of 4 seconds left it ends
    // at 50 per cent, short of 70.
    EXPECT_TRUE(tovik::testing::colorNear(pixelAt(image, trailing), s.remaining > 2 ? bar : track, 2));
  }
}

// --- LearnedWordNotice -------------------------------------------------------------------------

TEST_F(HUDControlsTest, TheNoticeReadsAsTheMessageAndItsUndoButton) {
  int undos = 0;
  LearnedWordNotice notice(learned("Kubernetes"), UndoCountdown(8, now()), HUDMetrics::large, true, [&] { ++undos; });
  Stage stage(clock, executor, {&notice});
  stage.show();
  QAccessibleInterface* host = QAccessible::queryAccessibleInterface(&stage);
  // The icon and the separate texts must not appear as children of their own: a screen reader gets
  // one sentence and one button.
  ASSERT_EQ(host->childCount(), 2);
  EXPECT_EQ(host->child(0)->role(), QAccessible::StaticText);
  EXPECT_EQ(host->child(0)->text(QAccessible::Name), "Kubernetes добавлено в словарь");
  EXPECT_EQ(host->child(1)->role(), QAccessible::Button);
  EXPECT_EQ(host->child(1)->text(QAccessible::Name), "Отменить");
  EXPECT_EQ(notice.undoButton().title(), "Отменить");

  testing::click(stage, notice.undoButton().geometry().center());
  EXPECT_EQ(undos, 1);
  testing::click(stage, notice.wordGroupFrame().center());
  EXPECT_EQ(undos, 1) << "only the button acts";

  // The word has 20 letters; 15 of them and the ellipsis are kept. The shortening applies to the
  // accessible name too.
  LearnedWordNotice longWord(learned("Непереводимостьность"), std::nullopt, HUDMetrics::large, true, [] {});
  // The accessible interface obtained earlier is used again after the swap, so it has to report
  // the stage's present nodes and not those it was first asked about.
  stage.setNodes({&longWord});
  EXPECT_EQ(host->child(0)->text(QAccessible::Name), "Непереводимость… добавлено в словарь");
}

TEST_F(HUDControlsTest, TheNoticesIconSpringsToFullSizeAfterItAppears) {
  LearnedWordNotice notice(learned("Kubernetes"), std::nullopt, HUDMetrics::large, false, [] {});
  Stage stage(clock, executor, {&notice});
  stage.show();
  // Both frames are taken before the animation starts, to be compared once it has settled. If the
  // scale fed into the layout, the texts would shift as the icon grows.
  const QRectF words = notice.wordGroupFrame();
  const QRectF button = notice.undoButton().geometry();
  EXPECT_DOUBLE_EQ(notice.iconScale(), 0.6);
  const QImage closed = shot(stage, "closed");

  notice.setAppeared(true);
  // The two advances straddle the delay: 0.07 s is before the spring's start at 0.08 s, and 0.12 s
  // in total is after it.
  clock.advance(0.07);
  EXPECT_DOUBLE_EQ(notice.iconScale(), 0.6) << "the spring starts 0.08 s later";
  clock.advance(0.05);
  EXPECT_GT(notice.iconScale(), 0.6);
  double largest = 0;
  // The overshoot is short-lived, so the scale is sampled frame by frame for a second. One long
  // advance would land after the peak and see a settled icon.
  for (int i = 0; i < 60; ++i) {
    clock.advance(1.0 / 60);
    largest = std::max(largest, notice.iconScale());
  }
  EXPECT_GT(largest, 1.0) << "an underdamped spring passes its target";
  clock.advance(2);
  EXPECT_NEAR(notice.iconScale(), 1, 1e-3);
  EXPECT_EQ(notice.wordGroupFrame(), words) << "the icon keeps its slot: the texts never move";
  EXPECT_EQ(notice.undoButton().geometry(), button);
  const QImage open = shot(stage, "open");
  EXPECT_NE(closed, open);

  // Under reduce motion the icon never moves.
  LearnedWordNotice still(learned("Kubernetes"), std::nullopt, HUDMetrics::large, false, [] {});
  Stage quiet(clock, executor, {&still});
  ui::setReduceMotionOverride(&quiet, true);
  // The preference is set before the icon appears, and the clock is not advanced afterwards: full
  // size has to be there at once, without the delay or the spring.
  still.setAppeared(true);
  EXPECT_DOUBLE_EQ(still.iconScale(), 1);
}

TEST_F(HUDControlsTest, TheNoticeForReview) {
  LearnedWordNotice notice(learned("Kubernetes"), countdownAt(8, 5, now(), true), HUDMetrics::large, true, [] {});
  Stage stage(clock, executor, {&notice}, 6);
  const QImage image = shot(stage, {});
  // The image has two pixels to a unit, and the stage adds its margin of 6 above and below: 2 *
  // (28 + 12) = 80.
  EXPECT_EQ(image.height(), static_cast<int>(2 * (28 + 2 * 6))) << "as high as its undo button in the large set";
}

// --- ShimmerBars ------------------------------------------------------------------------------

TEST(ShimmerBarsTest, EachBarRipplesWithItsPhase) {
  struct Case {
    const char* what;
    double phase;
    double height, opacity;
  };
  // The values follow one ripple of strength s, with height 2.5 + 3s and opacity 0.28 + 0.5s. It
  // peaks at phase 0.4 and falls by 2.2 per unit of phase on either side, down to 0. At phase 0
  // that gives 1 - 0.4 * 2.2 = 0.12, hence 2.86 and 0.34, while just before the wrap at 1.6 the
  // bar rests. The small step between the two is expected.
  const Case cases[] = {
      {"the crest", 0.4, 5.5, 0.78},
      {"the wrap: rest just before", 1.599, 2.5, 0.28},
      {"the wrap: a step up at 0", 0.0, 2.86, 0.34},
      {"resting from 0.4 + 1/2.2", 0.4 + 1 / 2.2, 2.5, 0.28},
      {"half way down", 0.4 + 0.5 / 2.2, 4.0, 0.53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShimmerBars::Bar b = ShimmerBars::barAtPhase(c.phase);
    EXPECT_NEAR(b.height, c.height, 1e-9);
    EXPECT_NEAR(b.opacity, c.opacity, 1e-9);
  }
  // Bar i lags bar 0 by 0.12 / 1.4 s: the crest travels to the right.
  for (int i : {0, 1, 8}) {
    // Phase runs at 1.4 a second and wraps at 1.6, so the first term is 100 whole cycles and drops
    // out. For bar 8 the rest gives 0.4 + 0.96, and its lag of 0.96 brings it back to the crest at
    // 0.4.
    const double t = 100 * 1.6 / 1.4 + (0.4 + 0.12 * i) / 1.4;
    EXPECT_NEAR(ShimmerBars::bar(i, t).height, 5.5, 1e-9) << i;
  }
}

TEST_F(HUDControlsTest, TheShimmerRowIsSizedByItsCountAndAlwaysLabelled) {
  struct Case {
    int count;
    QSizeF size;
  };
  // Bars are 2.5 wide with gaps of 2.5, so nine take 9 * 2.5 + 8 * 2.5 = 42.5. Zero and negative
  // counts both give no width, where the formula alone would go below zero, and the height stays
  // 18.
  for (const Case& c : {Case{9, {42.5, 18}}, Case{1, {2.5, 18}}, Case{0, {0, 18}}, Case{-3, {0, 18}}}) {
    SCOPED_TRACE(c.count);
    ShimmerBars bars(c.count);
    EXPECT_EQ(bars.sizeHint(), c.size);
    EXPECT_EQ(bars.accessibleName(), "Распознаю…");
    EXPECT_EQ(bars.accessibleRole(), QAccessible::Graphic);
  }
  ShimmerBars nothing(-3);
  Stage stage(clock, executor, {&nothing});
  stage.show();
  EXPECT_FALSE(nothing.isAnimating()) << "nothing to move";
  // A row without bars still has to be present for a screen reader, as its label tells that
  // recognition is under way.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&stage)->child(0)->text(QAccessible::Name), "Распознаю…");
}

TEST_F(HUDControlsTest, TheShimmerRedrawsAtMostThirtyTimesASecondAndStandsStillUnderReduceMotion) {
  ShimmerBars bars(9);
  Stage stage(clock, executor, {&bars});
  stage.show();
  ASSERT_TRUE(bars.isAnimating());
  const int before = stage.repaints(bars);
  clock.advance(1);
  const int redraws = stage.repaints(bars) - before;
  // Thirty is the hard limit; 29 is accepted because a redraw due right at the end of the second
  // may fall just outside it.
  EXPECT_LE(redraws, 30);
  EXPECT_GE(redraws, 29);
  // The last redraw falls on the very end of the advance, so the time shown has caught up with the
  // driver's.
  EXPECT_DOUBLE_EQ(bars.shownTime(), driver.now());
  // A still of the moment the crest stands on the middle bar.
  const double crestOnFour = 1000 * 1.6 / 1.4 + (0.4 + 0.12 * 4) / 1.4;
  const QImage crest = renderForTest(stage, in(ui::Appearance::dark, crestOnFour), "crest");
  const QPointF middle = bars.geometry().center();
  // The probe sits 2.4 below the centre line. A bar at its crest reaches 2.75 down and covers it,
  // while a resting one reaches 1.25 and does not.
  EXPECT_GT(pixelAt(crest, middle + QPointF(0, 2.4)).red(), 100) << "the middle bar stands 5.5 high";
  // Half a bar's width in from the left edge is the middle of the first bar. Its phase at this
  // moment is 0.4 + 0.48 = 0.88, past the 0.85 or so where a bar comes to rest, so the pill shows
  // at the probe.
  const QPointF first(bars.geometry().left() + 1.25, middle.y() + 2.4);
  EXPECT_TRUE(tovik::testing::colorNear(pixelAt(crest, first), testing::pillGrey(), 2)) << "the first bar rests";

  ShimmerBars still(9);
  Stage quiet(clock, executor, {&still});
  // Set before the stage is shown, so the row does not start moving first; the moment of showing
  // is then the one it stays on.
  ui::setReduceMotionOverride(&quiet, true);
  quiet.show();
  const double shownAt = driver.now();
  EXPECT_FALSE(still.isAnimating());
  const int stillBefore = quiet.repaints(still);
  clock.advance(0.37);
  EXPECT_EQ(quiet.repaints(still), stillBefore);
  EXPECT_DOUBLE_EQ(still.shownTime(), shownAt) << "the frame of the moment it appeared";
  for (int i = 0; i < 9; ++i) {
    // Compared by bar height as well as by time, since the heights are what the user would see
    // moving.
    EXPECT_NEAR(ShimmerBars::bar(i, still.shownTime()).height, ShimmerBars::bar(i, shownAt).height, 1e-12);
  }
}

}  // namespace
}  // namespace tovik::hud
