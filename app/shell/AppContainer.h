#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/backend/LoginItem.h"
#include "app/backend/MockBackend.h"
#include "app/model/AppViewModel.h"
#include "app/model/TelemetryService.h"
#include "app/shell/WindowContents.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/insights/InsightsService.h"
#include "speech/models/ModelCatalog.h"
#include "system/insertion/Pasteboard.h"

namespace tovik::app {

class QARun;
class ViewModelBridge;
class WindowsController;

// The composition root: every long-lived object of the program but the HUD's controller, made
// once in a fixed order on the GUI thread before the event loop runs. It owns all it builds;
// nothing it builds holds it.
class AppContainer {
 public:
  struct Inputs {
    Executor& main;
    Clock& clock;
    QARun& run;
    // The clipboard and X's primary selection (the shell's Qt side).
    Pasteboard& pasteboard;
    Pasteboard* selection = nullptr;
    // The real backend's speech models: the built-in catalogue unless one is given (tests).
    std::vector<MLXWhisperModelInfo> modelCatalog = {};
    // The desktop's login item; none: launch at login is not offered.
    std::shared_ptr<LoginItem> loginItem = nullptr;
    // What the windows show.
    WindowContents windowContents = {};
    // The relaunch's start of a new instance, and the ordinary quit; the container wires the
    // crash monitor's session hooks beside them once there is one.
    std::function<bool()> startNewInstance;
    std::function<void()> quit;
  };

  explicit AppContainer(Inputs inputs);
  AppContainer(const AppContainer&) = delete;
  AppContainer& operator=(const AppContainer&) = delete;
  ~AppContainer();

  // The QA run's scratch folder: private, made at construction, removed at quit.
  static std::optional<std::filesystem::path> makeScratchFolder();

  AppViewModel& model() { return *model_; }
  const std::shared_ptr<AppViewModel>& sharedModel() const { return model_; }
  TovikBackend& backend() { return *backend_; }
  MockBackend* mock() { return mock_.get(); }
  ViewModelBridge& bridge() { return *bridge_; }
  WindowsController& windows() { return *windows_; }
  TelemetryService& telemetry() { return *telemetry_; }
  bool isQARun() const { return isQARun_; }
  const std::optional<std::filesystem::path>& qaScratch() const { return qaScratch_; }

  // The statistics context: the program's facts and the first model row's id ("none").
  static TelemetryContext telemetryContext(const AppViewModel& model);

 private:
  void migrateLegacyNames();

  bool isQARun_ = false;
  std::optional<std::filesystem::path> qaScratch_;
  std::unique_ptr<TelemetryService> telemetry_;
  std::shared_ptr<InsightsService> insights_;
  std::shared_ptr<TovikBackend> backend_;
  std::shared_ptr<MockBackend> mock_;
  std::shared_ptr<AppViewModel> model_;
  std::unique_ptr<ViewModelBridge> bridge_;
  std::unique_ptr<WindowsController> windows_;
};

}  // namespace tovik::app
