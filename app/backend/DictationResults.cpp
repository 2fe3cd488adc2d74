// What the controller, the recorder and the desktop report, and what the backend makes of it:
// a delivered dictation (statistics, the last result, the history), every change of the
// controller's state (cues, the shown state, the level, the key's session), the level shown
// while recording, a failed capture, HUD notices, how saves of the user's data went, and sleep,
// wake, the screen lock and the activation of other applications.
#include "app/backend/RealBackend.h"

#include "app/backend/HistoryRows.h"
#include "app/model/TelemetryService.h"
#include "app/model/UserFacingText.h"
#include "core/error/ErrorCode.h"
#include "core/insights/InsightsService.h"
#include "core/support/TovikPaths.h"
#include "core/telemetry/TelemetryMath.h"

namespace tovik::app {
namespace {

bool isRecording(const DictationState& state) { return state.kind() == DictationState::Kind::recording; }

}  // namespace

void RealBackend::didFinish(const DictationRecord& record) {
  auto viewModel = model();
  if (!viewModel) return;
  const Date now = deps_.clock.wallNow();
  lastModelUse_ = deps_.clock.continuous();
  const bool handsFree = controller_->resultWasHandsFree();
  // The user's own statistics count every dictation, whatever the history keeps.
  const JSONFile::SaveFailure counted = deps_.insights.store().recordDictation(
      record.cleanedText, record.detectedLanguage, record.audioDuration, handsFree, now);
  noteSave(UnsavedChanges::Store::statistics, !counted, deps_.insights.store().directory(), true);
  deps_.insights.bumpRevision();
  lastResult_ = LastResult{record.id, record.cleanedText, now};
  watchForCorrection(record);
  if (deps_.telemetry.isEnabled()) {
    deps_.telemetry.store().recordDictation(
        TelemetryMath::wordCount(record.cleanedText), record.audioDuration, handsFree, record.detectedLanguage,
        record.transcriptionDuration + record.cleaningDuration + record.insertionDuration, now);
    deps_.telemetry.raiseRevision();
  }
  if (viewModel->settings.get().historyRetention != HistoryRetention::off) {
    noteHistorySave(historyStore_.add(record, now), true);
    publishHistory(*viewModel);
  }
}

void RealBackend::publishHistory(AppViewModel& viewModel) {
  viewModel.history.set(historyRows(historyStore_.records(), deps_.applicationName));
}

void RealBackend::noteSave(UnsavedChanges::Store store, bool saved, const std::filesystem::path& folder, bool fromHUD) {
  auto viewModel = model();
  if (!viewModel) return;
  if (viewModel->noteSave(store, saved, folder.string()) && fromHUD) saveNoticePending_ = true;
}

void RealBackend::noteHistorySave(const JSONFile::SaveFailure& failure, bool fromHUD) {
  noteSave(UnsavedChanges::Store::history, !failure, historyStore_.fileURL().parent_path(), fromHUD);
}

void RealBackend::saveVocabulary(bool fromHUD) {
  bool saved = true;
  try {
    vocabularyStore_.save();
  } catch (...) {
    saved = false;
    logError("Vocabulary save failed: " + ErrorCode::code(std::current_exception()));
  }
  noteSave(UnsavedChanges::Store::vocabulary, saved, TovikPaths::applicationSupport(deps_.paths), fromHUD);
}

// Once, after the dictation's own outcome (its notice included) has been shown, and only while
// the failure lasts.
void RealBackend::showPendingSaveNotice() {
  auto viewModel = model();
  if (!saveNoticePending_ || !viewModel || controller_->state().kind() != DictationState::Kind::idle) return;
  saveNoticePending_ = false;
  if (!viewModel->unsavedChanges.get().empty()) flash(UnsavedChanges::notice());
}

void RealBackend::controllerDidChangeState(const DictationState& old, const DictationState& now) {
  if (isRecording(now) && !isRecording(old)) {
    sounds_->play(SoundCues::Cue::start);
  } else if (isRecording(old) && now.kind() == DictationState::Kind::transcribing) {
    sounds_->play(SoundCues::Cue::stop);
  } else if (isRecording(old) &&
             (now.kind() == DictationState::Kind::idle || now.kind() == DictationState::Kind::cancelled)) {
    sounds_->play(SoundCues::Cue::cancel);
  }
  auto viewModel = model();
  if (viewModel) {
    viewModel->undoCountdown.set(controller_->undoCountdown());
    viewModel->dictationState.set(now);  // ends any notice on show
  }
  showPendingSaveNotice();
  if (isRecording(now)) return;
  if (viewModel) viewModel->audioLevel.set(0);
  level_.reset();
  if (!isRecording(old)) return;
  if (hotkey_) {
    using Kind = HotkeyDecider::State::Kind;
    const Kind kind = hotkey_->decider().state().kind;
    if (kind == Kind::pressed || kind == Kind::awaitingSecondTap || kind == Kind::locked) hotkey_->resetSession();
  }
  if (microphoneChangePending_) refreshMicrophones();
}

void RealBackend::bandsDidUpdate(const std::vector<float>& bands) {
  auto viewModel = model();
  if (!viewModel || !isRecording(controller_->state())) return;
  if (const std::optional<float> shown = level_.add(bands, deps_.clock.continuous())) viewModel->audioLevel.set(*shown);
}

void RealBackend::captureFailed(const RecorderError& error) {
  if (!recorder_->isRecording()) return;
  const auto failure = std::make_exception_ptr(error);
  log("Dictation ended: microphone failed (" + ErrorCode::code(failure) + ")");
  controller_->cancel(DictationCancelReason::other);
  flash(UserFacingText::message(failure));
}

void RealBackend::flash(std::string message, double seconds) {
  if (auto viewModel = model()) notices_.flash(*viewModel, std::move(message), std::nullopt, seconds);
}

// --- The desktop's events --------------------------------------------------------------------

void RealBackend::observeSystemEvents() {
  if (!deps_.observeSystem) return;
  const std::weak_ptr<RealBackend> self = weak_from_this();
  SystemEventHandlers handlers;
  handlers.willSleep = [self] {
    auto backend = self.lock();
    if (!backend) return;
    backend->log(std::string("System: going to sleep (dictation ") + stateName(backend->controller_->state()) + ")");
    backend->controller_->stopRecording(DictationStopReason::systemSleep);
  };
  handlers.didWake = [self, log = deps_.log] {
    writeLog(log, TovikLog::Level::info, "System: woke up");
    if (auto backend = self.lock()) backend->refreshMicrophones();
  };
  handlers.screenLockChanged = [self](bool locked) {
    auto backend = self.lock();
    if (!backend) return;
    backend->log(std::string("System: ") + (locked ? "screen locked" : "screen unlocked") + " (dictation " +
                 stateName(backend->controller_->state()) + ")");
  };
  systemObservation_ = deps_.observeSystem(std::move(handlers));
}

// Where the focus goes back to after the menu's paste-last row: the last other application
// that came to the front (by its window class and process; the name is not kept).
void RealBackend::observeActivation() {
  if (!deps_.observeActivation) return;
  activationObservation_ = deps_.observeActivation([self = weak_from_this()](const FrontmostApp& app) {
    auto backend = self.lock();
    if (!backend || app.processID == backend->deps_.processID) return;
    backend->lastExternalApp_ = FrontmostApp{app.bundleID, std::nullopt, app.processID};
  });
}

}  // namespace tovik::app
