/*
 * Checks the small indicators and the text link: the status dot with its pulsing ring, the
 * progress ring and InkLink. Time passes only when a test advances the fixture's clock, so an
 * animation can be read at an exact moment, while a render can name its own instant independently
 * of that clock. The driver's count of moving values shows whether an animation has really
 * stopped. For links, a recorder stands in as the desktop's https handler, so a click is observed
 * instead of opening a browser.
 */
#include "app/ui/StatusDot.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ui/InkLink.h"
#include "app/ui/ProgressRing.h"
#include "app/ui/SnapshotMode.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::ui {
namespace {

using tovik::testing::colorNear;
using tovik::testing::matchesReference;
using tovik::testing::pixelAt;
using tovik::testing::renderForTest;

class IndicatorsTest : public ControlsTest {};

TEST_F(IndicatorsTest, TheDotsRingSwellsAndFadesEveryCycleAndStartsAfreshWhenPulsingReturns) {
  QWidget window;
  auto* dot = new StatusDot(Color::tovikRecording, true, 8);
  (new QHBoxLayout(&window))->addWidget(dot);
  showActive(window);
  // The pulse starts when the dot is shown, so this moment is the zero point for the renders
  // further down.
  const double shown = clock.uptime();

  // A missing ring reads as -1 instead of dereferencing an empty optional, and the equality checks
  // then fail with a readable number.
  auto ring = [&] { return dot->ring().value_or(StatusDot::RingLook{-1, -1}); };
  EXPECT_DOUBLE_EQ(ring().opacity, 0.6) << "shown: scale 1, opacity 0.6";
  EXPECT_DOUBLE_EQ(ring().scale, 1);
  // The two steps bracket the end of a cycle: 1.09 s is still the first one, with the ring large
  // and almost clear, and 1.11 s is already the second, with the ring small and strong again.
  clock.advance(1.09);
  EXPECT_LT(ring().opacity, 0.02) << "nearly gone at the end of the cycle";
  EXPECT_GT(ring().scale, 2.15);
  clock.advance(0.02);
  EXPECT_NEAR(ring().opacity, 0.6, 0.02) << "a new cycle";
  EXPECT_LT(ring().scale, 1.05);

  // The pixels: the ring's stroke half outside the dot, strong when shown, gone at the end.
  const QPointF outside = dot->dotRect().center() + QPointF(4.25, 0);
  const QColor red(0xE0, 0x48, 0x3A);
  // The clock has moved on by now, but the render names the moment of showing, when the ring is at
  // opacity 0.6. The expected colour is therefore the red laid over the background at that
  // strength.
  const QImage start = renderForTest(*dot, in(Appearance::light, shown), "start");
  EXPECT_TRUE(colorNear(pixelAt(start, outside), over(red, 0.6, background()), 3));
  EXPECT_TRUE(colorNear(pixelAt(start, dot->dotRect().center()), red, 0)) << "the dot";
  EXPECT_TRUE(colorNear(pixelAt(renderForTest(*dot, in(Appearance::light, shown + 1.095), "end"), outside), background(), 4));

  // Off, then on again on the same dot: the ring pulses again from the start.
  dot->setPulsing(false);
  EXPECT_FALSE(dot->ring().has_value());
  EXPECT_EQ(driver.movingCount(), 0u) << "nothing left running";
  // Time passes while the pulse is off. It must not count towards the next phase, which is why
  // opacity is exactly 0.6 again right after switching on.
  clock.advance(0.5);
  dot->setPulsing(true);
  EXPECT_DOUBLE_EQ(ring().opacity, 0.6);
  // Half a cycle later the ring has to be somewhere between its two ends, which shows that the
  // restarted animation really runs.
  clock.advance(0.55);
  EXPECT_GT(ring().opacity, 0.02);
  EXPECT_LT(ring().opacity, 0.5) << "pulsing, not stuck at either end";

  window.hide();
  EXPECT_EQ(driver.movingCount(), 0u) << "a hidden dot stops its pulse";
}

TEST_F(IndicatorsTest, AStillDotShowsNoRingUntilPulsingTurnsOn) {
  QWidget window;
  auto* dot = new StatusDot(Color::tovikSuccess, false, 8);
  (new QHBoxLayout(&window))->addWidget(dot);
  showActive(window);
  EXPECT_FALSE(dot->ring().has_value());
  EXPECT_EQ(driver.movingCount(), 0u);
  // The point lies half a point beyond the dot's edge, where a ring would show, so an exact
  // background colour proves there is none.
  EXPECT_TRUE(colorNear(pixelAt(renderForTest(*dot, {}, "still"), dot->dotRect().center() + QPointF(4.5, 0)), background(), 0));
  // Turning the pulse on later must start it without the dot being shown again.
  dot->setPulsing(true);
  clock.advance(0.3);
  ASSERT_TRUE(dot->ring().has_value());
  EXPECT_LT(dot->ring()->opacity, 0.6);
  EXPECT_GT(dot->ring()->scale, 1);
}

TEST_F(IndicatorsTest, TheDotKeepsRoomForItsLargestRing) {
  StatusDot dot(Color::tovikRecording, true, 8);
  // 8 × 2.2 across plus the 2-pt stroke scaled alike.
  EXPECT_DOUBLE_EQ(StatusDot::ringReach(8), (8 * 2.2 + 2 * 2.2 - 8) / 2);
  EXPECT_EQ(dot.sizeHint(), QSize(22, 22));
  dot.resize(dot.sizeHint());
  EXPECT_EQ(dot.dotRect(), QRectF(7, 7, 8, 8));
}

TEST_F(IndicatorsTest, TheRingsArcStartsAtTheTopAndRunsClockwise) {
  const QColor accent(0x14, 0x14, 0x13), track(0xE6, 0xE4, 0xDD);
  // Turns an angle into a point on the middle of the ring's stroke. The y axis points down, so the
  // minus before the cosine puts 0 degrees at the top, and 90 degrees falls on the right-hand
  // side.
  auto at = [](const ProgressRing& ring, double degreesClockwiseFromTop) {
    const double a = degreesClockwiseFromTop * M_PI / 180, r = ring.ringRect().width() / 2;
    return ring.ringRect().center() + QPointF(r * std::sin(a), -r * std::cos(a));
  };
  ProgressRing zero(0, 20, 3);
  EXPECT_EQ(zero.sizeHint(), QSize(23, 23)) << "the strokes reach 1.5 past the 20 square";
  // Zero progress still shows 0.02 of the circle, an arc of 7.2 degrees. The probe at 2 degrees
  // lies in it, while those at 30 and 330 must show bare track.
  EXPECT_DOUBLE_EQ(zero.shownFraction(), 0.02);
  QImage image = renderForTest(zero, {}, "zero");
  EXPECT_TRUE(colorNear(pixelAt(image, at(zero, 2)), accent, 8)) << "a short arc at the top";
  EXPECT_TRUE(colorNear(pixelAt(image, at(zero, 30)), track, 2));
  EXPECT_TRUE(colorNear(pixelAt(image, at(zero, 330)), track, 2)) << "it does not run anticlockwise";
  EXPECT_TRUE(colorNear(pixelAt(image, zero.ringRect().topLeft() + QPointF(10, -1.25)), accent, 30))
      << "the stroke lies beyond the frame by half its width";

  ProgressRing half(0.5, 20, 3);
  image = renderForTest(half, {}, "half");
  // Half a turn clockwise covers the right-hand side. The probes keep 45 degrees away from both
  // ends of the arc, so the shape of the ends does not matter.
  for (double degrees : {45.0, 90.0, 135.0}) EXPECT_TRUE(colorNear(pixelAt(image, at(half, degrees)), accent, 2)) << degrees;
  for (double degrees : {225.0, 270.0, 315.0}) EXPECT_TRUE(colorNear(pixelAt(image, at(half, degrees)), track, 2)) << degrees;

  ProgressRing full(1.5, 20, 3);
  image = renderForTest(full, {}, "over-one");
  EXPECT_TRUE(colorNear(pixelAt(image, at(full, 270)), accent, 2)) << "above 1: the whole circle";
  // NaN compares false with both bounds, so a plain clamp would let it through; it needs handling
  // of its own.
  ProgressRing nan(std::numeric_limits<double>::quiet_NaN(), 20, 3);
  EXPECT_DOUBLE_EQ(nan.shownFraction(), 0.02) << "not a number counts as 0";
  ProgressRing negative(-3, 20, 3);
  EXPECT_DOUBLE_EQ(negative.shownFraction(), 0.02);
}

TEST_F(IndicatorsTest, RaisingProgressGrowsTheArcOverAFifthOfASecond) {
  ProgressRing ring(0.2, 20, 3);
  ring.setProgress(0.6);
  // No time has passed since the change, so the arc must still stand at the old value and not
  // jump.
  EXPECT_DOUBLE_EQ(ring.shownFraction(), 0.2);
  clock.advance(0.1);
  // At half time a linear change would be exactly at 0.4, so anything above it shows the fast
  // start of ease-out.
  EXPECT_GT(ring.shownFraction(), 0.4) << "ease-out: more than half way at half time";
  EXPECT_LT(ring.shownFraction(), 0.6);
  clock.advance(0.1);
  EXPECT_DOUBLE_EQ(ring.shownFraction(), 0.6);
  // The value has arrived, and this leaves time for another frame, after which the driver must no
  // longer count it as moving.
  clock.advance(0.05);
  EXPECT_EQ(driver.movingCount(), 0u) << "at rest";
}

TEST_F(IndicatorsTest, DotAndRingMatchTheirReferencesInBothAppearances) {
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* dot = new StatusDot(Color::tovikRecording, true, 8);
  layout->addWidget(dot);
  layout->addWidget(new StatusDot(Color::tovikSuccess, false, 8));
  layout->addWidget(new ProgressRing(0, 20, 3));
  layout->addWidget(new ProgressRing(0.35, 20, 3));
  layout->addWidget(new ProgressRing(1, 20, 3));
  row.show();
  // Read after showing, so that both renders place the pulse 0.3 s into its cycle and the
  // references stay repeatable.
  const double now = clock.uptime();
  EXPECT_TRUE(matchesReference(renderForTest(row, in(Appearance::light, now + 0.3), "light"), "indicators-light"));
  EXPECT_TRUE(matchesReference(renderForTest(row, in(Appearance::dark, now + 0.3), "dark"), "indicators-dark"));
}

TEST_F(IndicatorsTest, DotsAndRingsAreNoAccessibleElements) {
  StatusDot dot(Color::tovikRecording, true, 8);
  ProgressRing ring(0.3, 20, 3);
  for (QWidget* widget : std::initializer_list<QWidget*>{&dot, &ring}) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::NoRole);
    EXPECT_TRUE(iface->state().invisible);
  }
}

