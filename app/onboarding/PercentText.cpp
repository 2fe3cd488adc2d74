/*
 * Rolls one short text into another and draws it. paint lays out one slot per character, asks roll
 * which characters stand in the slots at the given progress, and draws them against their slots'
 * right edges. Both count slots from the right end through fromRight. No state is kept between
 * calls, so the caller passes both texts and the progress each time.
 */
#include "app/onboarding/PercentText.h"

#include <QPainter>

#include <algorithm>

#include "app/ui/Text.h"

namespace tovik::onboarding {
namespace {

constexpr ui::Font kFont{24, ui::FontWeight::semibold};

// A null QChar marks a slot the text does not reach, so texts of unequal length compare slot by
// slot: "9%" has '9' in slot 1 and null in slot 2.
QChar fromRight(const QString& text, int slot) {
  const auto i = text.size() - 1 - slot;
  return i >= 0 ? text[i] : QChar();
}

}  // namespace

std::vector<PercentText::Glyph> PercentText::roll(const QString& from, const QString& to, double progress) {
  const double p = std::clamp(progress, 0.0, 1.0);
  const int count = static_cast<int>(std::max(from.size(), to.size()));
  std::vector<Glyph> glyphs;
  for (int slot = 0; slot < count; ++slot) {
    const QChar before = fromRight(from, slot), after = fromRight(to, slot);
    if (before == after) {
      glyphs.push_back({after, slot, 0, 1});
      continue;
    }
    // From "9%" to "10%" at p = 0.5, slot 1 gives '9' at rise -0.25 and '0' at 0.25, both half
    // opaque, while slot 2 gives only the '1'.
    if (!before.isNull() && p < 1) glyphs.push_back({before, slot, -kTravel * p, 1 - p});
    if (!after.isNull() && p > 0) glyphs.push_back({after, slot, kTravel * (1 - p), p});
  }
  return glyphs;
}

double PercentText::lineHeight() { return ui::TextMetrics(kFont).lineHeight(); }

void PercentText::paint(QPainter& painter, const QString& from, const QString& to, double progress, QPointF centre) {
  const ui::TextMetrics metrics(kFont);
  double cell = 0;
  for (char digit = '0'; digit <= '9'; ++digit) cell = std::max(cell, metrics.width(QString(QLatin1Char(digit))));
  const auto advance = [&](QChar c) { return c.isDigit() || c.isNull() ? cell : metrics.width(QString(c)); };
  double total = 0;
  for (QChar c : to) total += advance(c);
  // Each slot's right edge, leftwards from the new text's right end; count the new text lacks
  // take a digit's cell.
  const int count = static_cast<int>(std::max(from.size(), to.size()));
  std::vector<double> right(static_cast<std::size_t>(count));
  double x = centre.x() + total / 2;
  for (int slot = 0; slot < count; ++slot) {
    right[static_cast<std::size_t>(slot)] = x;
    x -= advance(fromRight(to, slot).isNull() ? fromRight(from, slot) : fromRight(to, slot));
  }
  const double line = metrics.lineHeight();
  const double top = centre.y() - line / 2;
  // Glyph opacities multiply the painter's own, so a fade set by the caller still applies; it is
  // put back at the end.
  const double opacity = painter.opacity();
  for (const Glyph& g : roll(from, to, progress)) {
    const double w = advance(g.character);
    const double r = right[static_cast<std::size_t>(g.slot)];
    painter.setOpacity(opacity * g.opacity);
    ui::drawText(painter, kFont, QRectF(r - w, top + g.rise * line, w, line), Qt::AlignCenter, QString(g.character));
  }
  painter.setOpacity(opacity);
}

}  // namespace tovik::onboarding
