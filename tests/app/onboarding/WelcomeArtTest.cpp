#include "app/onboarding/WelcomeArt.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/onboarding/LoopClock.h"
#include "app/ui/OnboardingStyle.h"
#include "tests/app/onboarding/OnboardingFixture.h"

namespace tovik::onboarding {
namespace {

using testing::colorNear;
using testing::pixelAt;
using Frame = WelcomeArt::Frame;

constexpr int kLength = 47;  // the Russian sentence's characters

bool isBars(const Frame& f) { return std::holds_alternative<HUDPillMirror::Bars>(f.content); }

TEST(WelcomeSceneTest, MovingValuesAlongTheLoop) {
  struct Case {
    double t;
    double key, pill;
    int characters;
    double textOpacity, caret;
    bool bars;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 1, 1, true},         // key up, no pill, empty window, caret on (sin 0 > −0.2)
      {0.9, 0.5, 0, 0, 1, 0, true},     // the key halfway down; the caret blinks (off)
      {2.1, 1, 1, 0, 1, 0, true},       // talking; the caret blinks off (sin(2π·2.1/1.1) < −0.2)
      {3.5, 0.5, 1, 0, 1, 1, true},     // the key halfway up
      {3.6, 0, 1, 0, 1, 1, false},      // recognising: the shimmer
      {5.2, 0, 0, 24, 1, 1, false},     // typing, half the sentence, a steady caret
      {5.9, 0, 0, kLength, 1, 1, false},
      {6.325, 0, 0, kLength, 1, 0, false},  // the whole sentence; the caret blinks again
      {7.3, 0, 0, kLength, 1, 0, false},
      {7.55, 0, 0, kLength, 0.5, 0, false},
      {7.9, 0, 0, kLength, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const Frame f = WelcomeArt::frame(c.t, kLength);
    EXPECT_NEAR(f.key, c.key, 1e-9);
    EXPECT_NEAR(f.pill, c.pill, 1e-9);
    EXPECT_EQ(f.characters, c.characters);
    EXPECT_NEAR(f.textOpacity, c.textOpacity, 1e-9);
    EXPECT_EQ(f.caret, c.caret);
    EXPECT_EQ(isBars(f), c.bars);
  }
  const auto talking = WelcomeArt::levels(2.1);
  EXPECT_EQ(WelcomeArt::frame(2.1, kLength).content,
            HUDPillMirror::Content(HUDPillMirror::Bars{{talking.begin(), talking.end()}}));
  EXPECT_EQ(WelcomeArt::frame(4.0, kLength).content, HUDPillMirror::Content(HUDPillMirror::Shimmer{4.0}));
  // The whole sentence at full opacity all through 5.9–7.3 s.
  for (double t = 5.9; t <= 7.3; t += 0.05) {
    const Frame f = WelcomeArt::frame(t, kLength);
    EXPECT_EQ(f.characters, kLength) << t;
    EXPECT_EQ(f.textOpacity, 1) << t;
  }
  // The wrap shows no jump: the end of the loop is the empty, pill-less start.
  const Frame end = WelcomeArt::frame(7.999, kLength);
  EXPECT_EQ(end.pill, 0);
  EXPECT_EQ(end.key, 0);
  EXPECT_EQ(end.textOpacity, 0);
}

TEST(WelcomeSceneTest, TheStaticPoseIsTheKeyDownWithTheVoiceAndTheWholeSentence) {
  const Frame f = WelcomeArt::frame(std::nullopt, kLength);
  EXPECT_EQ(f.key, 1);
  EXPECT_EQ(f.pill, 1);
  const auto levels = WelcomeArt::levels(2.1);
  EXPECT_EQ(f.content, HUDPillMirror::Content(HUDPillMirror::Bars{{levels.begin(), levels.end()}}));
  EXPECT_EQ(f.characters, kLength);
  EXPECT_EQ(f.textOpacity, 1);
  EXPECT_EQ(f.caret, 1);
}

TEST(WelcomeSceneTest, LevelsStayWithinTheirRangeAndTravelRightToLeft) {
  float low = 1, high = 0;
  for (double t = 0; t < 8; t += 0.01) {
    for (float level : WelcomeArt::levels(t)) {
      EXPECT_GE(level, 0.25f);
      EXPECT_LE(level, 0.9f);
      low = std::min(low, level);
      high = std::max(high, level);
    }
  }
  EXPECT_LT(low, 0.26f) << "the range is used, not just allowed";
  EXPECT_GT(high, 0.85f);
  for (double t : {0.0, 1.3, 4.4}) {
    const auto now = WelcomeArt::levels(t), later = WelcomeArt::levels(t + 0.09);
    for (std::size_t i = 0; i + 1 < now.size(); ++i) EXPECT_NEAR(later[i], now[i + 1], 1e-5) << t << " bar " << i;
  }
}

TEST(WelcomeSceneTest, TheSentenceIsCutBetweenCharactersNeverInsideOne) {
  // A combining accent, a skin-toned emoji (two surrogate pairs) and plain letters.
  const WelcomeArt::Sentence s(QStringLiteral("Пре\u0301вью 👍🏽 ok"));
  EXPECT_EQ(s.length(), 11);
  EXPECT_EQ(s.prefix(0), "");
  EXPECT_EQ(s.prefix(3), QStringLiteral("Пре\u0301")) << "the accent stays with its letter";
  EXPECT_EQ(s.prefix(8), QStringLiteral("Пре\u0301вью 👍🏽")) << "the emoji whole";
  EXPECT_EQ(s.prefix(99), s.text());
  EXPECT_EQ(s.prefix(-4), "");
  for (int n = 0; n <= s.length(); ++n) EXPECT_TRUE(s.text().startsWith(s.prefix(n)));
}

class WelcomeArtTest : public OnboardingTest {};

TEST_F(WelcomeArtTest, TheRussianSentenceIsCountedInCharacters) {
  WelcomeArt art;
  EXPECT_EQ(art.sentence().text(), "Сделай рефакторинг useEffect и закоммить в main");
  EXPECT_EQ(art.sentence().length(), kLength);
}

TEST_F(WelcomeArtTest, OnTheLoopClockTheSceneWrapsEveryEightSeconds) {
  WelcomeArt art;
  art.resize(720, 292);
  art.show();
  EXPECT_TRUE(art.clock().isRunning());
  clock.advance(2.1);
  EXPECT_NEAR(*art.clock().time(), 2.1, 1e-9);
  clock.advance(6.0);
  EXPECT_NEAR(*art.clock().time(), 0.1, 1e-9);
  EXPECT_EQ(WelcomeArt::frame(art.clock().time(), art.sentence().length()).pill, 0);
}

TEST_F(WelcomeArtTest, TheStaticPoseAndTheStartOfTheLoopOnTheCanvas) {
  auto* art = new WelcomeArt;
  Canvas canvas(art, QSize(720, 292));
  const QImage still = shot(canvas, "static");
  const QRectF key = art->keyRect();
  const QRectF window = art->windowRect();
  // The key fully down: its face covers the dark side at the bottom.
  const QPointF keyBottom(key.center().x(), key.bottom() - 3);
  EXPECT_TRUE(colorNear(pixelAt(still, keyBottom), ui::Site::surface, 2));
  // The pill at full opacity (black, 1.3 times 90.5 wide) under the window.
  const QPointF pillLeft = art->pillCentre() - QPointF(90.5 * WelcomeArt::kPillScale / 2 - 6, 0);
  EXPECT_TRUE(colorNear(pixelAt(still, pillLeft), Qt::black, 2));
  // The whole sentence: ink across two lines of the window.
  const QRectF text = window.adjusted(16, 36, -16, -16);
  const int whole = inkIn(still, text, ui::Site::surface);
  EXPECT_GT(whole, 1500);

  // Loop time 0, drawn live (no shot): key up, no pill, only the caret in the window.
  const QImage start = paintNow(canvas, "start");
  EXPECT_TRUE(colorNear(pixelAt(start, keyBottom), ui::Site::keySide, 2));
  EXPECT_TRUE(colorNear(pixelAt(start, pillLeft), ui::Site::canvas, 2));
  const int caret = inkIn(start, text, ui::Site::surface);
  EXPECT_GT(caret, 0) << "the caret shows (sin 0 > −0.2)";
  EXPECT_LT(caret, whole / 20);
}

}  // namespace
}  // namespace tovik::onboarding