// Records what the desktop would have been asked to open.
class UrlRecorder final : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;
 public slots:
  // Qt calls the handler by its name, so this must remain a slot called "open" that takes a URL,
  // in a class with Q_OBJECT.
  void open(const QUrl& url) { opened.append(url); }
};

class InkLinkTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // The base set-up runs first. The handler is registered for the whole process, not just for
    // this test.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
  }
  // Without this, Qt would still hold the recorder as its handler after the fixture is destroyed.
  void TearDown() override { QDesktopServices::unsetUrlHandler("https"); }
  UrlRecorder recorder;
  const QUrl url{"https://example.org/privacy"};
};

TEST_F(InkLinkTest, TheUnderlineTakesTheTextColourUnderThePointerAtOnce) {
  QWidget window;
  auto* link = new InkLink("Политика конфиденциальности", url);
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->addWidget(link);
  showActive(window);
  const QColor hairline(0xD3, 0xD1, 0xCA), text(0x14, 0x14, 0x13);
  // Grabs the link as it stands, hover included, and samples the middle of the underline 3 points
  // from its left end. The clock is never advanced between calls, so a colour that faded in would
  // still show its old value.
  auto underline = [&](const char* label) {
    QImage image = link->grab().toImage();
    tovik::testing::saveForReview(image, tovik::testing::currentTestName() + "-" + label);
    return pixelAt(image, {3, link->underlineRect().center().y()});
  };
  EXPECT_LT(link->underlineRect().bottom(), link->height() + 0.01) << "the underline lies inside the link";
  EXPECT_GT(link->underlineRect().top(), 10) << "below the baseline";
  EXPECT_TRUE(colorNear(underline("rest"), hairline, 2));
  hover(link, true);
  EXPECT_TRUE(colorNear(underline("hover"), text, 2)) << "no time passed";
  hover(link, false);
  EXPECT_TRUE(colorNear(underline("left"), hairline, 2));
}

