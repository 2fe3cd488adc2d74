/*
 * Draws one vector mark, scaled to fit and centred in whatever frame it is given. The view only
 * works out that frame and resolves its tint at each paint, then hands over to
 * ZorvekMark::paint().
 */
#include "app/ui/ZorvekMark.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/IconShape.h"

namespace tovik::ui {

namespace ZorvekMark {

// A Z of rounded bar ends: the top bar, the diagonal down to the left, the bottom bar.
const PathData& path() {
  static const PathData data = SVGPath::parse(
      "M1.5 0H16.5A1.5 1.5 0 0 1 17.7 2.4L6.5 12H16.5A1.5 1.5 0 0 1 16.5 15H1.5A1.5 1.5 0 0 1 0.3 12.6"
      "L11.5 3H1.5A1.5 1.5 0 0 1 1.5 0Z");
  return data;
}

void paint(QPainter& painter, const QRectF& frame, const QColor& color) {
  const double scale = std::min(frame.width() / kBox.width(), frame.height() / kBox.height());
  // Written as a negation so that NaN is rejected along with zero and negative scales.
  if (!(scale > 0) || !std::isfinite(scale)) return;
  const QSizeF drawn = kBox * scale;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // In a 36 x 36 frame the scale is min(2, 2.4) = 2, the mark is 36 x 30, and it starts 3 below
  // the top.
  painter.translate(frame.center() - QPointF(drawn.width() / 2, drawn.height() / 2));
  painter.scale(scale, scale);
  painter.fillPath(toPainterPath(path()), color);
  painter.restore();
}

}  // namespace ZorvekMark

ZorvekMarkView::ZorvekMarkView(IconColor tint, double height, double width, QWidget* parent)
    : QWidget(parent), tint_(std::move(tint)), height_(height) {
  installControlAccessibility();
  setFixedSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
  setFocusPolicy(Qt::NoFocus);
}

void ZorvekMarkView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The widget's height was rounded up, so the exact height is centred in it: 12.5 in 13 leaves
  // 0.25 above.
  const QRectF box(0, (height() - height_) / 2, width(), height_);
  ZorvekMark::paint(painter, box, resolveIconColor(tint_, this));
}

}  // namespace tovik::ui
