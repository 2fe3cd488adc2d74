// A NaN or an infinity that reaches the model's products on any path (the mel, a weight, a
// cached row) ends the window with the recogniser's error: int8 levels cast from a NaN, a
// maximum that passes a NaN over, or an exponential clamped to 0 would otherwise turn it into
// plausible logits, and into text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ScriptedModels.h"
#include "speech/MLXWhisperError.h"
#include "speech/WhisperDecoder.h"
#include "speech/tensor/Half.h"
#include "speech/tensor/Int8Product.h"
#include "speech/tensor/Kernels.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/PackedAttention.h"
#include "speech/tensor/Safetensors.h"
#include "tools/whisper/TestModel.h"

namespace tovik::speech {
namespace {

namespace fs = std::filesystem;

// The paths a product can take: float32 (the reference), float32 with the steps' rounding
// kernels (byte products, 16-bit cross-attention keys and values: the default without native
// bf16), bf16 on dequantised weights (the default with it), and int8 for many rows where the
// CPU has it.
struct Path {
  const char* name;
  ModelProducts products;
  QuantizedGemm gemm;
};

std::vector<Path> pathsHere() {
  std::vector<Path> paths = {{"float32", ModelProducts::float32, QuantizedGemm::dequantized},
                             {"rounded steps", ModelProducts::roundedSteps, QuantizedGemm::dequantized}};
  if (cpuHasNativeBf16()) {
    paths.push_back({"bf16", ModelProducts::bfloat16, QuantizedGemm::dequantized});
    if (cpuHasInt8DotProducts()) paths.push_back({"int8", ModelProducts::bfloat16, QuantizedGemm::rowScaledInt8});
  }
  return paths;
}

void use(const Path& path) {
  setModelProducts(path.products);
  setQuantizedGemm(path.gemm);
}

const float kValues[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};

std::string nameOf(float v) { return std::isnan(v) ? "NaN" : v > 0 ? "+inf" : "-inf"; }

// Runs `body` and says whether it ended with the recogniser's non-finite error.
bool endsWithNonFiniteError(const std::function<void()>& body) {
  try {
    body();
  } catch (const MLXWhisperError& e) {
    return e.errorCase() == MLXWhisperError::Case::nonFinite;
  }
  return false;
}

// The small 8-bit test model (its encoder's 24 positions and a prompt pass of 25 tokens are
// many-row products), with one group scale of `poisoned` set to `value` when given.
fs::path writeModel(const fs::path& dir, const std::string& poisoned = "", float value = 0) {
  tools::TestModelOptions options;
  options.dims = tools::smallTestDimensions();
  options.quantization = WhisperQuantization{64, 8};
  auto weights = tools::makeTestWeights(options);
  if (!poisoned.empty()) {
    Tensor& scales = weights.at(poisoned);
    std::vector<float> v = scales.toVector();
    v[5] = value;
    scales = Tensor::fromFloats(scales.shape(), v).cast(scales.dtype());
  }
  fs::create_directories(dir);
  std::ofstream(dir / "config.json") << tools::testModelConfig(options);
  writeSafetensors(dir / "weights.safetensors", weights);
  return dir;
}

// Key (or value) `position` of head 0 of a cross-attention cache set to `value`, in whichever
// form the cache holds it: float32 rows, or an attention kernel's packed layouts. Of a key only
// the first channel: its score is then an infinity of either sign (or NaN), and an infinitely
// negative score is one a softmax would quietly weigh 0.
void poisonCrossRow(LayerCache& cache, std::int64_t position, bool key, float value) {
  if (cache.crossPacked.defined() && cache.crossPacked.layout == PackedLayout::tiles) {
    const std::int64_t d = cache.crossPacked.width;
    const std::uint16_t bits = cache.crossPacked.keys.dtype() == DType::float16 ? floatToHalf(value) : floatToBf16(value);
    if (key) {
      // Tiles of 64 keys; each channel's 64 values side by side.
      cache.crossPacked.keys.mutableData<std::uint16_t>()[(position / 64) * 64 * d + position % 64] = bits;
    } else {
      // Rows of d.
      std::uint16_t* row = cache.crossPacked.values.mutableData<std::uint16_t>() + position * d;
      std::fill(row, row + d, bits);
    }
    return;
  }
  if (cache.crossPacked.defined()) {
    const std::int64_t d = cache.crossPacked.width;
    const std::uint16_t bits = floatToBf16(value);
    if (key) {
      // Groups of 16 keys; each channel pair of the 16 side by side.
      cache.crossPacked.keys.mutableData<std::uint16_t>()[(position / 16) * 16 * d + (position % 16) * 2] = bits;
    } else {
      // Pairs of keys; each channel's two values side by side.
      std::uint16_t* pair = cache.crossPacked.values.mutableData<std::uint16_t>() + (position / 2) * 2 * d + position % 2;
      for (std::int64_t c = 0; c < d; ++c) pair[c * 2] = bits;
    }
    return;
  }
  Tensor& rows = key ? cache.crossKeys : cache.crossValues;
  float* row = rows.mutableData<float>() + position * rows.dim(3);
  std::fill(row, row + (key ? 1 : rows.dim(3)), value);
}

class WhisperNonFiniteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { root_ = fs::temp_directory_path() / ("tovik-nonfinite-" + std::to_string(::getpid())); }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  void TearDown() override {
    setModelProducts(defaultModelProducts());
    setQuantizedGemm(QuantizedGemm::dequantized);
  }

