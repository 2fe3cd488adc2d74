// The tray item's picture: the badge rule, the image's width from the mark's aspect, the cut-out
// badge (probed by alpha against the bare mark) and the per-badge cache.
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/hud/MenuBarIcon.h"
#include "app/ui/Theme.h"
#include "app/ui/ZorvekMark.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::hud {
namespace {

using Badge = MenuBarIcon::Badge;

// Checks MenuBarIcon from the choice of badge down to single pixels. The rule and width tests need
// no image; the drawing tests call draw() with an explicit mark size, scale 2 and black, so a
// badge can be compared pixel for pixel with the bare mark. The icon tests go through image() and
// tinted() instead, whose results are kept and are compared by cache key. Probe points are given
// in points, not pixels: the mark is 18 by 15 points, which is 36 by 30 pixels at scale 2.
app::HUDNoticeAction learnedWordAction() {
  return app::HUDNoticeAction::undo(app::LearnedWord{CorrectionCandidate("кубер", "Kubernetes", false),
                                                     VocabularyLearnChange::createdEntry(Uuid::random())});
}

// Alpha alone tells cut-out from drawn: 0 is a hole, 255 is solid, and values between come from
// softened edges.
int alphaAt(const QImage& image, QPointF point) { return tovik::testing::pixelAt(image, point).alpha(); }

// An error state carries real failures as well as the learned-word notice, so the state alone
// cannot decide. The two error rows differ in their action: without one the badge is error, with
// the undo action it is none.
TEST(MenuBarIcon, TheBadgeFollowsTheStateAndTheLearnedWordNoticeShowsNone) {
  struct Case {
    DictationState state;
    std::optional<app::HUDNoticeAction> action;
    Badge badge;
  };
  const Case cases[] = {
      {DictationState::recording(false), std::nullopt, Badge::recording},
      {DictationState::recording(true), std::nullopt, Badge::recording},
      {DictationState::transcribing(), std::nullopt, Badge::working},
      {DictationState::cleaning(), std::nullopt, Badge::working},
      {DictationState::inserting(), std::nullopt, Badge::working},
      {DictationState::error("Нет микрофона"), std::nullopt, Badge::error},
      {DictationState::error("Kubernetes добавлено в словарь"), learnedWordAction(), Badge::none},
      {DictationState::idle(), std::nullopt, Badge::none},
      {DictationState::cancelled(), std::nullopt, Badge::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MenuBarIcon::badge(c.state, c.action), c.badge) << static_cast<int>(c.state.kind());
  }
  EXPECT_EQ(MenuBarIcon::glyph(Badge::none), std::nullopt);
  EXPECT_EQ(MenuBarIcon::glyph(Badge::recording), "mic.fill");
  EXPECT_EQ(MenuBarIcon::glyph(Badge::working), "ellipsis");
  EXPECT_EQ(MenuBarIcon::glyph(Badge::error), "exclamationmark");
}

// The aspect is multiplied by the height of 15 points: 70/40 gives 26.25 and so 26, while 53/30
// gives 26.5 and so 27. The second case pins the rounding, since half-to-even would give 26.
TEST(MenuBarIcon, TheWidthIsTheAspectTimesFifteenRoundedHalfAwayAndAnUnusableMarkHasNone) {
  EXPECT_EQ(MenuBarIcon::width({70, 40}), 26);  // 26.25
  EXPECT_EQ(MenuBarIcon::width({53, 30}), 27);  // 26.5
  EXPECT_EQ(MenuBarIcon::width({512, 256}), 30);
  EXPECT_EQ(MenuBarIcon::width(ui::ZorvekMark::kBox), 18);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each size fails in its own way: a zero height divides by zero, a negative side gives a
  // negative width, and NaN or infinity carries through. The last has two finite positive sides,
  // yet 1e300 / 1e-300 overflows to infinity, so checking the sides alone is not enough.
  for (QSizeF bad : {QSizeF(70, 0), QSizeF(0, 0), QSizeF(-5, 10), QSizeF(nan, 10), QSizeF(10, nan), QSizeF(inf, 10),
                     QSizeF(1e300, 1e-300)}) {
    EXPECT_EQ(MenuBarIcon::width(bad), std::nullopt) << bad.width() << " x " << bad.height();
  }
}

TEST(MenuBarIcon, AMarkWithoutHeightDrawsTheWaveformFallbackForEveryBadge) {
  const QImage fallback = MenuBarIcon::draw(Badge::none, std::nullopt, 2, Qt::black);
  EXPECT_EQ(fallback.size(), QSize(30, 30)) << "the glyph's 15-point square";
  int opaque = 0;
  for (int y = 0; y < fallback.height(); ++y) {
    // Counts pixels that are more than half opaque, so faint edge pixels alone cannot pass for a
    // drawn waveform.
    for (int x = 0; x < fallback.width(); ++x) opaque += qAlpha(fallback.pixel(x, y)) > 128;
  }
  EXPECT_GT(opaque, 20) << "the waveform is drawn";
  for (Badge badge : MenuBarIcon::allBadges) {
    // A height of 0 has no usable width and must end in the same picture as no mark at all.
    // Comparing whole images also shows that the fallback carries no badge.
    EXPECT_EQ(MenuBarIcon::draw(badge, QSizeF(70, 0), 2, Qt::black), fallback) << static_cast<int>(badge);
  }
}

TEST(MenuBarIcon, TheDiscIsOpaqueTheRingAndGlyphAreClearAndTheMarkElsewhereIsUnchanged) {
  const QSizeF mark = ui::ZorvekMark::kBox;
  const QImage bare = MenuBarIcon::draw(Badge::none, mark, 2, Qt::black);
  ASSERT_EQ(bare.size(), QSize(36, 30));
  const double W = 18, H = 15, r = MenuBarIcon::kDisc / 2;
  // The disc touches the right and bottom edges of the mark's box, so its centre lies one radius
  // in from both.
  const QPointF centre(W - r, H - r);
  // A point on the ring towards the upper left, where the bare mark is opaque (the Z's diagonal).
  const QPointF ring = centre + QPointF(-1, -1) * ((r + MenuBarIcon::kRing / 2) / std::sqrt(2.0));
  // Without this check a clear ring would prove nothing, because the bare mark could be
  // transparent at that spot anyway.
  ASSERT_EQ(alphaAt(bare, ring), 255) << "the probe must lie on the mark";

  for (Badge badge : {Badge::recording, Badge::working, Badge::error}) {
    SCOPED_TRACE(static_cast<int>(badge));
    const QImage image = MenuBarIcon::draw(badge, mark, 2, Qt::black);
    ASSERT_EQ(image.size(), bare.size());
    EXPECT_EQ(alphaAt(image, ring), 0) << "the ring is clear";
    // Inside the disc, beside the glyph's square.
    EXPECT_EQ(alphaAt(image, centre + QPointF(-r + 0.7, 0)), 255) << "the disc is opaque";
    // The probe sits 0.7 of a point inside the disc's edge, past the softened rim but still
    // outside the glyph.
    EXPECT_EQ(alphaAt(image, centre + QPointF(0, -r + 0.7)), 255) << "the disc is opaque";
    // Every pixel clear of the grown disc is the bare mark's.
    int changed = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // Converts a pixel's centre to points at scale 2: pixel (35, 29) becomes (17.75, 14.75).
        const QPointF p((x + 0.5) / 2, (y + 0.5) / 2);
        // The extra half point is one pixel at this scale. It leaves out edge pixels that the
        // ring's curve touches only in part.
        if (std::hypot(p.x() - centre.x(), p.y() - centre.y()) < r + MenuBarIcon::kRing + 0.5) continue;
        changed += image.pixel(x, y) != bare.pixel(x, y);
      }
    }
    EXPECT_EQ(changed, 0);
  }
  // The glyphs are cut out of the disc: the microphone's body and the exclamation mark's bar.
  EXPECT_LT(alphaAt(MenuBarIcon::draw(Badge::recording, mark, 2, Qt::black), centre + QPointF(0, -1)), 20);
  // The limits differ by glyph and stay above 0, which leaves room for a softened edge at the
  // probed pixel.
  EXPECT_LT(alphaAt(MenuBarIcon::draw(Badge::error, mark, 2, Qt::black), centre + QPointF(0, -1)), 90);
  EXPECT_LT(alphaAt(MenuBarIcon::draw(Badge::working, mark, 2, Qt::black), centre), 60);
}

