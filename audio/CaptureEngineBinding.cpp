// The engine's binding decisions: choosing and starting a unit for the current recording,
// reacting to changes, retrying.
#include <cmath>
#include <utility>

#include "audio/CaptureEngine.h"
#include "audio/CaptureErrors.h"
#include "core/error/ErrorCode.h"

namespace tovik {

namespace {

// A mismatch gets neither a fallback nor an immediate failure report: the next attempt reads the
// format afresh and may succeed. The pointer must not be null, which holds for the callers because
// they pass current_exception() from a catch block.
bool isFormatMismatch(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HALInputUnitError& hal) {
    return hal.kind() == HALInputUnitError::Kind::formatMismatch;
  } catch (...) {
    return false;
  }
}

std::string directFailureLine(const char* stage, const std::string& code, const std::string& kind,
                              const CaptureFormat& format) {
  return std::string("Capture: direct input failed at ") + stage + " (" + code + ") on " + kind + " " +
         format.label() + " — this dictation uses the fallback";
}

}  // namespace

// Makes one attempt to get the current recording capturing; a failure to bind or start ends in
// retry(), which sees to the next attempt. The change is empty only for the attempt made by
// beginOnQueue().
void CaptureEngine::bindAndStart(std::optional<CaptureChange> change) {
  if (!recording_ || recording_->isClosed()) return;
  notePinnedLoss();
  const auto device = target();
  if (!device) {
    retry(change, "no input device", RecorderError::noInputDevice(), !everStarted_);
    return;
  }
  const auto format = readFormat(*device);
  if (!format || !format->isUsable()) {
    // A device whose format is not usable yet is not reported as failed at once; the report waits
    // until failAfter has passed.
    retry(change, "input not ready (" + (format ? format->label() : std::string("unknown format")) + ")",
          RecorderError::noInputDevice(), false);
    return;
  }
  // Empty until the first successful start; from then on the recording keeps to that path, so one
  // that fell back does not return to direct.
  const std::optional<CapturePath> path = recordingPath_;
  const double t0 = clock_.continuous();

  // Only the attempt from beginOnQueue() can find a unit to reuse, since reevaluate() disposes of
  // the unit before it binds.
  const bool reusable = unit_ && !running_ && unit_->device() == *device && unit_->deviceFormat() == *format &&
                        (!path || unitPath_ == *path);
  if (reusable) {
    unit_->ring().discardUnread();  // a kept unit's backlog belongs to no recording
  } else {
    disposeUnit();
    try {
      std::tie(unit_, unitPath_) = makeUnit(*device, *format, path, !path);
    } catch (...) {
      const auto error = std::current_exception();
      const std::string code = CaptureErrorCode::code(error);
      retry(change, "binding failed (" + code + ")", RecorderError::engineStartFailed(code),
            !path && !isFormatMismatch(error));
      return;
    }
  }

  bool started = false;
  try {
    started = start(*recording_);
  } catch (...) {
    const bool wasFallback = !unitPath_.isDirect();
    disposeUnit();
    const std::string code = CaptureErrorCode::code(std::current_exception());
    // Only a first start on a direct unit may switch to the fallback here; any other failure goes
    // to retry().
    if (path || wasFallback) {
      retry(change, "start failed (" + code + ")", RecorderError::engineStartFailed(code), !path);
      return;
    }
    if (!startFallbackAfterDirectFailure(*device, *format, code, change)) return;
    started = true;
  }
  // False means that attach() refused the unit, which is not treated as a failure, so no retry is
  // scheduled for it.
  if (!started) return;
  reportStarted(*device, path, t0, change);
}

// The direct unit's code becomes the fallback's recorded reason and the reported error; the
// fallback's own code goes only to the log. If both fail, recordingPath_ stays empty and the next
// attempt begins with direct again.
bool CaptureEngine::startFallbackAfterDirectFailure(std::uint32_t device, CaptureFormat format,
                                                    const std::string& code, std::optional<CaptureChange> change) {
  log_.error(directFailureLine("start", code, hardware_->kind(device), format));
  try {
    unit_ = hardware_->makeFallbackUnit(device, format);
    unitPath_ = CapturePath::fallback(code);
    return start(*recording_);
  } catch (...) {
    disposeUnit();
    const std::string code2 = CaptureErrorCode::code(std::current_exception());
    retry(change, "start failed (" + code + "; fallback " + code2 + ")", RecorderError::engineStartFailed(code), true);
    return false;
  }
}

void CaptureEngine::reportStarted(std::uint32_t device, std::optional<CapturePath> path, double t0,
                                  std::optional<CaptureChange> change) {
  // Statistics count a recording once, at its first start; restarts arrive with a path. The lock
  // must end with this block because publish() below takes the same mutex.
  if (!path) {
    recordingPath_ = unitPath_;
    std::lock_guard lock(lockedMutex_);
    (unitPath_.isDirect() ? stats_.direct : stats_.fallback) += 1;
    stats_.last = unitPath_;
  }
  running_ = true;
  everStarted_ = true;
  retryLogged_ = false;
  sawFrames_ = false;
  // This is the baseline for checkStall(): frames already in the ring's total do not count as
  // progress since this start.
  lastWritten_ = unit_->ring().counters().totalWritten;
  const double now = clock_.continuous();
  lastProgress_ = now;
  const auto ms = static_cast<long long>(std::trunc((now - t0) * 1000));
  const std::string where = unitPath_.text() + ", " + role() + ", " + hardware_->kind(device) + " " +
                            unit_->format().label();
  if (!change) {
    log_.info("Capture started: " + where + ", start " + std::to_string(ms) + " ms");
    return;
  }
  log_.info(std::string("Capture resumed after ") + CaptureLogText::cause(*change) + ": " + where + ", kept " +
            secs() + ", start " + std::to_string(ms) + " ms");
  publish(Event{Event::Kind::inputChanged, recording_, std::nullopt});
}

