// The products the model runs by default against the float32 path, on generated models whose
// activations carry outlier channels (as trained transformers' do) and on models without them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "speech/WhisperModel.h"
#include "speech/tensor/Int8Product.h"
#include "speech/tensor/Matmul.h"
#include "tools/whisper/TestModel.h"

namespace tovik::speech {
namespace {

namespace fs = std::filesystem;

// Wide enough that a row of a product has many values besides its outliers, small enough to
// generate and run ten times in a test: width 512 in 8 heads of 64 (the bf16 attention
// kernel's width), 300 audio positions, 4 encoder and 2 decoder layers.
WhisperDimensions accuracyDimensions() {
  WhisperDimensions d = tools::smallTestDimensions();
  d.nAudioCtx = 300;
  d.nAudioState = d.nTextState = 512;
  d.nAudioHead = d.nTextHead = 8;
  d.nAudioLayer = 4;
  d.nTextCtx = 96;
  return d;
}

Tensor randomMel(const WhisperDimensions& d, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> dist(0.0f, 1.0f);
  std::vector<float> v(static_cast<std::size_t>(2 * d.nAudioCtx * d.nMels));
  for (auto& x : v) x = dist(rng);
  return Tensor::fromFloats({1, 2 * d.nAudioCtx, d.nMels}, v);
}

Tensor tokenIds(const std::vector<std::int32_t>& ids) {
  Tensor t = Tensor::empty({1, static_cast<std::int64_t>(ids.size())}, DType::int32);
  std::copy(ids.begin(), ids.end(), t.mutableData<std::int32_t>());
  return t;
}

// Root-mean-square difference over the root-mean-square of `reference`.
double relativeRms(const float* a, const float* reference, std::int64_t n) {
  double diff = 0, norm = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    diff += (a[i] - reference[i]) * double(a[i] - reference[i]);
    norm += reference[i] * double(reference[i]);
  }
  return std::sqrt(diff / norm);
}

// Row i of hidden states [1, n, C] as its own [1, 1, C] tensor.
Tensor rowOf(const Tensor& hidden, std::int64_t i) {
  const std::int64_t c = hidden.dim(2);
  const float* p = hidden.data<float>() + i * c;
  return Tensor::fromFloats({1, 1, c}, std::vector<float>(p, p + c));
}

std::int64_t argmax(const std::vector<float>& v) { return std::max_element(v.begin(), v.end()) - v.begin(); }

// Sets the model's products for one side of a comparison: float32 (the reference) or the
// products this CPU runs by default.
void useFloat32(bool exact) {
  setModelGemmType(exact || !cpuHasNativeBf16() ? GemmType::float32 : GemmType::bfloat16);
}

struct Figures {
  double encoder = 0;  // relative RMS of the features
  double prompt = 0;   // worst row of the prompt pass's logits
  double steps = 0;    // worst single step's logits
  int agreed = 0;      // greedy tokens equal to float32's
  int excused = 0;     // different, where float32's top two lie within 1 % of the row's spread
  int missed = 0;      // different otherwise
};

// The encoder on one window; a prompt pass of 25 tokens (more than a few-row product takes);
// then 40 single steps, each fed float32's greedy token, so both sides decode the same text.
// Every token already emitted is masked on both sides: greedy decoding of random weights
// otherwise repeats one token by a margin no rounding could move, and would compare one choice
// 40 times. Logits come from each row's hidden state on its own, as the decoder asks for them.
Figures measure(const WhisperModel& model) {
  constexpr int kSteps = 40;
  const Tensor mel = randomMel(model.dims(), 3);
  std::vector<std::int32_t> prompt = {50361};  // start of previous text, then 20 prompt tokens
  for (int i = 0; i < 20; ++i) prompt.push_back(1000 + 97 * i);
  for (const std::int32_t t : {50258, 50263, 50359, 50363}) prompt.push_back(t);  // sot, language, transcribe, no timestamps

  Figures f;
  Tensor features[2];
  std::vector<LayerCache> caches[2];
  std::vector<float> last[2];
  for (int side = 0; side < 2; ++side) {  // 0: float32, 1: the default products
    useFloat32(side == 0);
    features[side] = model.encoder()(mel);
    caches[side] = model.decoder().newCache();
  }
  f.encoder = relativeRms(features[1].data<float>(), features[0].data<float>(), features[0].numel());
  Tensor hidden[2];
  for (int side = 0; side < 2; ++side) {
    useFloat32(side == 0);
    hidden[side] = model.decoder()(tokenIds(prompt), features[side], caches[side]);
  }
  const auto logitsOf = [&](int side, const Tensor& row) {
    useFloat32(side == 0);
    return model.logits(row).toVector();
  };
  for (std::int64_t i = 0; i < hidden[0].dim(1); ++i) {
    for (int side = 0; side < 2; ++side) last[side] = logitsOf(side, rowOf(hidden[side], i));
    f.prompt = std::max(f.prompt, relativeRms(last[1].data(), last[0].data(), static_cast<std::int64_t>(last[0].size())));
  }
  std::vector<std::int64_t> emitted;
  for (int step = 0; step < kSteps; ++step) {
    // Tokens already emitted are masked on both sides, so that each step compares a new choice.
    for (const std::int64_t t : emitted) last[0][static_cast<std::size_t>(t)] = last[1][static_cast<std::size_t>(t)] = -INFINITY;
    const std::int64_t want = argmax(last[0]), got = argmax(last[1]);
    float low = INFINITY;
    for (const float v : last[0]) low = std::isfinite(v) ? std::min(low, v) : low;
    const float top = last[0][static_cast<std::size_t>(want)];
    if (got == want) {
      ++f.agreed;
    } else if (top - last[0][static_cast<std::size_t>(got)] <= 0.01 * (top - low)) {
      ++f.excused;
    } else {
      ++f.missed;
    }
    emitted.push_back(want);
    const Tensor token = tokenIds({static_cast<std::int32_t>(want)});
    for (int side = 0; side < 2; ++side) {
      useFloat32(side == 0);
      last[side] = logitsOf(side, model.decoder()(token, features[side], caches[side]));
    }
    f.steps = std::max(f.steps, relativeRms(last[1].data(), last[0].data(), static_cast<std::int64_t>(last[0].size())));
  }
  useFloat32(false);
  return f;
}

class WhisperAccuracyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tovik-accuracy-" + std::to_string(::getpid()));
  }
  void TearDown() override {
    fs::remove_all(root_);
    useFloat32(false);
  }

  // The figures of an 8-bit model (groups of 64, mapped from its file as installed) with
  // `outliers`, printed as one line of the table.
  Figures figuresFor(tools::OutlierChannels outliers) {
    tools::TestModelOptions options;
    options.dims = accuracyDimensions();
    options.quantization = WhisperQuantization{64, 8};
    options.outliers = outliers;
    const fs::path dir = root_ / ("k" + std::to_string(static_cast<int>(outliers.factor)) + "-c" + std::to_string(outliers.count));
    tools::writeTestModel(dir, options);
    const auto model = WhisperModel::load(dir);
    const Figures f = measure(*model);
    std::printf("%5.0f %8d %9.2f %% %9.2f %% %9.2f %% %5d %5d %5d\n", outliers.factor, outliers.count, 100 * f.encoder,
                100 * f.prompt, 100 * f.steps, f.agreed, f.excused, f.missed);
    RecordProperty("k" + std::to_string(static_cast<int>(outliers.factor)) + "_c" + std::to_string(outliers.count),
                   std::to_string(f.encoder) + " " + std::to_string(f.prompt) + " " + std::to_string(f.steps) + " " +
                       std::to_string(f.agreed) + "/" + std::to_string(f.excused) + "/" + std::to_string(f.missed));
    return f;
  }

  static void printHeader() {
    std::printf("    k channels   encoder     prompt      steps  agree excus  miss\n");
  }

  fs::path root_;
};

