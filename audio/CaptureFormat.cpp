/*
 * Renders a capture format as log text and tests it against the struct's own limits.
 */
#include "audio/CaptureFormat.h"

#include <cmath>

namespace tovik {

std::string CaptureFormat::label() const {
  // NaN, infinities and magnitudes from 9e18 up become 0, because casting them to int64 could be
  // undefined.
  const double rate = std::isfinite(sampleRate) && std::fabs(sampleRate) < 9e18 ? std::trunc(sampleRate) : 0;
  return std::to_string(static_cast<std::int64_t>(rate)) + " Hz " + std::to_string(channels) + " ch";
}

bool CaptureFormat::isUsable() const {
  return sampleRate >= minSampleRate && sampleRate <= maxSampleRate && channels >= 1 && channels <= maxChannels;
}

}  // namespace tovik
