#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/CaptureUnit.h"

namespace tovik::alsa {

// The fallback capture unit: ALSA capture through the PulseAudio plugin on the same source
// ("pulse:DEVICE=<source name>"), interleaved float32 at the device's format, in periods of
// 1024 frames, read by a thread of its own that mixes every period into the ring. An overrun
// is recovered and counted as a render error.
class AlsaInputUnit final : public CaptureUnit {
 public:
  static constexpr snd_pcm_uframes_t periodFrames = 1024;

  // Throws EngineInputUnitError: deviceSelection when the PCM cannot be opened or set up
  // (an unknown source among others), formatNotUsable when what it gives is not usable.
  AlsaInputUnit(std::uint32_t device, const std::string& sourceName, CaptureFormat deviceFormat);
  ~AlsaInputUnit() override;
  AlsaInputUnit(const AlsaInputUnit&) = delete;
  AlsaInputUnit& operator=(const AlsaInputUnit&) = delete;

  // The plugin's PCM name for a source; none for a name that would not stay one quoted
  // string in ALSA's configuration syntax.
  static std::optional<std::string> pcmName(const std::string& sourceName);

  std::uint32_t device() const override { return device_; }
  CaptureFormat deviceFormat() const override { return deviceFormat_; }
  CaptureFormat format() const override { return format_; }
  CaptureRing& ring() override { return *ring_; }

  // A disposed unit throws deviceSelection; a failed start is an Error of domain "ALSA" with
  // the negative errno.
  void start() override;
  void stop() override;
  void dispose() override;

 private:
  void configure();
  void readLoop();
  void halt();  // under lock_

  const std::uint32_t device_;
  const CaptureFormat deviceFormat_;
  CaptureFormat format_;
  std::unique_ptr<CaptureRing> ring_;
  snd_pcm_t* pcm_ = nullptr;
  std::vector<float> buffer_;
  int wakeFd_ = -1;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  bool running_ = false;
  bool disposed_ = false;
};

}  // namespace tovik::alsa
