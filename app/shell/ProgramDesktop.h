#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/periphery/AppUpdater.h"
#include "app/periphery/Uninstaller.h"
#include "core/async/Executor.h"
#include "platform/desktop/DesktopHandOver.h"

namespace tovik::app {

class UpdatePresenter;

// The desktop's pieces the program owns beside the composition root: the update checker with
// its window, and the uninstaller the about page runs. Made on the GUI thread after the
// container; the uninstaller's quit-time state is process-wide.
class ProgramDesktop {
 public:
  // `updatesEnabled` is false in QA runs; `arguments` start with the program's path. The
  // uninstaller switches `telemetry` off and removes the login item.
  ProgramDesktop(Executor& main, bool updatesEnabled, const std::vector<std::string>& arguments, bool qaBuild,
                 TelemetryService& telemetry, std::shared_ptr<LoginItem> loginItem);
  ~ProgramDesktop();
  ProgramDesktop(const ProgramDesktop&) = delete;
  ProgramDesktop& operator=(const ProgramDesktop&) = delete;

  AppUpdater& updater() { return *updater_; }
  Uninstaller& uninstaller() { return *uninstaller_; }
  void startUpdater() { updater_->start(); }

  // An uninstall's last step, once the engine has stopped: its log folders, then its
  // preferences.
  static void uninstallCleanup();

 private:
  DesktopHandOver handOver_;
  std::unique_ptr<AppUpdater> updater_;
  std::unique_ptr<Uninstaller> uninstaller_;
  // After the updater: it goes first.
  std::unique_ptr<UpdatePresenter> presenter_;
};

}  // namespace tovik::app
