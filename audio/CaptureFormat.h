#pragma once

#include <cstdint>
#include <string>

namespace tovik {

// The format a capture unit delivers: the device's own sample rate and its channel count
// before the mix to mono.
struct CaptureFormat {
  static constexpr double minSampleRate = 8000;
  static constexpr double maxSampleRate = 768000;
  static constexpr std::int64_t maxChannels = 64;

  double sampleRate = 0;
  std::int64_t channels = 0;

  // "48000 Hz 2 ch": the rate cut to an integer, for log lines.
  std::string label() const;
  // 8000 to 768000 Hz and 1 to 64 channels, inclusive; nothing else is captured.
  bool isUsable() const;

  bool operator==(const CaptureFormat&) const = default;
};

}  // namespace tovik
