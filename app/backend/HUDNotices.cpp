/*
 * Shows notices by writing to the view model's dictation state, and takes them down by writing the
 * engine's state back. Each notice starts a task that sleeps, then checks that its notice is still
 * the one on show before it touches anything. The tasks hold the view model weakly and end when it
 * is gone.
 */
#include "app/backend/HUDNotices.h"

#include "core/async/Sleep.h"
#include "core/error/Error.h"

namespace tovik::app {
namespace {

bool engineAllowsNotice(const DictationState& state) {
  using Kind = DictationState::Kind;
  return state.kind() == Kind::idle || state.kind() == Kind::cancelled || state.kind() == Kind::error;
}

// A cancelled wait counts as one that ran its time.
Task<void> wait(Clock* clock, double seconds) {
  try {
    co_await sleep(*clock, seconds);
  } catch (const CancellationError&) {
  }
}

}  // namespace

HUDNotices::HUDNotices(Executor& main, Clock& clock, std::function<DictationState()> engineState)
    : clock_(clock), engineState_(std::move(engineState)), scope_(main) {}

bool HUDNotices::flash(AppViewModel& model, std::string message, std::optional<HUDNoticeAction> action,
                       double seconds) {
  if (!engineAllowsNotice(engineState_())) return false;
  // Taken before the task is spawned, so the task carries its own number. If a second flash with
  // the same text makes it 2, the task holding 1 finds a mismatch and leaves the new notice alone.
  const std::uint64_t generation = ++generation_;
  model.dictationState.set(DictationState::error(message));
  model.hudNoticeAction.set(std::move(action));
  scope_.spawn(expire(model.weak_from_this(), std::move(message), generation, seconds));
  return true;
}

bool HUDNotices::showWithCountdown(AppViewModel& model, std::string message, HUDNoticeAction action,
                                   double seconds) {
  if (!engineAllowsNotice(engineState_())) return false;
  // No task of this notice uses the number; raising it stops an earlier flash's expiry from ending
  // this one.
  ++generation_;
  // The state first: assigning it clears the action and the countdown.
  model.dictationState.set(DictationState::error(std::move(message)));
  model.hudNoticeAction.set(action);
  model.hudNoticeCountdown.set(UndoCountdown(seconds, clock_.wallNow()));
  scope_.spawn(countDown(model.weak_from_this(), std::move(action)));
  return true;
}

void HUDNotices::dismiss(AppViewModel& model) {
  // Without this check, a dismissal with no notice up would overwrite whatever state is shown.
  if (model.dictationState.get().kind() != DictationState::Kind::error) return;
  model.dictationState.set(engineState_());
}

bool HUDNotices::stillShown(const AppViewModel& model, const std::string& message, std::uint64_t generation) const {
  // The generation rules out newer notices; the state comparison rules out a notice already
  // replaced by the engine's state or dismissed.
  return generation == generation_ && model.dictationState.get() == DictationState::error(message);
}

Task<void> HUDNotices::expire(std::weak_ptr<AppViewModel> model, std::string message, std::uint64_t generation,
                              double seconds) {
  co_await wait(&clock_, seconds);
  for (;;) {
    auto shown = model.lock();
    if (!shown || !stillShown(*shown, message, generation)) co_return;
    if (!shown->hudNoticeHovered.get()) {
      // The state is asked for now, not remembered from when the notice began, since the engine
      // may have moved on.
      shown->dictationState.set(engineState_());
      co_return;
    }
    // Let go before sleeping, so that a waiting task does not keep the view model alive.
    shown.reset();
    co_await wait(&clock_, hoverRecheckSeconds);
  }
}

// Ends silently once another notice, a dismissal or the engine's state has taken the action
// away; a paused countdown keeps its remainder, so the notice stays while hovered.
Task<void> HUDNotices::countDown(std::weak_ptr<AppViewModel> model, HUDNoticeAction action) {
  for (;;) {
    auto shown = model.lock();
    if (!shown || shown->hudNoticeAction.get() != action) co_return;
    const std::optional<UndoCountdown>& countdown = shown->hudNoticeCountdown.get();
    if (!countdown || countdown->remaining(clock_.wallNow()) <= 0) break;
    shown.reset();
    co_await wait(&clock_, countdownPollSeconds);
  }
  // Locked and compared again because the loop's pointer is local to each round.
  auto shown = model.lock();
  if (shown && shown->hudNoticeAction.get() == action) shown->dictationState.set(engineState_());
}

}  // namespace tovik::app
