#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include "app/ui/Fonts.h"

class QPainter;

namespace tovik::ui {

// Text of a font role at its exact size (half sizes included), drawn and measured in
// device-independent pixels. Flags are Qt::AlignmentFlag | Qt::TextFlag, as for QPainter.
void drawText(QPainter& painter, const Font& font, const QRectF& rect, int flags, const QString& text);
// The same with `letterSpacing` device-independent pixels added after every character (kerning).
void drawText(QPainter& painter, const Font& font, double letterSpacing, const QRectF& rect, int flags,
              const QString& text);

class TextMetrics {
 public:
  explicit TextMetrics(const Font& font, double letterSpacing = 0);

  double ascent() const;
  double descent() const;
  double lineHeight() const;
  double width(const QString& text) const;
  // The size `text` takes when laid out in `width` (unbounded when <= 0) with `flags`.
  QSizeF size(const QString& text, int flags = 0, double width = 0) const;

 private:
  Font::Raster raster_;
};

}  // namespace tovik::ui
