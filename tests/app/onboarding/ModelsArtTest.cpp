/*
 * Tests a ring that pictures a phase: waiting, downloading with a fraction, preparing, ready or
 * failed. Pure functions turn the phase and an optional loop time into an arc, an arrow offset and
 * a percentage text, and they are checked first; no loop time means the static pose. The widget
 * tests then probe pixels on the ring, and step the clock to follow the arc, the rolling number
 * and the fade between phases. Shots must show final values even while those are still moving on
 * screen.
 */
#include "app/onboarding/ModelsArt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "app/onboarding/LoopClock.h"
#include "app/onboarding/PercentText.h"
#include "tests/app/onboarding/OnboardingFixture.h"

namespace tovik::onboarding {
namespace {

using Phase = ModelsArt::Phase;
using testing::colorNear;
using testing::pixelAt;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ModelsSceneTest, TheRingsPercentageAndArcForAnyFraction) {
  struct Case {
    double fraction;
    int percent;
    double arc;
  };
  // The percentage is rounded, so 0.995 already reads 100 while its arc stays at 0.995. The arc
  // never falls under 0.02, which keeps a mark visible at zero. Not a number counts as 0, and
  // values beyond either end, infinities included, are held to 0…1.
  const Case cases[] = {
      {0, 0, 0.02},     {0.01, 1, 0.02},  {0.456, 46, 0.456}, {0.995, 100, 0.995}, {1, 100, 1},
      {kNaN, 0, 0.02},  {kInf, 100, 1},   {-kInf, 0, 0.02},   {-0.5, 0, 0.02},     {1.7, 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    EXPECT_EQ(ModelsArt::percent(c.fraction), c.percent);
    const auto arc = ModelsArt::arc(Phase::downloading(c.fraction), std::nullopt);
    ASSERT_TRUE(arc.has_value());
    EXPECT_DOUBLE_EQ(arc->span, c.arc);
    EXPECT_EQ(arc->start, -90) << "from the top";
    EXPECT_TRUE(arc->roundCaps);
    EXPECT_EQ(arc->color, ui::Site::fg);
  }
}

TEST(ModelsSceneTest, ArcsAndArrowsOfEveryPhase) {
  // A loop time is passed on purpose: these two phases have no arc even while the loop runs.
  EXPECT_EQ(ModelsArt::arc(Phase::waiting(), 1.0), std::nullopt);
  EXPECT_EQ(ModelsArt::arc(Phase::failed(), 1.0), std::nullopt);
  const auto ready = ModelsArt::arc(Phase::ready(), 0.5);
  ASSERT_TRUE(ready.has_value());
  // The fraction of the circle is 1 whatever the loop time, and a closed circle has no ends to
  // round.
  EXPECT_EQ(ready->span, 1);
  EXPECT_FALSE(ready->roundCaps);

  const auto still = ModelsArt::arc(Phase::preparing(), std::nullopt);
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->start, 0) << "the static pose starts at 3 o'clock and does not turn";
  EXPECT_DOUBLE_EQ(still->span, 0.22);
  EXPECT_EQ(still->color, ui::Site::fg2);
  // The start angle is -90 + 360 × t / 1.6. At 0.4 s that is 0, and at 1.6 s it is 270, the same
  // place as -90, so a turn ends where it began.
  EXPECT_DOUBLE_EQ(ModelsArt::arc(Phase::preparing(), 0.0)->start, -90);
  EXPECT_DOUBLE_EQ(ModelsArt::arc(Phase::preparing(), 0.4)->start, 0);
  EXPECT_DOUBLE_EQ(ModelsArt::arc(Phase::preparing(), 1.6)->start, 270) << "one turn every 1.6 s";

  EXPECT_EQ(ModelsArt::bob(std::nullopt), -3);
  EXPECT_NEAR(ModelsArt::bob(0.0), -3, 1e-12);
  // The arrow follows -3 × cos(2π × t / 1.6), so half a period takes it from -3 to 3. The static
  // pose holds it at the -3 where the motion starts.
  EXPECT_NEAR(ModelsArt::bob(0.8), 3, 1e-12);
  EXPECT_NEAR(ModelsArt::bob(1.6), -3, 1e-12);
  EXPECT_NEAR(ModelsArt::bob(3.2), -3, 1e-12) << "the loop wraps on two bobs";
}

TEST(ModelsSceneTest, TheNumberRollsOnlyTheCharactersThatChange) {
  using Glyph = PercentText::Glyph;
  const double d = PercentText::kTravel;
  // A glyph is its character, its place counted from the right with the percent sign at 0, its
  // vertical offset and its opacity. Where a character changes, the old one comes before the new
  // one.
  EXPECT_EQ(PercentText::roll("46%", "47%", 0.5),
            (std::vector<Glyph>{{'%', 0, 0, 1}, {'6', 1, -d / 2, 0.5}, {'7', 1, d / 2, 0.5}, {'4', 2, 0, 1}}))
      << "the old digit rises out, the new one rises in from below";
  // At either end of the roll the invisible partner is left out, so there are three glyphs and not
  // four.
  EXPECT_EQ(PercentText::roll("46%", "47%", 0), (std::vector<Glyph>{{'%', 0, 0, 1}, {'6', 1, 0, 1}, {'4', 2, 0, 1}}));
  EXPECT_EQ(PercentText::roll("46%", "47%", 1), (std::vector<Glyph>{{'%', 0, 0, 1}, {'7', 1, 0, 1}, {'4', 2, 0, 1}}));
  // A quarter of the way in, the 9 has risen d/4 and kept 0.75 of its opacity, while the 0 still
  // has three quarters of the way to go. The 1 has no old digit in its place and enters alone.
  EXPECT_EQ(PercentText::roll("9%", "10%", 0.25),
            (std::vector<Glyph>{{'%', 0, 0, 1}, {'9', 1, -d / 4, 0.75}, {'0', 1, d * 0.75, 0.25}, {'1', 2, d * 0.75, 0.25}}))
      << "matched from the right: a new leading digit rises in";
  EXPECT_EQ(PercentText::roll("100%", "0%", 2), (std::vector<Glyph>{{'%', 0, 0, 1}, {'0', 1, 0, 1}}))
      << "progress is held to 0…1; the old leading digits are gone at the end";
  EXPECT_EQ(ModelsArt::percentText(0.456), "46%");
  EXPECT_EQ(ModelsArt::percentText(kNaN), "0%");
}

TEST(ModelsSceneTest, PhasesAreEqualOnlyWithEqualFractions) {
  EXPECT_EQ(Phase::downloading(0.5), Phase::downloading(0.5));
  EXPECT_NE(Phase::downloading(0.5), Phase::downloading(0.6));
  EXPECT_EQ(Phase::waiting(), Phase::waiting());
  EXPECT_NE(Phase::waiting(), Phase::preparing());
  // The kind counts as well as the number: a download at zero is not the same as waiting.
  EXPECT_NE(Phase::downloading(0), Phase::waiting());
}

class ModelsArtTest : public OnboardingTest {
 protected:
  // The point of the ring's circle `turns` of a turn clockwise from 12 o'clock.
  static QPointF onRing(const ModelsArt& art, double turns) {
    const QRectF ring = art.ringRect();
    const double angle = 2 * std::numbers::pi * turns;
    // Screen y grows downwards, hence the minus before the cosine: 0 turns is the top and 0.25 is
    // 3 o'clock. Half the rectangle's width is the radius on which the arc's stroke lies.
    return ring.center() + QPointF(std::sin(angle), -std::cos(angle)) * (ring.width() / 2);
  }
};

TEST_F(ModelsArtTest, TheDownloadArcEndsWhereTheFractionSays) {
  auto* art = new ModelsArt(Phase::downloading(0.3), 148);
  Canvas canvas(art, QSize(720, 292));
  const QImage image = shot(canvas);
  EXPECT_TRUE(colorNear(pixelAt(image, onRing(*art, 0.01)), ui::Site::fg, 3)) << "from the top";
  EXPECT_TRUE(colorNear(pixelAt(image, onRing(*art, 0.27)), ui::Site::fg, 3)) << "to 0.3";
  // The probes stay 0.03 of a turn away from both ends because the round caps reach a little past
  // the arc's exact span.
  EXPECT_TRUE(colorNear(pixelAt(image, onRing(*art, 0.33)), ui::Site::surface2, 3)) << "past the round end: the track";
  EXPECT_TRUE(colorNear(pixelAt(image, onRing(*art, -0.03)), ui::Site::surface2, 3)) << "nothing before the top";
  const QPointF c = art->ringRect().center();
  // A disc 148 across has a radius of 74, so 72 is inside it and 75 is already canvas.
  EXPECT_TRUE(colorNear(pixelAt(image, c + QPointF(0, 72)), ui::Site::surface, 2)) << "the disc, 148 across";
  EXPECT_TRUE(colorNear(pixelAt(image, c + QPointF(0, 75)), ui::Site::canvas, 2));
}

TEST_F(ModelsArtTest, ThePreparingArcStandsAtThreeOClockInTheStaticPose) {
  auto* art = new ModelsArt(Phase::preparing(), 148);
  Canvas canvas(art, QSize(320, 200));
  const QImage image = shot(canvas);
  // The static arc starts at 3 o'clock, 0.25 of a turn, and spans 0.22, so 0.11 further is its
  // middle.
  EXPECT_TRUE(colorNear(pixelAt(image, onRing(*art, 0.25 + 0.11)), ui::Site::fg2, 3));
  EXPECT_TRUE(colorNear(pixelAt(image, onRing(*art, 0)), ui::Site::surface2, 3));
  EXPECT_TRUE(colorNear(pixelAt(image, onRing(*art, 0.6)), ui::Site::surface2, 3));
}

TEST_F(ModelsArtTest, EveryPhaseOnTheCanvasAndNoFractionStopsIt) {
  const Phase phases[] = {Phase::downloading(0),     Phase::downloading(0.456), Phase::downloading(0.995),
                          Phase::downloading(1),     Phase::downloading(kNaN),  Phase::downloading(kInf),
                          Phase::downloading(-kInf), Phase::waiting(),          Phase::preparing(),
                          Phase::ready(),            Phase::failed()};
  int i = 0;
  for (const Phase& phase : phases) {
    auto* art = new ModelsArt(phase, 148);
    Canvas canvas(art, QSize(180, 180));
    const QImage image = shot(canvas, QString::number(i++));
    // The inset of 20 on each side cuts the ring away, so its arc cannot pass for the centre mark.
    EXPECT_GT(inkIn(image, art->ringRect().adjusted(20, 20, -20, -20), ui::Site::surface), 100) << "a centre mark";
  }
  // Full: the whole circle; ready: the whole circle too.
  for (const Phase& phase : {Phase::downloading(1), Phase::ready()}) {
    auto* art = new ModelsArt(phase, 148);
    Canvas canvas(art, QSize(180, 180));
    const QImage image = shot(canvas, "full");
    // 0.99 is the telling probe: a circle that stopped short would leave its gap just before the
    // top.
    for (double turn : {0.0, 0.25, 0.5, 0.75, 0.99}) {
      EXPECT_TRUE(colorNear(pixelAt(image, onRing(*art, turn)), ui::Site::fg, 3)) << turn;
    }
  }
}

TEST_F(ModelsArtTest, AFractionEasesOutAndAPhaseFades) {
  ModelsArt art(Phase::downloading(0.2), 148);
  art.resize(200, 200);
  art.show();
  EXPECT_TRUE(art.clock().isRunning());
  art.setPhase(Phase::downloading(0.6));
  clock.advance(0.15);
  // Linear motion from 0.2 to 0.6 would stand at 0.4 halfway through, so anything above that shows
  // the easing.
  EXPECT_GT(art.shownArc(), 0.4) << "ease-out: most of the way at half time";
  EXPECT_LT(art.shownArc(), 0.6);
  clock.advance(0.2);
  EXPECT_DOUBLE_EQ(art.shownArc(), 0.6);
  EXPECT_EQ(art.numberRoll(), 1) << "the number has rolled from 20 to 60 with the arc";
  // The roll follows the text, not the fraction: 0.604 still rounds to 60, so only the arc has
  // somewhere to go.
  art.setPhase(Phase::downloading(0.604));
  EXPECT_EQ(art.numberRoll(), 1) << "60 again: nothing rolls";
  // 0.61 rounds to 61, a new text, so the roll starts over from 0.
  art.setPhase(Phase::downloading(0.61));
  clock.advance(0.15);
  EXPECT_GT(art.numberRoll(), 0.5);
  EXPECT_LT(art.numberRoll(), 1);
  clock.advance(0.2);
  EXPECT_EQ(art.numberRoll(), 1);
  art.setPhase(Phase::preparing());
  EXPECT_GT(driver.movingCount(), 0u) << "the phases fade";
  clock.advance(0.45);
  EXPECT_EQ(driver.movingCount(), 0u);
}

TEST_F(ModelsArtTest, AShotShowsTheNewNumberEvenMidRoll) {
  auto* art = new ModelsArt(Phase::downloading(0.46), 148);
  Canvas canvas(art, QSize(320, 200));
  canvas.show();
  art->setPhase(Phase::downloading(0.47));
  clock.advance(0.1);
  ASSERT_LT(art->numberRoll(), 1) << "rolling on screen";
  // Both images are taken at the same instant, with no clock step between them, so any difference
  // comes from the shot settling the number.
  const QImage onScreen = paintNow(canvas, "on-screen");
  const QImage rolling = shot(canvas, "rolling");
  EXPECT_NE(onScreen, rolling) << "on screen the 6 is rolling out and the 7 in";
  // Built at 0.47 from the start, so it has never rolled. Whole images are compared, which means
  // the arc in the shot must have reached its end as well.
  Canvas reference(new ModelsArt(Phase::downloading(0.47), 148), QSize(320, 200));
  EXPECT_EQ(rolling, shot(reference, "still")) << "in a shot the number stands at 47";
}

}  // namespace
}  // namespace tovik::onboarding
