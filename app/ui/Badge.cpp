/*
 * Measures and paints a one-line caption behind a dot. A new text asks for layout and a repaint, a
 * new tint for a repaint only, since the size depends on the text alone.
 */
#include "app/ui/Badge.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/StatusDot.h"
#include "app/ui/Text.h"

namespace tovik::ui {
namespace {
constexpr Font kBadgeFont{11.5, FontWeight::medium};
}

Badge::Badge(const QString& text, Color tint, QWidget* parent) : QWidget(parent), tint_(tint) {
  installControlAccessibility();
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setText(text);
}

void Badge::setText(const QString& text) {
  text_ = text;
  // The badge's static-text interface is named by the accessible name, so that name has to change
  // along with the drawn text.
  setAccessibleName(text);
  updateGeometry();
  update();
}

void Badge::setTint(Color tint) {
  tint_ = tint;
  update();
}

QSize Badge::sizeHint() const {
  TextMetrics metrics(kBadgeFont);
  // Rounds up so the line keeps its full width: a text 40.3 wide gives 6 + 6 + 40.3 = 52.3, hence
  // 53.
  return QSize(static_cast<int>(std::ceil(kDotSize + kSpacing + metrics.width(text_))),
               static_cast<int>(std::ceil(std::max(kDotSize, metrics.lineHeight()))));
}

void Badge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double middle = height() / 2.0;
  StatusDot::paintDot(painter, QRectF(0, middle - kDotSize / 2, kDotSize, kDotSize), tint_.resolve(this));
  painter.setPen(Color::tovikTextSecondary.resolve(this));
  drawText(painter, kBadgeFont, QRectF(kDotSize + kSpacing, 0, width() - kDotSize - kSpacing, height()),
           Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

}  // namespace tovik::ui
