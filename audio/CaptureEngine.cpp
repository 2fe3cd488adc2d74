/*
 * Runs one recording's capture at a time: the public calls post to a queue, where a unit is bound,
 * started, watched, and then kept warm or disposed. Beginning a recording observes the system
 * input, tries to bind and start a unit, and arms a periodic stall check; device changes and
 * stalls both lead to reevaluate(). State used only on the queue needs no lock, while the handler,
 * bound format and statistics are shared with other threads through lockedMutex_.
 */
#include "audio/CaptureEngine.h"

#include <utility>

#include "audio/CaptureErrors.h"

#include "core/async/SerialQueue.h"

namespace tovik {

Executor& CaptureEngine::captureQueue() {
  static SerialQueue* const queue = new SerialQueue("app.tovik.capture");
  return *queue;
}

std::shared_ptr<CaptureEngine> CaptureEngine::create(std::shared_ptr<CaptureHardware> hardware, Executor& queue,
                                                     Clock& clock, TovikLog& log, bool keepWarm,
                                                     std::optional<std::uint32_t> pinned, Timing timing) {
  // make_shared needs a public constructor, so the tag Private, which outside code cannot name,
  // marks it as internal. Shared ownership must exist before prepare() or begin(), as both call
  // shared_from_this().
  return std::make_shared<CaptureEngine>(Private{}, std::move(hardware), queue, clock, log, keepWarm, pinned, timing);
}

CaptureEngine::CaptureEngine(Private, std::shared_ptr<CaptureHardware> hardware, Executor& queue, Clock& clock,
                             TovikLog& log, bool keepWarm, std::optional<std::uint32_t> pinned, Timing timing)
    : hardware_(std::move(hardware)),
      queue_(queue),
      clock_(clock),
      log_(log),
      keepWarm_(keepWarm),
      timing_(timing),
      pinned_(pinned),
      beganAt_(clock.continuous()),
      lastProgress_(clock.continuous()) {}

CaptureEngine::~CaptureEngine() {
  // Whatever thread lets go last: nothing of ours may fire or capture after this.
  if (retryTimer_) clock_.cancel(*retryTimer_);
  if (stallTimer_) clock_.cancel(*stallTimer_);
  if (systemObservation_) systemObservation_->cancel();
  if (deviceObservation_) deviceObservation_->cancel();
  if (unit_) unit_->dispose();
}

void CaptureEngine::setHandler(Handler handler) {
  std::lock_guard lock(lockedMutex_);
  handler_ = std::move(handler);
}

void CaptureEngine::prepare() {
  queue_.post([self = shared_from_this()] {
    self->prepared_ = true;
    // An idle unit is made only when there is none and no recording is in progress; prepared_
    // stays set so that a later pin change can bind again.
    if (!self->unit_ && !self->recording_) self->bindIdle();
  });
}

void CaptureEngine::begin(std::shared_ptr<CaptureRecording> recording) {
  queue_.post([self = shared_from_this(), recording = std::move(recording)] { self->beginOnQueue(recording); });
}

void CaptureEngine::end(std::shared_ptr<CaptureRecording> recording) {
  queue_.post([self = shared_from_this(), recording = std::move(recording)] { self->endOnQueue(recording); });
}

void CaptureEngine::setPinned(std::optional<std::uint32_t> device) {
  queue_.post([self = shared_from_this(), device] { self->setPinnedOnQueue(device); });
}

void CaptureEngine::teardown() {
  queue_.post([self = shared_from_this()] { self->teardownOnQueue(); });
}

std::string CaptureEngine::pathSummary() const {
  const PathStats s = stats();
  return "direct " + std::to_string(s.direct) + ", fallback " + std::to_string(s.fallback) + ", last " +
         (s.last ? s.last->text() : std::string("none"));
}

CaptureEngine::PathStats CaptureEngine::stats() const {
  std::lock_guard lock(lockedMutex_);
  return stats_;
}

std::optional<CaptureFormat> CaptureEngine::boundFormat() const {
  std::lock_guard lock(lockedMutex_);
  return boundFormat_;
}

void CaptureEngine::setBoundFormat(std::optional<CaptureFormat> format) {
  std::lock_guard lock(lockedMutex_);
  boundFormat_ = format;
}

void CaptureEngine::publish(const Event& event) {
  Handler handler;
  {
    std::lock_guard lock(lockedMutex_);
    // The handler is copied under the lock and called outside it, so it may call setHandler() or
    // stats() without locking lockedMutex_ twice.
    handler = handler_;
  }
  if (handler) handler(event);
}

CaptureHardware::ChangeHandler CaptureEngine::changeHandler() {
  return [weak = weak_from_this()](CaptureChange change) {
    // reevaluate() runs directly here, not through a post, so the hardware has to deliver changes
    // on the queue given to observeSystem() and observeDevice().
    if (auto self = weak.lock()) self->reevaluate(change);
  };
}

std::optional<std::uint32_t> CaptureEngine::target() {
  // A pinned device that is not alive gives way to the system default. Once pinnedLost_ is set,
  // the pin is skipped for the rest of the recording, even if the device returns.
  if (pinned_ && !pinnedLost_ && hardware_->isAlive(*pinned_)) return pinned_;
  // Source index 0 is a real source on the sound server, so only an unreadable default is none.
  return hardware_->defaultInputDevice();
}

std::optional<CaptureFormat> CaptureEngine::readFormat(std::uint32_t device) {
  const auto rate = hardware_->nominalSampleRate(device);
  if (!rate) return std::nullopt;
  return CaptureFormat{*rate, hardware_->inputChannels(device)};
}

std::string CaptureEngine::role() const {
  return pinned_ && !pinnedLost_ ? "chosen microphone" : "system input";
}

std::string CaptureEngine::secs() const {
  return CaptureLogText::seconds(recording_ ? recording_->sink().sampleCount() : 0);
}

void CaptureEngine::notePinnedLoss() {
  if (pinned_ && !pinnedLost_ && !hardware_->isAlive(*pinned_)) {
    pinnedLost_ = true;
    log_.info("Capture: the chosen microphone is gone, following the system input");
  }
}

void CaptureEngine::bindIdle() {
  const auto device = target();
  if (!device) return;
  const auto format = readFormat(*device);
  if (!format || !format->isUsable()) return;
  try {
    // Idle binding tries only the direct unit and does not pass a failure on: with unit_ left
    // empty, the next recording makes its own attempt, fallback included.
    unit_ = hardware_->makeDirectUnit(*device, *format);
    unitPath_ = CapturePath::direct();
    setBoundFormat(unit_->deviceFormat());
  } catch (...) {
    unit_.reset();
    log_.error("Capture: preparing the input failed (" + CaptureErrorCode::code(std::current_exception()) + ")");
  }
}

void CaptureEngine::disposeUnit() {
  if (deviceObservation_) deviceObservation_->cancel();
  deviceObservation_.reset();
  // A recording may still hold the unit's ring until its next attach or its finish; the
  // unit itself is disposed now, so no audio callback reaches it again.
  if (unit_) unit_->dispose();
  unit_.reset();
  running_ = false;
}

void CaptureEngine::beginOnQueue(std::shared_ptr<CaptureRecording> recording) {
  if (!recording || recording->isClosed()) return;
  if (recording_) endOnQueue(recording_);
  recording_ = std::move(recording);
  recordingPath_.reset();
  pinnedLost_ = false;
  ignoredChanges_ = 0;
  beganAt_ = clock_.continuous();
  everStarted_ = failureReported_ = retryLogged_ = false;
  stallRestarts_ = 0;
  systemObservation_ = hardware_->observeSystem(queue_, changeHandler());
  bindAndStart(std::nullopt);
  startStallTimer();
}

void CaptureEngine::endOnQueue(const std::shared_ptr<CaptureRecording>& recording) {
  // An end for a recording that has already been replaced or ended must not stop the current one.
  if (!recording || recording != recording_) return;
  // beginOnQueue() passes recording_ itself by reference, so after this reset the parameter may be
  // null and must not be used below.
  recording_.reset();
  // The first ignored change was logged when it happened; with 4 ignored, this reports 3 more.
  if (ignoredChanges_ > 1) {
    log_.info("Capture: " + std::to_string(ignoredChanges_ - 1) +
              " more device changes during this recording did not concern it");
  }
  ignoredChanges_ = 0;
  stopStallTimer();
  // A retry pending for this recording must not hold back the next recording's retries.
  cancelRetry();
  if (systemObservation_) systemObservation_->cancel();
  systemObservation_.reset();
  if (deviceObservation_) deviceObservation_->cancel();
  deviceObservation_.reset();
  if (running_ && unit_) unit_->stop();
  running_ = false;
  // Only a direct unit is kept, stopped, for the next recording. After the pinned microphone was
  // lost the unit may belong to the system input instead, so it is disposed; pinnedLost_ must
  // therefore be cleared after this test.
  if (!(keepWarm_ && !pinnedLost_ && unitPath_.isDirect())) disposeUnit();
  pinnedLost_ = false;
}

void CaptureEngine::setPinnedOnQueue(std::optional<std::uint32_t> device) {
  pinned_ = device;
  if (recording_) return;  // the next recording binds by the new pin
  if (unit_) {
    const auto now = target();
    // A kept unit survives a new pin only if target() still gives its device.
    if (!now || *now != unit_->device()) disposeUnit();
  }
  if (prepared_ && !unit_) bindIdle();
}

void CaptureEngine::teardownOnQueue() {
  recording_.reset();
  stopStallTimer();
  cancelRetry();
  if (systemObservation_) systemObservation_->cancel();
  systemObservation_.reset();
  disposeUnit();
  // Without this, a later setPinned() would bind an idle unit again.
  prepared_ = false;
  setBoundFormat(std::nullopt);
}

void CaptureEngine::startStallTimer() {
  stopStallTimer();
  const std::uint64_t generation = stallGeneration_;
  const double first = clock_.continuous() + timing_.stallCheckInterval;
  // Ticks on a fixed grid from the start, so they do not drift by the queue's latency.
  struct Tick {
    static void schedule(const std::shared_ptr<CaptureEngine>& self, std::uint64_t generation, double deadline) {
      self->stallTimer_ = self->clock_.schedule(
          deadline, self->queue_, [weak = std::weak_ptr<CaptureEngine>(self), generation, deadline] {
            auto engine = weak.lock();
            if (!engine || engine->stallGeneration_ != generation) return;
            engine->stallTimer_.reset();
            engine->checkStall();
            if (engine->stallGeneration_ == generation) {
              // With a deadline of 10.5 and an interval of 0.5 s the next one is 11.0, even if
              // this tick ran at 10.6.
              schedule(engine, generation, deadline + engine->timing_.stallCheckInterval);
            }
          });
    }
  };
  Tick::schedule(shared_from_this(), generation, first);
}

void CaptureEngine::stopStallTimer() {
  // Cancelling may not catch a callback already on its way to the queue; the new generation makes
  // that one return at once.
  ++stallGeneration_;
  if (stallTimer_) clock_.cancel(*stallTimer_);
  stallTimer_.reset();
}

void CaptureEngine::checkStall() {
  if (!running_ || !unit_ || !recording_) return;
  const std::int64_t written = unit_->ring().counters().totalWritten;
  const double now = clock_.continuous();
  if (written != lastWritten_) {
    lastWritten_ = written;
    lastProgress_ = now;
    sawFrames_ = true;
    return;
  }
  // A lack of new frames counts as a stall only if some have flowed since the last start. With the
  // default timing, a total last seen growing at tick 5.0 leads to a restart at tick 7.0; after 2
  // such restarts in one recording the check makes no more.
  if (sawFrames_ && now - lastProgress_ >= timing_.stallAfter && stallRestarts_ < timing_.maxStallRestarts) {
    ++stallRestarts_;
    lastProgress_ = now;
    reevaluate(CaptureChange::stall);
  }
}

}  // namespace tovik
