// Writes the mel filter banks the Whisper models were trained with: Slaney's mel scale
// (linear below 1 kHz, logarithmic above), triangles over the bins of a 400-point FFT at
// 16 kHz from 0 to 8000 Hz, each scaled to unit area (Slaney normalisation). Computed in
// double and stored, as the reference arrays were, as float32 after each of the two steps.
//
//   tovik_make_mel_filters <folder> <n_mels>...   writes <folder>/mel_filters_<n>.bin
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double sampleRate = 16000;
constexpr int nFFT = 400;
constexpr int nBins = nFFT / 2 + 1;
constexpr double linearStepHz = 200.0 / 3;
constexpr double logStartHz = 1000;
constexpr double logStartMel = logStartHz / linearStepHz;

double logStep() { return std::log(6.4) / 27.0; }

double hzToMel(double hz) {
  if (hz < logStartHz) return hz / linearStepHz;
  return logStartMel + std::log(hz / logStartHz) / logStep();
}

double melToHz(double mel) {
  if (mel < logStartMel) return linearStepHz * mel;
  return logStartHz * std::exp(logStep() * (mel - logStartMel));
}

// n evenly spaced points from a to b, both ends exact (as numpy's linspace computes them).
std::vector<double> linspace(double a, double b, int n) {
  std::vector<double> v(static_cast<std::size_t>(n));
  const double step = (b - a) / (n - 1);
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i * step + a;
  v.back() = b;
  return v;
}

std::vector<float> bank(int bands) {
  std::vector<double> bins(nBins);
  for (int k = 0; k < nBins; ++k) bins[static_cast<std::size_t>(k)] = k * (sampleRate / nFFT);
  std::vector<double> edges = linspace(hzToMel(0), hzToMel(sampleRate / 2), bands + 2);
  for (double& e : edges) e = melToHz(e);

  std::vector<float> weights(static_cast<std::size_t>(bands) * nBins);
  for (int m = 0; m < bands; ++m) {
    const auto i = static_cast<std::size_t>(m);
    const double below = edges[i + 1] - edges[i];
    const double above = edges[i + 2] - edges[i + 1];
    const double area = 2.0 / (edges[i + 2] - edges[i]);
    for (int k = 0; k < nBins; ++k) {
      const double f = bins[static_cast<std::size_t>(k)];
      const double rising = -(edges[i] - f) / below;
      const double falling = (edges[i + 2] - f) / above;
      const auto triangle = static_cast<float>(std::max(0.0, std::min(rising, falling)));
      weights[i * nBins + static_cast<std::size_t>(k)] = static_cast<float>(triangle * area);
    }
  }
  return weights;
}

}  // namespace

int main(int argc, char** argv) {
  static_assert(std::endian::native == std::endian::little, "the bank files are little-endian float32");
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder> <n_mels>...\n", argv[0]);
    return 2;
  }
  for (int a = 2; a < argc; ++a) {
    const int bands = std::atoi(argv[a]);
    if (bands < 1 || bands > 1024) {
      std::fprintf(stderr, "bad band count: %s\n", argv[a]);
      return 2;
    }
    const std::vector<float> weights = bank(bands);
    const std::string path = std::string(argv[1]) + "/mel_filters_" + std::to_string(bands) + ".bin";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(weights.data()),
              static_cast<std::streamsize>(weights.size() * sizeof(float)));
    out.close();
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
