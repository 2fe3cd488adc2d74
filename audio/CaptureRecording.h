#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/CaptureFormat.h"
#include "audio/CaptureRing.h"
#include "audio/CaptureSink.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"

namespace tovik {

class SerialQueue;

// One recording: the sink of its 16 kHz samples, and a pump that every interval moves what
// the attached capture unit's ring holds through that unit's resampler into the sink.
//
// The capture engine attaches a unit's ring each time it starts a unit for the recording;
// every attach flushes the previous unit completely (ring and resampler tail) before the new
// unit's samples. `finish()` closes the recording for good.
//
// Locks: `consumerLock_` serialises the pump, attach and finish; under it the ring's reader
// lock or the sink's resampler lock, then (after that is released) the sink's state lock.
class CaptureRecording : public std::enable_shared_from_this<CaptureRecording> {
 public:
  static constexpr std::int64_t scratchFrames = 4096;

  // The pump ticks on `pumpExecutor` through `clock`; both must outlive the recording. In
  // the program they are the system clock and pumpQueue(); tests pass a manual executor and
  // virtual time, so every tick runs when the test advances the clock.
  static std::shared_ptr<CaptureRecording> create(double maxDuration, double pumpInterval, Clock& clock,
                                                  Executor& pumpExecutor);
  // The program's recording: the system clock and the shared pump queue.
  static std::shared_ptr<CaptureRecording> create(double maxDuration, double pumpInterval);

  // "app.tovik.capture.pump", shared by every recording; made on first use, kept for the
  // life of the process.
  static SerialQueue& pumpQueue();
  // The pump period in whole milliseconds: max(1, floor(interval x 1000)).
  static std::int64_t pumpIntervalMilliseconds(double pumpInterval);

  CaptureRecording(const CaptureRecording&) = delete;
  CaptureRecording& operator=(const CaptureRecording&) = delete;
  ~CaptureRecording();

  // Feeds the recording from `ring` from now on; `format` is the unit's device rate and
  // channel count (the ring holds mono samples at that rate). Returns false when the
  // recording is closed. Throws ResampleError::unsupportedFormat for an unusable format,
  // leaving the current unit attached.
  bool attach(std::shared_ptr<CaptureRing> ring, CaptureFormat format);
  // Pumps a last time, closes the recording and stops its pump. The samples stay in the sink
  // for the recorder's drain() (which adds the resampler's tail).
  void finish();

  // What one tick does: moves everything the ring holds into the sink, unless closed.
  void pumpNow();

  bool isClosed() const;
  CaptureSink& sink() noexcept { return sink_; }
  const CaptureSink& sink() const noexcept { return sink_; }

 private:
  CaptureRecording(double maxDuration, double pumpInterval, Clock& clock, Executor& pumpExecutor);

  void pumpLocked();
  void scheduleTickLocked(double deadline);
  void tick(double deadline);

  CaptureSink sink_;
  Clock& clock_;
  Executor& pumpExecutor_;
  const double interval_;

  mutable std::mutex consumerLock_;
  std::shared_ptr<CaptureRing> ring_;
  std::vector<float> scratch_;
  bool closed_ = false;
  std::optional<Clock::TimerId> timer_;
};

}  // namespace tovik
