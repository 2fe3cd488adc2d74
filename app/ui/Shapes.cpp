#include "app/ui/Shapes.h"

#include <QPainter>

#include <algorithm>

namespace tovik::ui {
namespace {

// One corner of the continuous curve, in units of the radius, measured from the corner along
// the edge arriving (a) and the edge leaving (b): two cubic easings around a short arc-like
// middle, the usual construction of a continuous ("squircle-like") corner.
struct CornerPoint {
  double a, b;
};
constexpr CornerPoint kCurve1[] = {{1.08849323, 0}, {0.86840689, 0}, {0.66993427, 0.06549600}};
constexpr CornerPoint kJoin = {0.63149399, 0.07491100};
constexpr CornerPoint kCurve2[] = {{0.37282392, 0.16905899}, {0.16906013, 0.37282401}, {0.07491176, 0.63149399}};
constexpr CornerPoint kCurve3[] = {{0, 0.86840701}, {0, 1.08849299}, {0, kContinuousCornerExtent}};

// Adds one corner: `corner` is the rectangle's corner, `in` the unit direction from the
// corner back along the edge we arrive on, `out` the unit direction along the edge we leave by;
// each scaled by the radius along its own edge.
void addCorner(QPainterPath& path, QPointF corner, QPointF in, double inRadius, QPointF out, double outRadius) {
  auto at = [&](CornerPoint p) { return corner + in * (p.a * inRadius) + out * (p.b * outRadius); };
  path.cubicTo(at(kCurve1[0]), at(kCurve1[1]), at(kCurve1[2]));
  path.lineTo(at(kJoin));
  path.cubicTo(at(kCurve2[0]), at(kCurve2[1]), at(kCurve2[2]));
  path.cubicTo(at(kCurve3[0]), at(kCurve3[1]), at(kCurve3[2]));
}

// Corners whose curve reaches `along` (horizontal edges, rx) and (vertical edges, ry) times
// the corner extent from each corner. Equal radii make the rounded rectangle; a capsule
// shrinks the short edges' radius so that its two corners meet in the middle of that edge,
// where both curves arrive along the edge, so the end stays smooth.
QPainterPath continuousCorners(const QRectF& rect, double rx, double ry) {
  const double ex = kContinuousCornerExtent * rx, ey = kContinuousCornerExtent * ry;
  const QPointF left(-1, 0), right(1, 0), up(0, -1), down(0, 1);
  QPainterPath path;
  path.moveTo(rect.left() + ex, rect.top());
  path.lineTo(rect.right() - ex, rect.top());
  addCorner(path, rect.topRight(), left, rx, down, ry);
  path.lineTo(rect.right(), rect.bottom() - ey);
  addCorner(path, rect.bottomRight(), up, ry, left, rx);
  path.lineTo(rect.left() + ex, rect.bottom());
  addCorner(path, rect.bottomLeft(), right, rx, up, ry);
  path.lineTo(rect.left(), rect.top() + ey);
  addCorner(path, rect.topLeft(), down, ry, right, rx);
  path.closeSubpath();
  return path;
}

QPainterPath circularRoundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

QPainterPath Shape::path(const QRectF& rect) const {
  const double shortHalf = std::min(rect.width(), rect.height()) / 2;
  const double longHalf = std::max(rect.width(), rect.height()) / 2;
  if (capsule_) {
    // The eased end needs 1.53 times the short half along the long edges; shorter capsules
    // (and circles) keep circular ends.
    if (longHalf < kContinuousCornerExtent * shortHalf) return circularRoundedRect(rect, shortHalf);
    const double along = shortHalf, across = shortHalf / kContinuousCornerExtent;
    return rect.width() >= rect.height() ? continuousCorners(rect, along, across)
                                         : continuousCorners(rect, across, along);
  }
  if (radius_ <= 0) {
    QPainterPath path;
    path.addRect(rect);
    return path;
  }
  // No room for the eased corner: a circular one, as large as fits.
  if (radius_ * kContinuousCornerExtent > shortHalf) return circularRoundedRect(rect, std::min(radius_, shortHalf));
  return continuousCorners(rect, radius_, radius_);
}

Shape Shape::inset(double by) const {
  if (capsule_) return *this;
  return roundedRect(std::max(0.0, radius_ - by));
}

void fillShape(QPainter& painter, const Shape& shape, const QRectF& rect, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(shape.path(rect));
  painter.restore();
}

void strokeInside(QPainter& painter, const Shape& shape, const QRectF& rect, double width, const QColor& color) {
  const double half = width / 2;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(color, width));
  painter.drawPath(shape.inset(half).path(rect.adjusted(half, half, -half, -half)));
  painter.restore();
}

}  // namespace tovik::ui
