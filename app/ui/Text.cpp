#include "app/ui/Text.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tovik::ui {

namespace {

Font::Raster spaced(const Font& font, double letterSpacing) {
  Font::Raster raster = font.raster();
  if (letterSpacing != 0) raster.font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing / raster.scale);
  return raster;
}

}  // namespace

void drawText(QPainter& painter, const Font& font, const QRectF& rect, int flags, const QString& text) {
  drawText(painter, font, 0, rect, flags, text);
}

void drawText(QPainter& painter, const Font& font, double letterSpacing, const QRectF& rect, int flags,
              const QString& text) {
  Font::Raster raster = spaced(font, letterSpacing);
  painter.save();
  painter.setFont(raster.font);
  if (raster.scale != 1.0) {
    painter.scale(raster.scale, raster.scale);
    const double up = 1.0 / raster.scale;
    painter.drawText(QRectF(rect.x() * up, rect.y() * up, rect.width() * up, rect.height() * up), flags, text);
  } else {
    painter.drawText(rect, flags, text);
  }
  painter.restore();
}

TextMetrics::TextMetrics(const Font& font, double letterSpacing) : raster_(spaced(font, letterSpacing)) {}

double TextMetrics::ascent() const { return QFontMetricsF(raster_.font).ascent() * raster_.scale; }
double TextMetrics::descent() const { return QFontMetricsF(raster_.font).descent() * raster_.scale; }
double TextMetrics::lineHeight() const { return QFontMetricsF(raster_.font).height() * raster_.scale; }

double TextMetrics::width(const QString& text) const {
  return QFontMetricsF(raster_.font).horizontalAdvance(text) * raster_.scale;
}

QSizeF TextMetrics::size(const QString& text, int flags, double width) const {
  QFontMetricsF metrics(raster_.font);
  const double up = 1.0 / raster_.scale;
  QRectF bounds = width > 0 ? metrics.boundingRect(QRectF(0, 0, width * up, 1e6), flags, text)
                            : metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), flags, text);
  return bounds.size() * raster_.scale;
}

}  // namespace tovik::ui
