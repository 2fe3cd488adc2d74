/*
 * Tests the permissions illustration, first its pure functions and then the drawn widget. Each
 * tile turns its status, whether it is the one asked for, and the pulse into a look; the pulse
 * comes from the loop time, or rests at its middle value when there is none. The widget tests set
 * permissions and a current kind, then sample pixels of a rendered picture at points worked out
 * from the tiles' geometry. The last one steps the fixture's virtual clock instead, to see a
 * change settle.
 */
#include "app/onboarding/PermissionsArt.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <cmath>

#include "app/onboarding/LoopClock.h"
#include "tests/app/onboarding/OnboardingFixture.h"

namespace tovik::onboarding {
namespace {

using app::PermissionKind;
using app::PermissionStatus;
using testing::colorNear;
using testing::pixelAt;
using ui::Site::fg;

app::PermissionsState state(PermissionStatus microphone, PermissionStatus accessibility,
                            PermissionStatus inputMonitoring = PermissionStatus::unknown) {
  return {microphone, accessibility, inputMonitoring};
}

TEST(PermissionsSceneTest, ThePulseRunsOnceEvery2_6SecondsAndTheBorderBetween0_35And0_75) {
  EXPECT_EQ(PermissionsArt::pulse(std::nullopt), 0.5);
  EXPECT_DOUBLE_EQ(PermissionsArt::pulse(0), 0);
  EXPECT_DOUBLE_EQ(PermissionsArt::pulse(1.3), 1);
  double low = 1, high = 0;
  // Steps finely enough to land on or beside both extremes. The border's alpha is 0.35 + 0.4 *
  // pulse: 0.35 at t = 0, 0.75 at t = 1.3, and 0.55 at the resting pulse of 0.5.
  for (double t = 0; t < 2.6; t += 0.01) {
    const double border = PermissionTile::look(PermissionStatus::denied, true, PermissionsArt::pulse(t)).border.alphaF();
    low = std::min(low, border);
    high = std::max(high, border);
  }
  EXPECT_NEAR(low, 0.35, 0.005);
  EXPECT_NEAR(high, 0.75, 0.005);
  EXPECT_NEAR(PermissionTile::look(PermissionStatus::unknown, true, PermissionsArt::pulse(std::nullopt)).border.alphaF(),
              0.55, 0.005)
      << "the static pose";
}

// Every row is drawn at a pulse of 0.25, so the alpha asked for is 0.35 + 0.4 * 0.25 = 0.45,
// written once as the sum and once as the result. A grant wins over being asked for: both granted
// rows expect the same look.
TEST(PermissionsSceneTest, TileLooks) {
  struct Case {
    const char* what;
    PermissionStatus status;
    bool current;
    PermissionTile::Look look;
  };
  const Case cases[] = {
      {"granted", PermissionStatus::granted, false, {ui::Site::surface, ui::Site::lineStrong, 1, fg, fg, 1}},
      {"granted while asked for: granted", PermissionStatus::granted, true, {ui::Site::surface, ui::Site::lineStrong, 1, fg, fg, 1}},
      {"asked for", PermissionStatus::denied, true, {ui::Site::surface2, ui::withAlpha(fg, 0.35 + 0.4 * 0.25), 1.5, fg, fg, 0}},
      {"asked for, unknown yet", PermissionStatus::unknown, true, {ui::Site::surface2, ui::withAlpha(fg, 0.45), 1.5, fg, fg, 0}},
      {"neither", PermissionStatus::denied, false, {ui::Site::surface, ui::Site::line, 1, ui::Site::subtle, ui::Site::muted, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PermissionTile::Look l = PermissionTile::look(c.status, c.current, 0.25);
    EXPECT_EQ(l.fill, c.look.fill);
    EXPECT_TRUE(colorNear(l.border, c.look.border, 1));
    EXPECT_EQ(l.borderWidth, c.look.borderWidth);
    EXPECT_EQ(l.icon, c.look.icon);
    EXPECT_EQ(l.title, c.look.title);
    EXPECT_EQ(l.badge, c.look.badge);
  }
  // The connector follows the microphone: its grant alone makes the line strong, while a grant of
  // accessibility alone leaves it plain.
  EXPECT_EQ(PermissionsArt::connectorColor(state(PermissionStatus::granted, PermissionStatus::denied), 1), ui::Site::lineStrong);
  EXPECT_EQ(PermissionsArt::connectorColor(state(PermissionStatus::denied, PermissionStatus::granted), 1), ui::Site::line);
}

class PermissionsArtTest : public OnboardingTest {
 protected:
  static QString nameOf(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); }
};

TEST_F(PermissionsArtTest, OneReadableTilePerAskedPermissionNamedWithItsStatus) {
  PermissionsArt art;
  // An assertion rather than an expectation, because the lines below index the first two tiles and
  // would read past the end of a shorter list.
  ASSERT_EQ(art.tiles().size(), 2u) << "input monitoring has no tile";
  EXPECT_EQ(art.tiles()[0]->kind(), PermissionKind::microphone);
  EXPECT_EQ(art.tiles()[1]->kind(), PermissionKind::accessibility);
  art.setPermissions(state(PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::granted));
  for (PermissionTile* tile : art.tiles()) {
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tile)->role(), QAccessible::StaticText);
  }
  EXPECT_EQ(nameOf(art.tiles()[0]), "Микрофон: Разрешено");
  EXPECT_EQ(nameOf(art.tiles()[1]), "Специальные возможности: Не выдано");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&art)->childCount(), 2) << "nothing else is read out";

  // Input monitoring changes nothing in the scene.
  const QImage before = shot(art, "before");
  art.setPermissions(state(PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::denied));
  // QImage compares contents, so the two pictures must match pixel for pixel; between them input
  // monitoring goes from granted to denied.
  EXPECT_EQ(shot(art, "after"), before);
}

