/*
 * Holds a cancelled take for a limited time and runs the countdown during which it can be undone.
 * keep starts the lifetime timer, and offer, pause and resume drive the countdown and its own
 * timer. Either timer ends in endShownOffer_, but only the lifetime timer drops the take.
 */
#include "core/dictation/UndoOffer.h"

#include <utility>

#include "core/async/Sleep.h"

namespace tovik {

UndoOffer::UndoOffer(Clock& clock, TaskScope& scope, double offerDuration, double lifetime,
                     std::function<void()> endShownOffer)
    : clock_(clock),
      scope_(scope),
      offerDuration_(offerDuration),
      lifetime_(lifetime),
      endShownOffer_(std::move(endShownOffer)) {}

void UndoOffer::keep(DictationJob job, AudioBuffer audio) {
  // Cancels the earlier take's lifetime timer first, or it could wipe the new take.
  forget();
  take_ = Take{std::move(job), std::move(audio)};
  expiryTask_ = scope_.spawn(expiryTimer(lifetime_));
}

void UndoOffer::offer() {
  countdown_.set(UndoCountdown(offerDuration_, clock_.wallNow()));
  scheduleOfferEnd();
}

void UndoOffer::pause() {
  // Changes a copy and sets it back, so that the change goes through the observable.
  std::optional<UndoCountdown> countdown = countdown_.get();
  if (!countdown || countdown->isPaused()) return;
  countdown->pause(clock_.wallNow());
  countdown_.set(std::move(countdown));
  stopOfferTimer();
}

void UndoOffer::resume() {
  std::optional<UndoCountdown> countdown = countdown_.get();
  if (!countdown || !countdown->isPaused()) return;
  countdown->resume(clock_.wallNow());
  countdown_.set(std::move(countdown));
  scheduleOfferEnd();
}

void UndoOffer::stopOfferTimer() {
  offerTask_.cancel();
  offerTask_ = {};
}

std::optional<UndoOffer::Take> UndoOffer::takeBack() {
  std::optional<Take> take = std::move(take_);
  // Moving from an optional leaves it engaged with an emptied take; forget() resets it, so
  // hasTake() turns false.
  forget();
  return take;
}

void UndoOffer::forget() {
  take_.reset();
  expiryTask_.cancel();
  expiryTask_ = {};
  stopOfferTimer();
}

void UndoOffer::scheduleOfferEnd() {
  stopOfferTimer();
  const auto& countdown = countdown_.get();
  if (!countdown || countdown->isPaused()) return;  // a paused offer has no timer
  // Sleeps for what is left, not for offerDuration_, so a resumed offer isn't granted its full
  // length again.
  offerTask_ = scope_.spawn(offerTimer(countdown->remaining(clock_.wallNow())));
}

Task<void> UndoOffer::offerTimer(double seconds) {
  try {
    co_await sleep(clock_, seconds);
  } catch (const CancellationError&) {
    // A cancelled sleep is a wake-up like any other; the checks below decide.
  }
  const bool cancelled = co_await isCancelled;
  // The countdown may have been cleared or paused during the sleep, and then there is no running
  // offer to end.
  if (cancelled || !countdown_.get() || countdown_.get()->isPaused()) co_return;
  endShownOffer_();
}

Task<void> UndoOffer::expiryTimer(double seconds) {
  try {
    co_await sleep(clock_, seconds);
  } catch (const CancellationError&) {
  }
  const bool cancelled = co_await isCancelled;
  if (cancelled) co_return;
  // Repeats forget() except for cancelling expiryTask_, which is this very coroutine. The take is
  // gone before the callback runs, so hasTake() is already false there.
  take_.reset();
  expiryTask_ = {};
  stopOfferTimer();
  // A paused offer never outlives its take.
  endShownOffer_();
}

}  // namespace tovik
