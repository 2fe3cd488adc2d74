/*
 * Draws a round icon button and keeps its tooltip in step with it. The kind given at construction
 * settles label, icon and colours. Changes of hover and geometry pass the button's window frame on
 * to the tooltip publisher, and both detaching and destruction withdraw the tooltip.
 */
#include "app/hud/RecordingButton.h"

#include <QPainter>

#include "app/hud/HUDStyle.h"
#include "app/model/Localization.h"
#include "app/ui/IconShape.h"
#include "app/ui/Shapes.h"

namespace tovik::hud {
namespace {

struct Look {
  ui::TovikIconName icon;
  double iconSize;
  double weight;
};

Look lookOf(RecordingButton::Kind kind) {
  if (kind == RecordingButton::Kind::done) return {ui::TovikIconName::check, 14, 3.0};
  return {ui::TovikIconName::xmark, 15, 2.8};
}

QString labelOf(RecordingButton::Kind kind) {
  return QString::fromStdString(kind == RecordingButton::Kind::done ? app::tr("Закончить и вставить")
                                                                    : app::tr("Отменить запись"));
}

}  // namespace

// The tooltip gets its text once, here, whereas label() looks the translation up at each call.
RecordingButton::RecordingButton(Kind kind, std::function<void()> action)
    : kind_(kind), action_(std::move(action)), tooltip_(labelOf(kind)) {}

RecordingButton::~RecordingButton() { tooltip_.disappear(presentation()); }

QString RecordingButton::label() const { return labelOf(kind_); }

double RecordingButton::iconLineWidth() const {
  const Look look = lookOf(kind_);
  return ui::iconLineWidth(look.iconSize, look.weight);
}

void RecordingButton::paint(QPainter& painter) const {
  // The disc keeps its 20 points about the centre, whatever size the geometry has; hitTest()
  // measures from the same centre.
  const QRectF frame(geometry().center() - QPointF(kSize / 2, kSize / 2), QSizeF(kSize, kSize));
  const bool done = kind_ == Kind::done;
  const bool hovering = isHovering();
  const double discOpacity = done ? (hovering ? 1.0 : 0.9) : (hovering ? 0.32 : 0.22);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(hudWhite(discOpacity));
  painter.drawEllipse(frame);
  const Look look = lookOf(kind_);
  const QColor iconColor = done ? QColor(Qt::black) : hudWhite(hovering ? 1.0 : 0.9);
  const QRectF iconFrame(frame.center() - QPointF(look.iconSize / 2, look.iconSize / 2),
                         QSizeF(look.iconSize, look.iconSize));
  ui::paintIcon(painter, look.icon, iconFrame, iconColor, look.weight);
  painter.restore();
}

bool RecordingButton::hitTest(QPointF point) const {
  const QPointF d = point - geometry().center();
  // Compares squares, which spares a root: an offset of (6, 8) gives 100 and still counts, while
  // the corner at (10, 10) gives 200 and misses.
  return d.x() * d.x() + d.y() * d.y() <= (kSize / 2) * (kSize / 2);
}

void RecordingButton::activate() {
  // The action may end the recording and with it this button: run a copy.
  if (auto action = action_) action();
}

void RecordingButton::hoverChanged() {
  // The frame goes first, so that the publisher knows where the button stands when it hears of the
  // pointer.
  tooltip_.setFrame(presentation(), frameInWindow());
  tooltip_.setInside(presentation(), isHovering());
}

void RecordingButton::geometryChanged() { tooltip_.setFrame(presentation(), frameInWindow()); }

void RecordingButton::detaching() { tooltip_.disappear(presentation()); }

}  // namespace tovik::hud
