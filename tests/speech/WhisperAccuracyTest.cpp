// The products the model runs by default, and the bf16 path beside them, against the float32
// path: on the project's generated models, whose activations may carry outlier channels (as
// trained transformers' do), and on models of normal weights quantised by a standard group
// quantiser, whose groups in a row differ in range as published models' do.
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
#include "speech/tensor/Half.h"
#include "speech/tensor/Int8Product.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/TileAttentionKernels.h"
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

// A model of `width` in heads of 64 with room for a prompt of 25 tokens and 140 steps.
WhisperDimensions standardDimensions(std::int64_t width, std::int64_t encoderLayers, std::int64_t decoderLayers) {
  WhisperDimensions d = accuracyDimensions();
  d.nAudioState = d.nTextState = width;
  d.nAudioHead = d.nTextHead = width / 64;
  d.nAudioLayer = encoderLayers;
  d.nTextLayer = decoderLayers;
  d.nTextCtx = 192;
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

double relativeRms(const std::vector<float>& a, const std::vector<float>& reference) {
  return relativeRms(a.data(), reference.data(), static_cast<std::int64_t>(reference.size()));
}

// Row i of hidden states [1, n, C] as its own [1, 1, C] tensor.
Tensor rowOf(const Tensor& hidden, std::int64_t i) {
  const std::int64_t c = hidden.dim(2);
  const float* p = hidden.data<float>() + i * c;
  return Tensor::fromFloats({1, 1, c}, std::vector<float>(p, p + c));
}

std::int64_t argmax(const std::vector<float>& v) { return std::max_element(v.begin(), v.end()) - v.begin(); }

// The paths compared: float32 (the reference), the bf16 path (every many-row product against
// 8-bit weights dequantised to bf16), the products the model runs by default (the setting as a
// model starts with it), and, where the CPU has no bf16 products, what stands in for the bf16
// path: the default's few-row products (on the same integer activations as the bf16 path's)
// over cross-attention keys and values rounded to bf16, everything else float32. The bf16
// path's steps round those, and besides them their queries and probabilities, and start from
// bf16 features and a bf16 prompt pass: the stand-in has the least of that rounding, so a
// default no further from float32 than it is no further than the bf16 path. Without native
// bf16 the bf16 path itself is not compared.
enum Side { kFloat32, kBf16, kDefault, kBf16Cross, kSides };

const QuantizedGemm kDefaultGemm = quantizedGemm();

void use(Side side) {
  if (side == kDefault || side == kBf16Cross) {
    setModelProducts(defaultModelProducts());
  } else {
    setModelGemmType(side == kBf16 && cpuHasNativeBf16() ? GemmType::bfloat16 : GemmType::float32);
  }
  setQuantizedGemm(side == kBf16 ? QuantizedGemm::dequantized : kDefaultGemm);
}

// A cache holding the cross-attention of `features` in float32, rounded to bf16.
std::vector<LayerCache> bf16RoundedCross(const WhisperModel& model, const Tensor& features) {
  const ModelProducts products = modelProducts();
  setModelGemmType(GemmType::float32);  // float32 rows, not packed
  std::vector<LayerCache> cache = model.decoder().crossCache(features);
  setModelProducts(products);
  for (LayerCache& layer : cache) {
    for (Tensor* t : {&layer.crossKeys, &layer.crossValues}) {
      float* p = t->mutableData<float>();
      for (std::int64_t i = 0; i < t->numel(); ++i) p[i] = bf16ToFloat(floatToBf16(p[i]));
    }
  }
  return cache;
}

// The side that stands for the bf16 path here.
Side bf16Side() { return cpuHasNativeBf16() ? kBf16 : kBf16Cross; }

// Each figure for every side, float32's own being 0.
struct Figures {
  double encoder[kSides] = {};  // relative RMS of the features
  double prompt[kSides] = {};   // worst row of the prompt pass's logits
  double steps[kSides] = {};    // worst single step's logits
  int flipped[kSides] = {};     // greedy tokens other than float32's
  int excused[kSides] = {};     // of those, where float32's top two lie within 1 % of the row's spread
};

// The encoder on one window; a prompt pass of 25 tokens (more than a few-row product takes);
// then `steps` single steps, each fed float32's greedy token, so every side decodes the same
// text. Every token already emitted is masked on every side: greedy decoding of random weights
// otherwise repeats one token by a margin no rounding could move, and would compare one choice
// over and over. Logits come from each row's hidden state on its own, as the decoder asks for
// them.
Figures measure(const WhisperModel& model, int steps, bool withBf16) {
  // Where the default is the bf16 path, its figures are the bf16 path's.
  const bool same = kDefaultGemm == QuantizedGemm::dequantized && cpuHasNativeBf16();
  std::vector<int> sides = {kFloat32, kDefault};
  if (withBf16 && !same) sides.push_back(bf16Side());
  const Tensor mel = randomMel(model.dims(), 3);
  std::vector<std::int32_t> prompt = {50361};  // start of previous text, then 20 prompt tokens
  for (int i = 0; i < 20; ++i) prompt.push_back(1000 + 97 * i);
  for (const std::int32_t t : {50258, 50263, 50359, 50363}) prompt.push_back(t);  // sot, language, transcribe, no timestamps

  Figures f;
  Tensor features[kSides], hidden[kSides];
  std::vector<LayerCache> caches[kSides];
  std::vector<float> last[kSides];
  const auto logitsOf = [&](int side, const Tensor& row) {
    use(static_cast<Side>(side));
    return model.logits(row).toVector();
  };
  for (const int side : sides) {
    use(static_cast<Side>(side));
    features[side] = model.encoder()(mel);
    caches[side] = side == kBf16Cross ? bf16RoundedCross(model, features[side]) : model.decoder().crossCache(features[side]);
    hidden[side] = model.decoder()(tokenIds(prompt), features[side], caches[side]);
    f.encoder[side] = relativeRms(features[side].data<float>(), features[kFloat32].data<float>(), features[kFloat32].numel());
  }
  for (std::int64_t i = 0; i < hidden[kFloat32].dim(1); ++i) {
    for (const int side : sides) {
      last[side] = logitsOf(side, rowOf(hidden[side], i));
      f.prompt[side] = std::max(f.prompt[side], relativeRms(last[side], last[kFloat32]));
    }
  }
  std::vector<std::int64_t> emitted;
  for (int step = 0; step < steps; ++step) {
    for (const std::int64_t t : emitted) {
      for (const int side : sides) last[side][static_cast<std::size_t>(t)] = -INFINITY;
    }
    const std::int64_t want = argmax(last[kFloat32]);
    float low = INFINITY;
    for (const float v : last[kFloat32]) low = std::isfinite(v) ? std::min(low, v) : low;
    const float top = last[kFloat32][static_cast<std::size_t>(want)];
    for (const int side : sides) {
      const std::int64_t got = argmax(last[side]);
      if (got == want) continue;
      ++f.flipped[side];
      if (top - last[kFloat32][static_cast<std::size_t>(got)] <= 0.01 * (top - low)) ++f.excused[side];
    }
    emitted.push_back(want);
    const Tensor token = tokenIds({static_cast<std::int32_t>(want)});
    for (const int side : sides) {
      use(static_cast<Side>(side));
      last[side] = logitsOf(side, model.decoder()(token, features[side], caches[side]));
      f.steps[side] = std::max(f.steps[side], relativeRms(last[side], last[kFloat32]));
    }
  }
  use(kDefault);
  if (withBf16 && same) {
    f.encoder[kBf16] = f.encoder[kDefault];
    f.prompt[kBf16] = f.prompt[kDefault];
    f.steps[kBf16] = f.steps[kDefault];
    f.flipped[kBf16] = f.flipped[kDefault];
    f.excused[kBf16] = f.excused[kDefault];
  }
  return f;
}

const char* sideName(Side side) {
  switch (side) {
    case kDefault: return "default";
    case kBf16: return "bf16";
    case kBf16Cross: return "bf16 kv";
    default: return "float32";
  }
}

class WhisperAccuracyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tovik-accuracy-" + std::to_string(::getpid()));
  }
  void TearDown() override {
    fs::remove_all(root_);
    use(kDefault);
  }

  // The figures of an 8-bit model (groups of 64, mapped from its file as installed), printed
  // as lines of the table (the default path, then the bf16 path when it is compared).
  Figures figuresFor(const std::string& name, const tools::TestModelOptions& options, int steps, bool withBf16) {
    const fs::path dir = root_ / name;
    tools::writeTestModel(dir, options);
    const auto model = WhisperModel::load(dir);
    const Figures f = measure(*model, steps, withBf16);
    for (const Side side : {kDefault, bf16Side()}) {
      if (side != kDefault && !withBf16) continue;
      std::printf("%-22s %-7s %8.3f %% %8.3f %% %8.3f %% %4d/%d (%d near ties)\n", name.c_str(), sideName(side),
                  100 * f.encoder[side], 100 * f.prompt[side], 100 * f.steps[side], f.flipped[side], steps, f.excused[side]);
    }
    const Side bf16 = bf16Side();
    RecordProperty(name, std::to_string(f.encoder[kDefault]) + " " + std::to_string(f.prompt[kDefault]) + " " +
                             std::to_string(f.steps[kDefault]) + " " + std::to_string(f.flipped[kDefault]) + " / " + sideName(bf16) + " " +
                             std::to_string(f.encoder[bf16]) + " " + std::to_string(f.prompt[bf16]) + " " +
                             std::to_string(f.steps[bf16]) + " " + std::to_string(f.flipped[bf16]));
    return f;
  }

  Figures outlierFigures(tools::OutlierChannels outliers) {
    tools::TestModelOptions options;
    options.dims = accuracyDimensions();
    options.quantization = WhisperQuantization{64, 8};
    options.outliers = outliers;
    return figuresFor("k" + std::to_string(static_cast<int>(outliers.factor)) + " c" + std::to_string(outliers.count), options, 40, false);
  }

  static void printHeader() {
    std::printf("model                  path     encoder     prompt      steps  flipped\n");
  }

  fs::path root_;
};

