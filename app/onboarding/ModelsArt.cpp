/*
 * Draws the model download as a disc, a track ring and, over them, the look of the current phase:
 * an arc, an icon and perhaps a percentage. Two kinds of motion meet in paintEvent(): the
 * LoopClock's time drives bobbing and turning, while three animated values started by setPhase()
 * carry the arc's end, the cross-fade and the rolling digits. Each of them asks for a repaint, and
 * painting reads their values without changing them. In snapshot mode the animated values are
 * bypassed for their final state.
 */
#include "app/onboarding/ModelsArt.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/onboarding/LoopClock.h"
#include "app/onboarding/PercentText.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/IconShape.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/SnapshotMode.h"

namespace tovik::onboarding {
namespace {

constexpr double kFractionChange = 0.3, kPhaseChange = 0.4, kTurn = 1.6;
using Kind = ModelsArt::Phase::Kind;

void paintIconAt(QPainter& painter, ui::TovikIconName name, QPointF centre, double size, const QColor& color) {
  ui::paintIcon(painter, name, QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), color);
}

}  // namespace

// The clock is a child of this widget, which therefore deletes it. The arc starts at its target
// and the fade and roll at 1, so the first phase appears settled instead of animating in.
ModelsArt::ModelsArt(Phase phase, double size, QWidget* parent)
    : QWidget(parent), clock_(new LoopClock(this, kPeriod)), phase_(phase), previous_(phase), size_(size),
      trim_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(),
                                                std::max(shownFraction(phase.fraction), kMinimumArc), [this] { update(); })),
      fade_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 1, [this] { update(); })),
      roll_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 1, [this] { update(); })) {
  ui::installControlAccessibility();
  setAttribute(Qt::WA_TranslucentBackground);
}

ModelsArt::~ModelsArt() = default;

double ModelsArt::shownFraction(double fraction) {
  // Tested first because clamp() would pass not-a-number through, and percent() could not round it
  // to an integer.
  if (std::isnan(fraction)) return 0;
  return std::clamp(fraction, 0.0, 1.0);
}

// 0.456 gives 46, and 0.996 already gives 100 while the download still has a little to go.
int ModelsArt::percent(double fraction) { return static_cast<int>(std::lround(shownFraction(fraction) * 100)); }

QString ModelsArt::percentText(double fraction) { return QString::number(percent(fraction)) + QLatin1Char('%'); }

double ModelsArt::bob(std::optional<double> t) {
  if (!t) return -3;
  // A raised cosine: −3 at t = 0, +3 at 0.8 and −3 again at 1.6. The loop period holds exactly two
  // such turns, so the arrow does not jump when the time wraps.
  return 6 * (1 - std::cos(2 * std::numbers::pi * *t / kTurn)) / 2 - 3;
}

std::optional<ModelsArt::Arc> ModelsArt::arc(const Phase& phase, std::optional<double> t) {
  switch (phase.kind) {
    // −90 degrees is twelve o'clock. The minimum of 0.02, about 7 degrees, keeps a stub of arc
    // visible at fraction 0.
    case Kind::downloading: return Arc{-90, std::max(shownFraction(phase.fraction), kMinimumArc), ui::Site::fg, true};
    // At t = 0.4 the start is 360 × 0.25 − 90 = 0, the same angle as the static pose.
    case Kind::preparing: return Arc{t ? 360 * *t / kTurn - 90 : 0, 0.22, ui::Site::fg2, true};
    case Kind::ready: return Arc{-90, 1, ui::Site::fg, false};
    case Kind::waiting:
    case Kind::failed: return std::nullopt;
  }
  return std::nullopt;
}

void ModelsArt::setPhase(const Phase& phase) {
  if (phase == phase_) return;
  const bool animated = isVisible();
  if (phase.kind == Kind::downloading) {
    const double target = std::max(shownFraction(phase.fraction), kMinimumArc);
    // On entering the download, or while hidden, the arc jumps to its place; it eases only between
    // two fractions of a visible download.
    if (!animated || phase_.kind != Kind::downloading) {
      trim_->set(target);
    } else if (target != trim_->target()) {
      trim_->animate(target, ui::Animation::easeOut(kFractionChange));
    }
    // The number counts with the arc: the digits that change roll over the same 0.3 s.
    const QString before = phase_.kind == Kind::downloading ? percentText(phase_.fraction) : QString();
    // Compares the shown texts, not the fractions: 0.501 to 0.504 stays "50%" and has nothing to
    // roll.
    if (animated && !before.isEmpty() && before != percentText(phase.fraction)) {
      rollFrom_ = before;
      roll_->set(0);
      roll_->animate(1, ui::Animation::easeOut(kFractionChange));
    } else {
      roll_->set(1);
    }
  }
  // Must come before phase_ is overwritten, since the outgoing look is saved from it. A new
  // fraction within the same kind does not cross-fade.
  if (phase.kind != phase_.kind) {
    previous_ = phase_;
    fade_->set(animated ? 0 : 1);
    if (animated) fade_->animate(1, ui::Animation::easeInOut(kPhaseChange));
  }
  phase_ = phase;
  update();
}

