/*
 * Checks icon drawing by looking at pixels. Symbols are painted straight into a transparent image,
 * where alpha alone tells ink from empty space, while the icon view and tile widgets go through
 * renderForTest and are probed for colour. Probe points are written in the coordinates of a
 * 24-unit icon box and scaled to the size drawn, so they move with the glyph's size and its
 * centring. Symbol lookup, stroke widths and the report for an unknown name are checked directly.
 */
#include "app/ui/AppIcon.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/IconShape.h"
#include "app/ui/SymbolGlyphs.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::ui {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;
using tovik::testing::renderForTest;

const char* const kSymbolNames[] = {"mic.fill", "ellipsis", "exclamationmark", "waveform", "doc.on.doc", "checkmark",
                                    "arrow.uturn.backward", "arrow.triangle.2.circlepath", "exclamationmark.bubble",
                                    "gearshape", "power", "character.book.closed", "info.circle", "lock.fill",
                                    "antenna.radiowaves.left.and.right.slash", "clock.arrow.circlepath",
                                    "checkmark.circle.fill", "globe"};

// Counts device pixels more than half opaque, so the faint edges of antialiasing do not count;
// each comparison adds 0 or 1.
int inkedPixels(const QImage& image) {
  int inked = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) inked += image.pixelColor(x, y).alpha() > 128;
  }
  return inked;
}

QImage paintedSymbol(const std::string& name, double pointSize, SymbolWeight weight = SymbolWeight::medium) {
  // 64 device pixels at ratio 2 give the 32-point frame that paintSymbol is handed. The fill is
  // needed because a new QImage holds undefined pixels, which would count as ink.
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintSymbol(painter, name, QRectF(0, 0, 32, 32), pointSize, weight, Qt::black);
  return image;
}

TEST(AppIconTest, EverySymbolTheInterfaceNamesHasAGlyph) {
  for (const char* name : kSymbolNames) {
    const SymbolGlyph* glyph = symbolGlyph(name);
    ASSERT_NE(glyph, nullptr) << name;
    EXPECT_EQ(glyph->name, name);
    const QImage image = paintedSymbol(name, 20);
    // The symbol's name is added to the file name, since all the images of this loop belong to one
    // test and would otherwise overwrite each other.
    tovik::testing::saveForReview(image, tovik::testing::currentTestName() + "-" + name);
    EXPECT_GT(inkedPixels(image), 60) << name << " draws something";
  }
}

TEST(AppIconTest, FilledSymbolsAreFilledAndTheCheckIsCutOutOfItsDisc) {
  // Centres in the 32-point frame of a glyph at 20 points: a box of 25 from 3.5.
  auto at = [](double bx, double by) { return QPointF(3.5 + bx * 25 / 24, 3.5 + by * 25 / 24); };
  const QImage mic = paintedSymbol("mic.fill", 20);
  // The box point (12, 9) lands at (16, 12.875) in the frame: 3.5 + 12 × 25 / 24 across and 3.5 +
  // 9 × 25 / 24 down.
  EXPECT_GT(pixelAt(mic, at(12, 9)).alpha(), 250) << "inside the microphone's body";
  const QImage lock = paintedSymbol("lock.fill", 20);
  EXPECT_GT(pixelAt(lock, at(12, 15.5)).alpha(), 250) << "inside the lock's body";
  EXPECT_EQ(pixelAt(lock, at(12, 7)).alpha(), 0) << "the shackle stays open";
  const QImage disc = paintedSymbol("checkmark.circle.fill", 20);
  EXPECT_GT(pixelAt(disc, at(12, 6)).alpha(), 250) << "the disc";
  EXPECT_EQ(pixelAt(disc, at(10.8, 14.9)).alpha(), 0) << "the check is a hole in it";
  const QImage outline = paintedSymbol("info.circle", 20);
  EXPECT_EQ(pixelAt(outline, at(12, 6)).alpha(), 0) << "a symbol without .fill stays a line drawing";
}

TEST(AppIconTest, HeavierWeightsDrawThickerStrokes) {
  EXPECT_LT(symbolStrokeWidth(12, SymbolWeight::regular), symbolStrokeWidth(12, SymbolWeight::medium));
  EXPECT_LT(symbolStrokeWidth(12, SymbolWeight::medium), symbolStrokeWidth(12, SymbolWeight::bold));
  // The same glyph at the same size, so more ink can only come from the wider stroke.
  EXPECT_LT(inkedPixels(paintedSymbol("gearshape", 16, SymbolWeight::regular)),
            inkedPixels(paintedSymbol("gearshape", 16, SymbolWeight::bold)));
  // The square is 1.25 times the point size: 12 gives 15, as 20 gives the box of 25 used above.
  EXPECT_NEAR(symbolGlyphSize(12).width(), 15, 1e-9) << "a glyph's square is text-sized";
}

