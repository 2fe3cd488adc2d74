// The speech models as the pages show them: rows built from the catalogue and the disk, live
// download progress and classified failures (the downloads themselves run in ModelDownloads),
// and deleting a model, which always hands the dictation a fresh recogniser first.
#include <algorithm>

#include "app/backend/RealBackend.h"
#include "app/model/Localization.h"
#include "app/model/TelemetryService.h"
#include "app/model/UserFacingText.h"
#include "core/error/ErrorCode.h"

namespace tovik::app {

void RealBackend::refreshModels() {
  auto viewModel = model();
  if (!viewModel) return;
  const MLXWhisperModelManager& manager = deps_.modelManager;
  const std::string preferred = preferredModelID(manager);
  std::vector<MLXWhisperModelInfo> entries = manager.catalog();
  std::stable_partition(entries.begin(), entries.end(),
                        [&](const MLXWhisperModelInfo& entry) { return entry.id == preferred; });
  const std::vector<ModelRow>& current = viewModel->models.get();
  std::vector<ModelRow> rows;
  for (const MLXWhisperModelInfo& entry : entries) {
    const auto existing = std::find_if(current.begin(), current.end(), [&](const ModelRow& row) { return row.id == entry.id; });
    const bool hasRow = existing != current.end();
    ModelRow row{entry.id, UserFacingText::modelTitle(entry), entry.approximateSize, ModelStatus::notInstalled(),
                 entry.id == preferred, std::nullopt};
    if (hasRow && existing->status.kind == ModelStatus::Kind::downloading && downloads_.isRunning(entry.id)) {
      row.status = existing->status;
      row.sizeBytes = existing->sizeBytes;
    } else {
      // A model whose file was cut or grown since is still the user's install: its row offers the
      // deletion beside the readiness's damaged-model sentence, as while the program runs.
      row.status = manager.hasInstall(entry.id) ? ModelStatus::installed() : ModelStatus::notInstalled();
      if (hasRow) row.sizeBytes = existing->sizeBytes;
      if (hasRow && row.status.kind == ModelStatus::Kind::notInstalled) row.downloadFailure = existing->downloadFailure;
    }
    rows.push_back(std::move(row));
  }
  viewModel->models.set(std::move(rows));
  refreshReadinessFromDisk();
  scope_.spawn(measureModels());
}

// The installed models' real sizes, once the rows are out.
Task<void> RealBackend::measureModels() {
  co_await checkCancellation;
  auto viewModel = model();
  if (!viewModel) co_return;
  std::vector<ModelRow> rows = viewModel->models.get();
  for (const MLXWhisperModelInfo& entry : deps_.modelManager.catalog()) {
    if (!deps_.modelManager.hasInstall(entry.id)) continue;
    const std::int64_t size = deps_.modelManager.sizeOnDisk(entry.id);
    if (size < 1) continue;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ModelRow& r) { return r.id == entry.id; });
    if (row != rows.end()) row->sizeBytes = size;
  }
  viewModel->models.set(std::move(rows));
}

void RealBackend::setStatus(const std::string& id, const ModelStatus& status) {
  auto viewModel = model();
  if (!viewModel) return;
  std::vector<ModelRow> rows = viewModel->models.get();
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const ModelRow& r) { return r.id == id; });
  if (row == rows.end()) return;
  row->status = status;
  viewModel->models.set(std::move(rows));
}

void RealBackend::downloadModel(const std::string& id) {
  if (downloads_.isRunning(id)) return;
  log("Model download started: " + id);
  auto viewModel = model();
  if (viewModel) {
    std::vector<ModelRow> rows = viewModel->models.get();
    for (ModelRow& row : rows) {
      if (row.id == id) row.downloadFailure.reset();
    }
    viewModel->models.set(std::move(rows));
  }
  setStatus(id, ModelStatus::downloading(0));
  if (viewModel && id == preferredModelID(deps_.modelManager)) viewModel->asrReadiness.set(ASRReadiness::downloading());
  downloads_.start(id);
}

ModelDownloads::Reports RealBackend::downloadReports() {
  const std::weak_ptr<RealBackend> self = weak_from_this();
  ModelDownloads::Reports reports;
  reports.progress = [self](const std::string& id, double fraction) {
    if (auto backend = self.lock()) backend->setStatus(id, ModelStatus::downloading(fraction));
  };
  reports.finished = [self](const std::string& id) {
    if (auto backend = self.lock()) backend->downloadFinished(id);
  };
  reports.failed = [self](const std::string& id, const std::optional<ModelDownloadFailure>& failure,
                          const std::exception_ptr& error) {
    if (auto backend = self.lock()) backend->downloadFailed(id, failure, error);
  };
  return reports;
}

void RealBackend::downloadFinished(const std::string& id) {
  log("Model download finished: " + id);
  refreshModels();
  switchTranscriberIfModelChanged();
  prepareTranscriberIfInstalled();
}

void RealBackend::downloadFailed(const std::string& id, const std::optional<ModelDownloadFailure>& failure,
                                 const std::exception_ptr& error) {
  refreshModels();
  if (!failure) {
    log("Model download cancelled: " + id);
    return;
  }
  logError("Model download failed: " + id + ": " + failure->code() + " (" + ErrorCode::code(error) + ")");
  deps_.telemetry.recordError(failure->code());
  if (auto viewModel = model()) {
    std::vector<ModelRow> rows = viewModel->models.get();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ModelRow& r) { return r.id == id; });
    if (row != rows.end()) row->downloadFailure = failure;
    viewModel->models.set(std::move(rows));
  }
  flash(tr("Не удалось скачать модель"));
}

void RealBackend::cancelDownload(const std::string& id) {
  downloads_.cancel(id);
  refreshModels();
}

void RealBackend::deleteModel(const std::string& id) {
  // A model the recogniser does not use goes without touching the dictation.
  if (id != transcriberModelID_) {
    scope_.spawn(deleteAfterUnload(nullptr, id));
    return;
  }
  // The preferred model still counts the one about to go.
  std::shared_ptr<Transcriber> old = dropTranscriber(preferredModelID(deps_.modelManager));
  scope_.spawn(deleteAfterUnload(std::move(old), id));
}

Task<void> RealBackend::deleteAfterUnload(std::shared_ptr<Transcriber> old, std::string id) {
  if (auto unloading = std::dynamic_pointer_cast<ModelUnloading>(old)) {
    try {
      co_await unloading->unload();
    } catch (const CancellationError&) {
      throw;
    } catch (...) {
    }
  }
  try {
    deps_.modelManager.remove(id);
  } catch (...) {
    // The rows below are read from the disk: a model that stayed shows as installed.
  }
  switchTranscriberIfModelChanged();
  refreshModels();
}

}  // namespace tovik::app
