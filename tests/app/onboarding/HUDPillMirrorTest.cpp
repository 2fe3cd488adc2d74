/*
 * Tests a black pill that shows one of four contents: an idle strip, a strip of level bars, a
 * shimmer or a one-line message. The shimmer's opacities and the bar heights are first checked as
 * plain numbers, then the pill's size for each content. The last test paints the pills into one
 * image and probes pixels at places worked out from those same metrics, so a change to padding,
 * bar pitch or opacity has to be carried through both halves.
 */
#include "app/onboarding/HUDPillMirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/hud/WaveformBars.h"
#include "tests/app/onboarding/OnboardingFixture.h"

namespace tovik::onboarding {
namespace {

using testing::colorNear;
using testing::pixelAt;
using Pill = HUDPillMirror;

// Gives the index of the most opaque bar. On a tie std::max_element returns the first, so the
// leftmost bar wins.
std::size_t brightest(double x) {
  const auto bars = Pill::shimmerBars(x);
  return static_cast<std::size_t>(std::max_element(bars.begin(), bars.end(), [](auto a, auto b) { return a.opacity < b.opacity; }) -
                                  bars.begin());
}

TEST(HUDPillMirrorTest, TheShimmerSweepsLeftToRightOnceEvery1_2Seconds) {
  const auto start = Pill::shimmerBars(0);
  EXPECT_EQ(brightest(0), 10u) << "the eleventh bar leads at x = 0";
  EXPECT_DOUBLE_EQ(start[10].opacity, 0.78);
  // A fully lit bar gains 0.5 of opacity over 0.28 and 3 of height over 2.5.
  EXPECT_DOUBLE_EQ(start[10].height, 5.5);
  for (std::size_t i = 0; i <= 6; ++i) {
    EXPECT_EQ(start[i].opacity, 0.28) << "bar " << i << " is dark";
    EXPECT_EQ(start[i].height, 2.5) << "bar " << i;
  }
  // Bar 0's phase at x = 0 is 16 mod 1.6: the exact remainder is a hair under 1.6 (dark); a
  // remainder through floor() lands on ~0 and would light it.
  const double floored = 16 - std::floor(16 / 1.6) * 1.6;
  // With a remainder near 0 the light would be 1 - 2.2 × 0.4 = 0.12, enough to make bar 0 glow
  // when it should be dark.
  EXPECT_GT(std::max(0.0, 1 - 2.2 * std::abs(floored - 0.4)), 0.1) << "why the remainder must be std::fmod";

  // The peak moves a bar every 0.09 s: bar 12 leads at 0.18 s, and bar 0 follows at 0.3 s.
  // Thirteen steps take 1.17 s, so the jump back to the left is 0.03 s longer than a step and
  // fills the 1.2 s period.
  EXPECT_EQ(brightest(0.3), 0u);
  for (double x : {0.05, 0.4, 0.77, 1.1}) {
    const auto now = Pill::shimmerBars(x), later = Pill::shimmerBars(x + 1.2);
    for (std::size_t i = 0; i < now.size(); ++i) EXPECT_NEAR(now[i].opacity, later[i].opacity, 1e-9) << x << " bar " << i;
    EXPECT_EQ(brightest(x + 0.09), (brightest(x) + 1) % 13) << "one bar further right 0.09 s later, x = " << x;
  }
  // Two full sweeps in small steps. Height and opacity come from the same light, so one gives the
  // other: opacity 0.53 is half lit and means a height of 4.
  for (double x = 0; x < 2.4; x += 0.013) {
    for (const auto& bar : Pill::shimmerBars(x)) {
      EXPECT_GE(bar.opacity, 0.28);
      EXPECT_LE(bar.opacity, 0.78 + 1e-12);
      EXPECT_NEAR(bar.height, 2.5 + 3 * (bar.opacity - 0.28) / 0.5, 1e-9);
    }
  }
}

TEST(HUDPillMirrorTest, BarsFollowTheStripsMetricsWhateverTheLevels) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<float> levels;
    std::vector<double> expected;  // the last bars, rightmost last
  };
  // A level is scaled from 0.2…0.9 to 0…1, raised to the power 1.4 and spread over 2.5…18. For
  // 0.55 that is 0.5, then about 0.379, then a height of about 8.37.
  const Case cases[] = {
      {"no levels: every bar at 2.5", {}, std::vector<double>(13, 2.5)},
      {"up to 0.2 rests at the minimum, from 0.9 on the top", {0.2f, 0.9f, 1.0f}, {2.5, 18, 18}},
      {"below zero: the minimum", {-1.0f}, {2.5}},
      {"not a number: a finite bar (the strip's rule: the top)", {kNaN}, {18}},
      {"mid level on the 1.4 curve", {0.55f}, {2.5 + 15.5 * std::pow(0.5, 1.4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> bars = hud::waveformBars(c.levels, Pill::kStrip);
    ASSERT_EQ(bars.size(), 13u);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      // Aligned to the right: three expected values are compared with bars 10, 11 and 12.
      EXPECT_NEAR(bars[13 - c.expected.size() + i], c.expected[i], 1e-4) << i;
    }
    // The bars left of the given levels rest at the minimum. For the empty list all 13 are already
    // expected above, so this loop makes no pass.
    for (std::size_t i = 0; i + c.expected.size() < 13; ++i) EXPECT_EQ(bars[i], 2.5) << "missing on the left: " << i;
  }
  // More than 13: the newest 13, the newest at the right.
  std::vector<float> many(20, 0.0f);
  // Of 20 levels the newest 13 are indexes 7 to 19, so index 7 must land on the first bar and
  // index 19 on the last.
  many.back() = 1.0f;
  many[7] = 1.0f;  // the oldest shown
  many[6] = 1.0f;  // one too old to show
  const std::vector<double> bars = hud::waveformBars(many, Pill::kStrip);
  EXPECT_EQ(bars.front(), 18);
  EXPECT_EQ(bars.back(), 18);
  // Exactly two full bars: a third would mean that the level at index 6 had slipped into the
  // strip.
  EXPECT_EQ(std::count(bars.begin(), bars.end(), 18.0), 2);
}

TEST(HUDPillMirrorTest, ContentsAreEqualOnlyWithEqualPayloads) {
  EXPECT_NE(Pill::Content(Pill::Shimmer{1.0}), Pill::Content(Pill::Shimmer{1.5}));
  EXPECT_EQ(Pill::Content(Pill::Shimmer{1.0}), Pill::Content(Pill::Shimmer{1.0}));
  EXPECT_EQ(Pill::Content(Pill::Idle{}), Pill::Content(Pill::Idle{}));
  EXPECT_EQ(Pill::Content(Pill::Bars{{0.1f, 0.5f}}), Pill::Content(Pill::Bars{{0.1f, 0.5f}}));
  EXPECT_NE(Pill::Content(Pill::Bars{{0.1f, 0.5f}}), Pill::Content(Pill::Bars{{0.1f, 0.6f}}));
  EXPECT_NE(Pill::Content(Pill::Bars{{0.1f}}), Pill::Content(Pill::Bars{{0.1f, 0.1f}}));
  // Neither side carries a value here, so only the kind of content tells them apart.
  EXPECT_NE(Pill::Content(Pill::Bars{}), Pill::Content(Pill::Idle{})) << "an empty strip is not the idle one";
  EXPECT_NE(Pill::Content(Pill::Message{"Отменено"}), Pill::Content(Pill::Message{"Отменен"}));
}

// Must stay wider than 260 when laid out and free of line breaks: the size, ellipsis and pixel
// checks below all count on it being cut.
const QString kLong = QStringLiteral(
    "Не удалось вставить текст в активное приложение: он скопирован, вставьте его сами сочетанием Ctrl+V");

TEST(HUDPillMirrorTest, ThePillIs32HighAnd28WiderThanItsContent) {
  // The strip is 13 bars of 2.5 with 12 gaps of 2.5, which makes 62.5; the 28 is a padding of 14
  // on each side.
  EXPECT_EQ(Pill(Pill::Idle{}).size(), QSizeF(62.5 + 28, 32));
  EXPECT_EQ(Pill(Pill::Bars{{0.5f}}).size(), QSizeF(90.5, 32));
  EXPECT_EQ(Pill(Pill::Shimmer{2}).size(), QSizeF(90.5, 32));
  EXPECT_EQ(Pill(Pill::Message{kLong}).size(), QSizeF(288, 32)) << "a long message is cut at 260";
  // The second argument limits the whole pill, padding included, so 150 leaves 122 for the text.
  EXPECT_EQ(Pill(Pill::Message{kLong}, 150).size(), QSizeF(150, 32)) << "and to the room it is offered";
  // The offered room is an upper limit only; a message that already fits is not stretched to it.
  EXPECT_EQ(Pill(Pill::Message{"Отменено"}, 150).size().width(), Pill(Pill::Message{"Отменено"}).size().width());
  EXPECT_EQ(Pill(Pill::Idle{}, 50).size().width(), 90.5) << "the strip never shrinks";
  const double shortWidth = Pill(Pill::Message{"Отменено"}).size().width();
  EXPECT_GT(shortWidth, 28 + 30);
  EXPECT_LT(shortWidth, 28 + 100);

  // A CR LF pair counts as one break and becomes a single space, not two.
  EXPECT_EQ(Pill::messageLine("Первая строка\nвторая\r\nтретья"), "Первая строка вторая третья");
  EXPECT_TRUE(Pill::messageLine(kLong).endsWith(QChar(0x2026))) << Pill::messageLine(kLong).toStdString();
  EXPECT_EQ(Pill::messageLine("Отменено"), "Отменено");
}

class HUDPillMirrorShotTest : public OnboardingTest {};

// Every content on the canvas, one pill a row, 40 apart; the probes read the pixels at the
// edges the sizes promise.
TEST_F(HUDPillMirrorShotTest, EveryContentAndTheEdgesOfALongMessage) {
  const std::vector<Pill> pills = {Pill(Pill::Idle{}),          Pill(Pill::Bars{{0.3f, 0.6f, 0.9f, 0.45f, 0.2f}}),
                                   Pill(Pill::Shimmer{0}),       Pill(Pill::Message{"Отменено"}),
                                   Pill(Pill::Message{kLong}),   Pill(Pill::Message{"Первая строка\nи вторая\nи третья"})};
  // Six rows of 40 and a margin of 8 make 248. Each pill is 32 high, which leaves 8 of bare canvas
  // between neighbours for the probes around the edges.
  Canvas canvas(nullptr, QSize(320, static_cast<int>(pills.size()) * 40 + 8));
  canvas.draw = [&](QPainter& painter) {
    for (std::size_t i = 0; i < pills.size(); ++i) pills[i].paint(painter, QPointF(10, 8 + 40.0 * static_cast<double>(i)));
  };
  const QImage image = shot(canvas);
  auto top = [](int row) { return 8.0 + 40 * row; };

  // The long message: black up to 288 from its left, canvas after.
  EXPECT_TRUE(colorNear(pixelAt(image, {10 + 280, top(4) + 16}), Qt::black, 2));
  EXPECT_TRUE(colorNear(pixelAt(image, {10 + 288.5, top(4) + 16}), ui::Site::canvas, 0));
  // The line-broken message stays one 32-high line: nothing drawn in the rows around it.
  EXPECT_EQ(inkIn(image, QRectF(10, top(5) - 3.5, 300, 3)), 0);
  // The strip begins half a unit below the pill, so blending at its own edge is not counted as
  // ink.
  EXPECT_EQ(inkIn(image, QRectF(10, top(5) + 32.5, 300, 3)), 0);
  EXPECT_GT(inkIn(image, QRectF(24, top(5) + 8, 260, 16), Qt::black), 200) << "the text is there";
  // The idle strip: bars at 0.45 white over black; a full bar of the strip white.
  const double firstBar = 10 + 14 + 1.25;
  // White at 0.45 over black is 0.45 × 255, about 115.
  EXPECT_TRUE(colorNear(pixelAt(image, {firstBar, top(0) + 16}), QColor(115, 115, 115), 3));
  // Five levels fill bars 8 to 12, so bar 10, five units per bar from the first, shows the 0.9.
  EXPECT_TRUE(colorNear(pixelAt(image, {firstBar + 10 * 5, top(1) + 16}), Qt::white, 3)) << "level 0.9: full height";
  // A bar 18 high reaches 9 above the middle. This probe sits in its last half unit, and the wide
  // tolerance leaves room for a blended end.
  EXPECT_TRUE(colorNear(pixelAt(image, {firstBar + 10 * 5, top(1) + 16 - 8.5}), Qt::white, 40)) << "18 high";
  // A bar at the minimum reaches only 1.25 above the middle, so 2 above it is already background.
  EXPECT_TRUE(colorNear(pixelAt(image, {firstBar, top(1) + 16 - 2}), Qt::black, 2)) << "a missing level: 2.5 high";
  // The shimmer at 0: bar 10 bright, bar 0 dark.
  EXPECT_TRUE(colorNear(pixelAt(image, {firstBar + 10 * 5, top(2) + 16}), QColor(199, 199, 199), 4));
  // The dark opacity 0.28 gives 71 of 255, as the bright 0.78 gives 199 above.
  EXPECT_TRUE(colorNear(pixelAt(image, {firstBar, top(2) + 16}), QColor(71, 71, 71), 4));
}

}  // namespace
}  // namespace tovik::onboarding
