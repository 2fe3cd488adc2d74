/*
 * Turns 16 kHz samples into the log-mel array the encoder reads, and loads the filter bank it
 * needs. The entry points differ in who supplies the padding, and both end in logMel, which
 * windows each frame, transforms it, sums power per band and then scales the whole array against
 * its own maximum. That scaling needs a second pass, since the maximum is known only after the
 * last frame. The transform's configuration is shared by the process and guarded by a mutex, while
 * the other buffers belong to the call.
 */
#include "speech/WhisperAudio.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>

#include "speech/tensor/TensorError.h"

namespace tovik::speech::WhisperAudio {

namespace {

constexpr float logFloor = 1e-10f;
constexpr float dynamicRange = 8.0f;

// One 400-point real configuration for the process. KissFFT keeps its scratch buffer inside
// the configuration, so a transform holds the lock for all the frames it computes.
struct RealFFT {
  // Allocated once with the shared object; a failed allocation leaves null, which logMel turns
  // into bad_alloc before it transforms anything.
  kiss_fftr_cfg config = kiss_fftr_alloc(nFFT, 0, nullptr, nullptr);
  std::mutex running;
};

// The static is built on the first call, and the language makes that construction happen once even
// when several threads arrive together.
RealFFT& realFFT() {
  static RealFFT shared;
  return shared;
}

// The non-zero span of each band: the banks are triangles over a few bins, so the mel
// product visits only those.
struct BandSpan {
  int first = 0;
  int end = 0;
};

// Trims zeros from both ends of each row and keeps any zeros in between. A row of nothing but
// zeros yields first = end = nBins, so its product loop does not run and the band's energy is 0.
std::vector<BandSpan> bandSpans(const float* bank, std::int64_t bands) {
  std::vector<BandSpan> spans(static_cast<std::size_t>(bands));
  for (std::int64_t m = 0; m < bands; ++m) {
    const float* row = bank + m * nBins;
    int first = 0;
    while (first < nBins && row[first] == 0.0f) ++first;
    int end = nBins;
    while (end > first && row[end - 1] == 0.0f) --end;
    spans[static_cast<std::size_t>(m)] = {first, end};
  }
  return spans;
}

}  // namespace

AudioError::AudioError(Case c, std::string description, std::string name, std::int64_t count)
    : Error("AudioError",
            c == Case::missingResource   ? "missingResource"
            : c == Case::unsupportedMels ? "unsupportedMels"
                                         : "malformedResource",
            std::move(description)),
      case_(c),
      name_(std::move(name)),
      count_(count) {}

AudioError AudioError::missingResource(std::string name) {
  return AudioError(Case::missingResource, "Ресурс не найден: " + name, name, 0);
}

AudioError AudioError::unsupportedMels(std::int64_t count) {
  return AudioError(Case::unsupportedMels,
                    "Фильтры для " + std::to_string(count) + " mel-полос не поставляются (только 80 и 128).", "",
                    count);
}

AudioError AudioError::malformedResource(std::string name, std::string detail) {
  return AudioError(Case::malformedResource, "Ресурс повреждён: " + name + " (" + detail + ")", name, 0);
}

Tensor melFilters(std::int64_t nMels) {
  const auto& bundle = ResourceBundle::module();
  // The count is checked before the bundle, so an unsupported count is reported as such even when
  // the bundle is absent.
  if (nMels != 80 && nMels != 128) throw AudioError::unsupportedMels(nMels);
  if (!bundle) throw AudioError::missingResource(std::string(ResourceBundle::folderName));
  return melFilters(nMels, *bundle);
}

Tensor melFilters(std::int64_t nMels, const ResourceBundle& bundle) {
  if (nMels != 80 && nMels != 128) throw AudioError::unsupportedMels(nMels);
  const std::string name = "mel_filters_" + std::to_string(nMels);
  const auto file = bundle.resource(name, "bin");
  if (!file) throw AudioError::missingResource(name + ".bin");
  const std::string bytes = readResourceFile(*file);
  // 80 bands take 80 × 201 × 4 = 64320 bytes and 128 bands take 102912. The exact match is what
  // makes the memcpy below stay within both buffers.
  const std::size_t expected = static_cast<std::size_t>(nMels) * nBins * sizeof(float);
  if (bytes.size() != expected) {
    throw AudioError::malformedResource(
        name + ".bin", std::to_string(bytes.size()) + " bytes instead of " + std::to_string(expected));
  }
  static_assert(std::endian::native == std::endian::little, "the bank files are little-endian float32");
  Tensor bank = Tensor::empty({nMels, nBins}, DType::float32);
  std::memcpy(bank.mutableData<float>(), bytes.data(), expected);
  return bank;
}

// Mirrors around the end samples without repeating them: [a, b, c, d] with p = 2 becomes c b a b c
// d c b. An empty input is refused even for p = 0, because p must be less than the length.
std::vector<float> reflectPadded(std::span<const float> x, std::int64_t p) {
  const auto n = static_cast<std::int64_t>(x.size());
  if (p < 0 || p >= n) throw TensorError("reflect padding must be shorter than the input");
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(n + 2 * p));
  for (std::int64_t i = p; i >= 1; --i) out.push_back(x[static_cast<std::size_t>(i)]);
  out.insert(out.end(), x.begin(), x.end());
  for (std::int64_t i = n - 2; i >= n - 1 - p; --i) out.push_back(x[static_cast<std::size_t>(i)]);
  return out;
}

