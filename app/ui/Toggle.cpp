/*
 * Paints an on/off switch from a single progress value and moves that value when the checked state
 * changes. The button's checked state is the source: its toggled signal starts the spring or sets
 * the progress at once, depending on a flag that setOn() or nextCheckState() sets just beforehand.
 * The progress object calls back to repaint, and paintEvent() hands its current value to
 * paintSwitch(), which places the knob and mixes the colours.
 */
#include "app/ui/Toggle.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Text.h"
#include "app/ui/Theme.h"

namespace tovik::ui {
namespace {

const DropShadow kKnobShadow{QColor::fromRgbF(0, 0, 0, 0.12f), 1.5, QPointF(0, 1)};

}  // namespace

void TovikToggleStyle::paintSwitch(QPainter& painter, const QRectF& track, double progress, const QWidget* widget) {
  // The clamped t drives colours and border, while the knob's place below uses the raw progress.
  const double t = std::clamp(progress, 0.0, 1.0);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const Shape capsule = Shape::capsule();
  fillShape(painter, capsule, track, mixColors(Color::tovikSurfaceSecondary.resolve(widget), Color::tovikAccent.resolve(widget), t));
  // The border thins away as the switch turns on (1 pt off, none on).
  if (t < 1) strokeInside(painter, capsule, track, 1 - t, Color::tovikSeparator.resolve(widget));

  // With a 36 × 22 track the knob is 22 - 4 = 18 wide and travels 36 - 22 = 14, so its centre goes
  // from 11 to 25, which is 11 from the far end.
  const double diameter = track.height() - 2 * kKnobInset;
  const double travel = track.width() - track.height();
  // The spring may overshoot a little: the knob follows it, the colours stay within their ends.
  const QRectF knob(track.left() + kKnobInset + travel * progress, track.top() + kKnobInset, diameter, diameter);
  const Shape circle = Shape::roundedRect(diameter / 2);
  drawShadow(painter, circle, knob, kKnobShadow);
  painter.setPen(Qt::NoPen);
  painter.setBrush(mixColors(QColor(Qt::white), Color::tovikOnAccent.resolve(widget), t));
  painter.drawEllipse(knob);
  painter.restore();
}

Toggle::Toggle(const QString& label, bool on, QWidget* parent)
    : PushControl(parent),
      progress_(std::make_unique<AnimatedValue>(MotionDriver::current(), on ? 1 : 0, [this] { update(); })) {
  setText(label);
  setCheckable(true);
  // Set before the signal is connected, so the starting state does not run the handler; progress_
  // was already created at the matching end.
  setChecked(on);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The flag serves one change and is cleared here, so a later setChecked() made directly jumps to
  // its end without motion.
  connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
    if (animateNextChange_) {
      progress_->animate(checked ? 1 : 0, Theme::quickSpring);
    } else {
      progress_->set(checked ? 1 : 0);
    }
    animateNextChange_ = false;
    update();
  });
}

// Defined here, where the motion headers are included, because the header only declares
// AnimatedValue and unique_ptr needs the full type to delete it.
Toggle::~Toggle() = default;

void Toggle::setOn(bool on, bool animated) {
  // Returns before touching the flag: with no change there is no toggled signal to clear it, and a
  // later unrelated change would then be animated.
  if (on == isChecked()) return;
  animateNextChange_ = animated;
  setChecked(on);
}

void Toggle::nextCheckState() {
  // The user's flip: in the shared spring.
  animateNextChange_ = true;
  // The base class flips the checked state, which emits toggled while the flag is still set.
  QAbstractButton::nextCheckState();
}

void Toggle::setLabelHidden(bool hidden) {
  labelHidden_ = hidden;
  updateGeometry();
  update();
}

double Toggle::progress() const { return progress_->value(); }

// The track sits at the right edge, centred in height: in a widget 30 high its top is at 4.
QRectF Toggle::trackRect() const {
  return QRectF(width() - TovikToggleStyle::kWidth, (height() - TovikToggleStyle::kHeight) / 2,
                TovikToggleStyle::kWidth, TovikToggleStyle::kHeight);
}

// Widths are rounded up so that a fractional label width does not cost the label its last pixel.
// The test for a shown label has to match the one in paintEvent().
QSize Toggle::sizeHint() const {
  if (labelHidden_ || text().isEmpty()) {
    return QSize(static_cast<int>(TovikToggleStyle::kWidth), static_cast<int>(TovikToggleStyle::kHeight));
  }
  TextMetrics metrics(Font::tovikBody);
  return QSize(static_cast<int>(std::ceil(metrics.width(text()) + kLabelSpacing + TovikToggleStyle::kWidth)),
               static_cast<int>(std::ceil(std::max(metrics.lineHeight(), TovikToggleStyle::kHeight))));
}

void Toggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!labelHidden_ && !text().isEmpty()) {
    painter.setPen(Color::tovikText.resolve(this));
    drawText(painter, Font::tovikBody, QRectF(0, 0, trackRect().left() - kLabelSpacing, height()),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  }
  const QRectF track = trackRect();
  TovikToggleStyle::paintSwitch(painter, track, progress(), this);
  // Drawn last, over the switch, and shaped to the track, so the label stays outside the ring.
  if (showsFocusRing()) {
    paintFocusRing(painter, Shape::capsule(), track, Color::tovikText.resolve(this), Color::tovikBackground.resolve(this));
  }
}

}  // namespace tovik::ui
