#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <qnamespace.h>

#include "app/ui/Fonts.h"

class QPainter;

namespace tovik::ui {

// Text of a font role at its exact size (half sizes included), drawn and measured in
// device-independent pixels. Flags are Qt::AlignmentFlag | Qt::TextFlag, as for QPainter.
void drawText(QPainter& painter, const Font& font, const QRectF& rect, int flags, const QString& text);
// The same with `letterSpacing` device-independent pixels added after every character (kerning).
void drawText(QPainter& painter, const Font& font, double letterSpacing, const QRectF& rect, int flags,
              const QString& text);

// A font role set on a painter once for several texts drawn in a row, as drawText draws each;
// the painter is as it was when the pen goes.
class TextPen {
 public:
  TextPen(QPainter& painter, const Font& font, double letterSpacing = 0);
  ~TextPen();
  TextPen(const TextPen&) = delete;
  TextPen& operator=(const TextPen&) = delete;

  void draw(const QRectF& rect, int flags, const QString& text);

 private:
  QPainter& painter_;
  double scale_;
};

// Word-wrapped text set line by line: `lineSpacing` extra pixels between lines, each line placed
// by the horizontal part of `alignment`; with `maxLines` > 0 the text stops after that many
// lines, the last one ending in "…" when text was left over. Lines break at word boundaries,
// inside a word only when it is wider than the width.
struct ParagraphStyle {
  Qt::Alignment alignment = Qt::AlignLeft;
  double lineSpacing = 0;
  int maxLines = 0;
};
// The size the paragraph takes in `width`: the widest line, and every line's height with the
// font's leading and the line spacing between lines. An empty text takes one line.
QSizeF paragraphSize(const Font& font, const QString& text, double width, const ParagraphStyle& style = {});
// Draws it from the top of `rect`, wrapped at rect's width.
void drawParagraph(QPainter& painter, const Font& font, const QRectF& rect, const QString& text,
                   const ParagraphStyle& style = {});

class TextMetrics {
 public:
  explicit TextMetrics(const Font& font, double letterSpacing = 0);

  double ascent() const;
  double descent() const;
  double lineHeight() const;
  double width(const QString& text) const;
  // The size `text` takes when laid out in `width` (unbounded when <= 0) with `flags`.
  QSizeF size(const QString& text, int flags = 0, double width = 0) const;
  // `text` cut to `width` with "…" at its end where it does not fit (unchanged where it does).
  QString elided(const QString& text, double width) const;

 private:
  Font::Raster raster_;
};

}  // namespace tovik::ui
