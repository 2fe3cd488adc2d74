// The road from the dictation key to the controller: the monitor's actions become the core's
// events, a start passes the gates first (microphone, key posting, the model's readiness, the
// lid), the recorder is prepared once, and the monitor is started once a permission allows
// it and watched on every permission poll.
#include "app/backend/RealBackend.h"

#include "app/model/Localization.h"
#include "app/model/TelemetryService.h"
#include "core/error/ErrorCode.h"
#include "core/settings/DictationMode.h"
#include "system/hotkey/HotkeyDictationEvent.h"
#include "system/permissions/Permissions.h"

namespace tovik::app {
namespace {

bool isRecording(const DictationState& state) { return state.kind() == DictationState::Kind::recording; }

DictationMode dictationMode(ActivationMode mode) {
  switch (mode) {
    case ActivationMode::hold: return DictationMode::holdToTalk;
    case ActivationMode::toggle: return DictationMode::toggle;
    case ActivationMode::both: return DictationMode::both;
  }
  // For a value outside the enumerators; the switch has no default.
  return DictationMode::both;
}

const char* readinessName(const ASRReadiness& readiness) {
  switch (readiness.kind) {
    case ASRReadiness::Kind::preparing: return "preparing";
    case ASRReadiness::Kind::failed: return "failed";
    case ASRReadiness::Kind::notInstalled: return "notInstalled";
    case ASRReadiness::Kind::downloading: return "downloading";
    case ASRReadiness::Kind::ready: return "ready";
  }
  return "ready";
}

}  // namespace

// Maps the action, passes a start through the gates, hands the event to the controller and then
// tells the monitor what came of it. An action with no mapping is only logged.
void RealBackend::handle(HotkeyAction action) {
  auto viewModel = model();
  if (!viewModel) return;
  const std::optional<HotkeyDictationEvent> mapped = dictationEvent(action);
  if (!mapped) {
    log(chordIgnoredLine);
    return;
  }
  const auto [event, reason] = *mapped;
  // Read before the controller acts: the cancel count and the gates below both depend on the state
  // the event found.
  const DictationState::Kind state = controller_->state().kind();
  if (event == HotkeyEvent::cancel) {
    using Kind = DictationState::Kind;
    // A cancel counts only when it interrupts work; one that arrives while idle is still passed on
    // but not recorded.
    if (state == Kind::recording || state == Kind::transcribing || state == Kind::cleaning || state == Kind::inserting) {
      deps_.telemetry.recordCancel();
    }
  }
  const ActivationMode mode = viewModel->settings.get().mode;
  // A double tap counts as a start except in toggle mode. In hold mode, a double tap while idle
  // goes through the gates; in toggle mode it goes straight to the controller.
  const bool starts =
      event == HotkeyEvent::pressBegan || (event == HotkeyEvent::doubleTap && mode != ActivationMode::toggle);
  // While recording, a press skips the gates, so a lost permission or an unready model cannot keep
  // it from the controller.
  if (state != DictationState::Kind::recording && starts) {
    if (!canStartDictation()) {
      // The controller never hears of a refused press, so the key's session is reset here instead
      // of by syncSession below.
      if (hotkey_) hotkey_->resetSession();
      return;
    }
    // These three steps come before the controller starts: the held fix is committed, the front
    // application is noted as the target, and an unloaded model is called back.
    correctionWatcher_->cancel(CorrectionWatcher::HeldFix::commit);
    targetApp_ = FrontmostApp::current();
    reloadModelIfUnloaded();
  }
  controller_->handle(event, dictationMode(mode), reason);
  // The controller may have declined the event, so the monitor is given the resulting state and
  // not the expected one.
  if (hotkey_) hotkey_->syncSession(isRecording(controller_->state()));
}

// Gates run in order and the first to fail shows its own notice, so one refusal gives one message.
// The microphone list and the recorder are touched only after all gates have passed.
bool RealBackend::canStartDictation() {
  auto viewModel = model();
  if (!viewModel) return false;
  const tovik::PermissionStatus microphone = deps_.permissions.microphoneStatus();
  if (microphone != tovik::PermissionStatus::granted) {
    log("Dictation start refused: microphone");
    // Only an undecided permission is asked for; a denied one gets just the notice. The request
    // runs as a task, so this press is refused either way.
    if (microphone == tovik::PermissionStatus::notDetermined) scope_.spawn(askForMicrophone());
    flash(tr("Нужен доступ к микрофону"));
    return false;
  }
  if (!deps_.permissions.canPostEvents()) {
    log("Dictation start refused: accessibility");
    flash(tr("Включите «Специальные возможности»"));
    return false;
  }
  const ASRReadiness readiness = viewModel->asrReadiness.get();
  // Loading lets the start through unless it is the first time; a first preparation falls to the
  // blocking message like the other kinds.
  if (readiness.kind == ASRReadiness::Kind::preparing && !readiness.firstTime) {
    log("Dictation start while the model is loading \u2014 transcription will wait for it");
  } else if (const std::optional<std::string> blocking = readiness.blockingMessage()) {
    log(std::string("Dictation start refused: model ") + readinessName(readiness));
    flash(*blocking);
    if (readiness.kind == ASRReadiness::Kind::failed) prepareTranscriberIfInstalled();
    return false;
  }
  // With no lid probe the lid counts as open. A lid that changed since the microphones were last
  // applied has them applied again before the recorder is prepared.
  const bool lidClosed = deps_.isLidClosed && deps_.isLidClosed();
  if (lidClosed != microphoneLidClosed_) {
    applyMicrophones(deps_.listMicrophones ? deps_.listMicrophones() : std::vector<AudioInputDevice>{}, lidClosed);
  }
  prepareRecorderIfNeeded();
  return true;
}

// The system asks the user once; the permission poll then reads the answer.
Task<void> RealBackend::askForMicrophone() {
  co_await deps_.permissions.requestMicrophone();
  refreshPermissions();
}

void RealBackend::prepareRecorderIfNeeded() {
  if (recorderPrepared_) return;
  // Set before the attempt and taken back if it throws, so the next start or permission poll tries
  // again. A failure is only logged and does not refuse the start.
  recorderPrepared_ = true;
  try {
    recorder_->prepare();
  } catch (...) {
    recorderPrepared_ = false;
    logError("Recorder prepare failed: " + ErrorCode::code(std::current_exception()));
  }
}

// --- The monitor -----------------------------------------------------------------------------

void RealBackend::makeHotkeyMonitor(const HotkeyDecider::Configuration& configuration) {
  hotkey_ = std::make_shared<HotkeyMonitor>(configuration, deps_.main, deps_.clock, deps_.hotkeyEnvironment());
  // The backend owns the monitor, so the callbacks hold the backend weakly; a strong pointer would
  // form a cycle and keep both alive.
  const std::weak_ptr<RealBackend> self = weak_from_this();
  hotkey_->onAction = [self](HotkeyAction action) {
    if (auto backend = self.lock()) backend->handle(action);
  };
  hotkey_->onReturnKey = [self] {
    if (auto backend = self.lock()) backend->correctionWatcher_->returnKeyPressed();
  };
  hotkey_->onKeyActivity = [self] {
    if (auto backend = self.lock()) backend->correctionWatcher_->keyActivity();
  };
  hotkey_->onPressMissed = [self](HotkeyMonitor::MissedPress missed) {
    auto backend = self.lock();
    if (!backend) return;
    backend->flash(missed == HotkeyMonitor::MissedPress::secureInput
                       ? tr("Диктовка на паузе в поле пароля")
                       : tr("Клавиша не сработала. Нажмите ещё раз"),
                   missedPressNoticeSeconds);
  };
  hotkey_->isDictationActive = [self] {
    auto backend = self.lock();
    return backend && isRecording(backend->controller_->state());
  };
  if (auto viewModel = model()) {
    // The view model's closures also hold the monitor weakly and can be called after it is gone:
    // the report is then none, and the key check is given a null pointer.
    const std::weak_ptr<HotkeyMonitor> monitor = hotkey_;
    viewModel->hotkeyKeyCheck = [monitor]() -> std::optional<HotkeyKeyCheck> {
      auto live = monitor.lock();
      return HotkeyKeyCheck::of(live.get());
    };
    viewModel->hotkeyReport = [monitor]() -> std::optional<HotkeyReport> {
      auto live = monitor.lock();
      if (!live) return std::nullopt;
      return HotkeyReport::make(*live);
    };
  }
}

void RealBackend::startHotkeyIfPossible() {
  if (hotkeyRunning_ || !hotkey_) return;
  const bool input = isGranted(deps_.permissions.status(tovik::PermissionKind::inputMonitoring));
  const bool accessibility = isGranted(deps_.permissions.status(tovik::PermissionKind::accessibility));
  // Either permission is enough to try.
  if (!input && !accessibility) return;
  try {
    // On a throw hotkeyRunning_ stays false, and refreshPermissions counts the failure: the first
    // leaves the restart hint off (1 > 1 is false), the second in a row turns it on.
    hotkey_->start();
  } catch (...) {
    return;  // no tap now; the next permission poll tries again
  }
  hotkeyRunning_ = true;
  hotkeyStartFailuresAfterGrant_ = 0;
  if (auto viewModel = model()) {
    viewModel->hotkeyNeedsRestart.set(false);
    viewModel->hotkeyActive.set(true);
  }
  log(std::string("Hotkey monitor running (input monitoring: ") + (input ? "granted" : "no") +
      ", accessibility: " + (accessibility ? "granted" : "no") + ")");
}

void RealBackend::checkHotkeyHealth(bool permitted) {
  if (!hotkey_) return;
  if (!permitted) {
    // Cancelled before the monitor stops, since the key could no longer end a recording
    // afterwards.
    controller_->cancel(DictationCancelReason::settingsChanged);
    hotkey_->stop();
    markHotkeyStopped();
    log("Hotkey monitor stopped: permission revoked");
    return;
  }
  const HotkeyMonitor::Health health = hotkey_->checkHealth();
  switch (health.kind) {
    case HotkeyMonitor::Health::Kind::ok: break;
    case HotkeyMonitor::Health::Kind::reenabled: log("Hotkey: event tap was off, re-enabled"); break;
    case HotkeyMonitor::Health::Kind::rebuilt: log("Hotkey: event tap rebuilt (" + health.reason + ")"); break;
    case HotkeyMonitor::Health::Kind::failed:
      // Marked as stopped so that the next poll takes the start path again instead of this health
      // check.
      markHotkeyStopped();
      logError("Hotkey: event tap dead (" + health.reason + "), rebuild failed");
      break;
  }
}

void RealBackend::markHotkeyStopped() {
  hotkeyRunning_ = false;
  // The count starts afresh, so one failed start after a stop does not yet raise the restart hint.
  hotkeyStartFailuresAfterGrant_ = 0;
  if (auto viewModel = model()) viewModel->hotkeyActive.set(false);
}

}  // namespace tovik::app
