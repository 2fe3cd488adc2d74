// The speech front end on one thread: the log-mel spectrogram of a 5 s take with the
// runtime's 30 s of zero padding at 128 bands (target under 10 ms), and the voicing test over
// a 30 s chunk of white noise, where no run stops the scan early and every frame is examined
// (target under 20 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "speech/VoicingDetector.h"
#include "speech/WhisperAudio.h"

namespace tovik::speech {
namespace {

std::vector<float> whiteNoise(std::size_t count, float rms) {
  std::mt19937 random(1);
  std::normal_distribution<float> gauss(0.0f, rms);
  std::vector<float> v(count);
  for (float& x : v) x = gauss(random);
  return v;
}

void BM_LogMelFiveSecondTake(benchmark::State& state) {
  const Tensor bank = WhisperAudio::melFilters(128, ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR));
  std::vector<float> take = whiteNoise(5 * 16000, 0.05f);
  for (std::size_t i = 0; i < take.size(); ++i) take[i] += 0.2f * std::sin(0.12f * static_cast<float>(i));
  for (auto _ : state) {
    Tensor mel = WhisperAudio::logMelSpectrogram(take, bank, WhisperAudio::nSamples);
    benchmark::DoNotOptimize(mel.data<float>());
  }
}
BENCHMARK(BM_LogMelFiveSecondTake)->Unit(benchmark::kMillisecond);

void BM_VoicingOverThirtySecondsOfNoise(benchmark::State& state) {
  const std::vector<float> chunk = whiteNoise(30 * 16000, 0.1f);
  for (auto _ : state) {
    const bool voice = VoicingDetector::hasVoice(chunk, 16000);
    benchmark::DoNotOptimize(voice);
  }
}
BENCHMARK(BM_VoicingOverThirtySecondsOfNoise)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik::speech

BENCHMARK_MAIN();
