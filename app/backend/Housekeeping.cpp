// The backend's housekeeping: the permission poll (which also nurses the key monitor), the
// permission requests, the maintenance pass, the history operations and the shutdown.
#include "app/backend/RealBackend.h"

#include "core/support/GuardedRemoval.h"
#include "speech/GPUWorkGate.h"
#include "system/permissions/Permissions.h"

namespace tovik::app {
namespace {

PermissionStatus shown(tovik::PermissionStatus status) {
  switch (status) {
    case tovik::PermissionStatus::notDetermined: return PermissionStatus::unknown;
    case tovik::PermissionStatus::granted: return PermissionStatus::granted;
    case tovik::PermissionStatus::denied: return PermissionStatus::denied;
  }
  return PermissionStatus::unknown;
}

}  // namespace

void RealBackend::refreshPermissions() {
  auto viewModel = model();
  if (!viewModel) return;
  const PermissionsState now{shown(deps_.permissions.status(tovik::PermissionKind::microphone)),
                             shown(deps_.permissions.status(tovik::PermissionKind::accessibility)),
                             shown(deps_.permissions.status(tovik::PermissionKind::inputMonitoring))};
  viewModel->permissions.set(now);
  if (now.microphone == PermissionStatus::granted) prepareRecorderIfNeeded();
  const bool permitted =
      now.accessibility == PermissionStatus::granted || now.inputMonitoring == PermissionStatus::granted;
  if (hotkeyRunning_) {
    checkHotkeyHealth(permitted);
    return;
  }
  if (!permitted) {
    hotkeyStartFailuresAfterGrant_ = 0;
    viewModel->hotkeyNeedsRestart.set(false);
    return;
  }
  startHotkeyIfPossible();
  if (hotkeyRunning_) return;
  ++hotkeyStartFailuresAfterGrant_;
  viewModel->hotkeyNeedsRestart.set(hotkeyStartFailuresAfterGrant_ > 1);
}

void RealBackend::requestPermission(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: scope_.spawn(askForMicrophone()); break;
    case PermissionKind::accessibility: deps_.permissions.requestAccessibility(); break;
    case PermissionKind::inputMonitoring: deps_.permissions.requestInputMonitoring(); break;
  }
  refreshPermissions();
}

void RealBackend::runMaintenance() {
  pruneHistory();
  forgetExpiredLastResult();
  unloadModelIfIdle(deps_.clock.continuous(), false);
}

void RealBackend::pruneHistory() {
  if (!historyStore_.prune(deps_.clock.wallNow())) return;
  if (auto viewModel = model()) publishHistory(*viewModel);
}

void RealBackend::deleteHistoryItem(const Uuid& id) {
  noteHistorySave(historyStore_.remove(id), false);
  if (lastResult_ && lastResult_->id == id) lastResult_.reset();
}

void RealBackend::deleteHistoryAndCaches() {
  noteHistorySave(historyStore_.clear(), false);
  lastResult_.reset();
  controller_->discardRecoverableAudio();
  if (auto viewModel = model()) viewModel->history.set({});
  GuardedRemoval::emptyFolder(TovikPaths::caches(deps_.paths), Product::bundleIdentifier, deps_.paths);
  // Our own crash reports, with those put aside in "Retired": no system clears them here.
  GuardedRemoval::emptyFolder(TovikPaths::diagnosticReports(deps_.paths), "DiagnosticReports", deps_.paths);
  // Partial downloads, unless a download still writes one.
  if (!downloads_.any()) {
    GuardedRemoval::removeFiles(
        deps_.modelManager.rootDirectory, [](const std::filesystem::path& file) { return file.extension() == ".download"; },
        deps_.paths);
  }
}

void RealBackend::willTerminate() {
  // First, while the stores are open: a delivery cut here keeps its record (history, last text).
  controller_->cancelEverything(DictationCancelReason::quit);
  controller_->discardRecoverableAudio();
  correctionWatcher_->cancel();  // after: the record of a cut delivery may have started a watch
  permissionTimer_.reset();
  maintenanceTimer_.reset();
  inserter_->restorePendingNow();
  if (pasteLastShortcut_) pasteLastShortcut_->unregister();
  if (hotkey_) hotkey_->stop();
  downloads_.cancelAll();
  prepareTask_.cancel();
  prepareTask_ = {};
  // A reload left running would start model work during the quit.
  reloadTask_.cancel();
  reloadTask_ = {};
  microphoneObservation_.reset();
  microphoneRefresh_.cancel();
  microphoneReset_.cancel();
  recorder_->teardownEngine();
  const bool finished = deps_.finishModelWork ? deps_.finishModelWork(quitModelWorkWait)
                                              : speech::MLXShutdown::finishGPUWork(quitModelWorkWait);
  if (!finished) log("Quit: MLX work still running after the wait");
}

}  // namespace tovik::app
