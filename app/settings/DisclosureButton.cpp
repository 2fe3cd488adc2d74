/*
 * Draws a title beside a chevron that turns with an animated value. setOpen() records the state
 * and starts or jumps the turn, the value's callback requests a repaint, and paintEvent() rotates
 * the icon by turn(). The owner calls setOpen() in answer to a click.
 */
#include "app/settings/DisclosureButton.h"

#include <QPainter>

#include <cmath>

#include "app/ui/Appearance.h"
#include "app/ui/IconShape.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "app/ui/Theme.h"
#include "app/ui/TovikIconCatalog.h"

namespace tovik::settings {

DisclosureButton::DisclosureButton(const QString& title, QMargins padding, QWidget* parent)
    : ui::PushControl(parent),
      padding_(padding),
      turn_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 0, [this] { update(); })) {
  setText(title);
  setAccessibleName(title);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Defined here because unique_ptr needs the complete AnimatedValue to delete it, and the header
// only declares that class.
DisclosureButton::~DisclosureButton() = default;

void DisclosureButton::setOpen(bool open, bool animated) {
  // A repeated call during a turn lets it run on, even with animated false, since the target
  // already matches.
  if (open == open_ && turn_->target() == (open ? 1 : 0)) return;
  open_ = open;
  // Turning is movement: under reduce motion the chevron is set at once.
  if (animated && !ui::reduceMotion(this)) {
    turn_->animate(open ? 1 : 0, ui::Theme::quickSpring);
  } else {
    turn_->set(open ? 1 : 0);
  }
  update();
}

double DisclosureButton::turn() const { return turn_->value(); }

QSize DisclosureButton::sizeHint() const {
  const ui::TextMetrics metrics(ui::Font::tovikBody);
  const double width = kIconSize + kSpacing + metrics.width(text());
  const double height = std::max(kIconSize, metrics.lineHeight());
  return QSize(static_cast<int>(std::ceil(width)) + padding_.left() + padding_.right(),
               static_cast<int>(std::ceil(height)) + padding_.top() + padding_.bottom());
}

QSize DisclosureButton::minimumSizeHint() const { return sizeHint(); }

void DisclosureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (showsFocusRing()) {
    // Painted first, so the focus fill lies under the icon and title.
    ui::fillShape(painter, ui::Shape::roundedRect(6), QRectF(rect()), ui::Color::tovikSurfaceHover.resolve(this));
  }
  const QColor color = ui::Color::tovikTextSecondary.resolve(this);
  const QRectF content = QRectF(rect()).marginsRemoved(QMarginsF(padding_));
  const QRectF icon(content.left(), content.center().y() - kIconSize / 2, kIconSize, kIconSize);
  painter.save();
  // The painter rotates about its origin, so the origin is moved to the icon's centre and back. A
  // turn of 0.5 draws the chevron at 45 degrees.
  painter.translate(icon.center());
  painter.rotate(90 * turn());
  painter.translate(-icon.center());
  ui::paintIcon(painter, ui::TovikIconName::chevronRight, icon, color);
  painter.restore();
  painter.setPen(color);
  const QRectF textRect(icon.right() + kSpacing, content.top(), content.right() - icon.right() - kSpacing, content.height());
  ui::drawText(painter, ui::Font::tovikBody, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace tovik::settings
