#pragma once

#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/hud/HUDPresentation.h"
#include "app/hud/HUDTooltipController.h"
#include "app/model/AppLog.h"
#include "core/async/Observable.h"
#include "core/async/TaskScope.h"
#include "core/contracts/Contracts.h"

namespace tovik::app {
class AppViewModel;
}

namespace tovik::hud {

// Decides when the pill's panel is on the screen, where it stands, how large it is, whether it
// lets the pointer through and how the pill opens and closes. Driven only by observation of the
// model's dictation state and notice action and of the pill's presentation: changes mark it
// dirty and post one handler onto the main executor, which reads the current values. Its four
// delays (the order-out 0.28 s after a collapse began, the shrink 0.26 s after the pill became
// smaller, the pointer poll every 0.05 s, the learned-word entrance 0.03 s) sleep on the
// injected clock in its own task scope. The panel, the screens, the pointer and the reduce-motion
// setting sit behind seams. Coordinates are Qt's global ones (y grows downward). One per
// process, made by the program after launch. Main thread only.
class HUDPanelController {
 public:
  struct Screen {
    QRectF frame;
    QRectF available;  // without the panels and docks of the desktop
  };

  // The panel holding the pill, as the controller drives it.
  class Panel {
   public:
    virtual ~Panel() = default;
    virtual bool isVisible() const = 0;
    virtual QRectF frame() const = 0;
    // `redisplay`: repaint at once at the new size.
    virtual void setFrame(const QRectF& frame, bool redisplay) = 0;
    // Shown above every window, activating nothing.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    // Taking clicks, only the pill's rectangle does (the panel's margins stay click-through).
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    virtual bool ignoresMouseEvents() const = 0;
    // The pill's ideal width with every model change taken in.
    virtual double fittingWidth() = 0;
    // The screen the panel stands on.
    virtual std::optional<Screen> screen() const = 0;
  };
  using PanelFactory = std::function<std::unique_ptr<Panel>(app::AppViewModel& model, HUDPresentation& presentation)>;

  // The desktop around the panel.
  struct Desktop {
    std::function<QPointF()> pointer;
    // The screen holding a point, if any; the primary screen, if any.
    std::function<std::optional<Screen>(QPointF)> screenAt;
    std::function<std::optional<Screen>()> primaryScreen;
    std::function<bool()> reduceMotion;

    // Qt's screens and cursor and the shared appearance's reduce-motion setting.
    static Desktop system();
  };

  struct Environment {
    Executor& executor;  // the main executor
    Clock& clock;
    // The program's: a HUDPanel holding a HUDView (needs an installed MotionDriver).
    PanelFactory makePanel = {};
    HUDTooltipController::WindowFactory tooltipWindow = HUDTooltipController::panelWindow();
    Desktop desktop = Desktop::system();
    app::AppLog log = {};  // unset: the shared file log
  };

  HUDPanelController(std::shared_ptr<app::AppViewModel> model, Environment environment);
  ~HUDPanelController();
  HUDPanelController(const HUDPanelController&) = delete;
  HUDPanelController& operator=(const HUDPanelController&) = delete;

  // The program's panel: a HUDPanel (override-redirect, never focused) holding a HUDView.
  static PanelFactory panelWithView(Clock& clock, Executor& executor);

  const HUDPresentation& presentation() const { return presentation_; }
  const Panel& panel() const { return *panel_; }
  const HUDTooltipController& tooltip() const { return tooltip_; }
  std::optional<QPointF> anchor() const { return anchor_; }
  bool pointerInside() const { return pointerInside_; }
  bool pointerPollRunning() const { return pending(pointerTask_); }

  // The panel's margins around the pill, and the anchor's height above the screen's bottom.
  static constexpr double kHorizontalMargin = 28, kVerticalMargin = 30, kAnchorAboveBottom = 37;
  static constexpr double kHideDelay = 0.28, kShrinkDelay = 0.26, kPollInterval = 0.05, kEntranceDelay = 0.03;
  static constexpr double kOpenFade = 0.16, kCollapseDuration = 0.24;
  // The level the log line names for the panel's stacking: above every managed window (it is
  // override-redirect). One fixed number, so that the line reads the same in every log.
  static constexpr int kLevel = 25;

 private:
  void observe();
  void mark(bool& dirty, void (HUDPanelController::*handler)());
  void stateDidChange();
  void pillSizeDidChange();
  void tooltipDidChange();
  void followPointerIfNeeded();
  void stopPointerPoll();
  void pollPointer();
  void show(bool reposition);
  void hide();
  bool reopens() const;
  void reopen();
  void fitPanelToContent();
  void positionOnActiveScreen();
  void logShow(bool orderedFront);
  void setPhase(HUDPresentation::Phase phase, std::optional<ui::Animation> animation);
  QSizeF panelSizeFor(double pillWidth, double pillHeight) const;
  double pillWidthNow() const;
  // The pill's height for the state shown: 40 for a notice or a cancelled take, more for a
  // notice of more lines, 32 otherwise.
  double pillHeightNow() const;
  QPointF frameCenter() const;

  static bool pending(const TaskHandle& task) { return task && !task.isDone(); }
  static Task<void> hideAfterCollapse(HUDPanelController* self);
  static Task<void> shrinkLater(HUDPanelController* self);
  static Task<void> pollPointerLoop(HUDPanelController* self);
  static Task<void> enterLater(HUDPanelController* self);

  std::shared_ptr<app::AppViewModel> model_;
  Environment environment_;
  HUDPresentation presentation_;
  std::unique_ptr<Panel> panel_;
  HUDTooltipController tooltip_;
  std::optional<QPointF> anchor_;
  DictationState lastState_ = DictationState::idle();
  bool pointerInside_ = false;
  TaskHandle hideTask_, shrinkTask_, pointerTask_, entranceTask_;
  bool stateDirty_ = false, sizeDirty_ = false, tooltipDirty_ = false;
  std::vector<Subscription> subscriptions_;
  std::shared_ptr<HUDPanelController*> self_;
  // Last: its tasks use everything above.
  TaskScope scope_;
};

}  // namespace tovik::hud