TEST(MenuBarIcon, ImagesAreMadeOncePerBadgeAtBothScalesAndTintedForTheTray) {
  for (Badge badge : MenuBarIcon::allBadges) {
    const QIcon first = MenuBarIcon::image(badge);
    // A QIcon's cache key is shared by its copies, so equal keys mean the second call returned the
    // stored icon and did not draw a new one.
    EXPECT_EQ(first.cacheKey(), MenuBarIcon::image(badge).cacheKey());
    EXPECT_EQ(MenuBarIcon::tinted(badge, ui::Appearance::dark).cacheKey(),
              MenuBarIcon::tinted(badge, ui::Appearance::dark).cacheKey());
    // QIcon does not enlarge a pixmap beyond what it holds, so getting 36 by 30 pixels shows that
    // a scale 2 image is really there.
    const QPixmap two = first.pixmap(QSize(18, 15), 2.0);
    EXPECT_EQ(two.size(), QSize(36, 30));
    EXPECT_EQ(first.pixmap(QSize(18, 15), 1.0).size(), QSize(18, 15));
  }
  // Guards the other side of the cache: a key that left out the badge or the appearance would hand
  // back the wrong picture.
  EXPECT_NE(MenuBarIcon::image(Badge::none).cacheKey(), MenuBarIcon::image(Badge::error).cacheKey());
  EXPECT_NE(MenuBarIcon::tinted(Badge::none, ui::Appearance::light).cacheKey(),
            MenuBarIcon::tinted(Badge::none, ui::Appearance::dark).cacheKey());

  // Tinted: the mark in the text colour of the tray's appearance.
  const QImage light = MenuBarIcon::tinted(Badge::none, ui::Appearance::light).pixmap(QSize(18, 15), 2.0).toImage();
  const QImage dark = MenuBarIcon::tinted(Badge::none, ui::Appearance::dark).pixmap(QSize(18, 15), 2.0).toImage();
  const QPointF onMark(9, 1.5);  // the top bar
  EXPECT_TRUE(tovik::testing::colorNear(tovik::testing::pixelAt(light, onMark),
                                        ui::Color::tovikText.resolve(ui::Appearance::light)));
  EXPECT_TRUE(tovik::testing::colorNear(tovik::testing::pixelAt(dark, onMark),
                                        ui::Color::tovikText.resolve(ui::Appearance::dark)));
}

