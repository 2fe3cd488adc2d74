/*
 * Runs each model download as a coroutine that awaits the supplied function and turns its result
 * or exception into a closing report. Each start draws a new number from a counter and stores it
 * in the id's entry, which is how a coroutine or a late progress call learns whether it is still
 * the current one. Cancelling erases the entry at once, while the coroutine ends later.
 */
#include "app/backend/ModelDownloads.h"

#include <utility>

namespace tovik::app {

ModelDownloads::ModelDownloads(Executor& main, Download download)
    : main_(main), download_(std::move(download)), anchor_(std::make_shared<Anchor>(Anchor{this})), scope_(main) {}

ModelDownloads::~ModelDownloads() = default;

bool ModelDownloads::start(const std::string& id) {
  if (isRunning(id)) return false;
  const std::uint64_t number = ++started_;
  // The entry is in place before the task can report.
  Running& entry = running_[id];
  entry.number = number;
  entry.task = scope_.spawn(run(id, number));
  return true;
}

void ModelDownloads::cancel(const std::string& id) {
  const auto found = running_.find(id);
  if (found == running_.end()) return;
  found->second.task.cancel();
  running_.erase(found);
}

void ModelDownloads::cancelAll() {
  // The map is emptied before the first cancel, so nothing a cancel sets off can change the map
  // being walked.
  for (auto& [id, entry] : std::exchange(running_, {})) entry.task.cancel();
}

bool ModelDownloads::isCurrent(const std::string& id, std::uint64_t number) const {
  const auto found = running_.find(id);
  // If download 1 is cancelled and the id started again as 2, a report carrying 1 finds the entry
  // but not its number.
  return found != running_.end() && found->second.number == number;
}

Task<void> ModelDownloads::run(std::string id, std::uint64_t number) {
  MLXWhisperModelManager::Progress progress = [anchor = std::weak_ptr<Anchor>(anchor_), &main = main_, id,
                                               number](double fraction) {
    main.post([anchor, id, number, fraction] {
      const auto alive = anchor.lock();
      if (!alive || !alive->owner->isCurrent(id, number)) return;  // ended, cancelled or replaced
      if (alive->owner->reports_.progress) alive->owner->reports_.progress(id, fraction);
    });
  };
  std::exception_ptr error;
  try {
    co_await download_(id, std::move(progress));
  } catch (...) {
    // Kept for later because a coroutine cannot await inside a catch handler, and the cancellation
    // check below does.
    error = std::current_exception();
  }
  const bool cancelled = co_await isCancelled;
  // A cancel took the id out already; a newer download of the same id keeps its entry.
  if (isCurrent(id, number)) running_.erase(id);
  // A download that completed although cancelled counts as cancelled, and is reported through
  // `failed` without a failure.
  if (!error && !cancelled) {
    if (reports_.finished) reports_.finished(id);
    co_return;
  }
  const std::optional<ModelDownloadFailure> failure =
      cancelled || !error ? std::nullopt : ModelDownloadFailure::classify(error);
  if (reports_.failed) reports_.failed(id, failure, error);
}

}  // namespace tovik::app
