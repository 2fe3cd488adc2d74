/*
 * Builds the wording of log lines: the capture path with its fallback reason, the cause of a
 * change, and a sample count as seconds.
 */
#include "audio/CapturePath.h"

#include <charconv>

namespace tovik {

std::string CapturePath::text() const {
  return fallbackReason ? "fallback (" + *fallbackReason + ")" : std::string("direct");
}

namespace CaptureLogText {

const char* cause(CaptureChange change) {
  switch (change) {
    case CaptureChange::devices: return "device list changed";
    case CaptureChange::defaultInput: return "system input changed";
    case CaptureChange::boundDevice: return "microphone changed";
    case CaptureChange::retry: return "retry";
    case CaptureChange::stall: return "capture stalled";
  }
  return "unknown change";
}

std::string seconds(std::int64_t sampleCount) {
  char buffer[64];
  const double value = static_cast<double>(sampleCount) / 16000.0;
  // 200000 samples give 12.5. The largest int64 count is about 5.8e14 seconds, so 64 characters
  // always suffice; nothing terminates the buffer, hence the string from a pointer pair.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr) + "s";
}

}  // namespace CaptureLogText
}  // namespace tovik
