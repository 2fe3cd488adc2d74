/*
 * Checks the icon set from its data up to its pixels: names, line widths, path geometry, then
 * drawn images. A name leads to a list of elements, IconShape fits these into a rectangle as a
 * path, and TovikIcon or paintIcon draws them in the caller's colour. Shapes are described in a
 * box of 24 units, so most expected coordinates are box coordinates times the icon size over 24.
 * Small canvases on white serve the tests that call paintIcon directly, and a sheet of the whole
 * set is compared with a stored reference at the end.
 */
#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/ui/IconShape.h"
#include "app/ui/TovikIcon.h"
#include "app/ui/TovikIconCatalog.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::ui {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;
using tovik::testing::renderForTest;

TEST(IconSetTest, NamesAreFiftySixExactCaseSensitiveRawValuesInDeclarationOrder) {
  const auto& names = allTovikIconNames();
  // This stops the test on a wrong count, since the lines below index into the list and read both
  // of its ends.
  ASSERT_EQ(names.size(), 56u);
  EXPECT_EQ(rawValue(names.front()), "fnKey");
  EXPECT_EQ(rawValue(names[5]), "gear");
  EXPECT_EQ(rawValue(names.back()), "infinity");
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // An enumerator's number must equal its place in the list, so a name added to only one of the
    // two, or in a different place, fails here.
    EXPECT_EQ(static_cast<std::size_t>(names[i]), i);
    // The text form must lead back to the same enumerator.
    EXPECT_EQ(tovikIconName(rawValue(names[i])), names[i]) << rawValue(names[i]);
    EXPECT_TRUE(seen.insert(rawValue(names[i])).second) << "duplicate " << rawValue(names[i]);
    EXPECT_FALSE(elements(names[i]).empty()) << rawValue(names[i]);
  }
  EXPECT_EQ(tovikIconName("gear"), TovikIconName::gear);
  // Lookup neither folds case nor trims spaces: a near miss gives no value instead of the closest
  // icon.
  EXPECT_EQ(tovikIconName("Gear"), std::nullopt);
  EXPECT_EQ(tovikIconName("gear "), std::nullopt);
  EXPECT_EQ(tovikIconName(""), std::nullopt);
}

TEST(IconSetTest, LineWidthFollowsTheSizeOrTheGivenWeight) {
  // Without a weight the width grows by 0.03 per point and is held between 1.15 and 1.9: size 14
  // gives 1.21 and 20 gives 1.39, while 8 stays at the lower bound and 40 at the upper. A given
  // weight is scaled by size / 24 with a floor of 1: 1.5 at 48 gives 3, and 0.5 at 24 would give
  // 0.5 but is raised to 1.
  const struct {
    double size;
    std::optional<double> weight;
    double width;
  } cases[] = {{8, {}, 1.15},  {12, {}, 1.15}, {14, {}, 1.21}, {20, {}, 1.39}, {24, {}, 1.51},
               {36, {}, 1.87}, {40, {}, 1.9},  {64, {}, 1.9},  {12, 2, 1},    {48, 1.5, 3},
               {24, 0.5, 1},   {24, 3, 3}};
  for (const auto& c : cases) {
    EXPECT_NEAR(iconLineWidth(c.size, c.weight), c.width, 1e-9) << c.size << " weight " << c.weight.value_or(-1);
  }
  EXPECT_NEAR(TovikIcon(TovikIconName::gear, 20).lineWidth(), 1.39, 1e-9);
  EXPECT_NEAR(TovikIcon(TovikIconName::gear, 48, 1.5).lineWidth(), 3, 1e-9);
}

TEST(IconSetTest, ShapesScaleByTheShortSideAndCentre) {
  const auto circle = elements(TovikIconName::circle);
  // The circle has radius 8 around (12, 12). In a 48 × 24 rectangle the short side gives scale 1
  // and the spare width is split into 12 on either side, so the left edge is 12 + 4 = 16.
  const QRectF wide = IconShape(circle, false).path(QRectF(0, 0, 48, 24)).boundingRect();
  EXPECT_NEAR(wide.left(), 16, 1e-9);
  EXPECT_NEAR(wide.right(), 32, 1e-9);
  EXPECT_NEAR(wide.top(), 4, 1e-9);
  EXPECT_NEAR(wide.bottom(), 20, 1e-9);
  // Here the width is the short side and the scale is 2. The spare height of 48 puts 24 above the
  // box, so the top is 24 + 4 × 2 = 32, and the left edge also carries the rectangle's own offset
  // of 10.
  const QRectF tall = IconShape(circle, false).path(QRectF(10, 0, 48, 96)).boundingRect();
  EXPECT_NEAR(tall.left(), 10 + 8, 1e-9);
  EXPECT_NEAR(tall.top(), 48 - 16, 1e-9);
  EXPECT_NEAR(tall.width(), 32, 1e-9);

  // Outline and dots are separate layers: info's dot lives only in the filled one.
  const auto info = elements(TovikIconName::info);
  EXPECT_TRUE(hasDots(TovikIconName::info));
  EXPECT_FALSE(hasDots(TovikIconName::check));
  EXPECT_TRUE(IconShape(elements(TovikIconName::check), true).path(QRectF(0, 0, 24, 24)).isEmpty());
  const QRectF dot = IconShape(info, true).path(QRectF(0, 0, 24, 24)).boundingRect();
  EXPECT_NEAR(dot.center().x(), 12, 1e-9);
  EXPECT_NEAR(dot.center().y(), 8, 1e-9);
  EXPECT_NEAR(dot.width(), 1.8, 1e-9);
}

