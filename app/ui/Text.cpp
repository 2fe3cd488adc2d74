/*
 * Draws and measures text with fonts kept in raster units: the raster font is paired with a scale,
 * lengths from the caller are divided by that scale on the way in, and results are multiplied by
 * it on the way out. Single texts go through TextPen, which scales the painter, while TextMetrics
 * measures with the same spaced font so that measured and drawn sizes agree. Paragraphs take
 * another path: paragraphSize and drawParagraph both call layOut, so a paragraph breaks in the
 * same places when measured and when painted.
 */
#include "app/ui/Text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace tovik::ui {

namespace {

// The spacing is divided by the scale because drawing and measuring multiply it back: at scale
// 0.5, 2 pixels are set as 4 font units and come out as 2 again.
Font::Raster spaced(const Font& font, double letterSpacing) {
  Font::Raster raster = font.raster();
  if (letterSpacing != 0) raster.font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing / raster.scale);
  return raster;
}

// A paragraph laid out in the raster font's units (design pixels / scale).
struct Paragraph {
  struct Line {
    double y;       // top
    double height;
    QString text;   // the text to draw, elided on a cut last line
    double width;   // its natural width
  };
  std::vector<Line> lines;
  double height = 0;
  double width = 0;
};

// The result stays in raster units, so callers must multiply it by raster.scale or draw it under a
// painter scaled by it. The wrap width is held to at least 1 unit, so a zero or negative width
// still gives a layout.
Paragraph layOut(const Font::Raster& raster, const QString& text, double width, const ParagraphStyle& style) {
  const QFontMetricsF metrics(raster.font);
  const double lineWidth = std::max(width / raster.scale, 1.0);
  const double gap = metrics.leading() + style.lineSpacing / raster.scale;
  Paragraph paragraph;
  if (text.isEmpty()) {
    paragraph.lines.push_back({0, metrics.height(), {}, 0});
    paragraph.height = metrics.height();
    return paragraph;
  }
  // A line break in the text starts a new line, as it does for drawText.
  QString source = text;
  // QTextLayout breaks at a line separator, not at a plain newline. The swap is one character for
  // one, so the positions a line reports still index source.
  source.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(source, raster.font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(lineWidth);
    // The line being set is not stored yet, hence the + 1: with maxLines 2 and one line stored,
    // this is the last. A maxLines of 0 sets no limit.
    const bool last = style.maxLines > 0 && static_cast<int>(paragraph.lines.size()) + 1 == style.maxLines;
    QString shown = source.mid(line.textStart(), line.textLength());
    double natural = line.naturalTextWidth();
    // simplified() turns the remaining line separators into spaces, so later lines run on within
    // this one until the ellipsis cuts them.
    if (last && line.textStart() + line.textLength() < source.size()) {
      // Text is left over: the last line takes the rest, cut with an ellipsis.
      shown = metrics.elidedText(source.mid(line.textStart()).simplified(), Qt::ElideRight, lineWidth);
      natural = metrics.horizontalAdvance(shown);
    }
    // A line's range can include the separator that ended it and the spaces at the wrap, which are
    // not meant to be drawn.
    shown.remove(QChar::LineSeparator);
    while (shown.endsWith(QLatin1Char(' '))) shown.chop(1);
    paragraph.lines.push_back({y, line.height(), shown, std::min(natural, lineWidth)});
    paragraph.width = std::max(paragraph.width, std::min(natural, lineWidth));
    y += line.height() + gap;
    if (last) break;
  }
  layout.endLayout();
  // The loop adds a gap after the last line too, so one is taken off: three lines of 20 with a gap
  // of 4 leave y at 72 and a height of 68.
  paragraph.height = y - gap;
  return paragraph;
}

}  // namespace

// Uses the plain raster font, as drawParagraph does, so letter spacing plays no part in
// paragraphs.
QSizeF paragraphSize(const Font& font, const QString& text, double width, const ParagraphStyle& style) {
  const Font::Raster raster = font.raster();
  const Paragraph paragraph = layOut(raster, text, width, style);
  return QSizeF(paragraph.width, paragraph.height) * raster.scale;
}

