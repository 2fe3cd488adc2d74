/*
 * Pins a list of four rows, each with an icon, a title and a detail, along with its entrance and
 * its accessible texts. Showing the widget starts a staggered rise; the tests then step the
 * fixture's clock to chosen instants and read each cell's opacity and offset. The entrance is
 * skipped under reduced motion and left out of shots, so an image taken halfway must equal one
 * taken before the first show.
 */
#include "app/onboarding/DoneArt.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include "app/ui/Appearance.h"
#include "app/ui/TextLabel.h"
#include "tests/app/onboarding/OnboardingFixture.h"

namespace tovik::onboarding {
namespace {

TEST(DoneListTest, FourPromisesWithTheirIcons) {
  ASSERT_EQ(DoneArt::rows.size(), 4u);
  EXPECT_EQ(DoneArt::rows[0].icon, ui::TovikIconName::laptop);
  EXPECT_STREQ(DoneArt::rows[0].title, "Всё на вашем компьютере");
  EXPECT_EQ(DoneArt::rows[1].icon, ui::TovikIconName::speed);
  EXPECT_STREQ(DoneArt::rows[1].detail, "Текст появляется за секунды");
  EXPECT_EQ(DoneArt::rows[2].icon, ui::TovikIconName::chip);
  EXPECT_EQ(DoneArt::rows[3].icon, ui::TovikIconName::shield);
  EXPECT_STREQ(DoneArt::rows[3].title, "Безопасно");
}

class DoneArtTest : public OnboardingTest {};

TEST_F(DoneArtTest, CellsRiseOneAfterAnotherOnceTheListShows) {
  DoneArt art;
  art.resize(720, 292);
  for (int e = 0; e < 4; ++e) EXPECT_EQ(art.cell(e).opacity, 1) << "nothing hidden before it shows";
  art.show();
  const double shown = clock.uptime();
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(art.cell(e).opacity, 0);
    EXPECT_EQ(art.cell(e).offset, 6);
    EXPECT_EQ(art.titleLabel(e)->opacity(), 0);
  }
  for (int e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    // Cell e starts 0.12 s after the one before it, so the four begin 0.15, 0.27, 0.39 and 0.51 s
    // after the show.
    const double delay = 0.15 + 0.12 * e;
    // advance() takes a step, not a time. Subtracting the current uptime makes each pass land
    // exactly 0.01 s before its cell's start, whatever the earlier passes used up: 0.14 s at
    // first, then 0.07 s from 0.19 to 0.26.
    clock.advance(shown + delay - 0.01 - clock.uptime());
    EXPECT_EQ(art.cell(e).opacity, 0) << "still waiting";
    if (e > 0) {
      EXPECT_GT(art.cell(e - 1).opacity, 0) << "the one before is rising";
    }
    clock.advance(0.05);
    EXPECT_GT(art.cell(e).opacity, 0);
    EXPECT_LT(art.cell(e).offset, 6);
    EXPECT_GT(art.titleLabel(e)->opacity(), 0) << "its texts fade in with it";
    EXPECT_GT(art.detailLabel(e)->opacity(), 0);
  }
  // The last cell starts at 0.15 + 0.36 = 0.51 s and is given 0.45 s to rise, so everything must
  // stand still by 0.96 s.
  clock.advance(shown + 0.15 + 0.36 + 0.45 + 0.01 - clock.uptime());
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(art.cell(e).opacity, 1);
    EXPECT_EQ(art.cell(e).offset, 0);
    // QRect::bottom() is top + height - 1, so the 1 reaches the title's real lower edge and the 3
    // is the gap under it.
    EXPECT_EQ(art.detailLabel(e)->geometry().top(), art.titleLabel(e)->geometry().bottom() + 1 + 3);
  }
  EXPECT_EQ(driver.movingCount(), 0u);
  // Once per list: shown again, it stays in place.
  art.hide();
  art.show();
  EXPECT_EQ(art.cell(2).opacity, 1);
  EXPECT_EQ(driver.movingCount(), 0u);
}

TEST_F(DoneArtTest, UnderReduceMotionEveryCellIsInPlaceFromTheStart) {
  DoneArt art;
  art.resize(720, 292);
  // Set before show(), because showing is what starts the entrance.
  ui::setReduceMotionOverride(&art, true);
  art.show();
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(art.cell(e).opacity, 1);
    EXPECT_EQ(art.cell(e).offset, 0);
    EXPECT_EQ(art.titleLabel(e)->opacity(), 1);
  }
  EXPECT_EQ(driver.movingCount(), 0u);
}

TEST_F(DoneArtTest, AShotShowsEveryCellInPlaceEvenMidEntrance) {
  auto* art = new DoneArt;
  Canvas canvas(art, QSize(720, 292));
  const QImage still = shot(canvas, "unshown");
  canvas.show();
  // At 0.2 s the first cell is on its way and the last waits until 0.51 s, so a shot that used the
  // live values would lack a whole cell.
  clock.advance(0.2);
  ASSERT_EQ(art->cell(3).opacity, 0) << "the last cell has not begun";
  const QImage mid = shot(canvas, "mid-entrance");
  for (int e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    const QRectF cell = art->cellRect(e);
    EXPECT_GT(inkIn(still, cell), 400) << "icon and texts";
    EXPECT_EQ(inkIn(mid, cell), inkIn(still, cell));
    // This rectangle is a strip 4 high that begins 2 below the cell, where a cell caught short of
    // its final place could leave ink.
    EXPECT_EQ(inkIn(still, cell.translated(0, cell.height() + 2).adjusted(0, 0, 0, -cell.height() + 4)), 0)
        << "nothing below its place";
  }
  EXPECT_EQ(mid, still);
}

TEST_F(DoneArtTest, TheEightTextsAreReadAndTheIconsAreNot) {
  DoneArt art;
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&art);
  // Four rows of two labels each; an icon exposed as a child would push the count past 8.
  ASSERT_EQ(list->childCount(), 8);
  QStringList names;
  for (int i = 0; i < list->childCount(); ++i) {
    EXPECT_EQ(list->child(i)->role(), QAccessible::StaticText);
    names << list->child(i)->text(QAccessible::Name);
  }
  for (const DoneArt::Row& row : DoneArt::rows) {
    EXPECT_TRUE(names.contains(QString::fromUtf8(row.title))) << row.title;
    EXPECT_TRUE(names.contains(QString::fromUtf8(row.detail))) << row.detail;
  }
}

}  // namespace
}  // namespace tovik::onboarding
