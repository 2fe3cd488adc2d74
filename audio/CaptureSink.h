#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/AudioResampler.h"

namespace tovik {

// One recording's store of 16 kHz mono samples, capped at the recording's longest take, with
// the level of the latest chunk, whether the cap was reached, and the last conversion error.
//
// Two locks, never held together: `lock_` guards the state; `resamplerLock_` guards the
// resampler and every call into it, and is released before `lock_` is taken.
class CaptureSink {
 public:
  static constexpr double sampleRate = 16000;
  // Reserved up front (30 s) so that appending rarely reallocates.
  static constexpr std::int64_t reservedSamples = 480000;

  // `maxDuration` in seconds must be finite and not negative (std::invalid_argument).
  explicit CaptureSink(double maxDuration);
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  std::int64_t maxSamples() const noexcept { return maxSamples_; }

  // A copy of the samples so far; they stay in place.
  std::vector<float> snapshot() const;
  // The final samples, with the resampler's tail (cut at the cap); the store is left empty
  // with level 0, the limit flag and the last error stay.
  std::vector<float> drain();

  float level() const;
  std::int64_t sampleCount() const;
  bool hitLimit() const;
  std::optional<std::string> lastError() const;
  // The newest `count` samples (all of them when there are fewer), oldest first.
  std::vector<float> lastSamples(std::size_t count) const;

  // The meter level of a chunk: its RMS in dBFS mapped from -60..0 to 0..1; silence, and a
  // chunk whose power is not a number, give 0.
  static float levelOf(std::span<const float> chunk);

  // Used by the recording.
  // Keeps a converted chunk: sets the level, appends up to the cap, sets the limit flag.
  void appendConverted(std::span<const float> chunk);
  void recordError(std::string description);
  // Converts with the installed resampler (none: nothing). Throws ResampleError.
  std::vector<float> convert(std::span<const float> input);
  // Installs the resampler of a new unit and returns the old one's tail.
  std::vector<float> replaceResampler(std::unique_ptr<AudioResampler> resampler);

 private:
  struct State {
    std::vector<float> samples;
    float level = 0;
    bool hitLimit = false;
    std::optional<std::string> lastError;
  };

  const std::int64_t maxSamples_;
  mutable std::mutex lock_;
  State state_;
  std::mutex resamplerLock_;
  std::unique_ptr<AudioResampler> resampler_;
};

}  // namespace tovik
