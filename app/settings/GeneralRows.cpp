/*
 * Provides a tinted note row with an icon and a button, a restart hint built on it, and a small
 * text badge. NoteRow lays out a text widget made by its caller above a button of its own;
 * RestartHint supplies a label for it and connects the button to the model's relaunch.
 */
#include "app/settings/GeneralRows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/model/AppViewModel.h"
#include "app/settings/SettingsText.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/ui/TovikIcon.h"

namespace tovik::settings {
namespace {

constexpr ui::Font kBadgeFont{ShortcutBadge::kFontSize, ui::FontWeight::medium};

}  // namespace

// The layout makes this row the parent of text, so the row deletes it.
NoteRow::NoteRow(ui::TovikIconName icon, QWidget* text, const QString& buttonTitle, QWidget* parent)
    : QWidget(parent), text_(text), button_(new ui::Button(buttonTitle, ui::ButtonStyle::soft(ui::Color::tovikText, true))) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(12);
  auto* glyph = new ui::TovikIcon(icon, 15);
  glyph->setColor(ui::Color::tovikTextSecondary);
  auto* iconBox = new QVBoxLayout;
  iconBox->setContentsMargins(0, 1, 0, 0);
  iconBox->addWidget(glyph);
  // Takes the spare height, so the icon stays at the top beside a text of several lines.
  iconBox->addStretch(1);
  layout->addLayout(iconBox);
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  column->addWidget(text_);
  column->addWidget(button_, 0, Qt::AlignLeft);
  layout->addLayout(column, 1);
}

void NoteRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  ui::clipToEnclosingCard(painter, this);  // the last row of a card keeps the card's corners
  painter.fillRect(rect(), ui::withAlpha(ui::Color::tovikSurfaceSecondary.resolve(this), 0.6));
}

RestartHint::RestartHint(app::AppViewModel& model, const char* message, const char* buttonTitle, QWidget* parent)
    : NoteRow(ui::TovikIconName::refresh,
              new ui::TextLabel(qtr(message), ui::Font::tovikCaption, ui::Color::tovikTextSecondary), qtr(buttonTitle),
              parent) {
  // The model is captured by reference and must outlive this row. Passing this as context ends the
  // connection when the row is destroyed.
  connect(button(), &QAbstractButton::clicked, this, [&model] { model.relaunch(std::nullopt); });
}

ShortcutBadge::ShortcutBadge(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setAccessibleName(text);
}

void ShortcutBadge::setOpacity(double opacity) {
  if (opacity == opacity_) return;
  opacity_ = opacity;
  update();
}

QSize ShortcutBadge::sizeHint() const {
  // Measured with the font and kerning that paintEvent() uses, then rounded up so that the text
  // fits.
  const ui::TextMetrics metrics(kBadgeFont, kKerning);
  return {static_cast<int>(std::ceil(metrics.width(text_) + 2 * kPaddingX)),
          static_cast<int>(std::ceil(metrics.lineHeight() + 2 * kPaddingY))};
}

void ShortcutBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Applies to fill, border and text alike.
  painter.setOpacity(opacity_);
  const QRectF bounds = rect();
  const ui::Shape shape = ui::Shape::roundedRect(kRadius);
  ui::fillShape(painter, shape, bounds, ui::Color::tovikSurfaceSecondary.resolve(this));
  // Drawn after the fill and inside the bounds, so the widget's edge does not cut the border.
  ui::strokeInside(painter, shape, bounds, 1, ui::Color::tovikSeparator.resolve(this));
  painter.setPen(ui::Color::tovikTextSecondary.resolve(this));
  ui::drawText(painter, kBadgeFont, kKerning, bounds, Qt::AlignCenter, text_);
}

}  // namespace tovik::settings
