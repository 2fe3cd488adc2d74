/*
 * Draws a picture of a text window in one pass: card background, three buttons, the text with its
 * caret, then the border on top. The text is laid out in the raster font's units and the painter
 * scales the result, so lengths in card units are divided by `scale` before they enter the layout.
 */
#include "app/onboarding/MockTextWindow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include "app/onboarding/SiteCard.h"
#include "app/ui/Fonts.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Theme.h"

namespace tovik::onboarding {
namespace {

constexpr ui::Font kTextFont{15, ui::FontWeight::regular};
constexpr ui::Font kCaretFont{15, ui::FontWeight::light};
constexpr double kLineSpacing = 3, kButton = 8, kButtonSpacing = 6, kRowSpacing = 12;

}  // namespace

void MockTextWindow::paint(QPainter& painter, QPointF origin) const {
  const QRectF card(origin, kSize);
  paintSiteCardBackground(painter, card, kRadius);
  const QRectF inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ui::Site::line);
  for (int i = 0; i < 3; ++i) {
    painter.drawEllipse(QRectF(inner.left() + i * (kButton + kButtonSpacing), inner.top(), kButton, kButton));
  }
  painter.restore();

  // One run of text: the sentence and the caret after it, each in its own colour (and the caret
  // in the light face), wrapped at word boundaries into the space under the buttons.
  const QRectF textArea = inner.adjusted(0, kButton + kRowSpacing, 0, 0);
  const ui::Font::Raster text = kTextFont.raster();
  const ui::Font::Raster caret = kCaretFont.raster();
  // The caret is part of the string, so it wraps with the text and is laid out even when the text
  // is empty.
  const QString all = text_ + QLatin1Char('|');
  QTextLayout layout(all, text.font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QTextCharFormat body;
  body.setForeground(ui::withAlpha(ui::Site::fg, textOpacity_));
  QTextCharFormat mark;
  mark.setFont(caret.font);
  mark.setForeground(ui::withAlpha(ui::Site::fg, caret_));
  // Ranges are start and length: for "Hi" the body is {0, 2} and the caret {2, 1}.
  layout.setFormats({{0, static_cast<int>(text_.size()), body}, {static_cast<int>(text_.size()), 1, mark}});
  const double scale = text.scale;
  const double gap = QFontMetricsF(text.font).leading() + kLineSpacing / scale;
  layout.beginLayout();
  double y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The area is 340 − 2 × 16 = 308 wide; at a scale of 0.5 that makes 616 layout units.
    line.setLineWidth(textArea.width() / scale);
    line.setPosition(QPointF(0, y));
    y += line.height() + gap;
  }
  layout.endLayout();
  painter.save();
  // Clipped while the painter still uses card coordinates; lines beyond the 60 units of height
  // left under the buttons are cut off.
  painter.setClipRect(textArea);
  painter.translate(textArea.topLeft());
  painter.scale(scale, scale);
  layout.draw(&painter, QPointF());
  painter.restore();

  paintSiteCardBorder(painter, card, kRadius);
}

}  // namespace tovik::onboarding
