#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/periphery/AppUpdater.h"
#include "core/async/Executor.h"
#include "platform/desktop/DesktopHandOver.h"

namespace tovik::app {

class UpdatePresenter;

// The desktop's pieces the program owns beside the composition root: the update checker with
// its window. Made on the GUI thread after the container; the uninstaller's quit-time state is
// process-wide and needs no object.
class ProgramDesktop {
 public:
  // `updatesEnabled` is false in QA runs; `arguments` start with the program's path.
  ProgramDesktop(Executor& main, bool updatesEnabled, const std::vector<std::string>& arguments, bool qaBuild);
  ~ProgramDesktop();
  ProgramDesktop(const ProgramDesktop&) = delete;
  ProgramDesktop& operator=(const ProgramDesktop&) = delete;

  AppUpdater& updater() { return *updater_; }
  void startUpdater() { updater_->start(); }

  // An uninstall's last step, once the engine has stopped: its log folders, then its
  // preferences.
  static void uninstallCleanup();

 private:
  DesktopHandOver handOver_;
  std::unique_ptr<AppUpdater> updater_;
  // After the updater: it goes first.
  std::unique_ptr<UpdatePresenter> presenter_;
};

}  // namespace tovik::app
