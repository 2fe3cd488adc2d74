/*
 * Times and places the tooltip window. A request to show spawns a task that sleeps and then
 * presents: the text goes into the model, the window is measured for it, and the frame is either
 * set or glided to. An animated hide turns the model invisible first and leaves the window to a
 * second task that outlasts the fade. Newer calls cancel the tasks they overtake, and the model's
 * visibility decides between a fresh showing and a move.
 */
#include "app/hud/HUDTooltipController.h"

#include <algorithm>
#include <cmath>

#include "app/hud/HUDPanel.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Shapes.h"
#include "core/async/Clock.h"
#include "core/async/Sleep.h"

namespace tovik::hud {
namespace {

constexpr ui::Animation kShowSpring = ui::Animation::spring(0.22, 0.85);

// The program's tooltip window: a click-through HUDPanel with the view; a glide eases the
// frame on the motion driver. Where nothing blends the window with the screen, the panel is
// clipped to the capsule and the capsule casts no shadow.
class PanelWindow final : public HUDTooltipController::Window {
 public:
  explicit PanelWindow(HUDTooltipModel& model) : view_(new HUDTooltipView(model)) {
    panel_.setContent(view_);
    panel_.setIgnoresMouseEvents(true);
    place(QRect(0, 0, 120, 48));
    progress_ = std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 1, [this] { step(); });
  }

  QSizeF fittingSize() override { return view_->fittingSize(); }
  bool isVisible() const override { return panel_.isVisible(); }
  void setFrame(const QRectF& frame) override {
    // Ends a running glide, whose later steps would pull the window back. It comes first so that a
    // step it causes cannot override the new frame.
    progress_->set(1);
    place(frame.toAlignedRect());
  }
  void glide(const QRectF& frame, double seconds) override {
    // Starts from where the window stands, so a glide begun during another goes on without a jump.
    // Both ends are set before the progress, because step() reads them.
    from_ = panel_.geometry();
    to_ = frame;
    progress_->set(0);
    progress_->animate(1, ui::Animation::easeOut(seconds));
  }
  void orderFront() override {
    panel_.orderFront();
    view_->setShadowed(panel_.isComposited());
  }
  void orderOut() override { panel_.orderOut(); }

 private:
  void step() {
    const double p = progress_->value();
    const QRectF frame(from_.x() + (to_.x() - from_.x()) * p, from_.y() + (to_.y() - from_.y()) * p,
                       from_.width() + (to_.width() - from_.width()) * p,
                       from_.height() + (to_.height() - from_.height()) * p);
    place(frame.toAlignedRect());
  }
  void place(const QRect& frame) {
    // Compared before the geometry changes. The clip depends on the size alone, so a mere move
    // keeps it.
    const bool resized = frame.size() != panel_.size();
    panel_.setGeometry(frame);
    if (resized) panel_.setShape(ui::Shape::capsule().path(HUDTooltipView::capsuleRect(frame.size())));
  }

  HUDPanel panel_;
  HUDTooltipView* view_;
  QRectF from_, to_;
  std::unique_ptr<ui::AnimatedValue> progress_;
};

}  // namespace

HUDTooltipController::HUDTooltipController(Clock& clock, Executor& executor, const WindowFactory& makeWindow)
    : clock_(clock), window_(makeWindow(model_)), scope_(executor) {}

HUDTooltipController::~HUDTooltipController() = default;

HUDTooltipController::WindowFactory HUDTooltipController::panelWindow() {
  return [](HUDTooltipModel& model) { return std::make_unique<PanelWindow>(model); };
}

void HUDTooltipController::show(const QString& text, QPointF bottomCenter, const QRectF& within) {
  hideTask_.cancel();
  hideTask_ = {};
  showTask_.cancel();
  // Hidden at 10.0, a request at 10.3 shows at once and one at 10.5 waits. Before the first hide
  // the elapsed time is infinite, which gives the full delay.
  const bool immediate = model_.visible() || clock_.uptime() - lastHidden_ < kGrace;
  showTask_ = scope_.spawn(presentAfter(this, text, bottomCenter, within, immediate ? 0 : kShowDelay));
}

void HUDTooltipController::hide(bool immediately) {
  showTask_.cancel();
  showTask_ = {};
  if (!model_.visible()) return;
  if (immediately) {
    hideTask_.cancel();
    hideTask_ = {};
    window_->orderOut();
    model_.setVisible(false);
    lastHidden_ = -std::numeric_limits<double>::infinity();
    return;
  }
  model_.setVisible(false, ui::Animation::easeOut(kFade));
  lastHidden_ = clock_.uptime();
  hideTask_ = scope_.spawn(orderOutAfter(this));
}

// A cancelled task ends in its sleep (cancellation is no failure): a show or a removal
// overtaken by a newer call never happens.
Task<void> HUDTooltipController::presentAfter(HUDTooltipController* self, QString text, QPointF bottomCenter,
                                              QRectF within, double delay) {
  // Text, point and rectangle are by-value parameters, so they outlive the call that spawned the
  // task.
  co_await sleep(self->clock_, delay);
  self->present(text, bottomCenter, within);
}

Task<void> HUDTooltipController::orderOutAfter(HUDTooltipController* self) {
  co_await sleep(self->clock_, kOrderOutDelay);
  if (!self->model_.visible()) self->window_->orderOut();
}

void HUDTooltipController::present(const QString& text, QPointF bottomCenter, const QRectF& within) {
  const bool wasVisible = model_.visible();
  if (wasVisible) {
    model_.setText(text, ui::Animation::easeOut(kFade));
  } else {
    model_.setText(text);
  }
  // Measured after setText(), as the size is that of the model's current text.
  const QSizeF size = window_->fittingSize();
  double x = bottomCenter.x() - size.width() / 2;
  // With `within` from 0 to 1000 and a view 100 wide, x lies between -8 and 908, which puts the
  // capsule's sides at 4 and 996. The right limit is applied last and so wins for a text too wide
  // for both.
  x = std::max(x, within.left() + kEdgeInset - kSideMargin);
  x = std::min(within.right() - kEdgeInset + kSideMargin - size.width(), x);
  // The capsule's bottom edge lies on bottomCenter; the view's bottom margin is below it.
  const double y = bottomCenter.y() + kBottomMargin - size.height();
  const QRectF frame(x, y, size.width(), size.height());
  if (wasVisible && window_->isVisible()) {
    window_->glide(frame, kGlide);
    return;
  }
  // Placed before it is ordered front, so that it does not appear at its old position.
  window_->setFrame(frame);
  window_->orderFront();
  model_.setVisible(true, kShowSpring);
}

}  // namespace tovik::hud
