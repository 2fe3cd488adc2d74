#pragma once

#include <functional>
#include <optional>

#include "core/async/Clock.h"
#include "core/async/Observable.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"
#include "core/contracts/Contracts.h"
#include "core/dictation/DictationJob.h"
#include "core/dictation/UndoCountdown.h"

namespace tovik {

// A cancelled take kept for undo: its job and audio (moved in and out, never copied), the
// offer's countdown and the two timers, one that ends the offer when the countdown runs out and
// one that forgets the take after its lifetime. Whether the offer is shown is the controller's
// state; this class asks the controller to end a shown offer through `endShownOffer`.
// Timers sleep on the given clock in the given scope; the countdown's dates are wall-clock dates.
class UndoOffer {
 public:
  struct Take {
    DictationJob job;
    AudioBuffer audio;
  };

  UndoOffer(Clock& clock, TaskScope& scope, double offerDuration, double lifetime,
            std::function<void()> endShownOffer);
  UndoOffer(const UndoOffer&) = delete;
  UndoOffer& operator=(const UndoOffer&) = delete;

  bool hasTake() const { return take_.has_value(); }
  const std::optional<UndoCountdown>& countdown() const { return countdown_.get(); }
  Subscription observeCountdown(Observable<std::optional<UndoCountdown>>::Observer observer) {
    return countdown_.subscribe(std::move(observer));
  }

  // Keeps the take (forgetting any earlier one) and starts its lifetime.
  void keep(DictationJob job, AudioBuffer audio);
  // Starts a running countdown of the offer's duration and the timer that ends it.
  void offer();
  // Freeze and restart a present countdown; the caller checks that the offer is shown.
  void pause();
  void resume();
  // Stops the timer that would end the offer; the countdown stays as it is.
  void stopOfferTimer();
  // The offer is no longer shown.
  void clearCountdown() { countdown_.set(std::nullopt); }
  // Takes the kept take out of keeping (both timers stop), or absent when none is kept.
  std::optional<Take> takeBack();
  // Forgets the kept take and stops both timers; the countdown is left alone.
  void forget();

 private:
  void scheduleOfferEnd();
  Task<void> offerTimer(double seconds);
  Task<void> expiryTimer(double seconds);

  Clock& clock_;
  TaskScope& scope_;
  const double offerDuration_;
  const double lifetime_;
  const std::function<void()> endShownOffer_;

  std::optional<Take> take_;
  Observable<std::optional<UndoCountdown>> countdown_;
  TaskHandle offerTask_;
  TaskHandle expiryTask_;
};

}  // namespace tovik