// Channels k times larger than the rest entering every product that reads a norm: with one
// scale per activation row the other values of such a row kept only a few levels (on these
// models the features were 10 % off at k = 50 on 4 channels, 39 % at k = 100 on 16, and the
// prompt pass's logits 13 % and 46 %). The bounds: features within 2 %, every row of logits
// within 1.5 %, and greedy tokens as float32's except where float32's own top two were within
// 1 % of the row's spread.
TEST_F(WhisperAccuracyTest, OutlierChannelsKeepTheDefaultProductsCloseToFloat32) {
  printHeader();
  for (const float k : {10.0f, 50.0f, 100.0f}) {
    for (const int channels : {1, 4, 16}) {
      const Figures f = figuresFor({channels, k});
      const std::string name = "k = " + std::to_string(static_cast<int>(k)) + ", " + std::to_string(channels) + " channels";
      EXPECT_LE(f.encoder, 0.02) << name;
      EXPECT_LE(f.prompt, 0.015) << name;
      EXPECT_LE(f.steps, 0.015) << name;
      EXPECT_EQ(f.missed, 0) << name;
    }
  }
}

// The same figures without outliers (before: features 1.28 %, prompt pass 1.57 %, steps 1.02 %).
TEST_F(WhisperAccuracyTest, WithoutOutliersTheDefaultProductsStayClose) {
  printHeader();
  const Figures f = figuresFor({0, 1.0f});
  EXPECT_LE(f.encoder, 0.02);
  EXPECT_LE(f.prompt, 0.015);
  EXPECT_LE(f.steps, 0.015);
  EXPECT_EQ(f.missed, 0);
}

}  // namespace
}  // namespace tovik::speech
