#include "core/dictation/Prefetcher.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/async/Sleep.h"

namespace tovik {
namespace {

Task<void> discardSession(std::shared_ptr<IncrementalTranscribing> transcriber, int session) {
  co_await transcriber->discardPrefetch(session);
}

}  // namespace

Prefetcher::Prefetcher(AudioRecording& recorder, Clock& clock, TaskScope& scope, double pollInterval,
                       std::function<bool(int)> recordingRuns)
    : recorder_(recorder),
      clock_(clock),
      scope_(scope),
      interval_(pollInterval),
      recordingRuns_(std::move(recordingRuns)) {}

void Prefetcher::start(int id, const DictationContext& context, const std::shared_ptr<Transcriber>& transcriber) {
  stop();
  auto* snapshots = dynamic_cast<AudioSnapshotting*>(&recorder_);
  auto incremental = std::dynamic_pointer_cast<IncrementalTranscribing>(transcriber);
  if (!snapshots || !incremental) return;
  targets_[id] = incremental;
  task_ = scope_.spawn(poll(id, context, snapshots, std::move(incremental)));
}

void Prefetcher::stop() {
  task_.cancel();
  task_ = {};
}

void Prefetcher::drop(int id) {
  const auto target = targets_.find(id);
  if (target == targets_.end()) return;
  std::shared_ptr<IncrementalTranscribing> transcriber = std::move(target->second);
  targets_.erase(target);
  scope_.spawn(discardSession(std::move(transcriber), id));
}

Task<void> Prefetcher::poll(int id, DictationContext context, AudioSnapshotting* recorder,
                            std::shared_ptr<IncrementalTranscribing> transcriber) {
  std::int64_t threshold = 1;
  for (;;) {
    try {
      co_await sleep(clock_, interval_);
    } catch (const CancellationError&) {
      // The check below ends the loop.
    }
    const bool cancelled = co_await isCancelled;
    if (cancelled || !recordingRuns_(id)) co_return;
    if (recorder->capturedSampleCount() < threshold) continue;

    const AudioBuffer snapshot = recorder->snapshot();
    // One call at a time: no polling while the recogniser works on this snapshot.
    std::optional<std::int64_t> next;
    try {
      std::optional<std::int64_t> asked = co_await transcriber->prefetch(snapshot, context, id);
      next = asked;
    } catch (const CancellationError&) {
      // Cancelled with its recording; what it did belongs to the session and is dropped with it.
      co_return;
    }
    if (!next) co_return;
    // Never before the count asked for, and always at least one sample more than this one.
    threshold = std::max(*next, static_cast<std::int64_t>(snapshot.sampleCount()) + 1);
  }
}

}  // namespace tovik
