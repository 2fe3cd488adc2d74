/*
 * Builds icon outlines in a 24 x 24 box, fits them to a rectangle and paints them. paintIcon()
 * looks up the elements and line width and passes them to paintIconElements(), which asks
 * IconShape for the outline layer and, where there are dots, the filled layer.
 */
#include "app/ui/IconShape.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace tovik::ui {

QPainterPath toPainterPath(const PathData& data) {
  QPainterPath path;
  for (const PathSegment& s : data.segments) {
    switch (s.kind) {
      case PathSegment::Kind::move: path.moveTo(s.to.x, s.to.y); break;
      case PathSegment::Kind::line: path.lineTo(s.to.x, s.to.y); break;
      case PathSegment::Kind::quad: path.quadTo(s.c1.x, s.c1.y, s.to.x, s.to.y); break;
      case PathSegment::Kind::cubic: path.cubicTo(s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.to.x, s.to.y); break;
      case PathSegment::Kind::close: path.closeSubpath(); break;
    }
  }
  return path;
}

QPainterPath IconShape::path(const QRectF& rect) const {
  QPainterPath box;
  for (const IconElement& e : elements_) {
    // Keeps an element only when its kind belongs to this layer; skipped path data is not parsed.
    if (filled_ != (e.kind == IconElement::Kind::fillCircle)) continue;
    switch (e.kind) {
      case IconElement::Kind::path: box.addPath(toPainterPath(SVGPath::parse(e.pathData))); break;
      case IconElement::Kind::rect: box.addRoundedRect(QRectF(e.x, e.y, e.w, e.h), e.r, e.r); break;
      case IconElement::Kind::circle:
      case IconElement::Kind::fillCircle: box.addEllipse(QRectF(e.x - e.r, e.y - e.r, 2 * e.r, 2 * e.r)); break;
    }
  }
  const double s = std::min(rect.width(), rect.height()) / 24;
  QTransform fit;
  // QTransform applies the later call to the points first, so the box is scaled and then moved. A
  // 48 x 24 rectangle gives s = 1 and a shift of (12, 0).
  fit.translate(rect.center().x() - 12 * s, rect.center().y() - 12 * s);
  fit.scale(s, s);
  QPainterPath fitted = fit.map(box);
  // With the default odd-even rule, areas where two dots overlap would be left empty.
  fitted.setFillRule(Qt::WindingFill);
  return fitted;
}

double iconLineWidth(double size, std::optional<double> weight) {
  if (weight) return std::max(size * *weight / 24, 1.0);
  // Size 24 gives 12 × 0.03 + 1.15 = 1.51; the upper limit is reached at size 37.
  return std::clamp((size - 12) * 0.03 + 1.15, 1.15, 1.9);
}

void paintIconElements(QPainter& painter, std::span<const IconElement> elements, const QRectF& frame,
                       const QColor& color, double lineWidth) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setMiterLimit(10);
  // The path is already in frame coordinates, so the pen width is not scaled with the box. One
  // stroke for the whole outline also keeps a translucent colour from darkening where elements
  // cross.
  painter.strokePath(IconShape(elements, false).path(frame), pen);
  const bool dots = std::ranges::any_of(elements, [](const IconElement& e) {
    return e.kind == IconElement::Kind::fillCircle;
  });
  if (dots) painter.fillPath(IconShape(elements, true).path(frame), color);
  painter.restore();
}

void paintIcon(QPainter& painter, TovikIconName name, const QRectF& frame, const QColor& color,
               std::optional<double> weight) {
  const double size = std::min(frame.width(), frame.height());
  paintIconElements(painter, elements(name), frame, color, iconLineWidth(size, weight));
}

}  // namespace tovik::ui
