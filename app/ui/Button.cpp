/*
 * Draws a push button from its style and two animated values: feedback_ for a press or hover,
 * strength_ for enabled or dimmed. The state hooks move those values, each change of a value asks
 * for a repaint, and paintEvent() works out colours and opacity afresh through look(). labelSize()
 * serves both sizeHint() and paintLabel(), so the label is centred by the same measure that sized
 * the button.
 */
#include "app/ui/Button.h"

#include <QEvent>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Text.h"

namespace tovik::ui {
namespace {

constexpr Font kCompactFont{12, FontWeight::medium};
constexpr Animation kFeedback = Animation::easeOut(0.12);
constexpr double kDisabledStrength = 0.5;

// Padding for one side of each axis; sizeHint() adds it twice. A regular accent button with a 50 ×
// 17 label becomes 50 + 2 · 18 = 86 by 17 + 2 · 9 = 35.
QSizeF paddingOf(const ButtonStyle& style) {
  switch (style.kind) {
    case ButtonStyle::Kind::accent:
      return style.compact ? QSizeF(12, 6) : QSizeF(18, 9);
    case ButtonStyle::Kind::soft:
      return style.compact ? QSizeF(12, 6) : QSizeF(16, 9);
    case ButtonStyle::Kind::ghost:
      return {12, 8};
    case ButtonStyle::Kind::icon:
      return {};
  }
  return {};
}

}  // namespace

Button::Button(const QString& text, ButtonStyle style, QWidget* parent)
    : PushControl(parent), style_(style),
      feedback_(std::make_unique<AnimatedValue>(MotionDriver::current(), 0, [this] { update(); })),
      strength_(std::make_unique<AnimatedValue>(MotionDriver::current(), 1, [this] { update(); })) {
  setText(text);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

Button::~Button() = default;

void Button::setStyle(ButtonStyle style) {
  style_ = style;
  // feedback_ means a press in one look and a hover in another, so a value left from the old style
  // must not tint the new one.
  feedback_->set(0);
  updateGeometry();
  update();
}

void Button::setIcon(IconPaint paint, QSizeF size) {
  icon_ = std::move(paint);
  // Without a paint function the size is forced to zero, whatever was passed; labelSize() relies
  // on this, as it starts from iconSize_ without checking icon_.
  iconSize_ = icon_ ? size : QSizeF(0, 0);
  updateGeometry();
  update();
}

void Button::setEnabledAnimated(bool enabled, const Animation& animation) {
  // Has to come before setEnabled(), which delivers EnabledChange at once: changeEvent() then
  // finds the target already right and leaves the fade running instead of jumping to its end.
  strength_->animate(enabled ? 1 : kDisabledStrength, animation);
  setEnabled(enabled);
}

double Button::strength() const { return strength_->value(); }

void Button::changeEvent(QEvent* event) {
  PushControl::changeEvent(event);
  if (event->type() != QEvent::EnabledChange) return;
  // Also when a parent is disabled; an animated change is already on its way.
  const double target = isEnabled() ? 1 : kDisabledStrength;
  // Compares the target, not the current value: a fade at 0.8 on its way to 0.5 goes on, while a
  // plain setEnabled(false) finds the target 1 and drops to 0.5 at once.
  if (strength_->target() != target) strength_->set(target);
  update();
}

// Must return a reference to a lasting object, not a temporary: labelSize() keeps its address and
// compares it to tell whether the font has changed.
const Font& Button::labelFont() const {
  if (style_.kind == ButtonStyle::Kind::icon || style_.compact) return kCompactFont;
  return Font::tovikBodyMedium;
}

// Icon and text side by side, as high as the taller one. A 16 × 16 icon before 40 × 15 text gives
// 16 + 6 + 40 = 62 by 16; an icon alone adds no spacing.
QSizeF Button::labelSize() const {
  QSizeF size = iconSize_;
  if (!text().isEmpty()) {
    // Measures again only when the text or the font differs from the last measurement. A style
    // change needs no explicit reset, because it shows up here as another font address.
    if (measured_.font != &labelFont() || measured_.text != text()) {
      const TextMetrics metrics(labelFont());
      measured_ = {text(), &labelFont(), QSizeF(metrics.width(text()), metrics.lineHeight())};
    }
    const double spacing = icon_ ? kIconTextSpacing : 0;
    size = QSizeF(size.width() + spacing + measured_.size.width(), std::max(size.height(), measured_.size.height()));
  }
  return size;
}

QSize Button::sizeHint() const {
  if (style_.kind == ButtonStyle::Kind::icon) return QSize(kIconSide, kIconSide);
  const QSizeF label = labelSize();
  const QSizeF pad = paddingOf(style_);
  return QSize(static_cast<int>(std::ceil(label.width() + 2 * pad.width())),
               static_cast<int>(std::ceil(label.height() + 2 * pad.height())));
}

Shape Button::shape() const { return Shape::roundedRect(style_.kind == ButtonStyle::Kind::icon ? 7 : 9); }

QPainterPath Button::hitShape() const {
  // The soft look makes its whole padded rectangle clickable, transparent corners included.
  if (style_.kind == ButtonStyle::Kind::soft) return PushControl::hitShape();
  return shape().path(QRectF(rect()));
}

void Button::hoveringChanged() {
  if (style_.kind == ButtonStyle::Kind::icon) feedback_->animate(isHovering() ? 1 : 0, kFeedback);
}

// A ghost button moves feedback_ in neither hook; look() reads its pressed state directly, so its
// surface comes and goes without easing.
void Button::pressedChanged() {
  if (style_.kind == ButtonStyle::Kind::accent || style_.kind == ButtonStyle::Kind::soft) {
    feedback_->animate(isPressedNow() ? 1 : 0, kFeedback);
  }
}

// Colours and opacity for this moment, with t running from 0 at rest to 1. A soft button halfway
// into a press has t = 0.5 and opacity 1 - 0.2 · 0.5 = 0.9; strength_ is left to paintEvent().
Button::Look Button::look() const {
  const double t = feedback_->value();
  const QColor hover = Color::tovikSurfaceHover.resolve(this);
  const QColor tint = style_.tint.resolve(this);
  switch (style_.kind) {
    case ButtonStyle::Kind::accent:
      return {mixColors(Color::tovikAccent.resolve(this), Color::tovikAccentStrong.resolve(this), t),
              Color::tovikOnAccent.resolve(this), 1 - 0.1 * t};
    case ButtonStyle::Kind::soft: {
      // Hover switches the resting fill at once; only the press is eased.
      const QColor rest = isHovering() ? hover : Color::tovikSurfaceSecondary.resolve(this);
      // With the pointer over the button, rest already equals hover, so a press then shows in the
      // opacity alone.
      return {mixColors(rest, hover, t), tint, 1 - 0.2 * t};
    }
    case ButtonStyle::Kind::ghost:
      return {withAlpha(hover, isPressedNow() ? 1 : 0), tint, 1};
    case ButtonStyle::Kind::icon:
      // The hover fades; a press (Space without the pointer) shows the surface at once.
      return {withAlpha(hover, isPressedNow() ? 1 : t), mixColors(tint, Color::tovikText.resolve(this), t), 1};
  }
  return {Qt::transparent, tint, 1};
}

void Button::paintLabel(QPainter& painter, const QRectF& bounds, const QColor& color) const {
  const QSizeF size = labelSize();
  // Centres icon and text as one block. In a button 100 wide, a 62-wide label starts at 50 - 31 =
  // 19; a 16-wide icon ends at 35 and the text begins at 41.
  double x = bounds.center().x() - size.width() / 2;
  if (icon_) {
    icon_(painter, QRectF(QPointF(x, bounds.center().y() - iconSize_.height() / 2), iconSize_), color);
    x += iconSize_.width() + kIconTextSpacing;
  }
  if (text().isEmpty()) return;
  painter.setPen(color);
  drawText(painter, labelFont(), QRectF(x, bounds.top(), bounds.right() - x, bounds.height()),
           Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void Button::paintBody(QPainter& painter, const Look& look) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  if (look.fill.alpha() > 0) fillShape(painter, shape(), bounds, look.fill);
  paintLabel(painter, bounds, look.foreground);
}

void Button::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Look l = look();
  // A button that cannot act is drawn at half strength.
  l.opacity *= strength_->value();
  if (l.opacity < 1) {
    // Label and surface fade as one: drawn together first, then laid down translucent.
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Allocated in device pixels: at ratio 2 an 86 × 35 button needs 172 × 70. Setting the ratio
    // on the image lets paintBody() keep using logical coordinates.
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto
    // it.
    layer.fill(Qt::transparent);
    QPainter layerPainter(&layer);
    paintBody(layerPainter, l);
    layerPainter.end();
    painter.setOpacity(l.opacity);
    painter.drawImage(QPointF(0, 0), layer);
    // Back to full opacity, so the focus ring below does not fade with the button.
    painter.setOpacity(1);
  } else {
    paintBody(painter, l);
  }
  // Needed for the ring: in the translucent branch paintBody() set this hint on the layer's
  // painter only.
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  if (showsFocusRing()) {
    // The accent fill is the outer ring's colour; the inner ring carries it there.
    paintFocusRing(painter, shape(), bounds, Color::tovikText.resolve(this), Color::tovikBackground.resolve(this));
  }
}

}  // namespace tovik::ui
