/*
 * Collects resampled audio for one take and hands it over at the end. A chunk passes through
 * convert() under the resampler lock and then appendConverted() under the state lock; as the two
 * are separate, callers must serialise the pair to keep chunks in order. Swapping resamplers or
 * draining first flushes what the old resampler still holds, so its tail follows the samples it
 * belongs to.
 */
#include "audio/CaptureSink.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "audio/AudioAnalysis.h"

namespace tovik {

namespace {
std::int64_t maxSamplesFor(double maxDuration) {
  // NaN must be refused here, before the cast below. A 60 s take gives a cap of 960000 samples.
  if (!std::isfinite(maxDuration) || maxDuration < 0)
    throw std::invalid_argument("CaptureSink: the longest take must be finite and not negative");
  const double samples = std::floor(maxDuration * CaptureSink::sampleRate);
  // A cap beyond any memory is no cap at all; keep the arithmetic in range.
  return samples >= 9e18 ? INT64_MAX : static_cast<std::int64_t>(samples);
}
}  // namespace

// The cap is declared before the state and so is ready for this reserve; a take shorter than 30 s
// reserves only its own cap.
CaptureSink::CaptureSink(double maxDuration) : maxSamples_(maxSamplesFor(maxDuration)) {
  state_.samples.reserve(static_cast<std::size_t>(std::min(maxSamples_, reservedSamples)));
}

std::vector<float> CaptureSink::snapshot() const {
  std::lock_guard lock(lock_);
  return state_.samples;
}

std::vector<float> CaptureSink::drain() {
  std::vector<float> tail;
  {
    // The tail is fetched in its own scope, so this lock is released before the state lock is
    // taken.
    std::lock_guard lock(resamplerLock_);
    if (resampler_) tail = resampler_->drain();
  }
  std::lock_guard lock(lock_);
  std::vector<float> taken = std::move(state_.samples);
  // A moved-from vector has unspecified contents; the assignment makes the store surely empty.
  state_.samples = {};
  const std::int64_t room = maxSamples_ - static_cast<std::int64_t>(taken.size());
  if (!tail.empty() && room > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(tail.size()), room));
    taken.insert(taken.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(n));
  }
  state_.level = 0;
  return taken;
}

float CaptureSink::level() const {
  std::lock_guard lock(lock_);
  return state_.level;
}

std::int64_t CaptureSink::sampleCount() const {
  std::lock_guard lock(lock_);
  return static_cast<std::int64_t>(state_.samples.size());
}

bool CaptureSink::hitLimit() const {
  std::lock_guard lock(lock_);
  return state_.hitLimit;
}

std::optional<std::string> CaptureSink::lastError() const {
  std::lock_guard lock(lock_);
  return state_.lastError;
}

std::vector<float> CaptureSink::lastSamples(std::size_t count) const {
  std::lock_guard lock(lock_);
  // Clamped so that the start iterator cannot fall before the first sample.
  const std::size_t n = std::min(count, state_.samples.size());
  return std::vector<float>(state_.samples.end() - static_cast<std::ptrdiff_t>(n), state_.samples.end());
}

float CaptureSink::levelOf(std::span<const float> chunk) {
  return AudioAnalysis::normalizedLevel(AudioAnalysis::rms(chunk));
}

void CaptureSink::appendConverted(std::span<const float> chunk) {
  if (chunk.empty()) return;
  // Measured before locking, which keeps the lock short. The level follows the whole chunk, even
  // when the cap refuses part or all of it.
  const float level = levelOf(chunk);
  std::lock_guard lock(lock_);
  state_.level = level;
  const std::int64_t room = maxSamples_ - static_cast<std::int64_t>(state_.samples.size());
  const auto n = static_cast<std::int64_t>(chunk.size());
  // The flag means samples were refused: with room for 100, a chunk of 100 fills the store without
  // setting it, and a chunk of 101 sets it.
  if (room <= 0) {
    state_.hitLimit = true;
  } else if (room < n) {
    state_.samples.insert(state_.samples.end(), chunk.begin(), chunk.begin() + room);
    state_.hitLimit = true;
  } else {
    state_.samples.insert(state_.samples.end(), chunk.begin(), chunk.end());
  }
}

void CaptureSink::recordError(std::string description) {
  std::lock_guard lock(lock_);
  state_.lastError = std::move(description);
}

std::vector<float> CaptureSink::convert(std::span<const float> input) {
  std::lock_guard lock(resamplerLock_);
  if (!resampler_) return {};
  return resampler_->convert(input);
}

std::vector<float> CaptureSink::replaceResampler(std::unique_ptr<AudioResampler> resampler) {
  std::lock_guard lock(resamplerLock_);
  std::vector<float> tail;
  // Drain and swap share one lock, so no convert() can slip between them. The caller appends the
  // tail before any output of the new resampler.
  if (resampler_) tail = resampler_->drain();
  resampler_ = std::move(resampler);
  return tail;
}

}  // namespace tovik
