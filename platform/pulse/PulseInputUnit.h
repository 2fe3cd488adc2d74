#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <mutex>

#include "audio/CaptureUnit.h"
#include "platform/pulse/PulseConnection.h"

namespace tovik::pulse {

// The direct capture unit: a record stream on one source at the source's own rate and
// channel count in float32 (the resampling is ours, not the server's), in fragments of about
// 10 ms. It is connected corked; start() uncorks it and stop() corks it. The stream may not
// be moved, so a source that vanishes ends the stream rather than silently feeding it from
// another device.
//
// The read callback runs on the connection's thread under its lock and mixes each fragment
// straight into the ring; a hole counts as dropped samples, a failed read as a render error.
// dispose() detaches the callbacks under that same lock, so none runs after it returns.
class PulseInputUnit final : public CaptureUnit {
 public:
  // Throws HALInputUnitError: formatMismatch (an unusable format, checked before anything
  // else, or a source whose own format differs), or a step's negative PulseAudio error.
  PulseInputUnit(PulseConnection& connection, std::uint32_t device, CaptureFormat format);
  ~PulseInputUnit() override;
  PulseInputUnit(const PulseInputUnit&) = delete;
  PulseInputUnit& operator=(const PulseInputUnit&) = delete;

  std::uint32_t device() const override { return device_; }
  CaptureFormat deviceFormat() const override { return format_; }
  CaptureFormat format() const override { return format_; }
  CaptureRing& ring() override { return ring_; }

  void start() override;
  void stop() override;
  void dispose() override;

 private:
  static void readCallback(pa_stream* stream, std::size_t bytes, void* self);
  static void stateCallback(pa_stream* stream, void* self);
  // Under the connection's lock.
  bool cork(bool corked);
  void teardown();

  PulseConnection& connection_;
  const std::uint32_t device_;
  const CaptureFormat format_;
  CaptureRing ring_;
  pa_stream* stream_ = nullptr;
  std::mutex stateLock_;
  bool disposed_ = false;
};

}  // namespace tovik::pulse
