/*
 * Measures loudness frame by frame and cuts quiet edges off a run of samples. Everything rests on
 * one RMS helper: the peak takes its maximum over the frames, and trimming uses it to find the
 * first and last loud frame, then widens that range by the padding and copies it out. The take
 * versions apply the same steps with a fixed frame size. No state is kept between calls. Empty
 * input is turned away before the helper is reached, since it divides by the sample count.
 */
#include "audio/AudioAnalysis.h"

#include <algorithm>
#include <cmath>

namespace tovik::AudioAnalysis {

namespace {

// Sums in double: a 300 s take has 4.8 million samples, beyond what a float sum keeps.
float frameRms(const float* samples, std::int64_t count) {
  double sum = 0;
  for (std::int64_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

// Half-open sample range [begin, end); both ends mean something only when found is true.
struct LoudRange {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  bool found = false;
};

LoudRange loudRange(std::span<const float> samples, float thresholdDB, std::int64_t frameSize) {
  // The threshold becomes an amplitude once, so no frame needs a logarithm: -40 dB gives 10^-2 =
  // 0.01.
  const float threshold = std::pow(10.0f, thresholdDB / 20);
  const auto count = static_cast<std::int64_t>(samples.size());
  LoudRange range;
  for (std::int64_t start = 0; start < count; start += frameSize) {
    const std::int64_t length = std::min(frameSize, count - start);
    if (frameRms(samples.data() + start, length) >= threshold) {
      // Only the first loud frame sets begin, while each loud one moves end, so quiet frames
      // between two loud ones stay in the range.
      if (!range.found) range.begin = start;
      range.end = start + length;
      range.found = true;
    }
  }
  return range;
}

// [first - padding, last + padding) within the samples.
std::pair<std::int64_t, std::int64_t> widened(const LoudRange& range, std::int64_t count, std::int64_t padding) {
  padding = std::max<std::int64_t>(padding, 0);
  // Both ends compare by subtraction, so a huge padding cannot overflow a sum. With range
  // 160..320, count 400 and padding 100, from is 60 and to is 400, as only 80 samples follow the
  // range.
  const std::int64_t from = range.begin > padding ? range.begin - padding : 0;
  const std::int64_t to = count - range.end > padding ? range.end + padding : count;
  return {from, to};
}

}  // namespace

float rms(std::span<const float> samples) {
  if (samples.empty()) return 0;
  return frameRms(samples.data(), static_cast<std::int64_t>(samples.size()));
}

float decibels(float rms) {
  // Written as a negation so that NaN takes this branch too.
  if (!(rms > 0)) return decibelFloor;
  return std::max(20 * std::log10(rms), decibelFloor);
}

float normalizedLevel(float rms, float floorDB) {
  const float level = (decibels(rms) - floorDB) / -floorDB;
  // A floor of 0 dB with an rms of 1 divides zero by zero. std::clamp would let that NaN through,
  // so it is caught first.
  if (std::isnan(level)) return 0;
  return std::clamp(level, 0.0f, 1.0f);
}

float peakRMS(std::span<const float> samples, std::int64_t frameSize) {
  // A frame size of zero would keep the loop below from advancing.
  if (samples.empty() || frameSize <= 0) return 0;
  const auto count = static_cast<std::int64_t>(samples.size());
  float peak = 0;
  for (std::int64_t start = 0; start < count; start += frameSize)
    peak = std::max(peak, frameRms(samples.data() + start, std::min(frameSize, count - start)));
  return peak;
}

std::vector<float> trimSilence(std::span<const float> samples, float thresholdDB, std::int64_t frameSize,
                               std::int64_t padding) {
  if (samples.empty() || frameSize < 1) return {};
  const LoudRange range = loudRange(samples, thresholdDB, frameSize);
  if (!range.found) return {};
  const auto [from, to] = widened(range, static_cast<std::int64_t>(samples.size()), padding);
  return std::vector<float>(samples.begin() + from, samples.begin() + to);
}

AudioBuffer trimmingSilence(const AudioBuffer& take, float thresholdDB, double paddingSeconds) {
  const std::span<const float> samples = take.samples();
  if (samples.empty()) return AudioBuffer();
  const LoudRange range = loudRange(samples, thresholdDB, takeFrameSize);
  if (!range.found) return AudioBuffer();
  const double padding = std::trunc(paddingSeconds * AudioBuffer::sampleRate);
  const auto count = static_cast<std::int64_t>(samples.size());
  // Beyond the contract (not finite, negative, huge) the padding is held within 0..count.
  const std::int64_t pad = padding > 0 ? static_cast<std::int64_t>(std::min(padding, static_cast<double>(count))) : 0;
  const auto [from, to] = widened(range, count, pad);
  // Also reached when the padding covers the quiet edges, so nothing is copied into a new vector
  // then.
  if (from == 0 && to == count) return take;
  return AudioBuffer(std::vector<float>(samples.begin() + from, samples.begin() + to));
}

float peakRMS(const AudioBuffer& take) { return peakRMS(take.samples(), takeFrameSize); }

}  // namespace tovik::AudioAnalysis
