/*
 * Paints a key as two equal rounded squares, a fixed side and a face laid over it, then a border
 * and a label placed by the face's rectangle, so both travel down with it. paint() sets the order
 * and hands the face to paintLabel(); the two colour functions depend on nothing but their
 * arguments.
 */
#include "app/onboarding/KeyCapArt.h"

#include <QPainter>

#include <algorithm>

#include "app/ui/IconShape.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "app/ui/Theme.h"

namespace tovik::onboarding {

QColor KeyCapArt::borderColor(double pressed, QColor tint) {
  // The negated comparison sends a not-a-number `pressed` to the plain line colour too.
  if (!(pressed > 0.01)) return ui::Site::line;
  return ui::withAlpha(tint, tint.alphaF() * 0.6 * pressed);
}

QColor KeyCapArt::labelColor(double pressed, QColor tint) { return pressed > 0.5 ? tint : ui::Site::fg; }

void KeyCapArt::paint(QPainter& painter, QPointF origin) const {
  const ui::Shape shape = ui::Shape::roundedRect(0.2 * size_);
  const QRectF side(origin + QPointF(0, 0.07 * size_), QSizeF(size_, size_));
  ui::fillShape(painter, shape, side, ui::Site::keySide);
  // At size 50 the side sits 3.5 below the origin and a half-pressed face 1.75 below it; at 1 the
  // face covers the side.
  const QRectF face(origin + QPointF(0, 0.07 * size_ * pressed_), QSizeF(size_, size_));
  ui::fillShape(painter, shape, face, ui::Site::surface);
  ui::strokeInside(painter, shape, face, 1.2, ui::composite(borderColor(pressed_, tint_), ui::Site::surface));
  paintLabel(painter, face);
}

void KeyCapArt::paintLabel(QPainter& painter, const QRectF& face) const {
  const QColor color = labelColor(pressed_, tint_);
  painter.save();
  painter.setPen(color);
  if (const auto* glyph = std::get_if<Glyph>(&face_)) {
    // A word such as "Super" is wider than a symbol: it shrinks to keep inside the face.
    const double room = face.width() * 0.76;
    double size = 0.36 * size_;
    const double width = ui::TextMetrics(ui::Font(size, ui::FontWeight::medium)).width(glyph->text);
    // At size 50 the room is 38, so a word 45 wide at font size 18 is drawn at 18 × 38 / 45 =
    // 15.2.
    if (width > room) size *= room / width;
    ui::drawText(painter, ui::Font(size, ui::FontWeight::medium), face, Qt::AlignCenter | Qt::TextSingleLine, glyph->text);
  } else {
    const QRectF inner = face.adjusted(0.15 * size_, 0.15 * size_, -0.15 * size_, -0.15 * size_);
    const ui::Font font(0.2 * size_, ui::FontWeight::medium);
    ui::drawText(painter, font, inner, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral("fn"));
    const double globe = 0.22 * size_;
    ui::paintIcon(painter, ui::TovikIconName::globe, QRectF(inner.left(), inner.bottom() - globe, globe, globe), color);
  }
  painter.restore();
}

}  // namespace tovik::onboarding
