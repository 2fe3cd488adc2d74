#include "app/ui/TextLabel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/Text.h"

namespace tovik::ui {

TextLabel::TextLabel(const QString& text, const Font& font, Color color, QWidget* parent)
    : QWidget(parent), font_(font), color_(color) {
  installControlAccessibility();
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setText(text);
}

void TextLabel::setText(const QString& text) {
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void TextLabel::setLetterSpacing(double spacing) {
  letterSpacing_ = spacing;
  updateGeometry();
  update();
}

QSize TextLabel::sizeHint() const {
  TextMetrics metrics(font_, letterSpacing_);
  return QSize(static_cast<int>(std::ceil(metrics.width(text_))), static_cast<int>(std::ceil(metrics.lineHeight())));
}

QSize TextLabel::minimumSizeHint() const {
  return QSize(0, static_cast<int>(std::ceil(TextMetrics(font_, letterSpacing_).lineHeight())));
}

int TextLabel::heightForWidth(int width) const {
  TextMetrics metrics(font_, letterSpacing_);
  const double height = text_.isEmpty() ? metrics.lineHeight() : metrics.size(text_, kFlags, std::max(width, 1)).height();
  return static_cast<int>(std::ceil(std::max(height, metrics.lineHeight())));
}

void TextLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(color_.resolve(this));
  drawText(painter, font_, letterSpacing_, QRectF(rect()), kFlags, text_);
}

}  // namespace tovik::ui
