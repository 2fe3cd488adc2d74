#include "audio/SpectrumAnalysis.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace tovik::SpectrumAnalysis {

namespace {

constexpr float tiltReferenceHz = 300.0f;
constexpr float rmsFloor = 1e-9f;
constexpr float powerFloor = 1e-12f;
constexpr int lowestBin = 1;
constexpr int highestBin = 255;

// The configuration and the window, made once and read-only afterwards. A KissFFT real
// configuration keeps its scratch buffer inside itself, so running it is serialised.
struct Setup {
  kiss_fftr_cfg config = nullptr;
  std::mutex running;
  std::array<float, size> window{};
  float norm = 0;  // 1 / (sum of the window)^2
};

Setup& setup() {
  static Setup shared;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int n = 0; n < size; ++n)
      shared.window[static_cast<std::size_t>(n)] =
          static_cast<float>(0.5 * (1 - std::cos(2 * std::numbers::pi * n / size)));
    float sum = 0;
    for (const float w : shared.window) sum += w;
    shared.norm = 1 / (sum * sum);
    shared.config = kiss_fftr_alloc(size, 0, nullptr, nullptr);
  });
  return shared;
}

}  // namespace

std::array<float, bandCount> bandLevels(std::span<const float> samples, float sampleRate) {
  std::array<float, bandCount> result{};
  Setup& s = setup();
  if (s.config == nullptr || !std::isfinite(sampleRate) || sampleRate <= 0) return result;

  float frame[size] = {};
  const std::size_t n = std::min<std::size_t>(samples.size(), size);
  std::copy(samples.end() - static_cast<std::ptrdiff_t>(n), samples.end(), frame + (size - n));

  float sumSquares = 0;
  for (const float x : frame) sumSquares += x * x;
  const float rms = std::sqrt(sumSquares / size);
  const float loudness = 20 * std::log10(std::max(rms, rmsFloor));
  const float g = (loudness - gateOpenDB) / (gateFullDB - gateOpenDB);
  if (!(g > 0)) return result;
  const float gate = std::min(g, 1.0f);

  for (int i = 0; i < size; ++i) frame[i] *= s.window[static_cast<std::size_t>(i)];
  kiss_fft_cpx spectrum[size / 2 + 1];
  {
    const std::lock_guard lock(s.running);
    kiss_fftr(s.config, frame, spectrum);
  }

  // Band power as a split-complex real FFT scaled by two would give it: 4 |X[k]|^2 / W^2.
  float power[highestBin + 1];
  for (int k = 0; k <= highestBin; ++k) power[k] = 4 * (spectrum[k].r * spectrum[k].r + spectrum[k].i * spectrum[k].i);

  const float binWidth = sampleRate * (1.0f / size);
  const float ratio = highHz / lowHz;
  for (int band = 0; band < bandCount; ++band) {
    const float lowEdge = lowHz * std::pow(ratio, static_cast<float>(band) / bandCount);
    const float highEdge = lowHz * std::pow(ratio, static_cast<float>(band + 1) / bandCount);
    // Clamped before the conversion so that a rate outside the contract stays defined.
    const float loBin = std::clamp(std::floor(lowEdge / binWidth), 0.0f, 1e6f);
    const float hiBin = std::clamp(std::ceil(highEdge / binWidth), 0.0f, 1e6f);
    const int lo = std::max(lowestBin, static_cast<int>(loBin));
    const int hi = std::min(highestBin, std::max(lo, static_cast<int>(hiBin)));
    if (lo > highestBin) continue;
    float sum = 0;
    for (int k = lo; k <= hi; ++k) sum += power[k];
    const float mean = sum / static_cast<float>(hi - lo + 1);
    const float level = 10 * std::log10(std::max(s.norm * mean, powerFloor));
    const float tilt = tiltDBPerOctave * std::log2(std::max(std::sqrt(lowEdge * highEdge) / tiltReferenceHz, 1.0f));
    const float v = (level + tilt - floorDB) / (ceilingDB - floorDB);
    // Samples that are not finite give a power that is not a number: that band shows 0.
    result[static_cast<std::size_t>(band)] = std::isnan(v) ? 0.0f : gate * std::clamp(v, 0.0f, 1.0f);
  }
  return result;
}

}  // namespace tovik::SpectrumAnalysis
