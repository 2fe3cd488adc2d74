#pragma once

#include <optional>
#include <string>

#include "audio/CaptureHardware.h"

namespace tovik {

// How a recording captures: the direct unit, or the fallback unit chosen because the direct
// unit failed with the capture error code in `reason`.
struct CapturePath {
  std::optional<std::string> fallbackReason;

  static CapturePath direct() { return {}; }
  static CapturePath fallback(std::string reason) { return CapturePath{std::move(reason)}; }
  bool isDirect() const noexcept { return !fallbackReason.has_value(); }
  // "direct", or "fallback (hal.start.-50)".
  std::string text() const;

  bool operator==(const CapturePath&) const = default;
};

// Pieces of the engine's log lines.
namespace CaptureLogText {
// "device list changed", "system input changed", "microphone changed", "retry", "capture stalled".
const char* cause(CaptureChange change);
// Seconds of 16 kHz samples with one decimal and "s", whatever the locale: "0.0s", "12.5s".
std::string seconds(std::int64_t sampleCount);
}  // namespace CaptureLogText

}  // namespace tovik