TEST_F(PermissionsArtTest, BothGrantedCarryTheBadgeAndLightTheConnector) {
  auto* art = new PermissionsArt;
  Canvas canvas(art, QSize(720, 292));
  art->setPermissions(state(PermissionStatus::granted, PermissionStatus::granted));
  const QImage image = shot(canvas);
  for (PermissionTile* tile : art->tiles()) {
    // badgeRect() and squareRect() are in the tile's own coordinates; adding the tile's position
    // turns them into places in the picture.
    const QRectF badge = tile->badgeRect().translated(tile->pos());
    EXPECT_TRUE(colorNear(pixelAt(image, badge.center() - QPointF(0, 8)), ui::Site::success, 2)) << "the badge's fill";
    // 8 above the centre is still fill and 12.5 above is already ring, so the two samples bracket
    // the radius of the badge's fill.
    EXPECT_TRUE(colorNear(pixelAt(image, badge.center() - QPointF(0, 12.5)), ui::Site::canvas, 2)) << "its canvas ring";
    const QRectF square = tile->squareRect().translated(tile->pos());
    EXPECT_TRUE(colorNear(pixelAt(image, {square.left() + 0.25, square.center().y()}), ui::Site::lineStrong, 3));
    EXPECT_TRUE(colorNear(pixelAt(image, square.center() + QPointF(30, 30)), ui::Site::surface, 1));
  }
  const QRectF first = art->tiles()[0]->geometry();
  const QRectF second = art->tiles()[1]->geometry();
  const QPointF connector((first.right() + second.left()) / 2, first.top() + PermissionTile::kBadgeRoom + 46);
  EXPECT_TRUE(colorNear(pixelAt(image, connector), ui::Site::lineStrong, 2));
}

TEST_F(PermissionsArtTest, TheTileAskedForIsLitWithAPulsingBorderAndTheOtherIsQuiet) {
  auto* art = new PermissionsArt;
  Canvas canvas(art, QSize(720, 292));
  art->setPermissions(state(PermissionStatus::denied, PermissionStatus::denied));
  art->setCurrent(PermissionKind::microphone);
  const QImage image = shot(canvas);
  PermissionTile* mic = art->tiles()[0];
  const QRectF square = mic->squareRect().translated(mic->pos());
  // The 1.5-wide border at the static pulse (0.55) over the lit fill.
  EXPECT_TRUE(colorNear(pixelAt(image, {square.left() + 0.75, square.center().y()}), over(fg, 0.55, ui::Site::surface2), 3));
  EXPECT_TRUE(colorNear(pixelAt(image, square.center() + QPointF(30, 30)), ui::Site::surface2, 1));
  const QRectF badge = mic->badgeRect().translated(mic->pos());
  // A badge would reach above the square, so its upper 8.5 points are bare canvas without one.
  // Lower rows are left out because the square's own border and fill would count as ink.
  EXPECT_EQ(inkIn(image, QRectF(badge.left(), badge.top(), badge.width(), 8.5)), 0) << "no badge above the square";
  PermissionTile* quiet = art->tiles()[1];
  const QRectF other = quiet->squareRect().translated(quiet->pos());
  EXPECT_TRUE(colorNear(pixelAt(image, {other.left() + 0.25, other.center().y()}), ui::Site::line, 3));
  const QPointF connector((mic->geometry().right() + quiet->geometry().left()) / 2.0,
                          mic->geometry().top() + PermissionTile::kBadgeRoom + 46);
  EXPECT_TRUE(colorNear(pixelAt(image, connector), ui::Site::line, 2));
}

TEST_F(PermissionsArtTest, AGrantEasesTheBadgeInOverFourTenths) {
  PermissionsArt art;
  art.resize(720, 292);
  art.setCurrent(PermissionKind::microphone);
  art.show();
  // Two clocks are at work: art.clock() is the art's own loop, running here for the pulse, while
  // the fixture's `clock` is the virtual time advanced below.
  EXPECT_TRUE(art.clock().isRunning()) << "the current tile pulses";
  art.setPermissions(state(PermissionStatus::granted, PermissionStatus::denied));
  EXPECT_EQ(art.tiles()[0]->status(), PermissionStatus::granted);
  // The new status is readable at once and its drawing eases in afterwards, so something must be
  // moving right after the call.
  EXPECT_GT(driver.movingCount(), 0u);
  clock.advance(0.45);
  EXPECT_EQ(driver.movingCount(), 0u) << "settled after the 0.4-s change";
}

}  // namespace
}  // namespace tovik::onboarding
