// The speech model behind dictation: which model is preferred, preparing its recogniser with
// the machine's memory of earlier preparations, swapping the recogniser when the preferred
// model changes, and unloading a model left idle and bringing it back on demand. Every task
// here remembers the recogniser it started with and writes state only while that recogniser
// is still the current one.
#include <cstdio>

#include "app/backend/FailureDetail.h"
#include "app/backend/RealBackend.h"
#include "app/model/TelemetryService.h"
#include "app/model/UserFacingText.h"
#include "core/error/ErrorCode.h"

namespace tovik::app {
namespace {

bool running(const TaskHandle& task) { return task && !task.isDone(); }

// The unload of a recogniser that is no longer wanted reports nothing.
Task<void> unloadQuietly(std::shared_ptr<Transcriber> transcriber) {
  auto unloading = std::dynamic_pointer_cast<ModelUnloading>(transcriber);
  if (!unloading) co_return;
  try {
    co_await unloading->unload();
  } catch (...) {
  }
}

// A preparation or reload of a recogniser waits for its idle unload still under way: the
// recogniser's preparation would find the model still loaded and return, and the unload would
// then drop the model the backend now believes loaded.
Task<void> afterUnload(TaskHandle unloading) {
  if (unloading) co_await unloading.join();
}

}  // namespace

void RealBackend::refreshReadinessFromDisk() {
  auto viewModel = model();
  if (!viewModel) return;
  if (running(prepareTask_) || transcriberPrepared_ || modelUnloadedWhileIdle_) return;
  const std::string id = preferredModelID(deps_.modelManager);
  if (deps_.modelManager.hasInstall(id)) return;
  viewModel->asrReadiness.set(downloads_.isRunning(id) ? ASRReadiness::downloading() : ASRReadiness::notInstalled());
}

void RealBackend::prepareTranscriberIfInstalled() {
  auto viewModel = model();
  if (!viewModel) return;
  const std::string id = preferredModelID(deps_.modelManager);
  // A file cut or grown since the install is prepared too: its load fails with the
  // damaged-model sentence, as it does when the program finds it while it runs.
  if (!deps_.modelManager.hasInstall(id)) {
    refreshReadinessFromDisk();
    return;
  }
  if (transcriberPrepared_) {
    viewModel->asrReadiness.set(ASRReadiness::ready());
    return;
  }
  if (running(prepareTask_)) return;
  const bool firstTime = !preparedModels_.contains(id);
  viewModel->asrReadiness.set(ASRReadiness::preparing(firstTime));
  prepareTask_ = scope_.spawn(prepare(transcriber_, id, firstTime, unloadTask_));
}

Task<void> RealBackend::prepare(std::shared_ptr<Transcriber> transcriber, std::string modelID, bool firstTime,
                                TaskHandle unloading) {
  const double start = deps_.clock.continuous();
  std::exception_ptr failure;
  try {
    co_await afterUnload(unloading);
    co_await transcriber->prepare({});
  } catch (...) {
    failure = std::current_exception();
  }
  if (transcriber != transcriber_) co_return;  // replaced meanwhile: its successor reports
  prepareTask_ = {};
  auto viewModel = model();
  if (failure) {
    if (isCancellation(failure)) co_return;  // cancelled at quit
    const std::string code = ErrorCode::code(failure);
    logError("ASR prepare failed: " + codeWithDetail(failure));
    deps_.telemetry.recordError("prepare." + code);
    if (viewModel) viewModel->asrReadiness.set(ASRReadiness::failed(UserFacingText::message(failure)));
    co_return;
  }
  char line[512];
  std::snprintf(line, sizeof line, "ASR model %s ready in %.1fs%s", modelID.c_str(), deps_.clock.continuous() - start,
                firstTime ? " (first time on this computer)" : "");
  log(line);
  transcriberPrepared_ = true;
  modelUnloadedWhileIdle_ = false;
  lastModelUse_ = deps_.clock.continuous();
  preparedModels_.add(modelID);
  if (viewModel) viewModel->asrReadiness.set(ASRReadiness::ready());
}

void RealBackend::switchTranscriberIfModelChanged() {
  const std::string id = preferredModelID(deps_.modelManager);
  if (id == transcriberModelID_) return;
  log("Switching the ASR model " + transcriberModelID_ + " \u2192 " + id);
  scope_.spawn(unloadQuietly(dropTranscriber(id)));
}

std::shared_ptr<Transcriber> RealBackend::dropTranscriber(const std::string& replacementModelID) {
  controller_->cancelEverything(DictationCancelReason::modelChanged);
  prepareTask_.cancel();
  prepareTask_ = {};
  reloadTask_.cancel();
  reloadTask_ = {};
  unloadTask_ = {};  // the old recogniser's; the new one has nothing to wait for
  transcriberPrepared_ = false;
  modelUnloadedWhileIdle_ = false;
  std::shared_ptr<Transcriber> old = std::move(transcriber_);
  transcriber_ = makeTranscriber(replacementModelID);
  controller_->setTranscriber(transcriber_);
  return old;
}

void RealBackend::unloadModelIfIdle(double now, bool ignoringSetting) {
  auto viewModel = model();
  if (!viewModel) return;
  if (!viewModel->settings.get().unloadModelWhenIdle && !ignoringSetting) return;
  if (!transcriberPrepared_ || running(prepareTask_) || running(reloadTask_)) return;
  if (controller_->state().kind() != DictationState::Kind::idle) return;
  const double idle = now - lastModelUse_;
  if (idle < idleUnloadSeconds) return;
  transcriberPrepared_ = false;
  modelUnloadedWhileIdle_ = true;
  char line[128];
  std::snprintf(line, sizeof line, "Unloading the ASR model after %.0f min idle", idle / 60);
  log(line);
  // Spawned now, so it reaches the recogniser ahead of any later preparation, which also
  // waits for it to end. The readiness stays: the next dictation reloads the model.
  unloadTask_ = scope_.spawn(unloadQuietly(transcriber_));
}

void RealBackend::reloadModelIfUnloaded() {
  if (!modelUnloadedWhileIdle_ || running(reloadTask_)) return;
  modelUnloadedWhileIdle_ = false;
  reloadTask_ = scope_.spawn(reload(transcriber_, unloadTask_));
}

Task<void> RealBackend::reload(std::shared_ptr<Transcriber> transcriber, TaskHandle unloading) {
  const double start = deps_.clock.continuous();
  std::exception_ptr failure;
  try {
    co_await afterUnload(unloading);
    co_await transcriber->prepare({});
  } catch (...) {
    failure = std::current_exception();
  }
  if (transcriber != transcriber_) co_return;
  reloadTask_ = {};
  if (failure) {
    logError("ASR reload failed: " + codeWithDetail(failure));
    if (isCancellation(failure)) co_return;
    if (auto viewModel = model()) viewModel->asrReadiness.set(ASRReadiness::failed(UserFacingText::message(failure)));
    co_return;
  }
  char line[128];
  std::snprintf(line, sizeof line, "ASR model reloaded in %.1fs", deps_.clock.continuous() - start);
  log(line);
  transcriberPrepared_ = true;
  lastModelUse_ = deps_.clock.continuous();
}

void RealBackend::retryModelPreparation() { prepareTranscriberIfInstalled(); }

}  // namespace tovik::app
