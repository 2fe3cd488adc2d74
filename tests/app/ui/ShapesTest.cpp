/*
 * Checks rounded shapes in two ways: outlines by asking a QPainterPath which points it contains,
 * and fills, strokes and shadows by sampling pixels of a small painted sheet. The same sheet is
 * also compared as a whole with a stored reference, so changing its drawing affects both the
 * sampled points and that image. Sample points are in the widget's own coordinates, with fractions
 * such as 10.25 addressing a single half-pixel.
 */
#include "app/ui/Shapes.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/snapshots/RenderWidget.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::ui {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;

TEST(ShapesTest, AContinuousCornerLeavesTheStraightEdgeAboutOneAndAHalfRadiiFromTheCorner) {
  const QRectF rect(0, 0, 200, 100);
  QPainterPath path = Shape::roundedRect(20).path(rect);
  ASSERT_GE(path.elementCount(), 2);
  // Elements 0 and 1 are the two ends of the straight top edge: 20 * 1.5287 = 30.574 on the left
  // and 200 - 30.574 = 169.426 on the right.
  EXPECT_NEAR(path.elementAt(0).x, 20 * 1.5287, 0.01) << "the top edge starts after the corner's reach";
  EXPECT_NEAR(path.elementAt(1).x, 200 - 20 * 1.5287, 0.01);
  // Past 1.53 r the edge is straight; within it the outline has already left the edge.
  EXPECT_TRUE(path.contains(QPointF(200 - 20 * 1.6, 0.05)));
  EXPECT_FALSE(path.contains(QPointF(200 - 20 * 0.8, 0.3)));
  // The outline stays inside the rectangle and is symmetric.
  EXPECT_TRUE(rect.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(path.boundingRect()));
  // (194, 94) is (6, 6) turned about the rectangle's centre.
  EXPECT_EQ(path.contains(QPointF(6, 6)), path.contains(QPointF(194, 94)));
}

TEST(ShapesTest, CapsuleEndsEaseAlongTheLongEdgesAndMeetInTheMiddleOfTheShortOnes) {
  for (QRectF rect : {QRectF(0, 0, 100, 30), QRectF(0, 0, 30, 100)}) {
    const bool wide = rect.width() > rect.height();
    // Takes a distance along the long edge and one along the short edge, so the same checks serve
    // both orientations.
    auto along = [&](double a, double b) { return wide ? QPointF(a, b) : QPointF(b, a); };
    QPainterPath capsule = Shape::capsule().path(rect);
    EXPECT_TRUE(capsule.contains(along(15 * 1.5287 + 0.5, 0.02))) << "the long edge is straight from 1.53 r";
    EXPECT_TRUE(capsule.contains(along(0.3, 15))) << "the end reaches the short edge's middle";
    EXPECT_FALSE(capsule.contains(along(2, 2)));
    EXPECT_FALSE(capsule.contains(along(1, 1)));
    EXPECT_TRUE(capsule.contains(along(15, 15)));
  }
}

TEST(ShapesTest, ShapesWithoutRoomForTheEasedCornerFallBackToCircularOnes) {
  // Two eased corners would need 2 * 20 * 1.5287 = 61.1 along a side, more than the 50 there is.
  QPainterPath tight = Shape::roundedRect(20).path(QRectF(0, 0, 50, 50));
  EXPECT_TRUE(tight.contains(QPointF(25, 0.5)));
  EXPECT_FALSE(tight.contains(QPointF(2, 2)));
  EXPECT_TRUE(tight.contains(QPointF(0.5, 20))) << "a circular corner of radius 20 reaches the edge at 20";
  QPainterPath circle = Shape::capsule().path(QRectF(0, 0, 30, 30));
  EXPECT_TRUE(circle.contains(QPointF(15, 0.5)));
  // (4, 4) is 11 * sqrt(2) = 15.6 from the centre, just outside the circle of radius 15.
  EXPECT_FALSE(circle.contains(QPointF(4, 4)));
}

// Strokes lie inside the edge; shadows fall below and fade out.
class ShapeSheet final : public QWidget {
 public:
  ShapeSheet() { setFixedSize(160, 80); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRectF card(12, 10, 80, 50);
    // The order matters: the fill must cover the part of the shadow under the card, and the stroke
    // must lie on top of the fill.
    drawShadow(p, Shape::roundedRect(12), card, {QColor(0, 0, 0, 90), 8, QPointF(0, 4)});
    fillShape(p, Shape::roundedRect(12), card, QColor(0xF0, 0xEF, 0xEA));
    strokeInside(p, Shape::roundedRect(12), card, 2, QColor(0x20, 0x60, 0xC0));
    const QRectF pill(104, 26, 44, 22);
    fillShape(p, Shape::capsule(), pill, QColor(0x14, 0x14, 0x13));
    strokeInside(p, Shape::capsule(), pill, 1, QColor(0xEC, 0x7E, 0x4A));
  }
};

TEST(ShapesTest, StrokesStayInsideTheEdgeAndShadowsFallBelow) {
  ShapeSheet sheet;
  QImage image = tovik::testing::renderForTest(sheet);
  const QColor stroke(0x20, 0x60, 0xC0), fill(0xF0, 0xEF, 0xEA);
  // x = 52 is the card's middle, clear of its corners. The card's top is at 10, so the stroke of 2
  // fills 10 to 12, and 10.25 and 11.75 are its first and last half-pixels.
  EXPECT_TRUE(colorNear(pixelAt(image, {52, 10.25}), stroke, 8)) << "the stroke's outer half-pixel is inside";
  EXPECT_TRUE(colorNear(pixelAt(image, {52, 11.75}), stroke, 8));
  EXPECT_TRUE(colorNear(pixelAt(image, {52, 12.75}), fill, 2)) << "2 px wide, no more";
  EXPECT_LT(pixelAt(image, {52, 9.75}).blue(), 250) << "only the shadow's soft top outside";
  // The stroke's blue is 0xC0 = 192, so a stroke spilling over the edge would fall below this
  // bound.
  EXPECT_GT(pixelAt(image, {52, 9.75}).blue(), 200);
  // The card ends at y = 60, so these lie 2.5 and 10.5 below it.
  const QColor below = pixelAt(image, {52, 62.5}), further = pixelAt(image, {52, 70.5});
  EXPECT_LT(below.red(), further.red()) << "darker next to the card, fading away";
  EXPECT_LT(further.red(), 255) << "the blur reaches out";
  EXPECT_TRUE(colorNear(pixelAt(image, {52, 79.5}), Qt::white, 2)) << "and ends";
  EXPECT_TRUE(colorNear(pixelAt(image, {126, 37}), QColor(0x14, 0x14, 0x13), 1)) << "capsule body";
  EXPECT_TRUE(colorNear(pixelAt(image, {104.25, 26.25}), Qt::white, 2)) << "capsule corner stays clear";
}

TEST(ShapesTest, TheShapeSheetMatchesItsReference) {
  ShapeSheet sheet;
  EXPECT_TRUE(tovik::testing::matchesReference(tovik::testing::renderForTest(sheet), "shape-sheet"));
}

}  // namespace
}  // namespace tovik::ui
