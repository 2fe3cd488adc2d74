#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "speech/WhisperModel.h"
#include "speech/tensor/AttentionKernels.h"
#include "speech/tensor/BufferPool.h"
#include "speech/tensor/Int8Product.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/MemoryAccounting.h"
#include "speech/tensor/Safetensors.h"
#include "speech/tensor/TensorError.h"
#include "speech/tensor/TileAttentionKernels.h"
#include "tests/speech/ProcessStatus.h"
#include "tools/whisper/TestModel.h"

namespace tovik::speech {
namespace {

namespace fs = std::filesystem;

Tensor randomMel(std::int64_t frames, std::int64_t mels, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> dist(0.0f, 1.0f);
  std::vector<float> v(static_cast<std::size_t>(frames * mels));
  for (auto& x : v) x = dist(rng);
  return Tensor::fromFloats({1, frames, mels}, v);
}

Tensor tokenIds(const std::vector<std::int32_t>& ids) {
  Tensor t = Tensor::empty({1, static_cast<std::int64_t>(ids.size())}, DType::int32);
  std::copy(ids.begin(), ids.end(), t.mutableData<std::int32_t>());
  return t;
}

Tensor lastRow(const Tensor& x) {
  const std::int64_t n = x.dim(1), c = x.dim(2);
  const auto v = x.toVector();
  return Tensor::fromFloats({1, 1, c}, std::vector<float>(v.begin() + (n - 1) * c, v.begin() + n * c));
}

float maxAbs(const Tensor& t) {
  float m = 0;
  for (const float v : t.toVector()) m = std::max(m, std::fabs(v));
  return m;
}

float maxAbsDiff(const Tensor& a, const Tensor& b) {
  EXPECT_EQ(a.shape(), b.shape());
  const auto x = a.toVector(), y = b.toVector();
  float m = 0;
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) m = std::max(m, std::fabs(x[i] - y[i]));
  return m;
}

// Root-mean-square difference over the root-mean-square of `reference`.
double relativeRms(const Tensor& a, const Tensor& reference) {
  const auto x = a.toVector(), y = reference.toVector();
  double diff = 0, norm = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    diff += (x[i] - y[i]) * double(x[i] - y[i]);
    norm += y[i] * double(y[i]);
  }
  return std::sqrt(diff / norm);
}

const std::vector<std::int32_t> kPrompt = {50258, 50259, 50360, 50364};  // any ids inside the vocabulary

class WhisperModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("tovik-whisper-" + std::to_string(::getpid()));
    tools::TestModelOptions options;
    options.dims = tools::smallTestDimensions();
    tools::writeTestModel(root_ / "f16", options);
    options.quantization = WhisperQuantization{64, 8};
    tools::writeTestModel(root_ / "q8", options);
    options.dims.nTextCtx = 64;  // room for a 50-token decode after the prompt
    tools::writeTestModel(root_ / "q8-long", options);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  void SetUp() override { setModelGemmType(GemmType::float32); }
  void TearDown() override { setModelProducts(defaultModelProducts()); }

  static Tensor melFor(const WhisperModel& m) { return randomMel(m.dims().nAudioCtx * 2, m.dims().nMels, 3); }

  struct Run {
    Tensor features;
    Tensor logits;  // every position, [1, n, vocab]
  };
  static Run run(const WhisperModel& m, const std::vector<std::int32_t>& tokens) {
    Run r;
    r.features = m.encoder()(melFor(m));
    auto cache = m.decoder().newCache();
    r.logits = m.logits(m.decoder()(tokenIds(tokens), r.features, cache));
    return r;
  }

  static inline fs::path root_;
};

