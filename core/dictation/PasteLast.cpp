// Pasting the last dictation again: recover a kept take, or deliver the given text once more as
// a job of its own (no audio, no recognition, no cleaning, no record).
#include <utility>

#include "core/dictation/DictationController.h"
#include "core/support/LogLine.h"

namespace tovik {

DictationController::PasteLastOutcome DictationController::pasteLast(const std::optional<std::string>& lastText) {
  if (recording_ || showsProcessingPhase()) return PasteLastOutcome::busy;
  if (recoverCancelled()) return PasteLastOutcome::recovering;
  if (lastText && insertAgain(*lastText)) return PasteLastOutcome::reinserting;
  return PasteLastOutcome::nothing;
}

bool DictationController::insertAgain(const std::string& text) {
  if (text.empty() || recording_ || showsProcessingPhase()) return false;
  errorResetTask_.cancel();
  undoOffer_.stopOfferTimer();
  const int id = ++lastID_;
  // The target is whatever has focus now, not the application of the earlier dictation.
  FocusCheck focusCheck = captureTarget ? captureTarget() : FocusCheck{};
  Job job{id, DictationContext{}, std::move(focusCheck), false};
  logLine(logline::dictation(id) + " start: paste last again");
  Task<void> work = deliverAgain(text, job);
  enqueue(std::move(job), DictationState::inserting(), std::move(work));
  return true;
}

Task<void> DictationController::deliverAgain(std::string text, Job job) {
  const Delivery::Result delivered = co_await deliver(job, text);
  finishDelivery(job.id, delivered, std::nullopt, std::nullopt, {});
}

}  // namespace tovik
