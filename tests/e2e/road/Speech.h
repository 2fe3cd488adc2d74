#pragma once

// The user's voice on the desktop harness: a sentence synthesised by espeak-ng, brought to
// 16 kHz by the project's resampler, and written into the harness's FIFO microphone at the
// pace it would be spoken.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioResampler.h"
#include "tests/speech/WavFile.h"
#include "tests/support/TempFolder.h"

namespace tovik::e2e {

// `text` spoken by espeak-ng's Russian voice as 16-bit samples at 16 kHz; empty when
// espeak-ng failed.
inline std::vector<std::int16_t> synthesisedSpeech(const std::string& text) {
  const testing::TempFolder folder;
  const auto wav = folder / "speech.wav";
  std::vector<std::int16_t> out;
  if (std::system(("espeak-ng -v ru -w '" + wav.string() + "' '" + text + "'").c_str()) != 0) return out;
  double rate = 0;
  const auto read = testing::readWav(testing::readText(wav), rate);
  if (rate <= 0) return out;
  AudioResampler resampler(rate);
  auto converted = resampler.convert(read);
  const auto tail = resampler.drain();
  converted.insert(converted.end(), tail.begin(), tail.end());
  for (const float s : converted) {
    out.push_back(static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
  }
  return out;
}

// Writes samples into the harness's FIFO microphone ($TOVIK_DESKTOP_MIC_FIFO) at the pace they
// would be spoken, on a thread of its own (the pace is the speaker's, not a wait for the engine).
class Speaker {
 public:
  explicit Speaker(std::vector<std::int16_t> samples)
      : thread_([this, samples = std::move(samples)] { speak(samples); }) {}
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;
  ~Speaker() { thread_.join(); }
  bool done() const { return done_; }
  bool failed() const { return failed_; }

 private:
  void speak(const std::vector<std::int16_t>& samples) {
    const char* path = std::getenv("TOVIK_DESKTOP_MIC_FIFO");
    const int fifo = path ? ::open(path, O_WRONLY | O_CLOEXEC) : -1;
    if (fifo < 0) {
      failed_ = true;
      done_ = true;
      return;
    }
    constexpr std::size_t chunk = 320;  // 20 ms
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
      const std::size_t n = std::min(chunk, samples.size() - at);
      const auto bytes = static_cast<ssize_t>(n * sizeof(std::int16_t));
      if (::write(fifo, samples.data() + at, n * sizeof(std::int16_t)) != bytes) failed_ = true;
      std::this_thread::sleep_until(start + std::chrono::microseconds((at + n) * 1'000'000 / 16000));
    }
    ::close(fifo);
    done_ = true;
  }

  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace tovik::e2e
