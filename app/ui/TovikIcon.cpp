/*
 * Shows one line icon in a fixed square and settles its colour at paint time. The setters only
 * store a value and ask for a repaint, since neither the name nor the colour affects the widget's
 * size.
 */
#include "app/ui/TovikIcon.h"

#include <QPainter>

#include <cmath>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/IconShape.h"
#include "app/ui/InlineIconCache.h"

namespace tovik::ui {

// An unset colour falls through both tests to the palette. The widget is dereferenced there, so it
// must not be null in that case.
QColor resolveIconColor(const IconColor& color, const QWidget* widget) {
  if (const auto* token = std::get_if<Color>(&color)) return token->resolve(widget);
  if (const auto* fixed = std::get_if<QColor>(&color)) return *fixed;
  return widget->palette().color(QPalette::WindowText);
}

TovikIcon::TovikIcon(TovikIconName name, double size, std::optional<double> weight, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), weight_(weight) {
  installControlAccessibility();
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
}

QImage TovikIcon::inlineMask(TovikIconName name, double size) { return InlineIconCache::shared().mask(name, size); }

double TovikIcon::lineWidth() const { return iconLineWidth(size_, weight_); }

void TovikIcon::setName(TovikIconName name) {
  name_ = name;
  update();
}

void TovikIcon::setColor(IconColor color) {
  color_ = std::move(color);
  update();
}

void TovikIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Centres the exact size in the rounded-up widget: a size of 17.6 gives a side of 18 and a frame
  // running from 0.2 to 17.8.
  const QRectF frame(QRectF(rect()).center() - QPointF(size_ / 2, size_ / 2), QSizeF(size_, size_));
  paintIcon(painter, name_, frame, resolveIconColor(color_, this), weight_);
}

}  // namespace tovik::ui
