#pragma once

// The engine road as the program assembles it: the real backend on its production
// dependencies, in the folders of one XDG environment, with a recogniser worker of its own
// (which a RecogniserHold can hold), the build's speech resources and the given model
// manager, attached to an application state, on a machine that has prepared the catalogue's
// models before (no first-time wait). Every message the user is shown (the state's
// error text) is kept in `notices`. Lives on `main`, which the owner runs with Qt's events.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/backend/RealBackend.h"
#include "app/model/AppViewModel.h"
#include "app/model/TelemetryService.h"
#include "core/async/SerialQueue.h"
#include "core/insights/InsightsService.h"
#include "core/settings/MemoryDefaults.h"
#include "core/support/TovikLog.h"
#include "core/support/TovikPaths.h"
#include "system/insertion/Pasteboard.h"

namespace tovik::e2e {

class BackendRoad {
 public:
  // A manager of the models under `paths` whose catalogue names the model in `modelFolder` as
  // the recommended one (its files at their sizes), and that model installed there.
  static MLXWhisperModelManager installAsRecommended(const TovikPaths::Environment& paths,
                                                     const std::filesystem::path& modelFolder);

  BackendRoad(TovikPaths::Environment paths, MLXWhisperModelManager models, Executor& main, Pasteboard& pasteboard,
              Pasteboard* selection = nullptr);
  BackendRoad(const BackendRoad&) = delete;
  BackendRoad& operator=(const BackendRoad&) = delete;
  ~BackendRoad();

  app::RealBackend& backend() { return *backend_; }
  app::AppViewModel& model() { return *model_; }
  SerialQueue& recogniserQueue() { return *recogniserQueue_; }
  InsightsService& insights() { return insights_; }
  const std::vector<std::string>& notices() const { return notices_; }

 private:
  TovikPaths::Environment paths_;
  TovikLog log_;
  MemoryDefaults defaults_;
  app::TelemetryService telemetry_;
  InsightsService insights_;
  std::shared_ptr<SerialQueue> recogniserQueue_ = std::make_shared<SerialQueue>("app.tovik.whisper");
  std::shared_ptr<app::RealBackend> backend_;
  std::shared_ptr<app::AppViewModel> model_;
  std::vector<std::string> notices_;
  Subscription watch_;
};

}  // namespace tovik::e2e