TEST_F(WhisperModelTest, DimensionsDeriveTheLanguageCount) {
  WhisperDimensions d = tools::smallTestDimensions();
  d.nVocab = 51864 + 2;
  EXPECT_TRUE(d.isMultilingual());
  EXPECT_EQ(d.numLanguages(), 100);
  d.nVocab = 51864 + 1;
  EXPECT_EQ(d.numLanguages(), 99);
  d.nVocab = 51864;
  EXPECT_FALSE(d.isMultilingual());
  EXPECT_EQ(d.numLanguages(), 99);
}

// Tolerance: the fused path and the reference differ only in the attention's arithmetic
// (the scale folded into the product, masked keys skipped instead of −65504 added), so
// they agree to float32 rounding: 1e-4 of the largest magnitude.
TEST_F(WhisperModelTest, FusedPathMatchesTheReferenceComputation) {
  const auto fused = WhisperModel::load(root_ / "f16", WhisperAttentionImplementation::fused);
  const auto reference = WhisperModel::load(root_ / "f16", WhisperAttentionImplementation::reference);
  const Run a = run(*fused, kPrompt), b = run(*reference, kPrompt);
  ASSERT_EQ(a.features.shape(), (Shape{1, 24, 64}));
  ASSERT_EQ(a.logits.shape(), (Shape{1, 4, 51866}));
  EXPECT_LT(maxAbsDiff(a.features, b.features), 1e-4f * maxAbs(b.features));
  EXPECT_LT(maxAbsDiff(a.logits, b.logits), 1e-4f * maxAbs(b.logits));
  EXPECT_GT(maxAbs(a.logits), 1.0f);  // the model computes something, not zeros
  // A window of the wrong length is refused with an error, not a crash.
  EXPECT_THROW(fused->encoder()(randomMel(30, 80, 1)), TensorError);
  EXPECT_THROW(fused->encoder()(randomMel(48, 128, 1)), TensorError);
}

// The 8-bit model is the float16 model quantised with groups of 64: its logits stay within
// the quantisation error (2 % relative RMS on these random weights; measured 0.7 %), and
// quantising the float16 model while loading gives the very same weights and logits.
TEST_F(WhisperModelTest, EightBitModelStaysWithinTheQuantisationError) {
  const auto f16 = WhisperModel::load(root_ / "f16");
  const auto q8 = WhisperModel::load(root_ / "q8");
  ASSERT_EQ(q8->quantization(), (WhisperQuantization{64, 8}));
  const Run full = run(*f16, kPrompt), quantized = run(*q8, kPrompt);
  const double error = relativeRms(quantized.logits, full.logits);
  EXPECT_LT(error, 0.02);
  EXPECT_GT(error, 0.0);  // it really ran quantised
  RecordProperty("relative_rms_logits", std::to_string(error));

  const auto onLoad = WhisperModel::load(root_ / "f16", WhisperAttentionImplementation::fused,
                                         WhisperModel::LoadTimeQuantization{WhisperModel::LoadTimeQuantization::Scope::all, 64, 8});
  const Run same = run(*onLoad, kPrompt);
  EXPECT_EQ(same.logits.toVector(), quantized.logits.toVector());
}

// The 8-bit products of many rows the CPU can run: dequantised to bf16 always (the default),
// with `all` in row-scaled int8 too where it has the instructions.
std::vector<QuantizedGemm> quantizedGemmsHere(bool all) {
  if (all && cpuHasInt8DotProducts()) return {QuantizedGemm::dequantized, QuantizedGemm::rowScaledInt8};
  return {QuantizedGemm::dequantized};
}

std::string nameOf(QuantizedGemm gemm) { return gemm == QuantizedGemm::rowScaledInt8 ? "row-scaled int8" : "bf16"; }

std::string nameOf(ModelProducts products) {
  switch (products) {
    case ModelProducts::float32: return "float32";
    case ModelProducts::roundedSteps: return "rounded steps";
    case ModelProducts::bfloat16: break;
  }
  return "bf16";
}

