#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/AppViewModel.h"
#include "app/shell/WindowContents.h"
#include "core/reporting/ProblemReportOrigin.h"
#include "core/settings/Defaults.h"

namespace tovik::app {

// The program's three ordinary windows (settings, first run, problem report): each made on its
// first showing with one factory and kept when closed, so a closed window shows again as it
// was; the problem report alone is made afresh once the one before has been closed. Showing a
// window brings it to the front (show, raise, activate). The desktop has no Dock or
// activation policy to switch. GUI thread only; one instance, owned by the composition root.
class WindowsController {
 public:
  static constexpr const char* settingsFrameKey = "TovikSettingsWindow";
  static constexpr const char* defaultSettingsTab = "general";

  using Contents = WindowContents;

  struct Environment {
    std::shared_ptr<AppViewModel> model;
    // Where the settings window's frame is kept between runs (RunProfile's domain).
    Defaults& defaults;
    // Every maker set.
    Contents contents;
  };

  explicit WindowsController(Environment environment);
  WindowsController(const WindowsController&) = delete;
  WindowsController& operator=(const WindowsController&) = delete;
  ~WindowsController();

  // A given tab is selected every time, whatever the window shows; without one a window
  // already made keeps the tab it shows, and the first opens on general.
  void showSettings(std::optional<std::string> tab = std::nullopt);
  void showOnboarding();
  // A report on screen is brought to the front unchanged, whatever the new origin.
  void showProblemReport(ProblemReportOrigin origin);

  // Some own window is shown (minimised counts).
  bool hasVisibleWindows() const;

  QWidget* settingsWindow() const { return settings_; }
  QWidget* onboardingWindow() const { return onboarding_; }
  QWidget* reportWindow() const { return report_; }

 private:
  QWidget* makeWindow(QSize size, const QString& title, QWidget* root);
  void finishOnboarding();
  static void bringToFront(QWidget* window);

  Environment environment_;
  QPointer<QWidget> settings_;
  QPointer<QWidget> onboarding_;
  QPointer<QWidget> report_;
};

}  // namespace tovik::app