TEST_F(InkLinkTest, AClickSpaceAndReturnOpenTheDestinationAndSnapshotModeOpensNothing) {
  QWidget window;
  auto* link = new InkLink("Сайт", url);
  (new QHBoxLayout(&window))->addWidget(link);
  showActive(window);
  QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
  EXPECT_EQ(recorder.opened, QList<QUrl>{url});
  EXPECT_FALSE(link->showsFocusRing()) << "focused by the click";
  // Setting focus on a widget that already has it does nothing, so it is dropped first. The Tab
  // reason then counts as keyboard focus, and the ring appears where the click showed none.
  link->clearFocus();
  link->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(link->showsFocusRing());
  EXPECT_TRUE(colorNear(pixelAt(paintNow(*link, "focused"), {link->width() / 2.0, 1}), QColor(0xEB, 0xEA, 0xE4), 2))
      << "keyboard focus: a quiet surface inside the bounds";
  QTest::keyClick(link, Qt::Key_Return);
  QTest::keyClick(link, Qt::Key_Space);
  // One opening came from the mouse and two from the keys.
  EXPECT_EQ(recorder.opened.size(), 3);

  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(link);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Link);
  EXPECT_EQ(iface->text(QAccessible::Name), "Сайт");

  // From here the count must stay at 3. The accessible interface fetched earlier now answers with
  // a different role, so the role follows the current mode and is not fixed when the interface is
  // made.
  detail::setSnapshotMode(link, true);
  QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
  QTest::keyClick(link, Qt::Key_Return);
  EXPECT_EQ(recorder.opened.size(), 3) << "plain text: clicks do nothing";
  EXPECT_EQ(iface->role(), QAccessible::StaticText);
  hover(link, true);
  EXPECT_EQ(link->underlineColor(), QColor(0xD3, 0xD1, 0xCA)) << "no hover look";
  // Leaves snapshot mode again so that the renders below show the ordinary link.
  detail::setSnapshotMode(link, false);

  const QImage light = renderForTest(*link, in(Appearance::light), "light");
  const QImage dark = renderForTest(*link, in(Appearance::dark), "dark");
  EXPECT_TRUE(colorNear(pixelAt(dark, {1, link->underlineRect().center().y()}), QColor(0x4D, 0x4C, 0x48), 2));
  EXPECT_TRUE(colorNear(pixelAt(light, {1, link->underlineRect().center().y()}), QColor(0xD3, 0xD1, 0xCA), 2));
}

}  // namespace
}  // namespace tovik::ui

#include "IndicatorsTest.moc"
