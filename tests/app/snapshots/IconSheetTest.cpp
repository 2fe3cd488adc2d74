/*
 * Checks the icon sheet's cell geometry against its spacing, then renders it in both appearances
 * and samples points where icon ink or bare background must lie. Both halves count from the same
 * corner, 16 points in from the top left, so a change of padding or column width moves the sample
 * points as well.
 */
#include "app/snapshots/IconSheet.h"

#include <gtest/gtest.h>

#include "app/ui/Theme.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::snapshots {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;

TEST(IconSheetTest, SixColumnsOfAllFiftySixIconsLaidOnTheBackground) {
  IconSheet sheet;
  EXPECT_EQ(sheet.width(), 770);
  // 56 icons in sixes fill nine rows and leave two for a tenth.
  EXPECT_EQ(sheet.rows(), 10);
  EXPECT_DOUBLE_EQ(IconSheet::padding * 2 + 6 * IconSheet::columnWidth + 5 * IconSheet::columnGap, 770);
  EXPECT_EQ(sheet.cellRect(0).topLeft(), QPointF(16, 16));
  // Index 7 is 6 + 1: second row, second column, so one step along both axes.
  EXPECT_EQ(sheet.cellRect(7).topLeft(), QPointF(16 + 124, 16 + sheet.cellHeight() + 10));
  EXPECT_EQ(sheet.cellRect(55).left(), 16 + 124) << "the last row holds two cells";
  EXPECT_NEAR(sheet.height(), sheet.cellRect(55).bottom() + 16, 1);

  for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
    snapshots::RenderOptions options;
    options.appearance = appearance;
    const QImage image =
        tovik::testing::renderForTest(sheet, options, appearance == ui::Appearance::dark ? "dark" : "light");
    EXPECT_EQ(image.width(), 1540);
    EXPECT_TRUE(colorNear(pixelAt(image, {4, 4}), ui::Color::tovikBackground.resolve(appearance), 1));
    // fnKey at 48 points (after 16 + 8 + 24 + 8): its key rectangle's left edge at box x 4.
    EXPECT_TRUE(colorNear(pixelAt(image, {16 + 56 + 4 * 2, 16 + 24}), ui::Color::tovikText.resolve(appearance), 40));
    // The 16-point icon sits on the row's bottom: nothing of it above 48 - 16.
    EXPECT_TRUE(colorNear(pixelAt(image, {16 + 2, 16 + 12}), ui::Color::tovikBackground.resolve(appearance), 1));
    EXPECT_TRUE(colorNear(pixelAt(image, {16 + 2, 16 + 32 + 8}), ui::Color::tovikText.resolve(appearance), 60));
  }
}

}  // namespace
}  // namespace tovik::snapshots
