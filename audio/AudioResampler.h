#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/error/Error.h"

struct soxr;

namespace tovik {

// Why resampling failed. Internal to capture: never shown to the user as such.
class ResampleError : public Error {
 public:
  enum class Kind { conversionFailed, unsupportedFormat };

  // The text says why ("output allocation", the library's message).
  static ResampleError conversionFailed(std::string why);
  static ResampleError unsupportedFormat();

  Kind kind() const noexcept { return kind_; }

 private:
  ResampleError(Kind kind, std::string caseName, std::string description);
  Kind kind_;
};

// Streams mono float samples at a device's rate into 16 kHz mono float (libsoxr, high
// quality). Input already at 16 kHz passes through untouched. Not thread-safe: its owner
// serialises every call.
class AudioResampler {
 public:
  static constexpr double targetRate = 16000;

  // Throws ResampleError::unsupportedFormat when the rate is not positive and finite or no
  // converter can be made for it.
  explicit AudioResampler(double inputRate);
  AudioResampler(const AudioResampler&) = delete;
  AudioResampler& operator=(const AudioResampler&) = delete;
  ~AudioResampler();

  double inputRate() const noexcept { return inputRate_; }
  bool isPassthrough() const noexcept { return converter_ == nullptr; }

  // The 16 kHz samples this input yields now; the converter keeps a short history back for
  // its filter, which drain() gives out. Throws ResampleError::conversionFailed.
  std::vector<float> convert(std::span<const float> input);
  // Ends the stream: what the converter still holds. Never throws (a failure loses the tail);
  // afterwards the resampler starts a fresh stream.
  std::vector<float> drain() noexcept;

 private:
  double inputRate_;
  soxr* converter_ = nullptr;
};

}  // namespace tovik