QRectF ModelsArt::ringRect() const {
  const QPointF c = QRectF(rect()).center();
  // For size 200 the circle is 172 across; with half the stroke outside it, the ring reaches
  // radius 91 inside a disc of radius 100.
  const double side = size_ - 2 * kInset;
  return QRectF(c.x() - side / 2, c.y() - side / 2, side, side);
}

QSize ModelsArt::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_));
  return {side, side};
}

double ModelsArt::shownArc() const { return ui::snapshotMode(this) ? trim_->target() : trim_->value(); }

double ModelsArt::numberRoll() const { return ui::snapshotMode(this) ? 1 : roll_->value(); }

void ModelsArt::paintLook(QPainter& painter, const Phase& phase, std::optional<double> t) const {
  const QRectF ring = ringRect();
  std::optional<Arc> a = arc(phase, t);
  // arc() gives the final span; the eased one replaces it here. A download that is fading out also
  // uses this value, as setPhase() leaves the arc alone when another kind begins.
  if (a && phase.kind == Kind::downloading) a->span = shownArc();
  if (a) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(a->color, kStroke, Qt::SolidLine, a->roundCaps ? Qt::RoundCap : Qt::FlatCap));
    if (a->span >= 1) {
      painter.drawEllipse(ring);
    } else {
      // Qt's angles run anticlockwise from three o'clock in sixteenths of a degree.
      painter.drawArc(ring, static_cast<int>(std::lround(-a->start * 16)), -static_cast<int>(std::lround(a->span * 360 * 16)));
    }
  }
  const QPointF c = ring.center();
  switch (phase.kind) {
    case Kind::downloading: {
      const double line = PercentText::lineHeight();
      // Arrow of 20, gap of 2 and the text line are centred as one block; the arrow's bob is left
      // out so that the number stays put.
      const double stack = 20 + 2 + line;
      const double top = c.y() - stack / 2;
      paintIconAt(painter, ui::TovikIconName::arrowDown, QPointF(c.x(), top + 10 + bob(t)), 20, ui::Site::fg2);
      painter.setPen(ui::Site::fg);
      const QString text = percentText(phase.fraction);
      const double roll = numberRoll();
      PercentText::paint(painter, roll < 1 ? rollFrom_ : text, text, roll, QPointF(c.x(), top + 22 + line / 2));
      break;
    }
    case Kind::waiting: paintIconAt(painter, ui::TovikIconName::arrowDown, c + QPointF(0, bob(t)), 48, ui::Site::fg); break;
    case Kind::preparing: paintIconAt(painter, ui::TovikIconName::chip, c, 46, ui::Site::fg2); break;
    case Kind::ready: paintIconAt(painter, ui::TovikIconName::check, c, 54, ui::Site::fg); break;
    case Kind::failed: paintIconAt(painter, ui::TovikIconName::warning, c, 46, ui::Site::danger); break;
  }
}

void ModelsArt::paintEvent(QPaintEvent*) {
  // Read once, so the outgoing and incoming looks are drawn for the same moment.
  const std::optional<double> t = clock_->time();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF c = QRectF(rect()).center();
  painter.setPen(Qt::NoPen);
  painter.setBrush(ui::Site::surface);
  painter.drawEllipse(c, size_ / 2, size_ / 2);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(ui::Site::surface2, kStroke, Qt::SolidLine, Qt::FlatCap));
  painter.drawEllipse(ringRect());

  const double fade = ui::snapshotMode(this) ? 1 : fade_->value();
  // At fade 0.25 the old look has opacity 0.75 and the new one 0.25; the disc and track, drawn
  // earlier, stay opaque throughout.
  if (fade < 1) {
    painter.setOpacity(1 - fade);
    paintLook(painter, previous_, t);
  }
  painter.setOpacity(fade);
  paintLook(painter, phase_, t);
}

}  // namespace tovik::onboarding