TEST(AppIconTest, AnUnknownSymbolDrawsNothingAndIsReportedOnce) {
  std::vector<std::string> lines;
  // The sink writes to a local vector by reference, so it must be replaced before this function
  // returns. That is why the previous sink goes back before the ASSERT, which would leave the test
  // early.
  const SymbolLogSink previous = setSymbolLogSink([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(symbolGlyph("no.such.symbol"), nullptr);
  // Second request for the same unknown name, once through symbolGlyph and once through
  // paintSymbol: it must add no second line, which leaves two lines in total with the one for
  // "Gearshape".
  EXPECT_EQ(inkedPixels(paintedSymbol("no.such.symbol", 20)), 0);
  // Lookup is case-sensitive: "gearshape" exists, this spelling does not.
  EXPECT_EQ(symbolGlyph("Gearshape"), nullptr);
  setSymbolLogSink(previous);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("no.such.symbol"), std::string::npos);
  EXPECT_NE(lines[1].find("Gearshape"), std::string::npos);
}

TEST(AppIconTest, AppIconViewTakesTheSizeOfItsKind) {
  AppIconView line(AppIcon::line(TovikIconName::gear), 15, 12);
  AppIconView symbol(AppIcon::symbol("gearshape"), 15, 12);
  EXPECT_EQ(line.size(), QSize(15, 15));
  EXPECT_EQ(symbol.size(), QSize(15, 15));
  line.setColor(QColor(0x20, 0x60, 0xC0));
  const QImage image = renderForTest(line);
  // The gear's hub circle (radius 2.6 of the box) at 15 points.
  EXPECT_TRUE(colorNear(pixelAt(image, {7.5 + 2.6 * 15 / 24, 7.5}), QColor(0x20, 0x60, 0xC0), 80));
  // Both kinds of icon are decoration to assistive technology: no role, and marked invisible.
  for (QWidget* view : {static_cast<QWidget*>(&line), static_cast<QWidget*>(&symbol)}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::NoRole);
    EXPECT_TRUE(accessible->state().invisible);
  }
}

TEST(AppIconTest, ATileCentresItsIconOnAContinuousSquare) {
  const QColor tint(0xFA, 0xF9, 0xF5), ground(0x3E, 0x9A, 0x5B);
  IconTile tile(AppIcon::line(TovikIconName::check), tint, ground, 40);
  EXPECT_EQ(tile.size(), QSize(40, 40));
  // The icon takes 22 of the tile's 40 points, which leaves (40 − 22) / 2 = 9 on each side: the 9
  // in the probes below.
  EXPECT_NEAR(IconTile::lineFraction * 40, 22, 1e-9);
  EXPECT_NEAR(iconLineWidth(IconTile::lineFraction * 40), 1.45, 1e-9);
  EXPECT_NEAR(IconTile::radiusFraction * 40, 12, 1e-9);
  const QImage image = renderForTest(tile);
  EXPECT_EQ(pixelAt(image, {0.5, 0.5}).alpha(), 0) << "the corner is rounded off";
  EXPECT_TRUE(colorNear(pixelAt(image, {20, 3}), ground, 1));
  // The check's corner (9.5, 17) of the box, in the 22-point icon centred at (20, 20).
  EXPECT_TRUE(colorNear(pixelAt(image, {9 + 9.5 * 22 / 24, 9 + 17 * 22 / 24}), tint, 40));
  // 1.5 points below the check's corner is more than half the 1.45 line width away, so the ground
  // must show again.
  EXPECT_TRUE(colorNear(pixelAt(image, {9 + 9.5 * 22 / 24, 9 + 17 * 22 / 24 + 1.5}), ground, 20))
      << "a line of 1.45 points, not more";

  // Here the box of 21 leaves (40 − 21) / 2 = 9.5 on each side, so the corner is probed at about
  // (17.8, 24.4) instead of (17.7, 24.6).
  IconTile symbolTile(AppIcon::symbol("checkmark"), tint, ground, 40);
  EXPECT_EQ(symbolTile.size(), tile.size()) << "the same square for both kinds";
  const QImage symbolImage = renderForTest(symbolTile, {}, "symbol");
  EXPECT_TRUE(colorNear(pixelAt(symbolImage, {20, 3}), ground, 1));
  // At 0.42 × 40 = 16.8 points the glyph's box is 21: its check corner lies elsewhere.
  EXPECT_TRUE(colorNear(pixelAt(symbolImage, {9.5 + 9.5 * 21 / 24, 9.5 + 17 * 21 / 24}), tint, 60));
}

}  // namespace
}  // namespace tovik::ui
