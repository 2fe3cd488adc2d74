/*
 * Carries a hovered control's tooltip into the shared presentation and draws a tooltip as a
 * capsule. The publisher writes or clears the presentation's tooltip as the pointer and the
 * control's frame change. The model holds text and visibility and keeps the animation of a write
 * readable while its observers run. The view subscribes to both: visibility drives one animated
 * amount, a new text drives a cross-fade, and painting combines the two.
 */
#include "app/hud/HUDTooltip.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/hud/HUDStyle.h"
#include "app/ui/Appearance.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"

namespace tovik::hud {
namespace {

constexpr ui::Font kTextFont{13, ui::FontWeight::medium};

bool sameTip(const std::optional<HUDTooltip>& current, const HUDTooltip& tip) { return current && *current == tip; }

}  // namespace

// --- HUDTooltipPublisher ---------------------------------------------------------------------

void HUDTooltipPublisher::setFrame(HUDPresentation* presentation, const QRectF& frame) {
  frame_ = frame;
  if (inside_) publish(presentation);
}

void HUDTooltipPublisher::setInside(HUDPresentation* presentation, bool inside) {
  inside_ = inside;
  publish(presentation);
}

void HUDTooltipPublisher::disappear(HUDPresentation* presentation) {
  // Without this check a control that was not hovered could clear a neighbour's tooltip with the
  // same text, as publish() compares texts alone when clearing.
  if (!inside_) return;
  inside_ = false;
  publish(presentation);
}

void HUDTooltipPublisher::publish(HUDPresentation* presentation) {
  if (!presentation) return;
  if (inside_) {
    const HUDTooltip tip{text_, frame_};
    if (!sameTip(presentation->tooltip.get(), tip)) presentation->tooltip.set(tip);
    return;
  }
  const std::optional<HUDTooltip>& current = presentation->tooltip.get();
  if (current && current->text == text_) presentation->tooltip.set(std::nullopt);
}

// --- HUDTooltipModel -------------------------------------------------------------------------

void HUDTooltipModel::setText(QString text, std::optional<ui::Animation> animation) {
  // Observers run inside set(), so the animation must be in place before it and is gone after it.
  // When the text is unchanged no observer runs and the animation is dropped.
  transition_ = animation;
  text_.set(std::move(text));
  transition_.reset();
}

void HUDTooltipModel::setVisible(bool visible, std::optional<ui::Animation> animation) {
  transition_ = animation;
  visible_.set(visible);
  transition_.reset();
}

// --- HUDTooltipView --------------------------------------------------------------------------

HUDTooltipView::HUDTooltipView(HUDTooltipModel& model, QWidget* parent)
    : QWidget(parent), model_(model), currentText_(model.text()) {
  ui::installControlAccessibility();
  setAttribute(Qt::WA_TranslucentBackground);
  ui::MotionDriver& driver = ui::MotionDriver::current();
  shown_ = std::make_unique<ui::AnimatedValue>(driver, model.visible() ? 1 : 0, [this] { update(); });
  crossFade_ = std::make_unique<ui::AnimatedValue>(driver, 1, [this] { update(); });
  // Subscribed after both animated values exist, as the callbacks use them.
  textObservation_ = model_.onText([this](const QString& text) {
    // The replaced text is kept to fade out. A third text arriving mid-fade starts the fade again
    // from the second one at full strength, and the first is gone at once.
    previousText_ = std::exchange(currentText_, text);
    if (const auto& animation = model_.transition()) {
      crossFade_->set(0);
      crossFade_->animate(1, *animation);
    } else {
      crossFade_->set(1);
    }
    updateGeometry();
    update();
  });
  visibleObservation_ = model_.onVisible([this](const bool& visible) {
    if (const auto& animation = model_.transition()) {
      shown_->animate(visible ? 1 : 0, *animation);
    } else {
      shown_->set(visible ? 1 : 0);
    }
    update();
  });
}

HUDTooltipView::~HUDTooltipView() = default;

QSizeF HUDTooltipView::fittingSize() const {
  // Measures the model's text, not the view's copy, with the font that paints it. A text 52 wide
  // gives 52 + 24 + 24 = 100 by 8 + 28 + 12 = 48.
  const double textWidth = ui::TextMetrics(kTextFont).width(model_.text());
  return {textWidth + 2 * kSidePadding + 2 * kSideMargin, kTopMargin + kCapsuleHeight + kBottomMargin};
}

QSize HUDTooltipView::sizeHint() const {
  const QSizeF size = fittingSize();
  return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

double HUDTooltipView::shownAmount() const { return shown_->value(); }

void HUDTooltipView::setShadowed(bool shadowed) {
  if (shadowed == shadowed_) return;
  shadowed_ = shadowed;
  update();
}

QRectF HUDTooltipView::capsuleRect(QSizeF size) {
  return {kSideMargin, kTopMargin, size.width() - 2 * kSideMargin, kCapsuleHeight};
}

void HUDTooltipView::paintEvent(QPaintEvent*) {
  const double shown = shown_->value();
  const double opacity = std::clamp(shown, 0.0, 1.0);
  if (opacity <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity);

  const QRectF capsule = capsuleRect(size());
  if (!ui::reduceMotion(this)) {
    // Grows from 0.94 about the capsule's bottom centre and rises 4 pt as it shows.
    const double scale = 0.94 + 0.06 * shown;
    // The two translations around the scale keep this point fixed. At 0.5 shown the scale is 0.97
    // and the capsule stands 2 pt low; a spring at 1.05 gives 1.003 and 0.2 pt too high, since
    // only the opacity is clamped.
    const QPointF anchor(capsule.center().x(), capsule.bottom());
    painter.translate(0, 4 * (1 - shown));
    painter.translate(anchor);
    painter.scale(scale, scale);
    painter.translate(-anchor);
  }

  const ui::Shape shape = ui::Shape::capsule();
  if (shadowed_) ui::drawShadow(painter, shape, capsule, {QColor(0, 0, 0, 56), 8, QPointF(0, 3)});
  ui::fillShape(painter, shape, capsule, hudBackground());
  ui::strokeInside(painter, shape, capsule, 0.5, hudWhite(0.12));

  const QRectF textRect = capsule.adjusted(kSidePadding, 0, -kSidePadding, 0);
  const int flags = Qt::AlignCenter | Qt::TextSingleLine;
  const double fade = std::clamp(crossFade_->value(), 0.0, 1.0);
  painter.setPen(hudWhite(0.95));
  if (fade < 1) {
    // At a fade of 0.25 the old text is drawn at 0.75 of the capsule's opacity and the new one at
    // 0.25; at 1 the old one is not drawn.
    painter.setOpacity(opacity * (1 - fade));
    ui::drawText(painter, kTextFont, textRect, flags, previousText_);
    painter.setOpacity(opacity * fade);
  }
  ui::drawText(painter, kTextFont, textRect, flags, currentText_);
}

}  // namespace tovik::hud