// Where the CPU multiplies bf16 natively the model's products use it: bf16 operands carry
// 8-bit mantissas, so the logits move by well under 2 % relative RMS (measured 0.4 %); int8
// many-row products with per-row scales add their rounding (measured 0.7 %, features 1.0 %).
TEST_F(WhisperModelTest, Bf16ProductsStayCloseToFloat32) {
  if (!cpuHasNativeBf16()) GTEST_SKIP() << "no native bf16 on this CPU";
  const auto model = WhisperModel::load(root_ / "q8");
  const Run exact = run(*model, kPrompt);
  for (const QuantizedGemm gemm : quantizedGemmsHere(true)) {
    setModelGemmType(GemmType::bfloat16);
    setQuantizedGemm(gemm);
    const Run fast = run(*model, kPrompt);
    setQuantizedGemm(QuantizedGemm::dequantized);
    const double error = relativeRms(fast.logits, exact.logits);
    const std::string name = nameOf(gemm);
    EXPECT_LT(error, 0.02) << name;
    EXPECT_GT(error, 0.0) << name;
    EXPECT_LT(relativeRms(fast.features, exact.features), 0.02) << name;
    RecordProperty("relative_rms_logits_" + name, std::to_string(error));
    RecordProperty("relative_rms_features_" + name, std::to_string(relativeRms(fast.features, exact.features)));
  }
}

