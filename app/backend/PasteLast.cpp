// Pasting the last dictation again, from the shortcut and from the menu. The keystrokes must
// land where the user was: from the shortcut the paste waits until the modifiers are let go;
// from the menu the menu's panel is closed and the focus handed back to the application the
// user worked in. Then the controller recovers a kept take or inserts the last text again.
#include "app/backend/RealBackend.h"

#include <chrono>

#include "app/model/Localization.h"
#include "core/async/Sleep.h"
#include "core/error/Error.h"
#include "system/permissions/Permissions.h"

namespace tovik::app {
namespace {

bool allowsPasteLast(const DictationState& state) {
  using Kind = DictationState::Kind;
  return state.kind() == Kind::idle || state.kind() == Kind::cancelled || state.kind() == Kind::error;
}

const char* outcomeName(DictationController::PasteLastOutcome outcome) {
  using Outcome = DictationController::PasteLastOutcome;
  switch (outcome) {
    case Outcome::recovering: return "recovering";
    case Outcome::reinserting: return "reinserting";
    case Outcome::nothing: return "nothing";
    case Outcome::busy: return "busy";
  }
  return "nothing";
}

// A cancelled nap ends early, without an error.
Task<void> nap(Clock* clock, double seconds) {
  try {
    co_await sleep(*clock, seconds);
  } catch (const CancellationError&) {
  }
}

}  // namespace

void RealBackend::pasteLastDictation(bool fromMenu) {
  if (!allowsPasteLast(controller_->state())) return;
  scope_.spawn(pasteLastAfterFocus(fromMenu));
}

Task<void> RealBackend::pasteLastAfterFocus(bool fromMenu) {
  if (fromMenu) {
    co_await returnFocusFromMenu();
  } else if (deps_.modifiers) {
    co_await GlobalShortcut::waitForModifierRelease(&deps_.clock, deps_.modifiers, modifierReleaseTimeout);
  }
  performPasteLast();
}

Task<void> RealBackend::returnFocusFromMenu() {
  if (closeMenuPanel) closeMenuPanel();
  const auto ownFront = [this] {
    const std::optional<FrontmostApp> front = FrontmostApp::current();
    return front && front->processID == deps_.processID;
  };
  // A process that has quit has no window: nothing is activated and the text goes wherever
  // the focus is.
  if (ownFront() && lastExternalApp_ && deps_.activateApplication) {
    deps_.activateApplication(lastExternalApp_->processID);
  }
  for (int check = 0; check < focusChecks && ownFront(); ++check) co_await nap(&deps_.clock, focusCheckSeconds);
  co_await nap(&deps_.clock, focusSettleSeconds);
}

void RealBackend::performPasteLast() {
  auto viewModel = model();
  if (!viewModel) return;
  const bool kept = controller_->hasRecoverableAudio();
  const std::optional<std::string> lastText = currentLastText();
  if (!kept && !lastText) {
    flash(tr("Нечего вставлять"));
    return;
  }
  if (!deps_.permissions.canPostEvents()) {
    flash(tr("Включите «Специальные возможности»"));
    return;
  }
  // Inserting the text again needs no model; recovering a take does.
  if (kept) {
    if (const std::optional<std::string> blocking = viewModel->asrReadiness.get().blockingMessage()) {
      flash(*blocking);
      return;
    }
  }
  correctionWatcher_->cancel(CorrectionWatcher::HeldFix::commit);
  targetApp_ = FrontmostApp::current();  // a recovered take goes where the focus is now
  if (kept) reloadModelIfUnloaded();
  log(std::string("Paste last: ") + outcomeName(controller_->pasteLast(lastText)));
}

// With the history off the last text lives 120 s (and is forgotten when asked later); with
// the history kept, however long, and after a restart the newest history row stands in.
void RealBackend::forgetExpiredLastResult() {
  auto viewModel = model();
  if (!viewModel || !lastResult_) return;
  if (viewModel->settings.get().historyRetention != HistoryRetention::off) return;
  const double age = std::chrono::duration<double>(deps_.clock.wallNow() - lastResult_->date).count();
  if (age > lastResultLifetimeWithoutHistory) lastResult_.reset();
}

std::optional<std::string> RealBackend::currentLastText() {
  auto viewModel = model();
  if (!viewModel) return std::nullopt;
  forgetExpiredLastResult();
  if (lastResult_) return lastResult_->text;
  if (viewModel->settings.get().historyRetention == HistoryRetention::off) return std::nullopt;
  const std::vector<HistoryRow>& rows = viewModel->history.get();
  if (rows.empty() || rows.front().text.empty()) return std::nullopt;
  return rows.front().text;
}

}  // namespace tovik::app
