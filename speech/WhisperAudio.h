#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error/Error.h"
#include "speech/ResourceBundle.h"
#include "speech/tensor/Tensor.h"

namespace tovik::speech {

// The Whisper log-mel front end: 16 kHz mono samples to the [frames, n_mels] float32
// spectrogram the encoder reads, the mel filter banks from the speech bundle, and the framing
// constants of one 30-second window. Stateless; every function may run on any thread.
namespace WhisperAudio {

inline constexpr int sampleRate = 16000;
inline constexpr int nFFT = 400;
inline constexpr int hopLength = 160;
inline constexpr int chunkLength = 30;
inline constexpr int nSamples = chunkLength * sampleRate;  // 480000
inline constexpr int nFrames = nSamples / hopLength;       // 3000
inline constexpr int nBins = nFFT / 2 + 1;                 // 201
inline constexpr int reflectPadding = nFFT / 2;            // 200

class AudioError : public Error {
 public:
  // malformedResource: a shipped file that packaging or a user broke (its length is wrong).
  enum class Case { missingResource, unsupportedMels, malformedResource };
  static AudioError missingResource(std::string name);
  static AudioError unsupportedMels(std::int64_t count);
  static AudioError malformedResource(std::string name, std::string detail);
  Case errorCase() const { return case_; }
  const std::string& resourceName() const { return name_; }
  std::int64_t melCount() const { return count_; }

 private:
  AudioError(Case c, std::string description, std::string name, std::int64_t count);
  Case case_;
  std::string name_;
  std::int64_t count_ = 0;
};

// The bank for 80 or 128 bands, [n_mels, 201], from "mel_filters_<n>.bin" (raw little-endian
// float32, row-major). Throws AudioError (unsupported count, missing bundle or file, wrong
// length) or std::system_error when the file cannot be read. The first form reads the
// bundle beside the program.
Tensor melFilters(std::int64_t nMels);
Tensor melFilters(std::int64_t nMels, const ResourceBundle& bundle);

// `padding` zero samples appended, reflect-padded by 200 at both ends, then logMel.
Tensor logMelSpectrogram(std::span<const float> samples, const Tensor& filters, std::int64_t padding);
// Samples that already carry 200 samples of padding at each end.
Tensor logMelWindow(std::span<const float> paddedSamples, const Tensor& filters);
// Exactly `length` rows: the first ones kept, or zero rows appended.
Tensor padOrTrim(const Tensor& mel, std::int64_t length);

// The shared core: frames of 400 every 160 samples, the last dropped; Hann window, power
// spectrum, mel energies, log10 with a floor of 1e-10 and a dynamic range of 8 below the
// maximum, scaled as (x + 4) / 4. Needs at least 400 samples; throws TensorError otherwise
// or for a bank that is not [n, 201] float32.
Tensor logMel(std::span<const float> paddedSamples, const Tensor& filters);

// x[p] … x[1], x, x[N-2] … x[N-1-p]; needs p < N (throws TensorError otherwise).
std::vector<float> reflectPadded(std::span<const float> samples, std::int64_t padding);
// The periodic Hann window, computed in double and stored as float.
std::vector<float> hanning(std::int64_t length);

}  // namespace WhisperAudio
}  // namespace tovik::speech
