#pragma once

#include <QPointer>
#include <QRect>

#include <memory>

#include "app/reporting/CrashMonitor.h"

namespace tovik::hud {
class HUDPanel;
}

namespace tovik::reportviews {

class CrashPromptView;

// The program's crash prompt: a CrashPromptView in a HUD panel (never focused, above every
// window, clipped to the card without a compositor) whose card takes clicks. Its top-right
// corner sits 12 from the right and 8 below the top of the primary screen's available area. It
// fades in over 0.25 s on the motion driver, and out over 0.18 s, after which the panel is freed.
class CrashPromptWindow final : public app::CrashMonitor::Prompt {
 public:
  static constexpr double kFadeIn = 0.25, kFadeOut = 0.18;
  static constexpr int kRightInset = 12, kTopInset = 8;

  explicit CrashPromptWindow(app::CrashMonitor::PromptActions actions);
  ~CrashPromptWindow() override;

  void fadeOut() override;

  // The panel, until it is freed.
  hud::HUDPanel* panel() const;
  CrashPromptView* view() const;

  // Where a prompt of `size` goes on a screen's available area.
  static QRect frameOn(const QRect& available, QSize size);

  // The prompt's window maker for CrashMonitor::Environment::showPrompt.
  static std::unique_ptr<app::CrashMonitor::Prompt> show(app::CrashMonitor::PromptActions actions);

 private:
  QPointer<hud::HUDPanel> panel_;
  QPointer<QObject> fade_;  // the panel's opacity, a child of the panel
  bool fadingOut_ = false;
};

}  // namespace tovik::reportviews
