// The speech models: the rows the pages show, the recognition readiness, preparing the
// preferred model, downloads and deletion.
//
// Stand-in: the rows list the catalogue with what is installed, and the preferred model is
// prepared once at attach (every preparation counts as not the first on this machine); a
// failed start asks for it again. The memory of prepared models, switching and unloading
// the recogniser, downloads and deletion come with the model work.
#include <cstdio>

#include "app/backend/RealBackend.h"
#include "app/model/TelemetryService.h"
#include "app/model/UserFacingText.h"
#include "core/error/ErrorCode.h"

namespace tovik::app {

void RealBackend::refreshModels() {
  auto viewModel = model();
  if (!viewModel) return;
  std::vector<ModelRow> rows;
  for (const MLXWhisperModelInfo& entry : deps_.modelManager.catalog()) {
    const bool installed = deps_.modelManager.isInstalled(entry.id);
    rows.push_back(ModelRow{entry.id, UserFacingText::modelTitle(entry), entry.approximateSize,
                            installed ? ModelStatus::installed() : ModelStatus::notInstalled(),
                            entry.id == ModelCatalog::defaultModelID, std::nullopt});
  }
  viewModel->models.set(std::move(rows));
  const bool preparing = prepareTask_ && !prepareTask_.isDone();
  if (!preparing && !transcriberPrepared_ && !deps_.modelManager.isInstalled(preferredModelID(deps_.modelManager))) {
    viewModel->asrReadiness.set(ASRReadiness::notInstalled());
  }
}

void RealBackend::prepareTranscriberIfInstalled() {
  auto viewModel = model();
  if (!viewModel) return;
  const std::string id = preferredModelID(deps_.modelManager);
  if (!deps_.modelManager.isInstalled(id)) {
    refreshModels();
    return;
  }
  if (transcriberPrepared_) {
    viewModel->asrReadiness.set(ASRReadiness::ready());
    return;
  }
  if (prepareTask_ && !prepareTask_.isDone()) return;
  viewModel->asrReadiness.set(ASRReadiness::preparing(false));
  prepareTask_ = scope_.spawn(prepare(transcriber_, id));
}

Task<void> RealBackend::prepare(std::shared_ptr<Transcriber> transcriber, std::string modelID) {
  const double start = deps_.clock.continuous();
  std::exception_ptr failure;
  try {
    co_await transcriber->prepare({});
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (transcriber != transcriber_) co_return;  // replaced meanwhile: its successor reports
  auto viewModel = model();
  if (failure) {
    const std::string code = ErrorCode::code(failure);
    logError("ASR prepare failed: " + code);
    deps_.telemetry.recordError("prepare." + code);
    if (viewModel) viewModel->asrReadiness.set(ASRReadiness::failed(UserFacingText::message(failure)));
    co_return;
  }
  char line[256];
  std::snprintf(line, sizeof line, "ASR model %s ready in %.1fs", modelID.c_str(), deps_.clock.continuous() - start);
  log(line);
  transcriberPrepared_ = true;
  lastModelUse_ = deps_.clock.continuous();
  if (viewModel) viewModel->asrReadiness.set(ASRReadiness::ready());
}

void RealBackend::reloadModelIfUnloaded() {}

void RealBackend::retryModelPreparation() { prepareTranscriberIfInstalled(); }

void RealBackend::downloadModel(const std::string&) { log("Model download: not available yet"); }

void RealBackend::cancelDownload(const std::string&) {}

void RealBackend::deleteModel(const std::string&) { log("Model deletion: not available yet"); }

}  // namespace tovik::app
