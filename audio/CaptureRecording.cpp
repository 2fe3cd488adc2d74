#include "audio/CaptureRecording.h"

#include <algorithm>
#include <cmath>

#include "core/async/SerialQueue.h"

namespace tovik {

std::int64_t CaptureRecording::pumpIntervalMilliseconds(double pumpInterval) {
  const double ms = std::floor(pumpInterval * 1000);
  if (!(ms >= 1)) return 1;
  return ms >= 3.6e6 ? 3600000 : static_cast<std::int64_t>(ms);
}

SerialQueue& CaptureRecording::pumpQueue() {
  // Never destroyed: a recording still alive during static destruction must not find its
  // queue gone under a pending tick.
  static SerialQueue* const queue = new SerialQueue("app.tovik.capture.pump");
  return *queue;
}

std::shared_ptr<CaptureRecording> CaptureRecording::create(double maxDuration, double pumpInterval, Clock& clock,
                                                           Executor& pumpExecutor) {
  std::shared_ptr<CaptureRecording> recording(
      new CaptureRecording(maxDuration, pumpInterval, clock, pumpExecutor));
  std::lock_guard lock(recording->consumerLock_);
  recording->scheduleTickLocked(clock.continuous() + recording->interval_);
  return recording;
}

std::shared_ptr<CaptureRecording> CaptureRecording::create(double maxDuration, double pumpInterval) {
  return create(maxDuration, pumpInterval, Clock::system(), pumpQueue());
}

CaptureRecording::CaptureRecording(double maxDuration, double pumpInterval, Clock& clock, Executor& pumpExecutor)
    : sink_(maxDuration),
      clock_(clock),
      pumpExecutor_(pumpExecutor),
      interval_(static_cast<double>(pumpIntervalMilliseconds(pumpInterval)) / 1000) {}

CaptureRecording::~CaptureRecording() {
  // A tick already handed to the executor finds the recording gone and does nothing.
  if (timer_) clock_.cancel(*timer_);
}

void CaptureRecording::scheduleTickLocked(double deadline) {
  std::weak_ptr<CaptureRecording> weak = weak_from_this();
  timer_ = clock_.schedule(deadline, pumpExecutor_, [weak, deadline] {
    if (std::shared_ptr<CaptureRecording> self = weak.lock()) self->tick(deadline);
  });
}

void CaptureRecording::tick(double deadline) {
  std::lock_guard lock(consumerLock_);
  if (closed_) return;
  pumpLocked();
  // A fixed cadence; ticks missed while the queue was busy are skipped, not bunched (each
  // tick empties the ring anyway).
  double next = deadline + interval_;
  const double now = clock_.continuous();
  if (next <= now) next = now + interval_;
  scheduleTickLocked(next);
}

void CaptureRecording::pumpNow() {
  std::lock_guard lock(consumerLock_);
  if (!closed_) pumpLocked();
}

void CaptureRecording::pumpLocked() {
  if (!ring_ || scratch_.empty()) return;
  const auto capacity = static_cast<std::int64_t>(scratch_.size());
  std::int64_t n = ring_->read(scratch_.data(), capacity);
  while (n > 0) {
    try {
      const std::vector<float> chunk = sink_.convert(std::span<const float>(scratch_.data(), static_cast<std::size_t>(n)));
      sink_.appendConverted(chunk);
    } catch (const Error& error) {
      // The chunk is lost; the take goes on.
      sink_.recordError(error.description());
    }
    n = ring_->read(scratch_.data(), capacity);
  }
}

bool CaptureRecording::attach(std::shared_ptr<CaptureRing> ring, CaptureFormat format) {
  if (!format.isUsable() || !ring) throw ResampleError::unsupportedFormat();
  std::lock_guard lock(consumerLock_);
  if (closed_) return false;
  // The previous unit's samples, all of them, before anything of the new one.
  pumpLocked();
  auto resampler = std::make_unique<AudioResampler>(format.sampleRate);
  const std::vector<float> tail = sink_.replaceResampler(std::move(resampler));
  sink_.appendConverted(tail);
  ring_ = std::move(ring);
  scratch_.assign(static_cast<std::size_t>(scratchFrames), 0.0f);
  return true;
}

void CaptureRecording::finish() {
  std::lock_guard lock(consumerLock_);
  if (closed_) return;
  pumpLocked();
  closed_ = true;
  ring_.reset();
  scratch_ = {};
  if (timer_) clock_.cancel(*timer_);
  timer_.reset();
}

bool CaptureRecording::isClosed() const {
  std::lock_guard lock(consumerLock_);
  return closed_;
}

}  // namespace tovik
