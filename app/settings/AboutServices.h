#pragma once

#include <functional>
#include <string>

#include "app/settings/UninstallConfirmSheet.h"

namespace tovik::app {
class AppUpdater;
class TelemetryService;
class TovikBackend;
}  // namespace tovik::app

namespace tovik::settings {

// What the about page uses of the program beyond the application state; the program hands in
// its own (ProgramContents), and any of it may be absent (the page then offers less: no update
// check, no statistics card, an uninstall that only closes its sheet).
struct AboutServices {
  app::AppUpdater* updater = nullptr;
  app::TelemetryService* telemetry = nullptr;
  // The uninstall after the user confirmed it, with the backend and whether this is a QA run.
  std::function<void(app::TovikBackend& backend, bool isQARun)> uninstall = {};
  bool isQARun = false;
  // The model hub the downloads come from (a failed download's sentence names it).
  std::string modelHub = {};
  // Sums the models folder for the uninstall sheet, off the GUI thread.
  UninstallConfirmSheet::Measure measureModels = UninstallConfirmSheet::defaultMeasure();
};

}  // namespace tovik::settings
