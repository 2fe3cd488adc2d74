/*
 * Draws an action button whose background drains as a countdown runs out. The button paints its
 * fill itself, beneath the icon and title, and passes geometry and hover on to it. The fill reads
 * the remaining fraction from the clock at each paint, so redraws only decide how often it is
 * looked at: once per display frame, or on a slow timer under reduce motion. A change of countdown
 * or activity, and the expiry itself, lead back to one method that picks the source of redraws or
 * stops both.
 */
#include "app/hud/UndoButton.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/hud/HUDStyle.h"
#include "app/model/Localization.h"
#include "app/ui/IconShape.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/RepeatingTimer.h"

namespace tovik::hud {
namespace {

ui::Font titleFont(const HUDMetrics& metrics) { return ui::Font(metrics.buttonTextSize, ui::FontWeight::semibold); }

QString text(const char* key) { return QString::fromStdString(app::tr(key)); }

}  // namespace

// --- UndoCountdownFill -----------------------------------------------------------------------

UndoCountdownFill::UndoCountdownFill(std::optional<UndoCountdown> countdown) : countdown_(std::move(countdown)) {}

UndoCountdownFill::~UndoCountdownFill() = default;

void UndoCountdownFill::setCountdown(std::optional<UndoCountdown> countdown) {
  if (countdown == countdown_) return;
  countdown_ = std::move(countdown);
  refreshRedraws();
  update();
}

void UndoCountdownFill::setHovering(bool hovering) {
  if (hovering == buttonHovering_) return;
  buttonHovering_ = hovering;
  update();
}

double UndoCountdownFill::shownFraction(const std::optional<UndoCountdown>& countdown, Date now, bool reduceMotion) {
  if (!countdown) return 1;
  const double f = countdown->fraction(now);
  // Under reduce motion the bar moves in eighths, rounded up: 0.51 becomes 5/8 and 0.01 still
  // shows 1/8, so the bar is empty only once the fraction reaches 0. Without a countdown it stays
  // full.
  return reduceMotion ? std::ceil(8 * f) / 8 : f;
}

double UndoCountdownFill::shownFraction() const { return shownFraction(countdown_, now(), reduceMotion()); }

Date UndoCountdownFill::now() const {
  // The node's present clock comes first, then the last one seen by activityChanged(), and the
  // system clock if there has been none.
  if (Clock* c = clock()) return c->wallNow();
  return clock_ ? clock_->wallNow() : Clock::system().wallNow();
}

void UndoCountdownFill::activityChanged() {
  if (Clock* c = clock()) clock_ = c;
  refreshRedraws();
}

void UndoCountdownFill::refreshRedraws() {
  // A paused or expired countdown gives a bar that stands still, so it needs no redraws.
  const bool running = isActive() && countdown_ && !countdown_->isPaused() && !countdown_->isExpired(now());
  if (!running) {
    frames_.reset();
    ticks_.reset();
    return;
  }
  if (reduceMotion()) {
    frames_.reset();
    // Both pointers are dereferenced, so a clock and an executor must be in place by the time a
    // countdown runs under reduce motion. An existing timer is kept, which lets this method be
    // called repeatedly without resetting the interval.
    if (!ticks_) ticks_ = std::make_unique<RepeatingTimer>(*clock(), *executor(), kReducedInterval, [this] { redraw(); });
  } else {
    ticks_.reset();
    if (!frames_) frames_ = std::make_unique<ui::MotionDriver::FrameRequest>(ui::MotionDriver::current(), [this] { redraw(); });
  }
}

void UndoCountdownFill::redraw() {
  update();
  if (!countdown_ || !countdown_->isExpired(now())) return;
  // Run out: the bar stays empty. The redraws stop after this one (not from inside their own
  // callback, which the timer or the frame request is still running).
  if (Executor* e = executor()) {
    // The task may run after the fill is gone. It holds alive_ only weakly, and so can tell before
    // it touches `this`.
    e->post([weak = std::weak_ptr<int>(alive_), this] {
      if (weak.lock()) refreshRedraws();
    });
  }
}

void UndoCountdownFill::paint(QPainter& painter) const {
  const QRectF frame = geometry();
  if (frame.isEmpty()) return;
  // Keeps the bar within the frame whatever fraction the countdown reports.
  const double f = std::clamp(shownFraction(), 0.0, 1.0);
  const QPainterPath capsule = ui::Shape::capsule().path(frame);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(capsule, hudWhite(buttonHovering_ ? 0.16 : 0.10));
  if (f > 0) {
    QPainterPath bar;
    bar.addRect(QRectF(frame.x(), frame.y(), f * frame.width(), frame.height()));
    // Intersecting with the capsule keeps the bar inside the rounded ends, while its moving edge
    // stays straight: at 0.25 of a frame 80 wide it stands 20 from the left. This translucent
    // white lies on top of the base fill, so the remaining part looks brighter than the spent one.
    painter.fillPath(capsule.intersected(bar), hudWhite(buttonHovering_ ? 0.14 : 0.10));
  }
  painter.restore();
}

// --- UndoButton ------------------------------------------------------------------------------

UndoButton::UndoButton(const HUDMetrics& metrics, QString title, ui::TovikIconName icon,
                       std::optional<QString> accessibility, std::optional<UndoCountdown> countdown,
                       std::function<void()> action)
    : metrics_(metrics), title_(std::move(title)), icon_(icon), accessibility_(std::move(accessibility)),
      action_(std::move(action)), fill_(std::move(countdown)) {}

UndoButton::~UndoButton() = default;

QString UndoButton::accessibleLabel(const QString& title, const std::optional<QString>& accessibility) {
  if (accessibility) return *accessibility;
  // Both sides go through the same translation, so the match holds in any interface language as
  // long as the title was translated from this key too.
  if (title == text("Вернуть")) return text("Вернуть отменённую запись");
  return title;
}

double UndoButton::titleWidth() const { return ui::TextMetrics(titleFont(metrics_)).width(title_); }

QSizeF UndoButton::sizeHint() const {
  // The same metrics place the icon and title in paint(), so a change to one sum has to be made in
  // both.
  const double width = metrics_.buttonLeading + metrics_.buttonIconSize + metrics_.buttonIconSpacing + titleWidth() +
                       metrics_.buttonTrailing;
  return {width, metrics_.height - 2 * metrics_.controlInset};
}

void UndoButton::paint(QPainter& painter) const {
  // Painted first, since the icon and title lie over it.
  fill_.paint(painter);
  const QRectF frame = geometry();
  const QColor color = hudWhite(isHovering() ? 1.0 : 0.95);
  const double iconSize = metrics_.buttonIconSize;
  const QRectF iconFrame(frame.left() + metrics_.buttonLeading, frame.center().y() - iconSize / 2, iconSize, iconSize);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  ui::paintIcon(painter, icon_, iconFrame, color);
  painter.setPen(color);
  const QRectF titleFrame(iconFrame.right() + metrics_.buttonIconSpacing, frame.top(), titleWidth(), frame.height());
  ui::drawText(painter, titleFont(metrics_), titleFrame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               title_);
  painter.restore();
}

// Tests the same capsule that the fill paints, so the corners outside its rounded ends do not
// count.
bool UndoButton::hitTest(QPointF point) const { return ui::Shape::capsule().path(geometry()).contains(point); }

void UndoButton::activate() {
  // The action may take the offer back and with it this button: run a copy.
  if (auto action = action_) action();
}

void UndoButton::hoverChanged() {
  fill_.setHovering(isHovering());
  update();
}

// The fill takes its shape from its own geometry and would draw nothing, or in the old place,
// without this.
void UndoButton::geometryChanged() { fill_.setGeometry(geometry()); }

}  // namespace tovik::hud
