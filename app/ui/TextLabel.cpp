/*
 * Shows a text whose height follows from its width, and remembers what it measured, since layouts
 * repeat their questions. Setters that change the text or its spacing go through remeasure(),
 * which drops the remembered values and asks for a new layout, while alignment and opacity only
 * repaint. heightForWidth() and paintEvent() choose between paragraph and plain text by the same
 * test on the line spacing, and must keep doing so, or the room reserved would not match what is
 * drawn.
 */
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
  text_ = text;
  setAccessibleName(text);
}

// color_ holds the tovikText token until the body replaces it with the fixed colour, before
// anything can be painted.
TextLabel::TextLabel(const QString& text, const Font& font, QColor color, QWidget* parent)
    : TextLabel(text, font, Color::tovikText, parent) {
  color_ = color;
}

void TextLabel::setText(const QString& text) {
  // The same text again (a view refreshed from its model) leaves the page's layout alone.
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  remeasure();
}

void TextLabel::setLetterSpacing(double spacing) {
  letterSpacing_ = spacing;
  remeasure();
}

// The width of -1 in an empty Measure marks an unused slot, and -1 for the one-line width means
// not measured, as 0 is a real width for an empty text.
void TextLabel::remeasure() {
  heights_.fill(Measure{});
  oneLineWidth_ = -1;
  updateGeometry();
  update();
}

double TextLabel::oneLineWidth() const {
  if (oneLineWidth_ < 0) oneLineWidth_ = TextMetrics(font_, letterSpacing_).width(text_);
  return oneLineWidth_;
}

// The vertical part is dropped because flags() adds AlignTop itself. Alignment moves lines without
// changing their size, so the cached measures stay valid.
void TextLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment & Qt::AlignHorizontal_Mask;
  update();
}

void TextLabel::setLineSpacing(double spacing) {
  lineSpacing_ = spacing;
  remeasure();
}

void TextLabel::setOpacity(double opacity) {
  if (opacity == opacity_) return;
  opacity_ = opacity;
  update();
}

QSize TextLabel::sizeHint() const {
  TextMetrics metrics(font_, letterSpacing_);
  return QSize(static_cast<int>(std::ceil(oneLineWidth())), static_cast<int>(std::ceil(metrics.lineHeight())));
}

// A text 80.4 wide has a size hint of 81: at 81 it is drawn without wrapping, at 80 it gets the
// wrap flag. A text with a line break takes the wrap flag at any width.
int TextLabel::flags(double width) const {
  const int flags = static_cast<int>(alignment_) | Qt::AlignTop;
  const bool fits = !text_.contains(QLatin1Char('\n')) && oneLineWidth() <= width;
  return fits ? flags : flags | Qt::TextWordWrap;
}

// The zero width lets a layout squeeze the label below its one-line width; heightForWidth() then
// answers with the taller wrapped size.
QSize TextLabel::minimumSizeHint() const {
  return QSize(0, static_cast<int>(std::ceil(TextMetrics(font_, letterSpacing_).lineHeight())));
}

int TextLabel::heightForWidth(int width) const {
  for (const Measure& measure : heights_) {
    if (measure.width == width) return measure.height;
  }
  TextMetrics metrics(font_, letterSpacing_);
  double height = 0;
  if (text_.isEmpty()) {
    height = metrics.lineHeight();
  } else if (lineSpacing_ != 0) {
    height = paragraphSize(font_, text_, std::max(width, 1), {alignment_, lineSpacing_, 0}).height();
  } else {
    // The width is held to at least 1 because TextMetrics::size reads 0 as unbounded and would
    // return the height of unwrapped text.
    height = metrics.size(text_, flags(width), std::max(width, 1)).height();
  }
  // The slots form a ring: once four widths are stored, a fifth overwrites the oldest one.
  Measure& measure = heights_[nextHeight_];
  nextHeight_ = (nextHeight_ + 1) % heights_.size();
  measure = {width, static_cast<int>(std::ceil(std::max(height, metrics.lineHeight())))};
  return measure.height;
}

void TextLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  painter.setPen(std::holds_alternative<Color>(color_) ? std::get<Color>(color_).resolve(this) : std::get<QColor>(color_));
  if (lineSpacing_ != 0) {
    drawParagraph(painter, font_, QRectF(rect()), text_, {alignment_, lineSpacing_, 0});
  } else {
    drawText(painter, font_, letterSpacing_, QRectF(rect()), flags(width()), text_);
  }
}

}  // namespace tovik::ui
