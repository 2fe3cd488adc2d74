#include "audio/SpectrumAnalysis.h"

#include <fftw3.h>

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

// The plan and the window, made once and read-only afterwards. FFTW's planner is not
// thread-safe: planning is serialised process-wide (other FFTW users included) through
// fftwf_make_planner_thread_safe, and our one plan is made under call_once. Executing a plan
// on new arrays is thread-safe.
struct Setup {
  fftwf_plan plan = nullptr;
  std::array<float, size> window{};
  float norm = 0;  // 1 / (sum of the window)^2
};

const Setup& setup() {
  static Setup shared;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int n = 0; n < size; ++n)
      shared.window[static_cast<std::size_t>(n)] =
          static_cast<float>(0.5 * (1 - std::cos(2 * std::numbers::pi * n / size)));
    float sum = 0;
    for (const float w : shared.window) sum += w;
    shared.norm = 1 / (sum * sum);
    fftwf_make_planner_thread_safe();
    float* in = fftwf_alloc_real(size);
    fftwf_complex* out = fftwf_alloc_complex(size / 2 + 1);
    if (in != nullptr && out != nullptr)
      shared.plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    fftwf_free(in);
    fftwf_free(out);
  });
  return shared;
}

}  // namespace

std::array<float, bandCount> bandLevels(std::span<const float> samples, float sampleRate) {
  std::array<float, bandCount> result{};
  const Setup& s = setup();
  if (s.plan == nullptr || !std::isfinite(sampleRate) || sampleRate <= 0) return result;

  // Aligned like FFTW's own arrays, so the plan made on those may run on these.
  alignas(64) float frame[size] = {};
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
  alignas(64) fftwf_complex spectrum[size / 2 + 1];
  fftwf_execute_dft_r2c(s.plan, frame, spectrum);

  // Band power as a split-complex real FFT scaled by two would give it: 4 |X[k]|^2 / W^2.
  float power[highestBin + 1];
  for (int k = 0; k <= highestBin; ++k) power[k] = 4 * (spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);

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
