#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <span>

#include "app/ui/SVGPath.h"
#include "app/ui/TovikIconCatalog.h"

class QPainter;

namespace tovik::ui {

QPainterPath toPainterPath(const PathData& data);

// One layer of an icon fitted into a rectangle: the outline (paths, rects, circles) or, with
// `filled`, the dots. The 24 x 24 box is scaled by min(w, h) / 24 and centred, so spare space
// in a non-square rectangle is split equally on both sides. Path data is parsed on each call.
class IconShape {
 public:
  IconShape(std::span<const IconElement> elements, bool filled) : elements_(elements), filled_(filled) {}

  QPainterPath path(const QRectF& rect) const;

 private:
  std::span<const IconElement> elements_;
  bool filled_;
};

// The stroke width in points of an icon `size` points square: with a weight (in box units),
// size × weight / 24 and at least 1; without, (size − 12) × 0.03 + 1.15 held within 1.15–1.9.
double iconLineWidth(double size, std::optional<double> weight = std::nullopt);

// Paints `elements` in `frame` (the box side is min(w, h), centred): the outline as one path
// stroked once with round caps and joins, then the dots filled over it, both in `color`.
void paintIconElements(QPainter& painter, std::span<const IconElement> elements, const QRectF& frame,
                       const QColor& color, double lineWidth);
// The icon as painted controls draw it (the HUD pill draws icons as nodes, not widgets).
void paintIcon(QPainter& painter, TovikIconName name, const QRectF& frame, const QColor& color,
               std::optional<double> weight = std::nullopt);

}  // namespace tovik::ui