std::int32_t argmax(const Tensor& logits) {
  const auto v = logits.toVector();
  return static_cast<std::int32_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

// The products the model runs by default (bf16 where native; many rows against 8-bit weights
// in int8 or dequantised to bf16) pick the same token as the float32 path at every position
// of a 50-token decode. Both are fed the same varied tokens: greedy decoding of random weights settles on one token and would compare one position 50 times.
TEST_F(WhisperModelTest, FiftyTokenDecodeAgreesWithTheFloat32PathOnEveryArgmax) {
  for (const QuantizedGemm gemm : quantizedGemmsHere(false)) {
    setQuantizedGemm(gemm);
    const auto model = WhisperModel::load(root_ / "q8-long");
    const ModelProducts fast = defaultModelProducts();
    const Tensor mel = melFor(*model);
    setModelGemmType(GemmType::float32);
    const Tensor exactFeatures = model->encoder()(mel);
    setModelProducts(fast);
    const Tensor fastFeatures = model->encoder()(mel);
    auto exactCache = model->decoder().newCache(), fastCache = model->decoder().newCache();
    Tensor tokens = tokenIds(kPrompt);
    std::set<std::int32_t> distinct;
    for (int position = 0; position < 50; ++position) {
      setModelGemmType(GemmType::float32);
      const std::int32_t expected = argmax(model->logits(lastRow(model->decoder()(tokens, exactFeatures, exactCache))));
      setModelProducts(fast);
      const std::int32_t got = argmax(model->logits(lastRow(model->decoder()(tokens, fastFeatures, fastCache))));
      ASSERT_EQ(got, expected) << "position " << position << " (" << nameOf(gemm) << ")";
      distinct.insert(expected);
      tokens = tokenIds({(440 + 997 * position) % 50000});
    }
    EXPECT_EQ(exactCache[0].length, static_cast<std::int64_t>(kPrompt.size()) + 49);
    EXPECT_GT(distinct.size(), 1u) << "a decode stuck on one token would prove little";
  }
  setQuantizedGemm(QuantizedGemm::dequantized);
}

struct LoadMemory {
  std::int64_t peak = 0;      // the most resident memory the load added at any moment
  std::int64_t mappedAfter = 0;  // file pages it left resident
};

// Resident memory through a load: the peak is reset first (clear_refs 5), so VmHWM after the
// load is this load's peak.
LoadMemory loadMemory(const std::function<std::unique_ptr<WhisperModel>()>& load) {
  memory::clearCache();
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::int64_t resident = statusBytes("VmRSS"), mapped = statusBytes("RssFile");
  const auto model = load();
  return {statusBytes("VmHWM") - resident, statusBytes("RssFile") - mapped};
}

// The older 16-bit model is quantised while it loads: once a weight is quantised nothing reads
// its 16-bit form again, so its pages go back (and come in only as they are quantised), and the
// load holds about what the 8-bit model holds instead of the whole file beside its quantised
// copy (before: 4 times the 8-bit model's peak here, with all of the file still resident).
TEST_F(WhisperModelTest, AFloat16ModelQuantisedAtLoadHoldsWhatTheEightBitModelHolds) {
  tools::TestModelOptions options;
  options.dims = tools::smallTestDimensions();
  options.dims.nAudioState = options.dims.nTextState = 512;
  options.dims.nAudioHead = options.dims.nTextHead = 8;
  tools::writeTestModel(root_ / "wide-f16", options);
  options.quantization = WhisperQuantization{64, 8};
  tools::writeTestModel(root_ / "wide-q8", options);
  const auto fileSize = static_cast<std::int64_t>(fs::file_size(root_ / "wide-f16" / "weights.safetensors"));
  const LoadMemory eightBit = loadMemory([&] { return WhisperModel::load(root_ / "wide-q8"); });
  const LoadMemory onLoad = loadMemory([&] {
    return WhisperModel::load(root_ / "wide-f16", WhisperAttentionImplementation::fused,
                              WhisperModel::LoadTimeQuantization{WhisperModel::LoadTimeQuantization::Scope::all, 64, 8});
  });
  EXPECT_LT(onLoad.peak, eightBit.peak * 5 / 4) << "16-bit file of " << fileSize << " bytes";
  EXPECT_LT(onLoad.mappedAfter, fileSize / 10);  // its norms, biases and convolutions only
  RecordProperty("peak_8bit_MB", std::to_string(eightBit.peak >> 20));
  RecordProperty("peak_16bit_quantised_MB", std::to_string(onLoad.peak >> 20));
}

// Once the buffer pool holds a window's working set, another window and further decoder
// steps take nothing new from the C library.
TEST_F(WhisperModelTest, SteadyStateWindowAndStepsAllocateNothing) {
  const auto model = WhisperModel::load(root_ / "q8");
  setModelProducts(defaultModelProducts());
  const Tensor mel = melFor(*model);
  const auto decodeSteps = [&](const Tensor& features) {
    auto cache = model->decoder().newCache();
    Tensor hidden = model->decoder()(tokenIds(kPrompt), features, cache);
    for (int i = 0; i < 8; ++i) hidden = model->decoder()(tokenIds({440}), features, cache);
    return model->logits(hidden);
  };
  // Results leave the pool at once: a buffer kept by the test would need a new one.
  const std::vector<float> first = decodeSteps(model->encoder()(mel)).toVector();
  const std::uint64_t before = memory::freshBufferCount();
  const std::vector<float> second = decodeSteps(model->encoder()(mel)).toVector();
  EXPECT_EQ(memory::freshBufferCount(), before);
  EXPECT_EQ(second, first) << "reused buffers change no result";
}

TEST_F(WhisperModelTest, IncrementalDecodingMatchesFullRecomputation) {
  const std::vector<std::int32_t> tokens = {50258, 50259, 50360, 440, 1029, 13};
  for (const auto impl : {WhisperAttentionImplementation::fused, WhisperAttentionImplementation::reference}) {
    for (const char* form : {"f16", "q8"}) {
      const auto model = WhisperModel::load(root_ / form, impl);
      const Tensor features = model->encoder()(melFor(*model));
      auto cache = model->decoder().newCache();
      Tensor hidden = model->decoder()(tokenIds({tokens[0], tokens[1], tokens[2]}), features, cache);
      for (std::size_t i = 3; i < tokens.size(); ++i) hidden = model->decoder()(tokenIds({tokens[i]}), features, cache);
      EXPECT_EQ(cache[0].length, 6);
      auto fresh = model->decoder().newCache();
      const Tensor all = model->decoder()(tokenIds(tokens), features, fresh);
      const Tensor incremental = model->logits(hidden), full = model->logits(lastRow(all));
      EXPECT_LT(maxAbsDiff(incremental, full), 1e-4f * maxAbs(full)) << form;
    }
  }
}

TEST_F(WhisperModelTest, CacheGrowsByOnePositionAndKeepsCrossAttention) {
  const auto model = WhisperModel::load(root_ / "f16");
  const Tensor features = model->encoder()(melFor(*model));
  auto cache = model->decoder().newCache();
  model->decoder()(tokenIds({1, 2, 3, 4, 5}), features, cache);
  // Made once for the whole text context (32 positions here), five of them in use.
  ASSERT_EQ(cache[1].selfKeys.shape(), (Shape{1, 2, 32, 32}));
  EXPECT_EQ(cache[1].length, 5);
  const Tensor crossKeys = cache[1].crossKeys;
  const std::byte* keys = cache[1].selfKeys.bytes();
  const std::vector<float> before = cache[1].selfKeys.toVector();
  model->decoder()(tokenIds({6}), features, cache);
  EXPECT_EQ(cache[1].length, 6);
  EXPECT_EQ(cache[1].selfKeys.bytes(), keys) << "a step writes into the same storage, no copy";
  const std::vector<float> after = cache[1].selfKeys.toVector();
  for (std::size_t head = 0; head < 2; ++head) {  // the earlier positions are untouched
    const auto first = static_cast<std::ptrdiff_t>(head * 32 * 32);
    EXPECT_TRUE(std::equal(before.begin() + first, before.begin() + first + 5 * 32, after.begin() + first));
  }
  EXPECT_EQ(cache[1].crossKeys.bytes(), crossKeys.bytes());  // not projected again
  // Different features on a warm cache change nothing: the cross keys are reused. Setting the
  // length back rewinds the cache to decode the same position again.
  const Tensor other = randomMel(24, 64, 99);
  const Tensor x = model->decoder()(tokenIds({7}), features, cache);
  for (LayerCache& layer : cache) layer.length = 6;
  const Tensor y = model->decoder()(tokenIds({7}), other, cache);
  EXPECT_EQ(x.toVector(), y.toVector());
  // Decoding past the text context is refused, not read past the table.
  auto full = model->decoder().newCache();
  std::vector<std::int32_t> many(33, 1);
  EXPECT_THROW(model->decoder()(tokenIds(many), features, full), TensorError);
  EXPECT_THROW(model->decoder()(tokenIds({51866}), features, full), TensorError);
  EXPECT_THROW(model->decoder()(tokenIds({}), features, full), TensorError);  // no token: nothing to attend from
}

// With the default products, on every CPU, the cross-attention's keys and values are packed
// once in 16 bits (for the bf16 kernel where the CPU has it, else in tiles), on the first call,
// in place of the float32 ones; the later steps read that packing and nothing else. Pinned to
// float32 they stay float32.
TEST_F(WhisperModelTest, DefaultDecodingPacksCrossAttentionOnce) {
  const auto model = WhisperModel::load(root_ / "q8");
  {
    auto exact = model->decoder().newCache();
    model->decoder()(tokenIds({1, 2, 3}), model->encoder()(melFor(*model)), exact);
    EXPECT_FALSE(exact[1].crossPacked.defined());
    EXPECT_EQ(exact[1].crossKeys.dtype(), DType::float32);
  }
  setModelProducts(defaultModelProducts());
  const Tensor features = model->encoder()(melFor(*model));
  auto cache = model->decoder().newCache();
  model->decoder()(tokenIds({1, 2, 3}), features, cache);
  ASSERT_TRUE(cache[1].crossPacked.defined());
  EXPECT_EQ(cache[1].crossPacked.layout, kernels::bf16AttentionAvailable(32) ? PackedLayout::bf16Kernel : PackedLayout::tiles);
  EXPECT_EQ(cache[1].crossPacked.keys.dtype(), kernels::bf16AttentionAvailable(32) ? DType::bfloat16 : kernels::tileType());
  EXPECT_EQ(cache[1].crossPacked.keys.nbytes(), cache[1].crossPacked.values.nbytes());
  EXPECT_LE(cache[1].crossPacked.keys.nbytes(), static_cast<std::size_t>(64 * 32 * 2 * model->dims().nTextHead))
      << "16 bits for each of the 24 positions, padded to 64";
  EXPECT_FALSE(cache[1].crossKeys.defined()) << "no float32 copy beside the packing";
  const std::byte* packed = cache[1].crossPacked.keys.bytes();
  const Tensor x = model->decoder()(tokenIds({4}), features, cache);
  EXPECT_EQ(cache[1].crossPacked.keys.bytes(), packed);
  for (LayerCache& layer : cache) layer.length = 3;
  EXPECT_EQ(model->decoder()(tokenIds({4}), randomMel(24, 64, 99), cache).toVector(), x.toVector());
}

TEST_F(WhisperModelTest, OneCrossCacheServesEveryDecodeOfAWindow) {
  for (const ModelProducts products : {ModelProducts::float32, defaultModelProducts()}) {
    setModelProducts(products);
    const auto model = WhisperModel::load(root_ / "q8");
    const Tensor features = model->encoder()(melFor(*model));
    auto fresh = model->decoder().newCache();
    const Tensor prompt = model->decoder()(tokenIds({1, 2, 3}), features, fresh);
    const Tensor step = model->decoder()(tokenIds({4}), features, fresh);

    const std::vector<LayerCache> cross = model->decoder().crossCache(features);
    for (int attempt = 0; attempt < 2; ++attempt) {  // two decodes from one projection
      auto cache = cross;
      EXPECT_EQ(model->decoder()(tokenIds({1, 2, 3}), features, cache).toVector(), prompt.toVector());
      EXPECT_EQ(model->decoder()(tokenIds({4}), features, cache).toVector(), step.toVector());
      EXPECT_EQ(cache[1].length, 4);
      const bool packed = products != ModelProducts::float32;
      EXPECT_EQ(packed ? cache[1].crossPacked.keys.bytes() : cache[1].crossKeys.bytes(),
                packed ? cross[1].crossPacked.keys.bytes() : cross[1].crossKeys.bytes())
          << "not projected again";
    }
    for (const LayerCache& layer : cross) {  // each decode made its own self-attention part
      EXPECT_EQ(layer.length, 0);
      EXPECT_FALSE(layer.selfKeys.defined());
    }
  }
}

// A few tokens' steps run as one team of threads; every output is computed by one thread in
// a fixed order, so the team gives the same bits as one thread.
TEST_F(WhisperModelTest, StepsOnOneTeamEqualStepsOnOneThread) {
  const auto model = WhisperModel::load(root_ / "q8-long");
  const int threads = omp_get_max_threads();
  for (const ModelProducts products : {ModelProducts::float32, defaultModelProducts()}) {
    setModelProducts(products);
    const Tensor features = model->encoder()(melFor(*model));
    const auto decode = [&] {
      auto cache = model->decoder().crossCache(features);
      std::vector<float> all = model->logits(model->decoder()(tokenIds(kPrompt), features, cache)).toVector();
      for (int i = 0; i < 30; ++i) {
        const auto logits = model->logits(model->decoder()(tokenIds({(440 + 997 * i) % 50000}), features, cache)).toVector();
        all.insert(all.end(), logits.begin(), logits.end());
      }
      return all;
    };
    const std::vector<float> team = decode();
    omp_set_num_threads(1);
    const std::vector<float> alone = decode();
    omp_set_num_threads(threads);
    EXPECT_EQ(team, alone) << nameOf(products);
  }
}

// x [1, n, C] → its rows at `positions`, [1, positions, C].
Tensor rowsOf(const Tensor& x, const std::vector<std::int64_t>& positions) {
  const std::int64_t c = x.dim(2);
  const auto v = x.toVector();
  std::vector<float> out;
  for (const std::int64_t p : positions) out.insert(out.end(), v.begin() + p * c, v.begin() + (p + 1) * c);
  return Tensor::fromFloats({1, static_cast<std::int64_t>(positions.size()), c}, out);
}

// The output projection of a step runs on the layers' team when the table is quantised, after
// the pass otherwise; each logit is still one thread's sum in a fixed order: the same bits as
// projecting the hidden states apart.
TEST_F(WhisperModelTest, LogitsWithThePassEqualLogitsOfItsHiddenStates) {
  for (const char* form : {"q8-long", "f16"}) {
    const auto model = WhisperModel::load(root_ / form);
    for (const ModelProducts products : {ModelProducts::float32, defaultModelProducts()}) {
      setModelProducts(products);
      const std::string where = std::string(form) + " " + nameOf(products);
      const Tensor features = model->encoder()(melFor(*model));
      auto joined = model->decoder().crossCache(features);
      auto apart = model->decoder().crossCache(features);
      const std::vector<std::int64_t> chosen = {3, 0, 2};
      const Tensor prompt = model->decoder().logits(tokenIds(kPrompt), features, joined, chosen);
      EXPECT_EQ(prompt.shape(), (Shape{1, 3, model->dims().nVocab})) << where;
      EXPECT_EQ(prompt.toVector(), model->logits(rowsOf(model->decoder()(tokenIds(kPrompt), features, apart), chosen)).toVector())
          << where;
      for (int i = 0; i < 6; ++i) {
        const Tensor token = tokenIds({(440 + 997 * i) % 50000});
        const std::vector<std::int64_t> only = {0};
        EXPECT_EQ(model->decoder().logits(token, features, joined, only).toVector(),
                  model->logits(model->decoder()(token, features, apart)).toVector())
            << where << ", step " << i;
      }
      EXPECT_EQ(joined.front().length, apart.front().length);
    }
  }
}

TEST_F(WhisperModelTest, LogitsOfAPositionOutsideTheCallAreRefused) {
  const auto model = WhisperModel::load(root_ / "q8");
  const Tensor features = model->encoder()(melFor(*model));
  for (const std::int64_t position : {std::int64_t{-1}, std::int64_t{2}}) {
    auto cache = model->decoder().newCache();
    const std::vector<std::int64_t> positions = {0, position};
    EXPECT_THROW(model->decoder().logits(tokenIds({1, 2}), features, cache, positions), TensorError) << position;
  }
}

// The layers keep float32 copies of their 16-bit norms and biases: a later update must replace them too.
TEST_F(WhisperModelTest, AnUpdateReplacesTheFloatCopiesOfNormsAndBiases) {
  const auto model = WhisperModel::load(root_ / "f16");
  const Tensor features = model->encoder()(melFor(*model));
  auto weights = readSafetensors(root_ / "f16" / "weights.safetensors");
  weights.erase("alignment_heads");
  const std::int64_t width = model->dims().nTextState;
  const auto filled = [&](float value) {
    return Tensor::fromFloats({width}, std::vector<float>(static_cast<std::size_t>(width), value)).cast(DType::float16);
  };
  weights["decoder.ln.weight"] = filled(0.0f);
  weights["decoder.ln.bias"] = filled(0.5f);
  auto cache = model->decoder().newCache();
  const std::vector<float> before = model->decoder()(tokenIds({1}), features, cache).toVector();
  EXPECT_NE(before, std::vector<float>(before.size(), 0.5f));
  model->update(weights);
  cache = model->decoder().newCache();
  EXPECT_EQ(model->decoder()(tokenIds({1}), features, cache).toVector(), std::vector<float>(before.size(), 0.5f));
}

}  // namespace
}  // namespace tovik::speech