// Channels k times larger than the rest entering every product that reads a norm: with one
// scale per activation row the other values of such a row kept only a few levels (on these
// models the features were 10 % off at k = 50 on 4 channels, 39 % at k = 100 on 16, and the
// prompt pass's logits 13 % and 46 %); with 80 channels, more than the row-scaled products
// take out, 35 %. The bounds: features within 2 %, every row of logits within 1.5 %, and
// greedy tokens as float32's except where float32's own top two were within 1 % of the row's
// spread.
TEST_F(WhisperAccuracyTest, OutlierChannelsKeepTheDefaultProductsCloseToFloat32) {
  printHeader();
  const tools::OutlierChannels cases[] = {{1, 10}, {4, 10}, {16, 10}, {1, 50}, {4, 50}, {16, 50},
                                          {1, 100}, {4, 100}, {16, 100}, {80, 50}};
  for (const auto& outliers : cases) {
    const Figures f = outlierFigures(outliers);
    const std::string name = "k = " + std::to_string(static_cast<int>(outliers.factor)) + ", " + std::to_string(outliers.count) + " channels";
    EXPECT_LE(f.encoder[kDefault], 0.02) << name;
    EXPECT_LE(f.prompt[kDefault], 0.015) << name;
    EXPECT_LE(f.steps[kDefault], 0.015) << name;
    EXPECT_EQ(f.flipped[kDefault], f.excused[kDefault]) << name;
  }
}

