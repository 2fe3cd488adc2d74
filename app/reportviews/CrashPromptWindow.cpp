/*
 * Puts the crash prompt into a HUD panel at the screen's corner and fades it in and out. The
 * window object and the panel have separate lifetimes: once a fade-out begins, the panel frees
 * itself at its end, even if the window object is destroyed earlier. For that reason the panel and
 * its fade are held by QPointer and tested before use.
 */
#include "app/reportviews/CrashPromptWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

#include "app/hud/HUDPanel.h"
#include "app/reportviews/CrashPromptView.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Shapes.h"
#include "app/ui/Card.h"
#include "app/ui/TextLabel.h"

namespace tovik::reportviews {
namespace {

// The panel's opacity, eased on the motion driver; the panel is freed when a fade-out ends.
class PanelFade final : public QObject {
 public:
  explicit PanelFade(hud::HUDPanel* panel)
      : QObject(panel),
        panel_(panel),
        opacity_(ui::MotionDriver::current(), 0, [this] { frame(); }) {
    // The panel is transparent before it is first ordered front, so it does not flash at full
    // opacity.
    panel_->setWindowOpacity(0);
  }

  void to(double target, double duration) {
    // The target must change before frame() runs: with the initial target of 0 and no animation,
    // frame() would free the panel.
    opacity_.animate(target, ui::Animation::easeInOut(duration));
    frame();
  }

 private:
  void frame() {
    const double value = opacity_.value();
    if (value != panel_->windowOpacity()) panel_->setWindowOpacity(value);
    // A fade-in also starts at 0, so the target is tested and not the value. Freeing is deferred
    // because this object is a child of the panel and is still running.
    if (opacity_.target() == 0 && !opacity_.isAnimating()) {
      panel_->orderOut();
      panel_->deleteLater();
    }
  }

  hud::HUDPanel* panel_;
  ui::AnimatedValue opacity_;
};

}  // namespace

QRect CrashPromptWindow::frameOn(const QRect& available, QSize size) {
  // On an area of 1920 by 1080 at the origin, a prompt 352 wide goes to x = 1920 - 352 - 12 = 1556
  // and y = 8.
  return QRect(QPoint(available.x() + available.width() - size.width() - kRightInset, available.y() + kTopInset), size);
}

CrashPromptWindow::CrashPromptWindow(app::CrashMonitor::PromptActions actions) : panel_(new hud::HUDPanel) {
  auto* view = new CrashPromptView(std::move(actions.onReport), std::move(actions.onDismiss));
  panel_->setContent(view);
  const QSize size = view->size();
  // Without a primary screen the panel stays at the origin.
  QRect frame(QPoint(0, 0), size);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) frame = frameOn(screen->availableGeometry(), size);
  panel_->setGeometry(frame);
  panel_->setShape(ui::Shape::roundedRect(ui::Card::kRadius).path(view->cardFrame()));
  // The card takes the clicks; its transparent margin lets them through to what lies beneath.
  panel_->setClickArea(view->cardFrame().toAlignedRect());
  panel_->setAccessibleName(view->titleLabel()->text());
  auto* fade = new PanelFade(panel_);
  fade_ = fade;
  panel_->orderFront();
  fade->to(1, kFadeIn);
}

CrashPromptWindow::~CrashPromptWindow() {
  // A panel that is fading out is left to finish and free itself; otherwise it goes at once,
  // without a fade.
  if (panel_ && !fadingOut_) delete panel_.data();
}

hud::HUDPanel* CrashPromptWindow::panel() const { return panel_.data(); }

CrashPromptView* CrashPromptWindow::view() const {
  return panel_ ? static_cast<CrashPromptView*>(panel_->content()) : nullptr;
}

void CrashPromptWindow::fadeOut() {
  // Repeated calls, and calls after the panel is gone, do nothing.
  if (!panel_ || fadingOut_) return;
  fadingOut_ = true;
  // Clicks during the fade must not start an action.
  view()->disarm();
  if (auto* fade = static_cast<PanelFade*>(fade_.data())) fade->to(0, kFadeOut);
}

std::unique_ptr<app::CrashMonitor::Prompt> CrashPromptWindow::show(app::CrashMonitor::PromptActions actions) {
  return std::make_unique<CrashPromptWindow>(std::move(actions));
}

}  // namespace tovik::reportviews
