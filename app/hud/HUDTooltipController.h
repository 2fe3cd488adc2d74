#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <limits>
#include <memory>

#include "app/hud/HUDTooltip.h"
#include "core/async/TaskScope.h"

namespace tovik {
class Clock;
class Executor;
}  // namespace tovik

namespace tovik::hud {

// Shows the tooltips of the pill's controls in a window of their own above the pill: after a
// hover of 0.35 s, or at once while one is shown or within 0.4 s of the start of an animated
// hide (the window then never leaves the screen); sized to its text, kept 4 pt inside the
// screen's visible frame (pinned to its right side when too wide); fading in with a spring and
// out over 0.12 s, the window leaving 0.15 s later. Delays run on the injected clock, in tasks
// that die with the controller. Coordinates are Qt's global ones (y grows downward). The
// program's window needs an installed MotionDriver. Main thread only.
class HUDTooltipController {
 public:
  // What the controller does to its window. The program's is a click-through HUDPanel holding a
  // HUDTooltipView of the controller's model.
  class Window {
   public:
    virtual ~Window() = default;
    // The view's size for the model's current text.
    virtual QSizeF fittingSize() = 0;
    virtual bool isVisible() const = 0;
    virtual void setFrame(const QRectF& frame) = 0;
    // Moves and resizes the shown window over `seconds`, easing out.
    virtual void glide(const QRectF& frame, double seconds) = 0;
    // Shows the window above every other, activating nothing.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
  };
  using WindowFactory = std::function<std::unique_ptr<Window>(HUDTooltipModel& model)>;

  HUDTooltipController(Clock& clock, Executor& executor, const WindowFactory& makeWindow = panelWindow());
  ~HUDTooltipController();
  HUDTooltipController(const HUDTooltipController&) = delete;
  HUDTooltipController& operator=(const HUDTooltipController&) = delete;

  // Shows `text` with the middle of the capsule's bottom edge at `bottomCenter`, the capsule
  // kept inside `within` horizontally. Returns at once; the tooltip shows after the delay, or
  // at once (still on a posted task) when one is shown or was hidden less than 0.4 s ago.
  void show(const QString& text, QPointF bottomCenter, const QRectF& within);
  // Cancels a pending show; hides a shown tooltip at once or with its fade. An immediate hide
  // also ends the grace: the next tooltip waits the full delay.
  void hide(bool immediately);

  const HUDTooltipModel& model() const { return model_; }

  // The program's window: a HUDPanel that ignores the mouse, holding a HUDTooltipView.
  static WindowFactory panelWindow();

  static constexpr double kShowDelay = 0.35, kGrace = 0.4, kOrderOutDelay = 0.15, kFade = 0.12, kGlide = 0.16;
  // The view's margins around the capsule (sides and bottom), and the capsule's least distance
  // from the edges of `within`.
  static constexpr double kSideMargin = 12, kBottomMargin = 12, kEdgeInset = 4;

 private:
  void present(const QString& text, QPointF bottomCenter, const QRectF& within);
  static Task<void> presentAfter(HUDTooltipController* self, QString text, QPointF bottomCenter, QRectF within,
                                 double delay);
  static Task<void> orderOutAfter(HUDTooltipController* self);

  Clock& clock_;
  HUDTooltipModel model_;
  std::unique_ptr<Window> window_;
  TaskHandle showTask_;
  TaskHandle hideTask_;
  // The clock's uptime when the last animated hide began.
  double lastHidden_ = -std::numeric_limits<double>::infinity();
  // Last: its tasks use everything above.
  TaskScope scope_;
};

}  // namespace tovik::hud