std::pair<std::shared_ptr<CaptureUnit>, CapturePath> CaptureEngine::makeUnit(std::uint32_t device,
                                                                            CaptureFormat format,
                                                                            const std::optional<CapturePath>& path,
                                                                            bool mayFallBack) {
  // Returning *path keeps the reason recorded when this recording first fell back.
  if (path && !path->isDirect()) return {hardware_->makeFallbackUnit(device, format), *path};
  try {
    return {hardware_->makeDirectUnit(device, format), CapturePath::direct()};
  } catch (...) {
    const auto error = std::current_exception();
    if (!mayFallBack || isFormatMismatch(error)) throw;
    const std::string code = CaptureErrorCode::code(error);
    log_.error(directFailureLine("configure", code, hardware_->kind(device), format));
    return {hardware_->makeFallbackUnit(device, format), CapturePath::fallback(code)};
  }
}

bool CaptureEngine::start(CaptureRecording& recording) {
  // The ring shares the unit's lifetime: the recording may pump it after the unit is disposed.
  std::shared_ptr<CaptureRing> ring(unit_, &unit_->ring());
  const CaptureFormat format = unit_->format();
  bool attached = false;
  try {
    // Attaching comes before the unit starts, so the recording already has the ring and its format
    // when frames begin to arrive.
    attached = recording.attach(std::move(ring), format);
  } catch (...) {
    // Whatever attach() throws is turned into an unsupported format error; on a direct first start
    // this still leads to the fallback.
    throw RecorderError::unsupportedInputFormat(format.sampleRate, format.channels);
  }
  if (!attached) return false;
  setBoundFormat(unit_->deviceFormat());
  if (deviceObservation_) deviceObservation_->cancel();
  deviceObservation_ = hardware_->observeDevice(unit_->device(), queue_, changeHandler());
  unit_->start();
  return true;
}

void CaptureEngine::reevaluate(CaptureChange change) {
  if (!recording_ || recording_->isClosed()) return;
  notePinnedLoss();
  const auto device = target();
  // Nothing needs rebinding while the running unit is still on the target device with an unchanged
  // format. A stall skips this test, because there the device can look right and yet deliver no
  // frames.
  if (running_ && unit_ && device && *device == unit_->device() && change != CaptureChange::stall) {
    const auto format = readFormat(unit_->device());
    if (format && *format == unit_->deviceFormat()) {
      if (change != CaptureChange::retry && ++ignoredChanges_ == 1) {
        log_.info(std::string("Capture: ") + CaptureLogText::cause(change) + "; capture stays on the " + role() +
                  " (" + unit_->deviceFormat().label() + ")");
      }
      return;
    }
  }
  // When capture is not running and a retry is pending, a device change is left to that retry
  // instead of adding another attempt.
  if (running_ || change == CaptureChange::retry || !retryScheduled_) {
    if (running_) {
      log_.info(std::string("Capture: ") + CaptureLogText::cause(change) + " — rebinding the " + role() +
                ", kept " + secs());
    }
    disposeUnit();
    bindAndStart(change);
  }
}

void CaptureEngine::retry(std::optional<CaptureChange> cause, const std::string& problem, const RecorderError& error,
                          bool failNow) {
  // Logged once per run of failures; a successful start allows the next line.
  if (!retryLogged_) {
    retryLogged_ = true;
    log_.error("Capture: " + problem + (cause ? std::string(" after ") + CaptureLogText::cause(*cause) : "") +
               ", kept " + secs() + " — retrying");
  }
  const double elapsed = clock_.continuous() - beganAt_;
  // Reported at most once per recording and only if nothing was captured, yet retries go on
  // afterwards. With the default timing and a recording begun at 10.0, a failure without failNow
  // is reported from 12.0 on; the retry delay is 0.25 s until 13.0, then 1 s.
  if (!failureReported_ && !everStarted_ && recording_->sink().sampleCount() == 0 &&
      (failNow || elapsed >= timing_.failAfter)) {
    failureReported_ = true;
    log_.error("Capture: nothing could be recorded (" + ErrorCode::code(error) + ")");
    publish(Event{Event::Kind::failed, recording_, error});
  }
  if (retryScheduled_) return;
  retryScheduled_ = true;
  const double delay = elapsed < timing_.fastRetryWindow ? timing_.retryInterval : timing_.slowRetryInterval;
  retryTimer_ = clock_.schedule(
      clock_.continuous() + delay, queue_,
      [weak = weak_from_this(), recording = std::weak_ptr<CaptureRecording>(recording_),
       generation = retryGeneration_] {
        auto self = weak.lock();
        if (!self || self->retryGeneration_ != generation) return;
        // Cleared before reevaluate(), otherwise a failed attempt could not schedule the next one.
        self->retryScheduled_ = false;
        self->retryTimer_.reset();
        auto current = recording.lock();
        if (current && current == self->recording_ && !self->running_) self->reevaluate(CaptureChange::retry);
      });
}

void CaptureEngine::cancelRetry() {
  ++retryGeneration_;
  if (retryTimer_) clock_.cancel(*retryTimer_);
  retryTimer_.reset();
  retryScheduled_ = false;
}

}  // namespace tovik