TEST(MenuBarIcon, TheTooltipIsTovikAndTheStatusInEitherLanguage) {
  EXPECT_EQ(MenuBarIcon::label("Готово к диктовке"), "Tovik: Готово к диктовке");
  // The status arrives already worded, so only the prefix is added, and it must stay the same when
  // the language changes.
  app::testing::LanguageGuard english(app::UiLanguage::en);
  EXPECT_EQ(MenuBarIcon::label("Ready"), "Tovik: Ready");
}

// The four badges side by side on both trays' backgrounds, for review; each badge is its own
// image.
TEST(MenuBarIcon, ReviewStripOfTheFourBadges) {
  for (Badge badge : {Badge::recording, Badge::working, Badge::error}) {
    EXPECT_NE(MenuBarIcon::draw(badge, ui::ZorvekMark::kBox, 2, Qt::black),
              MenuBarIcon::draw(Badge::none, ui::ZorvekMark::kBox, 2, Qt::black));
  }
  EXPECT_NE(MenuBarIcon::draw(Badge::working, ui::ZorvekMark::kBox, 2, Qt::black),
            MenuBarIcon::draw(Badge::error, ui::ZorvekMark::kBox, 2, Qt::black));
  // Four cells of 30 points plus 10 of margin, by two rows of 25, make 130 by 50 points, or 520 by
  // 200 pixels. With the pixel ratio set to 4, the painting below works in points.
  QImage strip(QSize(4 * 30 + 10, 2 * 25) * 4, QImage::Format_ARGB32_Premultiplied);
  strip.setDevicePixelRatio(4);
  QPainter painter(&strip);
  for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
    const int row = appearance == ui::Appearance::light ? 0 : 25;
    // A new QImage starts with undefined pixels; the two fills together cover the whole strip, so
    // none of them are left.
    painter.fillRect(QRectF(0, row, 4 * 30 + 10, 25), ui::Color::tovikSidebar.resolve(appearance));
    int x = 5;
    for (Badge badge : MenuBarIcon::allBadges) {
      painter.drawPixmap(QPointF(x, row + 5), MenuBarIcon::tinted(badge, appearance).pixmap(QSize(18, 15), 4.0));
      x += 30;
    }
  }
  // Painting must be finished before the image is read or saved.
  painter.end();
  tovik::testing::saveForReview(strip);
}

}  // namespace
}  // namespace tovik::hud
