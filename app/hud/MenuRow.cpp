/*
 * Lays out and paints a clickable row by hand. The size hint and the painter work from the same
 * padding, icon and spacing constants, so the row asks for the width it is going to draw. New text
 * calls for a layout pass and a repaint, a new tint for a repaint alone. Painting goes up in
 * layers from the hover surface to the focus ring, and the shortcut takes its width before the
 * title gets what remains.
 */
#include "app/hud/MenuRow.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/Fonts.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"

namespace tovik::hud {
namespace {

double iconHeight(const ui::AppIcon& icon) {
  return std::holds_alternative<ui::TovikIconName>(icon.value) ? MenuRow::kLineSize
                                                                : ui::symbolGlyphSize(MenuRow::kSymbolSize).height();
}

}  // namespace

MenuRow::MenuRow(const QString& title, ui::AppIcon icon, const QString& shortcut, QWidget* parent)
    : PushControl(parent), icon_(std::move(icon)), shortcut_(shortcut) {
  ui::installControlAccessibility();
  setText(title);
  // Tab reaches the row, but a click does not move the keyboard focus to it.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuRow::setTitle(const QString& title) {
  if (title == text()) return;
  setText(title);
  updateGeometry();
  update();
}

void MenuRow::setShortcutText(const QString& shortcut) {
  if (shortcut == shortcut_) return;
  shortcut_ = shortcut;
  updateGeometry();
  update();
}

void MenuRow::setTint(std::optional<ui::Color> tint) {
  tint_ = tint;
  update();
}

QSize MenuRow::sizeHint() const {
  const ui::TextMetrics title(ui::Font::tovikBody);
  const ui::TextMetrics caption(ui::Font::tovikCaption);
  const double line = std::max({iconHeight(icon_), title.lineHeight(), caption.lineHeight()});
  // The fixed parts come to 20 + 16 + 10 + 10 = 56, so a title of 80.2 and a shortcut of 20 give
  // 156.2, rounded up to 157; rounding down could elide a title that should just fit.
  const double width = 2 * kPaddingX + kIconFrame + kSpacing + title.width(text()) + kSpacing + caption.width(shortcut_);
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(line + 2 * kPaddingY))};
}

void MenuRow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  PushControl::changeEvent(event);
}

void MenuRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.5);
  const QRectF bounds(rect());
  const ui::Shape shape = ui::Shape::roundedRect(kRadius);
  if (isHovering() && isEnabled()) ui::fillShape(painter, shape, bounds, ui::Color::tovikSurfaceHover.resolve(this));

  const QRectF content = bounds.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
  const QColor iconColor = (tint_ ? *tint_ : ui::Color::tovikTextSecondary).resolve(this);
  const QColor titleColor = (tint_ ? *tint_ : ui::Color::tovikText).resolve(this);
  const QRectF iconFrame(content.left(), content.top(), kIconFrame, content.height());
  ui::paintAppIcon(painter, icon_, iconFrame, kLineSize, kSymbolSize, iconColor);

  const ui::TextMetrics caption(ui::Font::tovikCaption);
  const double shortcutWidth = shortcut_.isEmpty() ? 0 : caption.width(shortcut_);
  if (!shortcut_.isEmpty()) {
    painter.setPen(ui::Color::tovikTextTertiary.resolve(this));
    ui::drawText(painter, ui::Font::tovikCaption,
                 QRectF(content.right() - shortcutWidth, content.top(), shortcutWidth, content.height()),
                 Qt::AlignRight | Qt::AlignVCenter, shortcut_);
  }
  const double titleLeft = iconFrame.right() + kSpacing;
  // Without a shortcut the title also gets the gap before it. In a row 200 wide with a shortcut of
  // 30, the content spans 10 to 190, the shortcut starts at 160 and the title runs from 36 to 150.
  const double titleRight = content.right() - (shortcutWidth > 0 ? shortcutWidth + kSpacing : 0);
  painter.setPen(titleColor);
  const ui::TextMetrics body(ui::Font::tovikBody);
  ui::drawText(painter, ui::Font::tovikBody, QRectF(titleLeft, content.top(), titleRight - titleLeft, content.height()),
               Qt::AlignLeft | Qt::AlignVCenter, body.elided(text(), titleRight - titleLeft));

  if (showsFocusRing()) {
    // The half opacity of a disabled row would otherwise carry over to the ring.
    painter.setOpacity(1);
    paintFocusRing(painter, shape, bounds, ui::Color::tovikText.resolve(this), ui::Color::tovikBackground.resolve(this));
  }
}

}  // namespace tovik::hud