std::vector<float> hanning(std::int64_t length) {
  std::vector<float> w(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
  // Dividing by length rather than length - 1 makes the window periodic: for 400 points it is 0 at
  // index 0 and 1 at index 200, and index 399 is not quite 0.
  for (std::int64_t i = 0; i < length; ++i)
    w[static_cast<std::size_t>(i)] =
        static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length)));
  return w;
}

// The zeros go in before the reflection, so with 200 or more of them the right-hand padding
// mirrors mostly or wholly silence. Samples and zeros together must exceed 200, or reflectPadded
// throws. The total N then gives N / 160 rows, rounded down.
Tensor logMelSpectrogram(std::span<const float> samples, const Tensor& filters, std::int64_t padding) {
  std::vector<float> extended(samples.begin(), samples.end());
  if (padding > 0) extended.resize(extended.size() + static_cast<std::size_t>(padding), 0.0f);
  return logMel(reflectPadded(extended, reflectPadding), filters);
}

Tensor logMelWindow(std::span<const float> paddedSamples, const Tensor& filters) {
  return logMel(paddedSamples, filters);
}

Tensor logMel(std::span<const float> y, const Tensor& filters) {
  if (!filters.defined() || filters.dtype() != DType::float32 || filters.rank() != 2 || filters.dim(1) != nBins)
    throw TensorError("the mel filter bank must be float32 [n_mels, 201]");
  const auto length = static_cast<std::int64_t>(y.size());
  if (length < nFFT) throw TensorError("the log-mel input needs at least 400 samples");
  const std::int64_t bands = filters.dim(0);
  // A padded 30-second window has 480400 samples, which gives 1 + 480000 / 160 = 3001 frames and
  // 3000 kept rows. Between 400 and 559 samples there is one frame and so no row at all, and the
  // loops below do nothing.
  const std::int64_t frames = 1 + (length - nFFT) / hopLength;
  const std::int64_t kept = frames - 1;  // the last frame is dropped
  Tensor mel = Tensor::empty({kept, bands}, DType::float32);
  float* out = mel.mutableData<float>();
  const float* bank = filters.data<float>();
  const std::vector<BandSpan> spans = bandSpans(bank, bands);
  const std::vector<float> window = hanning(nFFT);

  float frame[nFFT];
  kiss_fft_cpx spectrum[nBins];
  float power[nBins];
  RealFFT& fft = realFFT();
  if (fft.config == nullptr) throw std::bad_alloc();
  {
    const std::lock_guard lock(fft.running);
    for (std::int64_t t = 0; t < kept; ++t) {
      const float* start = y.data() + t * hopLength;
      float* row = out + t * bands;
      // Every take carries 30 s of appended zeros: a silent frame's energies are exactly 0.
      if (std::all_of(start, start + nFFT, [](float x) { return x == 0.0f; })) {
        std::fill_n(row, bands, 0.0f);
        continue;
      }
      for (int i = 0; i < nFFT; ++i) frame[i] = start[i] * window[static_cast<std::size_t>(i)];
      kiss_fftr(fft.config, frame, spectrum);
      for (int k = 0; k < nBins; ++k) power[k] = spectrum[k].r * spectrum[k].r + spectrum[k].i * spectrum[k].i;
      for (std::int64_t m = 0; m < bands; ++m) {
        const BandSpan span = spans[static_cast<std::size_t>(m)];
        const float* weights = bank + m * nBins;
        float sum = 0;
        for (int k = span.first; k < span.end; ++k) sum += power[k] * weights[k];
        row[m] = sum;
      }
    }
  }

  const std::int64_t count = kept * bands;
  float maximum = -std::numeric_limits<float>::infinity();
  const float floorLog = std::log10(logFloor);
  for (std::int64_t i = 0; i < count; ++i) {
    // Clamping before the logarithm keeps an energy of 0 from becoming minus infinity; it becomes
    // about -10 instead.
    out[i] = out[i] > logFloor ? std::log10(out[i]) : floorLog;
    maximum = std::max(maximum, out[i]);
  }
  const float lowest = maximum - dynamicRange;
  // With a maximum of 0 the values are cut at -8 and land between -1 and 1. A wholly silent input
  // has its maximum at -10, so every value becomes -1.5. The maximum spans the whole call, so the
  // same frame can scale differently in a different stretch of audio.
  for (std::int64_t i = 0; i < count; ++i) out[i] = (std::max(out[i], lowest) + 4.0f) / 4.0f;
  return mel;
}

// Rows are stored one after another, so keeping the first rows is a single copy from the start.
// For 2500 rows and a length of 3000, the last 500 rows stay at the zeros the tensor was created
// with.
Tensor padOrTrim(const Tensor& mel, std::int64_t length) {
  if (length < 0) throw TensorError("padOrTrim needs a length of at least 0");
  if (!mel.defined() || mel.rank() != 2 || mel.dtype() != DType::float32)
    throw TensorError("padOrTrim takes a float32 [frames, bands] array");
  const std::int64_t rows = mel.dim(0);
  if (rows == length) return mel;
  const std::int64_t bands = mel.dim(1);
  Tensor out = Tensor::zeros({length, bands}, DType::float32);
  const std::int64_t copied = std::min(rows, length) * bands;
  std::copy_n(mel.data<float>(), copied, out.mutableData<float>());
  return out;
}

}  // namespace tovik::speech::WhisperAudio
