/*
 * Tests a card of bars with a badge whose look depends on an optional yes or no. An unset choice
 * and a yes share one look, and a no greys the bars and swaps the badge. The height, opacity and
 * colour rules are checked as pure functions, then again as pixels in shots, and the last test
 * follows the fade between looks through the motion driver's count of moving values.
 */
#include "app/onboarding/ImproveArt.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/app/onboarding/OnboardingFixture.h"

namespace tovik::onboarding {
namespace {

using testing::colorNear;
using testing::pixelAt;

const std::vector<double> kHeights = {0.45, 0.7, 0.55, 0.9, 0.6, 0.35, 0.75};

TEST(ImproveSceneTest, BarsHaveAFloorAndNoChoiceLooksLikeSharing) {
  // Heights are 96 times the value, held to at least 0.15: 96 × 0.15 = 14.4 and 96 × 0.9 = 86.4.
  EXPECT_NEAR(ImproveArt::barHeight(0.1), 14.4, 1e-9) << "the floor of 0.15";
  EXPECT_NEAR(ImproveArt::barHeight(0.9), 86.4, 1e-9);
  EXPECT_NEAR(ImproveArt::barHeight(-2), 14.4, 1e-9);
  EXPECT_NEAR(ImproveArt::barHeight(std::numeric_limits<double>::quiet_NaN()), 14.4, 1e-9);
  EXPECT_TRUE(ImproveArt::isOn(std::nullopt));
  EXPECT_TRUE(ImproveArt::isOn(true));
  EXPECT_FALSE(ImproveArt::isOn(false));
  // When on, opacity grows with the value: 0.55 + 0.45 × 0.9 = 0.955. When off it is 0.35 whatever
  // the value.
  EXPECT_DOUBLE_EQ(ImproveArt::barOpacity(true, 0.9), 0.955);
  EXPECT_EQ(ImproveArt::barOpacity(false, 0.9), 0.35);
  const ImproveArt::Look off = ImproveArt::look(false);
  EXPECT_EQ(off.barColor, ui::Site::subtle);
  EXPECT_EQ(off.badgeIcon, ui::TovikIconName::eyeOff);
  EXPECT_EQ(off.badge, ui::Site::muted);
  const ImproveArt::Look on = ImproveArt::look(true);
  EXPECT_EQ(on.barColor, ui::Site::fg2);
  EXPECT_EQ(on.badgeIcon, ui::TovikIconName::lock);
  EXPECT_EQ(on.badge, ui::Site::fg);
}

class ImproveArtTest : public OnboardingTest {};

TEST_F(ImproveArtTest, NoChoiceIsTheSharingPictureAndDecliningGreysTheBars) {
  std::vector<double> heights = kHeights;
  // An eighth bar below the floor, so that the minimum height can also be probed in the picture.
  heights.push_back(0.1);
  // Each call builds a fresh widget, so no fade from an earlier choice can enter the image. The
  // card's rectangle is copied out while the widget still exists.
  auto shotOf = [&](std::optional<bool> choice, const QString& label, QRectF* card) {
    auto* art = new ImproveArt(choice, heights, nullptr);
    Canvas canvas(art, QSize(720, 226));
    const QImage image = shot(canvas, label);
    *card = art->cardRect();
    return image;
  };
  QRectF card;
  const QImage none = shotOf(std::nullopt, "none", &card);
  EXPECT_EQ(shotOf(true, "share", &card), none) << "not chosen yet looks exactly like sharing";
  const QImage declined = shotOf(false, "declined", &card);
  EXPECT_NE(declined, none);

  // Bars stand on the row's bottom: 20 + 15 + 12 + 100 below the card's top.
  const double bottom = card.top() + 147;
  // Bars repeat every 27, starting 20 inside the card, and 9 more reaches into the bar; the eighth
  // is therefore 7 × 27 further right.
  const double first = card.left() + 20 + 9;
  const double last = card.left() + 20 + 7 * 27 + 9;  // the 0.1 bar
  // 40 above the bottom is inside the first bar, which is 43.2 high; its opacity is 0.55 + 0.45 ×
  // 0.45 = 0.7525 over the card.
  EXPECT_TRUE(colorNear(pixelAt(none, {first, bottom - 40}), over(ui::Site::fg2, 0.55 + 0.45 * 0.45, ui::Site::surface), 2));
  EXPECT_TRUE(colorNear(pixelAt(declined, {first, bottom - 40}), over(ui::Site::subtle, 0.35, ui::Site::surface), 2));
  EXPECT_TRUE(colorNear(pixelAt(none, {first, bottom - 45}), ui::Site::surface, 2)) << "0.45 × 96 = 43.2 high";
  EXPECT_TRUE(colorNear(pixelAt(none, {last, bottom - 13}), over(ui::Site::fg2, 0.55 + 0.45 * 0.1, ui::Site::surface), 2));
  // Together with the probe at 13 this brackets the top edge at 14.4.
  EXPECT_TRUE(colorNear(pixelAt(none, {last, bottom - 15.5}), ui::Site::surface, 2)) << "0.1 draws 14.4 high";
  // The badge passes the card's corner by 14: its fill above the card.
  EXPECT_TRUE(colorNear(pixelAt(none, {card.right() + 5, card.top() - 5}), ui::Site::surface2, 2));
}

TEST_F(ImproveArtTest, AChangeOfChoiceFadesOverThreeTenths) {
  ImproveArt art(true, kHeights);
  art.resize(720, 226);
  art.show();
  art.setChoice(false);
  EXPECT_EQ(driver.movingCount(), 1u);
  clock.advance(0.35);
  EXPECT_EQ(driver.movingCount(), 0u);
  art.setChoice(std::nullopt);
  EXPECT_EQ(driver.movingCount(), 1u) << "back to the lit card";
  // Yes looks the same as no choice, and 0.35 s from here covers the 0.3 s fade whether it carried
  // on or began anew.
  art.setChoice(true);
  clock.advance(0.35);
  EXPECT_EQ(driver.movingCount(), 0u);
}

}  // namespace
}  // namespace tovik::onboarding
