/*
 * Converts a mono float stream from its input rate to the fixed target rate with soxr. The
 * converter keeps filter history between calls, so the pieces of one stream must go through
 * convert() in order, followed by drain() for the samples still held in the filter. When the rates
 * are equal there is no converter at all; input is then copied through and the tail is empty.
 */
#include "audio/AudioResampler.h"

#include <soxr.h>

#include <cmath>

namespace tovik {

ResampleError::ResampleError(Kind kind, std::string caseName, std::string description)
    : Error("ResampleError", std::move(caseName), std::move(description)), kind_(kind) {}

ResampleError ResampleError::conversionFailed(std::string why) {
  return ResampleError(Kind::conversionFailed, "conversionFailed", std::move(why));
}

ResampleError ResampleError::unsupportedFormat() {
  return ResampleError(Kind::unsupportedFormat, "unsupportedFormat", "unsupported audio format");
}

AudioResampler::AudioResampler(double inputRate) : inputRate_(inputRate) {
  // Zero, negative, infinite and NaN rates are rejected before they reach the ratio or the
  // library.
  if (!std::isfinite(inputRate) || inputRate <= 0) throw ResampleError::unsupportedFormat();
  if (inputRate == targetRate) return;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the pump is a light, steady load; a thread pool would only add wake-ups.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  converter_ = soxr_create(inputRate, targetRate, 1, &error, &io, &quality, &runtime);
  if (error != nullptr || converter_ == nullptr) {
    // The destructor does not run when a constructor throws, so a converter that came with an
    // error is freed here.
    if (converter_ != nullptr) soxr_delete(converter_);
    converter_ = nullptr;
    throw ResampleError::unsupportedFormat();
  }
}

AudioResampler::~AudioResampler() {
  if (converter_ != nullptr) soxr_delete(converter_);
}

std::vector<float> AudioResampler::convert(std::span<const float> input) {
  if (input.empty()) return {};
  if (converter_ == nullptr) return std::vector<float>(input.begin(), input.end());

  std::vector<float> output;
  const double ratio = targetRate / inputRate_;
  std::size_t consumed = 0;
  // Room for everything the input can yield; the loop only repeats should the library
  // leave input behind.
  while (true) {
    const std::size_t remaining = input.size() - consumed;
    // At a ratio of 0.5, 480 samples get 240 + 64 = 304 slots. The extra 64 leave space for output
    // held back from earlier calls.
    const std::size_t room = static_cast<std::size_t>(std::ceil(ratio * static_cast<double>(remaining))) + 64;
    const std::size_t before = output.size();
    output.resize(before + room);
    std::size_t used = 0;
    std::size_t made = 0;
    const soxr_error_t error =
        soxr_process(converter_, input.data() + consumed, remaining, &used, output.data() + before, room, &made);
    if (error != nullptr) throw ResampleError::conversionFailed(error);
    // Cuts off the slots the library left unfilled, so the next round appends directly behind real
    // samples.
    output.resize(before + made);
    consumed += used;
    // Consumed input alone is not enough to stop: a completely filled output may mean more is
    // waiting, so another round runs with no input left.
    if (consumed >= input.size() && made < room) break;
    // A round that neither reads nor writes would repeat forever.
    if (used == 0 && made == 0) break;
  }
  return output;
}

// Errors and failed allocations give an empty tail instead of an exception, and samples flushed
// before an error are dropped with it.
std::vector<float> AudioResampler::drain() noexcept {
  if (converter_ == nullptr) return {};
  try {
    std::vector<float> tail;
    constexpr std::size_t kSlice = 4096;
    // Bounded: the filter's history is far shorter than this at every usable rate.
    for (int round = 0; round < 64; ++round) {
      const std::size_t before = tail.size();
      tail.resize(before + kSlice);
      std::size_t made = 0;
      // No input pointer: end of stream, the library flushes its filter.
      const soxr_error_t error = soxr_process(converter_, nullptr, 0, nullptr, tail.data() + before, kSlice, &made);
      if (error != nullptr) {
        soxr_clear(converter_);
        return {};
      }
      tail.resize(before + made);
      if (made == 0) break;
    }
    // After the end of the stream the converter takes no more input until it is cleared; this
    // readies it for a new stream at the same rates.
    soxr_clear(converter_);
    return tail;
  } catch (...) {
    soxr_clear(converter_);
    return {};
  }
}

}  // namespace tovik