  static WhisperDecodeOptions promptOptions() {
    WhisperDecodeOptions o;
    o.language = "ru";
    for (int i = 0; i < 20; ++i) o.promptTokens.push_back(1000 + 37 * i);  // 25 initial tokens
    o.sampleLength = 4;
    return o;
  }

  static Tensor mel() {
    std::vector<float> v(48 * 80);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.37f * static_cast<float>(i));
    return Tensor::fromFloats({48, 80}, v);
  }

  static inline fs::path root_;
};

// The table: every non-finite value × the mel, one weight of the encoder or of the decoder,
// a cross-attention key row or value row × every path. Each must end with the error, on a
// decoding with a prompt (its pass is a many-row product) and on one without (few rows only).
TEST_F(WhisperNonFiniteTest, EveryPlaceAndPathEndsTheWindowWithTheRecognisersError) {
  const fs::path clean = writeModel(root_ / "clean");
  const auto model = WhisperModel::load(clean);
  WhisperDecoder decoder(*model, testing::bundleTokenizer(), nullptr, TokenSampler(3));
  int index = 0;
  for (const float value : kValues) {
    const std::string encoderWeight = "encoder.blocks.0.mlp1.scales", decoderWeight = "decoder.blocks.0.mlp1.scales";
    const auto encoderPoisoned = WhisperModel::load(writeModel(root_ / ("e" + std::to_string(index)), encoderWeight, value));
    const auto decoderPoisoned = WhisperModel::load(writeModel(root_ / ("d" + std::to_string(index)), decoderWeight, value));
    ++index;
    WhisperDecoder encoderSide(*encoderPoisoned, testing::bundleTokenizer(), nullptr, TokenSampler(3));
    WhisperDecoder decoderSide(*decoderPoisoned, testing::bundleTokenizer(), nullptr, TokenSampler(3));
    for (const Path& path : pathsHere()) {
      use(path);
      const std::string where = nameOf(value) + " on the " + path.name + " path";
      Tensor bad = mel().clone();
      bad.mutableData<float>()[100] = value;
      EXPECT_TRUE(endsWithNonFiniteError([&] { decoder.encode(bad); })) << "in the mel, " << where;
      EXPECT_TRUE(endsWithNonFiniteError([&] { encoderSide.encode(mel()); })) << "in an encoder weight, " << where;

      const Tensor features = decoder.encode(mel());
      for (const bool prompt : {true, false}) {
        WhisperDecodeOptions options = prompt ? promptOptions() : WhisperDecodeOptions{"ru", {}, 0, 4};
        const std::string how = where + (prompt ? ", with a prompt" : ", without one");
        EXPECT_TRUE(endsWithNonFiniteError([&] { decoderSide.decode(decoderSide.window(decoderSide.encode(mel())), options); }))
            << "in a decoder weight, " << how;
        for (const bool key : {true, false}) {
          WhisperDecoder::Window window = decoder.window(features);
          poisonCrossRow(window.cross[0], 3, key, value);
          EXPECT_TRUE(endsWithNonFiniteError([&] { decoder.decode(window, options); }))
              << "in a cross-attention " << (key ? "key" : "value") << " row, " << how;
        }
        EXPECT_NO_THROW(decoder.decode(decoder.window(features), options)) << "the clean model, " << how;
      }
    }
  }
}

// A self-attention row of the cache (filled by the prompt pass, read by every step): the step
// after it gives logits that are not all finite, which is what the decoder refuses.
TEST_F(WhisperNonFiniteTest, ACachedSelfAttentionRowReachesTheStepsLogits) {
  const auto model = WhisperModel::load(writeModel(root_ / "self"));
  Tensor prompt = Tensor::empty({1, 25}, DType::int32);
  for (int i = 0; i < 25; ++i) prompt.mutableData<std::int32_t>()[i] = 1000 + 37 * i;
  Tensor token = Tensor::empty({1, 1}, DType::int32);
  token.mutableData<std::int32_t>()[0] = 440;
  for (const Path& path : pathsHere()) {
    use(path);
    const Tensor features = model->encoder()(mel().reshape({1, 48, 80}));
    for (const float value : kValues) {
      for (const bool key : {true, false}) {
        auto cache = model->decoder().newCache();
        model->decoder()(prompt, features, cache);
        Tensor& rows = key ? cache[1].selfKeys : cache[1].selfValues;
        float* row = rows.mutableData<float>() + 7 * rows.dim(3);  // head 0, position 7
        std::fill(row, row + (key ? 1 : rows.dim(3)), value);      // of a key its first channel
        const Tensor logits = model->logits(model->decoder()(token, features, cache));
        EXPECT_FALSE(kernels::allFinite(logits.data<float>(), logits.numel()))
            << nameOf(value) << " in a self-attention " << (key ? "key" : "value") << " row, " << path.name;
      }
    }
  }
}

}  // namespace
}  // namespace tovik::speech
