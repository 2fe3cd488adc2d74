#pragma once

#include <functional>
#include <map>
#include <memory>

#include "core/async/Clock.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"
#include "core/contracts/Contracts.h"

namespace tovik {

// Hands the recogniser the take captured so far while it is still recorded, so it can decode
// what will not change any more. One poll loop for the running take; one session per
// dictation (its number) from the start of its recording until its work is dropped. The
// transcriber is remembered per session, so one replaced meanwhile (a model change) still
// hears the discard of the sessions it was given. Works only when the recorder can snapshot
// and the transcriber can prefetch; otherwise it does nothing.
class Prefetcher {
 public:
  // `recordingRuns(id)`: whether the take of dictation `id` is still being recorded.
  Prefetcher(AudioRecording& recorder, Clock& clock, TaskScope& scope, double pollInterval,
             std::function<bool(int)> recordingRuns);
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;

  // A recording has just started; `transcriber` is the one current now.
  void start(int id, const DictationContext& context, const std::shared_ptr<Transcriber>& transcriber);
  // Ends the poll loop (the recording ended); the session stays.
  void stop();
  // Forgets the session and tells its transcriber to discard it, without waiting.
  void drop(int id);

 private:
  Task<void> poll(int id, DictationContext context, AudioSnapshotting* recorder,
                  std::shared_ptr<IncrementalTranscribing> transcriber);

  AudioRecording& recorder_;
  Clock& clock_;
  TaskScope& scope_;
  const double interval_;
  const std::function<bool(int)> recordingRuns_;

  TaskHandle task_;
  std::map<int, std::shared_ptr<IncrementalTranscribing>> targets_;
};

}  // namespace tovik