// The same figures without outliers (before: features 1.28 %, prompt pass 1.57 %, steps 1.02 %).
TEST_F(WhisperAccuracyTest, WithoutOutliersTheDefaultProductsStayClose) {
  printHeader();
  const Figures f = outlierFigures({0, 1.0f});
  EXPECT_LE(f.encoder[kDefault], 0.02);
  EXPECT_LE(f.prompt[kDefault], 0.015);
  EXPECT_LE(f.steps[kDefault], 0.015);
  EXPECT_EQ(f.flipped[kDefault], f.excused[kDefault]);
}

// Normal weights through a standard group quantiser, 384 and 1280 wide (the latter one layer
// deep each side, to stay quick): the groups of a row differ in range, and a product that
// requantised each weight row to one scale (and each activation row to one) was 2–4 times as
// far from float32 as bf16 (features 1.6–3.1 %, steps 1.7–2.3 %, 13 of 400 greedy tokens
// flipped against bf16's 6). The default path must stay within 1.25 times bf16's error and
// within 1.5 % of float32, and flip no more of 140 greedy tokens than bf16 does. Where the CPU
// has no bf16 products (the default keeps float32's encoder and prompt products there, its steps
// on integer activations and 16-bit keys and values), it must be no further from float32 than
// the bf16 path's stand-in and flip no more.
TEST_F(WhisperAccuracyTest, StandardQuantisedModelsKeepTheDefaultAsCloseAsBf16) {
  printHeader();
  struct Case {
    const char* name;
    WhisperDimensions dims;
  };
  const Case cases[] = {{"normal 384", standardDimensions(384, 4, 2)}, {"normal 1280", standardDimensions(1280, 1, 1)}};
  for (const Case& c : cases) {
    tools::TestModelOptions options;
    options.dims = c.dims;
    options.quantization = WhisperQuantization{64, 8};
    options.style = tools::WeightStyle::gaussian;
    const Figures f = figuresFor(c.name, options, 140, true);
    // Against the stand-in, whose keys and values are bf16 (as a baseline CPU's default keeps
    // them too), float16's are not to be further at all.
    const Side bf16 = bf16Side();
    const double allowance = bf16 == kBf16 || kernels::tileType() == DType::bfloat16 ? 1.25 : 1.0;
    EXPECT_LE(f.encoder[kDefault], std::max(allowance * f.encoder[bf16], 1e-6)) << c.name;
    EXPECT_LE(f.prompt[kDefault], std::max(allowance * f.prompt[bf16], 1e-6)) << c.name;
    EXPECT_LE(f.steps[kDefault], std::max(allowance * f.steps[bf16], 1e-6)) << c.name;
    EXPECT_LE(f.encoder[kDefault], 0.015) << c.name;
    EXPECT_LE(f.steps[kDefault], 0.015) << c.name;
    EXPECT_LE(f.flipped[kDefault], f.flipped[bf16]) << c.name;
  }
}

}  // namespace
}  // namespace tovik::speech
