#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace tovik::ui {

// A rounded rectangle with continuous corners (the curve eases out of the straight edge about
// 1.53 r from the corner instead of joining a circle abruptly at r), or a capsule whose ends
// are the same eased curve reaching half the short side across and 1.53 times that along
// the long edges (circular ends where the capsule is too short for that). Fill, stroke and
// shadow all take their outline from path().
class Shape {
 public:
  static constexpr Shape roundedRect(double radius) { return Shape(false, radius); }
  static constexpr Shape capsule() { return Shape(true, 0); }

  constexpr bool isCapsule() const { return capsule_; }
  constexpr double radius() const { return radius_; }

  QPainterPath path(const QRectF& rect) const;
  // The same shape `by` pixels inside every edge (radius shrinks alike).
  Shape inset(double by) const;

 private:
  constexpr Shape(bool capsule, double radius) : capsule_(capsule), radius_(radius) {}
  bool capsule_;
  double radius_;
};

// How far along each edge a continuous corner of radius r reaches.
inline constexpr double kContinuousCornerExtent = 1.52866483;

void fillShape(QPainter& painter, const Shape& shape, const QRectF& rect, const QColor& color);
// A stroke that lies wholly inside the shape's edge, as borders of cards and fields do.
void strokeInside(QPainter& painter, const Shape& shape, const QRectF& rect, double width, const QColor& color);

// A drop shadow: the shape's silhouette in `color`, moved by `offset` and blurred with a
// Gaussian of standard deviation radius / 2.
struct DropShadow {
  QColor color;
  double radius;
  QPointF offset;
};
// Draws the shadow of `shape` at `rect` (under whatever is painted next). The blurred image is
// cached per shape, colour and device scale; beyond the corners and the blur's reach a shadow
// is the same all along an edge, so the cached image is at most that large and its middle is
// stretched: a new size costs no new blur once it passes that.
void drawShadow(QPainter& painter, const Shape& shape, const QRectF& rect, const DropShadow& shadow);

}  // namespace tovik::ui
