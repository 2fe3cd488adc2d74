/*
 * Holds one content widget inside a padding and a margin for the shadow, paints shadow and surface
 * beneath it, and leaves the border to a child stacked above. Surface, shadow, border and clip
 * outline all derive from cardRect(), so they stay aligned.
 */
#include "app/ui/Card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/Shapes.h"
#include "app/ui/Theme.h"

namespace tovik::ui {

Card::Card(int padding, QWidget* parent) : QWidget(parent), padding_(padding), border_(new CardBorder(this)) {
  installControlAccessibility();
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  const QMargins room = shadowRoom();
  // Shadow room and padding add up on each side: a padding of 16 gives 26 left, 23 top, 26 right
  // and 29 bottom.
  layout->setContentsMargins(room + QMargins(padding, padding, padding, padding));
}

void Card::setContent(QWidget* content) {
  // Replacing the content deletes the old widget, so pointers to it end here.
  if (content_) {
    layout()->removeWidget(content_);
    delete content_;
  }
  content_ = content;
  layout()->addWidget(content);
  // A newly added child is stacked above its siblings and would cover the border.
  border_->raise();
}

QRectF Card::cardRect() const { return QRectF(rect()).marginsRemoved(QMarginsF(shadowRoom())); }

QPainterPath Card::clipPath() const { return Shape::roundedRect(kRadius).path(cardRect()); }

void Card::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Shape shape = Shape::roundedRect(kRadius);
  if (effectiveAppearance(this) != Appearance::dark) {
    drawShadow(painter, shape, cardRect(), {QColor::fromRgbF(0, 0, 0, 0.04f), 10, QPointF(0, 3)});
  }
  fillShape(painter, shape, cardRect(), Color::tovikSurface.resolve(this));
}

void Card::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The border is in no layout, so it is sized by hand. Covering the whole card gives both widgets
  // the same coordinates, which lets CardBorder use cardRect() unchanged.
  border_->setGeometry(rect());
  border_->raise();
}

void clipToEnclosingCard(QPainter& painter, const QWidget* widget) {
  for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
    if (auto* card = qobject_cast<const Card*>(w)) {
      // Moves the outline into the widget's coordinates: for a widget at (26, 23) in the card, the
      // path shifts by (-26, -23). Intersecting keeps a clip the painter already has.
      const QPoint offset = widget->mapTo(card, QPoint(0, 0));
      painter.setClipPath(card->clipPath().translated(-offset), Qt::IntersectClip);
      return;
    }
  }
}

CardBorder::CardBorder(QWidget* parent) : QWidget(parent) {
  // The border lies over the whole card and would otherwise take the clicks meant for the content.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void CardBorder::paintEvent(QPaintEvent*) {
  auto* card = static_cast<Card*>(parentWidget());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double width = effectiveAppearance(this) == Appearance::dark ? 1 : 0.5;
  strokeInside(painter, Shape::roundedRect(Card::kRadius), card->cardRect(), width, Color::tovikSeparator.resolve(this));
}

}  // namespace tovik::ui
