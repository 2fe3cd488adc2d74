// The demo backend's simulated dictations: the undo offer, recovery, pasting again, notices
// and the whole dictation cycle of the demo loop.
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/backend/MockBackend.h"

namespace tovik::app {

// Only lowers the flag; the dictation state stays as it is. runDictationCycle does not read the
// flag, so its levels run on for their full time.
void MockBackend::stopDictation() { scenarioRecording_ = false; }

void MockBackend::cancelDictation() {
  auto viewModel = this->viewModel();
  if (!viewModel || viewModel->dictationState.get().kind() != DictationState::Kind::recording) return;
  scenarioRecording_ = false;
  viewModel->audioLevel.set(0);
  // The countdown is set before the state, so whoever reacts to the cancelled state finds the
  // offer already there. The timer comes last because it reads this countdown.
  viewModel->undoCountdown.set(UndoCountdown(undoOfferSeconds, now()));
  viewModel->dictationState.set(DictationState::cancelled());
  scheduleUndoExpiry();
}

void MockBackend::scheduleUndoExpiry() {
  // The old timer goes first, even when no new one follows: a paused offer or a missing countdown
  // must be left without a timer.
  undoExpiry_.cancel();
  undoExpiry_ = {};
  auto viewModel = this->viewModel();
  if (!viewModel) return;
  const std::optional<UndoCountdown>& countdown = viewModel->undoCountdown.get();
  if (!countdown || countdown->isPaused()) return;
  undoExpiry_ = scope_.spawn(endUndoOfferAfter(countdown->remaining(now())));
}

Task<void> MockBackend::endUndoOfferAfter(double seconds) {
  co_await pause(seconds);
  // A cancelled pause returns early, so without this check a timer that was replaced or paused
  // would end the offer at once.
  const bool cancelled = co_await isCancelled;
  if (cancelled) co_return;
  auto viewModel = this->viewModel();
  // A recovery does not stop the timer, so the state may have moved on during the wait; setting
  // idle then would cut the recovery short.
  if (viewModel && viewModel->dictationState.get().kind() == DictationState::Kind::cancelled) {
    viewModel->dictationState.set(DictationState::idle());
  }
}

void MockBackend::setUndoOfferPaused(bool paused) {
  auto viewModel = this->viewModel();
  if (!viewModel || viewModel->dictationState.get().kind() != DictationState::Kind::cancelled) return;
  std::optional<UndoCountdown> countdown = viewModel->undoCountdown.get();
  // Asking for the pause state already in force changes nothing and leaves the timer alone.
  if (!countdown || countdown->isPaused() == paused) return;
  if (paused) {
    countdown->pause(now());
  } else {
    countdown->resume(now());
  }
  // countdown is a copy, so it has to be stored before scheduleUndoExpiry reads it from the view
  // model.
  viewModel->undoCountdown.set(countdown);
  scheduleUndoExpiry();
}

void MockBackend::recoverCancelledDictation() {
  auto viewModel = this->viewModel();
  if (!viewModel || viewModel->dictationState.get().kind() != DictationState::Kind::cancelled) return;
  scope_.spawn(recover());
}

// Takes 0.7 + 0.2 = 0.9 s and adds no history row. The view model is locked anew after each wait,
// so the task does not keep it alive in between.
Task<void> MockBackend::recover() {
  if (auto viewModel = this->viewModel()) viewModel->dictationState.set(DictationState::transcribing());
  co_await pause(0.7);
  if (auto viewModel = this->viewModel()) viewModel->dictationState.set(DictationState::inserting());
  co_await pause(0.2);
  if (auto viewModel = this->viewModel()) viewModel->dictationState.set(DictationState::idle());
}

void MockBackend::pasteLastDictation(bool) {
  auto viewModel = this->viewModel();
  // With an empty history there is nothing to paste, and the state does not change.
  if (!viewModel || viewModel->history.get().empty()) return;
  scope_.spawn(pasteAgain());
}

Task<void> MockBackend::pasteAgain() {
  if (auto viewModel = this->viewModel()) viewModel->dictationState.set(DictationState::inserting());
  co_await pause(0.25);
  if (auto viewModel = this->viewModel()) viewModel->dictationState.set(DictationState::idle());
}

// The action itself is ignored: the notice closes and the vocabulary stays as it is.
void MockBackend::performHUDNoticeAction(const HUDNoticeAction&) { dismissHUDNotice(); }

void MockBackend::dismissHUDNotice() {
  auto viewModel = this->viewModel();
  // Only an error state is closed, so a late call cannot interrupt a dictation that has started
  // since.
  if (viewModel && viewModel->dictationState.get().kind() == DictationState::Kind::error) {
    viewModel->dictationState.set(DictationState::idle());
  }
}

void MockBackend::willTerminate() {}

Task<void> MockBackend::runDictationCycle(bool locked, double seconds, std::optional<std::string> failWith) {
  if (auto viewModel = this->viewModel()) {
    viewModel->dictationState.set(DictationState::recording(locked));
  } else {
    co_return;
  }
  // 2.5 s gives 75 frames, which at 0.033 s each last 2.475 s. Less than one frame's worth goes
  // straight to transcribing.
  const auto frames = static_cast<long>(std::floor(seconds * 30));
  for (long i = 0; i < frames; ++i) {
    const bool cancelled = co_await isCancelled;
    if (cancelled) co_return;
    auto viewModel = this->viewModel();
    if (!viewModel) co_return;
    const double frame = static_cast<double>(i);
    // The slow factor runs from 0.1 to 1 and the fast one from 0.35 to 1; frame 0 gives 0.55 *
    // 0.486, about 0.27. The noise can push the product below 0 or above 1, hence the clamp.
    const double wave = (std::sin(frame / 11) * 0.45 + 0.55) * (std::abs(std::sin(0.21 * (frame + 1))) * 0.65 + 0.35);
    viewModel->audioLevel.set(static_cast<float>(std::clamp(wave + uniform(-0.08, 0.08), 0.0, 1.0)));
    // Released before the wait, so that the loop does not keep the view model alive and can notice
    // that it is gone.
    viewModel.reset();
    co_await pause(levelFrameSeconds);
  }
  // From here on a cancel shortens the waits but not the cycle.
  if (auto viewModel = this->viewModel()) {
    viewModel->audioLevel.set(0);
    viewModel->dictationState.set(DictationState::transcribing());
  }
  co_await pause(0.9);
  if (failWith) {
    if (auto viewModel = this->viewModel()) viewModel->dictationState.set(DictationState::error(*failWith));
    co_await pause(2.4);
    if (auto viewModel = this->viewModel()) viewModel->dictationState.set(DictationState::idle());
    co_return;
  }
  if (auto viewModel = this->viewModel()) viewModel->dictationState.set(DictationState::cleaning());
  co_await pause(0.65);
  if (auto viewModel = this->viewModel()) viewModel->dictationState.set(DictationState::inserting());
  co_await pause(0.22);
  auto viewModel = this->viewModel();
  if (!viewModel) co_return;
  const auto& texts = englishUI() ? sampleTextsEnglish : sampleTextsRussian;
  // Both bounds are inclusive, hence size() - 1.
  const auto pick = std::uniform_int_distribution<std::size_t>(0, texts.size() - 1)(random_);
  HistoryRow row{Uuid::random(), now(), texts[pick], std::nullopt, std::string("Claude Code"), seconds};
  if (viewModel->settings.get().historyRetention != HistoryRetention::off) {
    // Inserted at the front to keep the newest row first, and before the state goes idle.
    viewModel->history.edit([&row](std::vector<HistoryRow>& rows) { rows.insert(rows.begin(), std::move(row)); });
  }
  viewModel->dictationState.set(DictationState::idle());
}

}  // namespace tovik::app
