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
// corner back along the edge we arrive on, `out` the unit direction along the edge we leave by.
void addCorner(QPainterPath& path, QPointF corner, QPointF in, QPointF out, double r) {
  auto at = [&](CornerPoint p) { return corner + in * (p.a * r) + out * (p.b * r); };
  path.cubicTo(at(kCurve1[0]), at(kCurve1[1]), at(kCurve1[2]));
  path.lineTo(at(kJoin));
  path.cubicTo(at(kCurve2[0]), at(kCurve2[1]), at(kCurve2[2]));
  path.cubicTo(at(kCurve3[0]), at(kCurve3[1]), at(kCurve3[2]));
}

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  const double shortHalf = std::min(rect.width(), rect.height()) / 2;
  if (radius <= 0) {
    path.addRect(rect);
    return path;
  }
  if (radius * kContinuousCornerExtent > shortHalf) {
    // No room for the eased corner: a circular one, as large as fits.
    path.addRoundedRect(rect, std::min(radius, shortHalf), std::min(radius, shortHalf));
    return path;
  }
  const double r = radius, e = kContinuousCornerExtent * radius;
  const QPointF left(-1, 0), right(1, 0), up(0, -1), down(0, 1);
  path.moveTo(rect.left() + e, rect.top());
  path.lineTo(rect.right() - e, rect.top());
  addCorner(path, rect.topRight(), left, down, r);
  path.lineTo(rect.right(), rect.bottom() - e);
  addCorner(path, rect.bottomRight(), up, left, r);
  path.lineTo(rect.left() + e, rect.bottom());
  addCorner(path, rect.bottomLeft(), right, up, r);
  path.lineTo(rect.left(), rect.top() + e);
  addCorner(path, rect.topLeft(), down, right, r);
  path.closeSubpath();
  return path;
}

}  // namespace

QPainterPath Shape::path(const QRectF& rect) const {
  if (capsule_) {
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
  }
  return continuousRoundedRect(rect, radius_);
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
