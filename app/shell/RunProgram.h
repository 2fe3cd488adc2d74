#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/backend/LoginItem.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/WindowContents.h"
#include "speech/models/ModelCatalog.h"

namespace tovik::app {

class AppContainer;

// What the program takes from its host, each through one member; an unset member keeps the
// program's own piece (named beside it).
struct ProgramSeams {
  // The real backend's model catalogue: empty, the built-in one. Only test hosts set it.
  std::vector<MLXWhisperModelInfo> modelCatalog;

  // The update checker's start, given whether updates are enabled (never in a QA run);
  // unset: the program's own checker (`ProgramDesktop`).
  std::function<void(bool enabled)> startUpdater;
  // The application mover's offer outside QA runs; true when the moved copy is starting.
  // Unset: `AppMover::offerIfNeeded`.
  std::function<bool()> offerMove;
  // Whether an uninstall is under way, and its clean-up after the engine stopped. Unset: the
  // `Uninstaller`'s.
  std::function<bool()> uninstallInProgress;
  std::function<void()> uninstallCleanup;
  // The desktop's launch-at-login entry; unset: the XDG autostart entry of this program.
  std::shared_ptr<LoginItem> loginItem;

  // The HUD panel's controller, made once launching has finished and kept for the life of the
  // process. Unset: the program's `HUDPanelController`.
  std::function<std::shared_ptr<void>(AppContainer& container)> makeHUD;
  // The windows' pages; unset settings: the program's `SettingsView`.
  WindowContents windowContents;
  // The snapshot renderer: true when it takes the run over.
  std::function<bool(AppContainer& container)> runSnapshots;
};

// The whole program: thread waiting, crash reports, the Qt application and its event loop, the
// signals, the single instance, the composition root, the tray and the delegate. Returns the
// process's exit status.
int runProgram(int argc, char** argv, ProgramSeams seams = {});

}  // namespace tovik::app
