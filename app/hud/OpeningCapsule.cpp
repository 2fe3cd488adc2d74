/*
 * Works out the outline of an opening pill by interpolating between a centred circle and the whole
 * inset rectangle.
 */
#include "app/hud/OpeningCapsule.h"

#include <algorithm>

#include "app/ui/Shapes.h"

namespace tovik::hud {

QSizeF OpeningCapsule::size(const QRectF& rect) const {
  const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
  // The circle shrinks to fit a small rectangle. In 200 × 40 with stubSize 30 and inset 1, r is
  // 198 × 38 and d is 28, so openness 0.5 gives 113 × 33.
  const double d = std::min(r.height(), std::min(r.width(), stubSize - 2 * inset));
  const double w = d + openness * (r.width() - d);
  const double h = d + openness * (r.height() - d);
  // An inset larger than the rectangle allows would make these negative.
  return {std::max(w, 0.0), std::max(h, 0.0)};
}

QRectF OpeningCapsule::outlineRect(const QRectF& rect) const {
  const QSizeF s = size(rect);
  const QPointF c = rect.center();
  return {c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height()};
}

QPainterPath OpeningCapsule::path(const QRectF& rect) const {
  const QRectF outline = outlineRect(rect);
  if (outline.isEmpty()) return {};
  return ui::Shape::capsule().path(outline);
}

QSizeF collapsedShapeScale(double height, double pillWidth) {
  const double s = 0.8 * height;
  const double x = pillWidth > 1 ? std::min(s / pillWidth, 1.0) : std::min(s, 1.0);
  return {x, 0.8};
}

}  // namespace tovik::hud
