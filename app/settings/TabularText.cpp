#include "app/settings/TabularText.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/Text.h"

namespace tovik::settings {
namespace {

// The widest digit's advance in the raster font (unscaled).
double digitCell(const QFontMetricsF& metrics) {
  double cell = 0;
  for (char c = '0'; c <= '9'; ++c) cell = std::max(cell, metrics.horizontalAdvance(QChar(c)));
  return cell;
}

QAccessibleInterface* staticText(QWidget* widget) { return new QAccessibleWidget(widget, QAccessible::StaticText); }

}  // namespace

double tabularWidth(const ui::Font& font, const QString& text) {
  const ui::Font::Raster raster = font.raster();
  const QFontMetricsF metrics(raster.font);
  const double cell = digitCell(metrics);
  double width = 0;
  for (const QChar c : text) width += c.isDigit() ? cell : metrics.horizontalAdvance(c);
  return width * raster.scale;
}

void drawTabular(QPainter& painter, const ui::Font& font, QPointF origin, const QString& text) {
  const ui::Font::Raster raster = font.raster();
  const QFontMetricsF metrics(raster.font);
  const double cell = digitCell(metrics);
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.translate(origin);
  painter.scale(raster.scale, raster.scale);
  painter.setFont(raster.font);
  double x = 0;
  for (const QChar c : text) {
    const double advance = metrics.horizontalAdvance(c);
    const double width = c.isDigit() ? cell : advance;
    painter.drawText(QPointF(x + (width - advance) / 2, 0), QString(c));
    x += width;
  }
  painter.restore();
}

TabularLabel::TabularLabel(const QString& text, const ui::Font& font, ui::Color color, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), color_(color) {
  ui::addAccessibleClass("tovik::settings::TabularLabel", staticText);
  setAccessibleName(text);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TabularLabel::sizeHint() const {
  return {static_cast<int>(std::ceil(tabularWidth(font_, text_))),
          static_cast<int>(std::ceil(ui::TextMetrics(font_).lineHeight()))};
}

void TabularLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(color_.resolve(this));
  drawTabular(painter, font_, QPointF(0, ui::TextMetrics(font_).ascent()), text_);
}

}  // namespace tovik::settings