void drawParagraph(QPainter& painter, const Font& font, const QRectF& rect, const QString& text,
                   const ParagraphStyle& style) {
  const Font::Raster raster = font.raster();
  const Paragraph paragraph = layOut(raster, text, rect.width(), style);
  painter.save();
  painter.setFont(raster.font);
  // Moves the origin before scaling, while the rect's corner still counts in the caller's pixels.
  // After the scale, the lines' own units can be used as they are.
  painter.translate(rect.topLeft());
  painter.scale(raster.scale, raster.scale);
  const double width = rect.width() / raster.scale;
  const int horizontal = static_cast<int>(style.alignment & Qt::AlignHorizontal_Mask);
  for (const Paragraph::Line& line : paragraph.lines) {
    // The lines are already broken, so the single-line flag keeps the painter from breaking them
    // again. The vertical part of the alignment was masked off, and the height of rect does not
    // limit how many lines are drawn.
    painter.drawText(QRectF(0, line.y, width, line.height), horizontal | Qt::AlignTop | Qt::TextSingleLine, line.text);
  }
  painter.restore();
}

void drawText(QPainter& painter, const Font& font, const QRectF& rect, int flags, const QString& text) {
  drawText(painter, font, 0, rect, flags, text);
}

void drawText(QPainter& painter, const Font& font, double letterSpacing, const QRectF& rect, int flags,
              const QString& text) {
  TextPen(painter, font, letterSpacing).draw(rect, flags, text);
}

// The saved state is held until the destructor restores it, so the painter must outlive the pen,
// and anything else drawn on it meanwhile is scaled too. Other saves made during that time must be
// restored before the pen goes.
TextPen::TextPen(QPainter& painter, const Font& font, double letterSpacing) : painter_(painter) {
  const Font::Raster raster = spaced(font, letterSpacing);
  scale_ = raster.scale;
  painter_.save();
  painter_.setFont(raster.font);
  if (scale_ != 1.0) painter_.scale(scale_, scale_);
}

TextPen::~TextPen() { painter_.restore(); }

// The rect is enlarged to cancel the painter's scale: at 0.5, an x of 10 and a width of 40 are
// passed as 20 and 80 and land at 10 and 40.
void TextPen::draw(const QRectF& rect, int flags, const QString& text) {
  if (scale_ != 1.0) {
    const double up = 1.0 / scale_;
    painter_.drawText(QRectF(rect.x() * up, rect.y() * up, rect.width() * up, rect.height() * up), flags, text);
  } else {
    painter_.drawText(rect, flags, text);
  }
}

TextMetrics::TextMetrics(const Font& font, double letterSpacing) : raster_(spaced(font, letterSpacing)) {}

double TextMetrics::ascent() const { return QFontMetricsF(raster_.font).ascent() * raster_.scale; }
double TextMetrics::descent() const { return QFontMetricsF(raster_.font).descent() * raster_.scale; }
double TextMetrics::lineHeight() const { return QFontMetricsF(raster_.font).height() * raster_.scale; }

double TextMetrics::width(const QString& text) const {
  return QFontMetricsF(raster_.font).horizontalAdvance(text) * raster_.scale;
}

QString TextMetrics::elided(const QString& text, double width) const {
  return QFontMetricsF(raster_.font).elidedText(text, Qt::ElideRight, width / raster_.scale);
}

// The height of 1e6 leaves room for any practical number of lines. With no positive width the same
// figure bounds the width, so wrapping flags have practically nothing to wrap at except line
// breaks in the text.
QSizeF TextMetrics::size(const QString& text, int flags, double width) const {
  QFontMetricsF metrics(raster_.font);
  const double up = 1.0 / raster_.scale;
  QRectF bounds = width > 0 ? metrics.boundingRect(QRectF(0, 0, width * up, 1e6), flags, text)
                            : metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), flags, text);
  return bounds.size() * raster_.scale;
}

}  // namespace tovik::ui