// A widget that paints one icon in a fixed colour on white, as the painted controls do.
class IconCanvas final : public QWidget {
 public:
  IconCanvas(TovikIconName name, double size, QColor color) : name_(name), size_(size), color_(color) {
    // The cast drops fractions, so a canvas should be given whole sizes, as the tests below do.
    setFixedSize(static_cast<int>(size), static_cast<int>(size));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The opaque white ground lets the tests read ink strength from the red channel alone: 255 is
    // bare paper and 0 is full black.
    p.fillRect(rect(), Qt::white);
    paintIcon(p, name_, QRectF(0, 0, size_, size_), color_);
  }

 private:
  TovikIconName name_;
  double size_;
  QColor color_;
};

TEST(IconSetTest, InfoDrawsItsCircleStrokeAndDotInTheCallersColour) {
  TovikIcon icon(TovikIconName::info, 24);
  icon.setColor(QColor(0x20, 0x60, 0xC0));
  EXPECT_EQ(icon.size(), QSize(24, 24));
  const QImage image = renderForTest(icon);
  const QColor ink(0x20, 0x60, 0xC0);
  EXPECT_TRUE(colorNear(pixelAt(image, {20, 12}), ink, 40)) << "the circle of radius 8";
  EXPECT_TRUE(colorNear(pixelAt(image, {12, 13.5}), ink, 10)) << "the stroke";
  EXPECT_TRUE(colorNear(pixelAt(image, {12, 8}), ink, 10)) << "the dot";
  // The icon widget paints no background of its own, so zero alpha proves that nothing was drawn
  // at a point.
  EXPECT_EQ(pixelAt(image, {12, 9.6}).alpha(), 0) << "a gap between the dot and the stroke's round cap";
  EXPECT_EQ(pixelAt(image, {15, 12}).alpha(), 0);
  EXPECT_EQ(pixelAt(image, {2, 2}).alpha(), 0);
}

TEST(IconSetTest, TheOutlineIsStrokedOnceSoATranslucentColourDoesNotBuildUpWhereItCrosses) {
  // Alpha 128 over white leaves about 127. Stroking the two lines one after the other would darken
  // the crossing a second time, to about 63, which the comparison with a single arm would catch.
  IconCanvas cross(TovikIconName::xmark, 24, QColor(0, 0, 0, 128));
  const QImage image = renderForTest(cross);
  const int single = pixelAt(image, {9, 9}).red();
  EXPECT_NEAR(single, 127, 12) << "half black on white";
  EXPECT_NEAR(pixelAt(image, {12, 12}).red(), single, 2) << "the crossing of the two lines";
}

TEST(IconSetTest, KeyboardKeysAreRoundCapDots) {
  IconCanvas keyboard(TovikIconName::keyboard, 48, Qt::black);
  const QImage image = renderForTest(keyboard);
  // The key at (6.5, 9.6) in the box is a stroke of 0.01 whose round caps make a dot of the
  // line width (1.9 at 48 points).
  EXPECT_LT(pixelAt(image, {13, 19.2}).red(), 40);
  // The dot is centred on (13, 19.2) with a radius of 0.95. This probe is 1.8 below the centre and
  // the next is 2 to its right, so both must be bare paper.
  EXPECT_EQ(pixelAt(image, {13, 21}).red(), 255);
  EXPECT_EQ(pixelAt(image, {15, 19.2}).red(), 255) << "a dot, not a dash";
}

TEST(IconSetTest, IconViewsAreHiddenFromAccessibility) {
  TovikIcon icon(TovikIconName::mic, 16);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&icon);
  // A hidden icon still has an interface; it is the role, the state and the empty name that mark
  // it as nothing to announce.
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::NoRole);
  EXPECT_TRUE(accessible->state().invisible);
  EXPECT_TRUE(accessible->text(QAccessible::Name).isEmpty());
}

// The 56 icons at 24 points, eight to a row, black on white: a drawing without text.
class ReferenceSheet final : public QWidget {
 public:
  ReferenceSheet() { setFixedSize(8 * 28, 7 * 28); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    int i = 0;
    for (TovikIconName name : allTovikIconNames()) {
      // Each cell is 28 wide with a margin of 2 around the 24-point icon. Index 9 lands in column
      // 1, row 1, at (30, 30). Since the position follows list order, reordering the names changes
      // the sheet too.
      paintIcon(p, name, QRectF(2 + 28 * (i % 8), 2 + 28 * (i / 8), 24, 24), Qt::black);
      ++i;
    }
  }
};

TEST(IconSetTest, TheIconsMatchTheirReferenceSheet) {
  ReferenceSheet sheet;
  EXPECT_TRUE(tovik::testing::matchesReference(renderForTest(sheet), "icon-sheet"));
}

}  // namespace
}  // namespace tovik::ui
