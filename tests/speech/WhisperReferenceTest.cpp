// The model against a second, deliberately plain Whisper forward pass written here in double
// precision from the published architecture: weights are looked up by their file keys, every
// step is a loop. The model's own paths are only compared with one another elsewhere, so a
// fault shared by them (the attention scale, a bias, a norm's place, a position offset) would
// pass there; here it cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "speech/WhisperModel.h"
#include "speech/tensor/Half.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/Quantize.h"
#include "tests/support/TempFolder.h"
#include "tools/whisper/TestModel.h"

namespace tovik::speech {
namespace {

using Matrix = std::vector<std::vector<double>>;  // [rows][cols]

class Reference {
 public:
  Reference(const WhisperDimensions& d, const std::map<std::string, Tensor>& weights) : d_(d), w_(weights) {}

  Matrix encode(const Matrix& mel) const {
    Matrix x = conv(mel, "encoder.conv1", 1);
    gelu(x);
    x = conv(x, "encoder.conv2", 2);
    gelu(x);
    const std::int64_t c = d_.nAudioState, half = c / 2;
    const double increment = std::log(10000.0) / static_cast<double>(half - 1);
    for (std::size_t p = 0; p < x.size(); ++p) {
      for (std::int64_t k = 0; k < half; ++k) {
        const double t = static_cast<double>(p) * std::exp(-increment * static_cast<double>(k));
        // The table is kept in the weights' type (float16 here).
        x[p][static_cast<std::size_t>(k)] += halfToFloat(floatToHalf(static_cast<float>(std::sin(t))));
        x[p][static_cast<std::size_t>(half + k)] += halfToFloat(floatToHalf(static_cast<float>(std::cos(t))));
      }
    }
    for (std::int64_t i = 0; i < d_.nAudioLayer; ++i) x = block("encoder.blocks." + std::to_string(i), x, nullptr, d_.nAudioHead);
    return norm(x, "encoder.ln_post");
  }

  // Logits of every position of `tokens`, decoded from position 0.
  Matrix decode(const std::vector<std::int32_t>& tokens, const Matrix& features) const {
    const std::vector<double> table = values("decoder.token_embedding.weight");
    const std::vector<double> positions = values("decoder.positional_embedding");
    const std::size_t c = static_cast<std::size_t>(d_.nTextState);
    Matrix x(tokens.size(), std::vector<double>(c));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      for (std::size_t j = 0; j < c; ++j) x[i][j] = table[static_cast<std::size_t>(tokens[i]) * c + j] + positions[i * c + j];
    }
    for (std::int64_t i = 0; i < d_.nTextLayer; ++i) x = block("decoder.blocks." + std::to_string(i), x, &features, d_.nTextHead);
    x = norm(x, "decoder.ln");
    // The output projection is the token embedding, transposed.
    Matrix logits(x.size(), std::vector<double>(static_cast<std::size_t>(d_.nVocab)));
    for (std::size_t i = 0; i < x.size(); ++i) {
      for (std::size_t v = 0; v < logits[i].size(); ++v) {
        double acc = 0;
        for (std::size_t j = 0; j < c; ++j) acc += x[i][j] * table[v * c + j];
        logits[i][v] = acc;
      }
    }
    return logits;
  }

 private:
  std::vector<double> values(const std::string& key) const {
    const auto f = w_.at(key).toVector();
    return {f.begin(), f.end()};
  }

  static void gelu(Matrix& x) {
    for (auto& row : x) {
      for (double& v : row) v = 0.5 * v * (1.0 + std::erf(v / std::sqrt(2.0)));
    }
  }

  // Kernel 3, padding 1; weight [out, kernel, in].
  Matrix conv(const Matrix& x, const std::string& name, std::size_t stride) const {
    const std::vector<double> w = values(name + ".weight"), b = values(name + ".bias");
    const std::size_t in = x[0].size(), out = b.size(), length = x.size();
    const std::size_t outLength = (length + 2 - 3) / stride + 1;
    Matrix y(outLength, std::vector<double>(out));
    for (std::size_t t = 0; t < outLength; ++t) {
      for (std::size_t o = 0; o < out; ++o) {
        double acc = b[o];
        for (std::size_t k = 0; k < 3; ++k) {
          const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(t * stride + k) - 1;
          if (p < 0 || p >= static_cast<std::ptrdiff_t>(length)) continue;
          for (std::size_t i = 0; i < in; ++i) acc += w[(o * 3 + k) * in + i] * x[static_cast<std::size_t>(p)][i];
        }
        y[t][o] = acc;
      }
    }
    return y;
  }

  Matrix linear(const Matrix& x, const std::string& name, bool bias) const {
    const std::vector<double> w = values(name + ".weight");
    const std::vector<double> b = bias ? values(name + ".bias") : std::vector<double>();
    const std::size_t in = x[0].size(), out = w.size() / in;
    Matrix y(x.size(), std::vector<double>(out));
    for (std::size_t r = 0; r < x.size(); ++r) {
      for (std::size_t o = 0; o < out; ++o) {
        double acc = bias ? b[o] : 0.0;
        for (std::size_t i = 0; i < in; ++i) acc += w[o * in + i] * x[r][i];
        y[r][o] = acc;
      }
    }
    return y;
  }

  Matrix norm(const Matrix& x, const std::string& name) const {
    const std::vector<double> w = values(name + ".weight"), b = values(name + ".bias");
    Matrix y = x;
    for (auto& row : y) {
      double mean = 0, var = 0;
      for (double v : row) mean += v;
      mean /= static_cast<double>(row.size());
      for (double v : row) var += (v - mean) * (v - mean);
      var /= static_cast<double>(row.size());
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = (row[i] - mean) / std::sqrt(var + 1e-5) * w[i] + b[i];
    }
    return y;
  }

  // Multi-head attention of x over `source` (x itself for self-attention); the key
  // projection has no bias; scores are scaled by head size^-1/2.
  Matrix attention(const std::string& name, const Matrix& x, const Matrix& source, bool causal, std::int64_t heads) const {
    const Matrix q = linear(x, name + ".query", true);
    const Matrix k = linear(source, name + ".key", false);
    const Matrix v = linear(source, name + ".value", true);
    const std::size_t width = q[0].size(), size = width / static_cast<std::size_t>(heads);
    Matrix merged(x.size(), std::vector<double>(width));
    for (std::size_t h = 0; h < static_cast<std::size_t>(heads); ++h) {
      for (std::size_t i = 0; i < x.size(); ++i) {
        const std::size_t visible = causal ? i + 1 : source.size();
        std::vector<double> p(visible);
        double top = -INFINITY, sum = 0;
        for (std::size_t j = 0; j < visible; ++j) {
          double s = 0;
          for (std::size_t e = 0; e < size; ++e) s += q[i][h * size + e] * k[j][h * size + e];
          p[j] = s / std::sqrt(static_cast<double>(size));
          top = std::max(top, p[j]);
        }
        for (double& s : p) sum += (s = std::exp(s - top));
        for (std::size_t j = 0; j < visible; ++j) {
          for (std::size_t e = 0; e < size; ++e) merged[i][h * size + e] += p[j] / sum * v[j][h * size + e];
        }
      }
    }
    return linear(merged, name + ".out", true);
  }

  static void add(Matrix& x, const Matrix& y) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      for (std::size_t j = 0; j < x[i].size(); ++j) x[i][j] += y[i][j];
    }
  }

  Matrix block(const std::string& name, Matrix x, const Matrix* features, std::int64_t heads) const {
    add(x, attention(name + ".attn", norm(x, name + ".attn_ln"), norm(x, name + ".attn_ln"), features != nullptr, heads));
    if (features) add(x, attention(name + ".cross_attn", norm(x, name + ".cross_attn_ln"), *features, false, heads));
    Matrix hidden = linear(norm(x, name + ".mlp_ln"), name + ".mlp1", true);
    gelu(hidden);
    add(x, linear(hidden, name + ".mlp2", true));
    return x;
  }

  WhisperDimensions d_;
  const std::map<std::string, Tensor>& w_;
};

Matrix rows(const Tensor& t) {
  const auto v = t.toVector();
  const std::size_t c = static_cast<std::size_t>(t.dim(-1));
  Matrix m(v.size() / c, std::vector<double>(c));
  for (std::size_t i = 0; i < v.size(); ++i) m[i / c][i % c] = v[i];
  return m;
}

// Largest difference over the largest magnitude of the reference.
double relativeMaxDiff(const Matrix& a, const Matrix& reference) {
  double diff = 0, top = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    for (std::size_t j = 0; j < reference[i].size(); ++j) {
      diff = std::max(diff, std::fabs(a[i][j] - reference[i][j]));
      top = std::max(top, std::fabs(reference[i][j]));
    }
  }
  return diff / top;
}

Tensor ids(const std::vector<std::int32_t>& tokens) {
  Tensor t = Tensor::empty({1, static_cast<std::int64_t>(tokens.size())}, DType::int32);
  std::copy(tokens.begin(), tokens.end(), t.mutableData<std::int32_t>());
  return t;
}

class WhisperReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override { setModelGemmType(GemmType::float32); }
  void TearDown() override { setModelProducts(defaultModelProducts()); }
};

// The weights file's keys and shapes, written out from the published layout for one encoder
// and one decoder block.
TEST_F(WhisperReferenceTest, ParameterKeysAreThoseOfTheWeightsFiles) {
  WhisperDimensions d = tools::smallTestDimensions();
  d.nAudioLayer = 1;
  d.nTextLayer = 1;
  const std::int64_t s = d.nAudioState, t = d.nTextState;
  std::map<std::string, Shape> expected = {
      {"encoder.conv1.weight", {s, 3, d.nMels}}, {"encoder.conv1.bias", {s}},
      {"encoder.conv2.weight", {s, 3, s}},       {"encoder.conv2.bias", {s}},
      {"encoder.ln_post.weight", {s}},           {"encoder.ln_post.bias", {s}},
      {"decoder.token_embedding.weight", {d.nVocab, t}},
      {"decoder.positional_embedding", {d.nTextCtx, t}},
      {"decoder.ln.weight", {t}},                {"decoder.ln.bias", {t}},
  };
  const auto addBlock = [&](const std::string& b, std::int64_t w, bool cross) {
    std::vector<std::string> attentions = {"attn"};
    if (cross) attentions.push_back("cross_attn");
    for (const auto& a : attentions) {
      for (const char* p : {"query", "key", "value", "out"}) expected[b + a + "." + p + ".weight"] = {w, w};
      for (const char* p : {"query", "value", "out"}) expected[b + a + "." + p + ".bias"] = {w};
      expected[b + a + "_ln.weight"] = {w};
      expected[b + a + "_ln.bias"] = {w};
    }
    expected[b + "mlp1.weight"] = {4 * w, w};
    expected[b + "mlp1.bias"] = {4 * w};
    expected[b + "mlp2.weight"] = {w, 4 * w};
    expected[b + "mlp2.bias"] = {w};
    expected[b + "mlp_ln.weight"] = {w};
    expected[b + "mlp_ln.bias"] = {w};
  };
  addBlock("encoder.blocks.0.", s, false);
  addBlock("decoder.blocks.0.", t, true);

  const WhisperModel model(d, DType::float16, std::nullopt, WhisperAttentionImplementation::fused);
  std::map<std::string, Shape> actual;
  for (const auto& p : model.parameters()) actual[p.path] = p.shape;
  EXPECT_EQ(actual, expected);
}

// Tolerance: the model computes in float32 what the reference computes in double; on this
// model they agree to 3.5e-6 (features) and 4e-7 (logits) of the largest value. 2e-5 leaves
// room for other CPUs' sum orders and still fails the subtlest fault tried: the tanh
// approximation of GELU in place of the exact one moves them by 2e-4 and 1.1e-4; a position
// off by one moves the logits by 0.23.
TEST_F(WhisperReferenceTest, EncoderAndDecoderMatchThePlainForwardPass) {
  tools::TestModelOptions options;
  options.dims = tools::smallTestDimensions();
  const auto weights = tools::makeTestWeights(options);
  const Reference reference(options.dims, weights);
  const tovik::testing::TempFolder dir;
  tools::writeTestModel(dir.path(), options);

  std::mt19937 rng(5);
  std::normal_distribution<float> dist(0.0f, 1.0f);
  std::vector<float> melValues(static_cast<std::size_t>(2 * options.dims.nAudioCtx * options.dims.nMels));
  for (auto& v : melValues) v = dist(rng);
  const Tensor mel = Tensor::fromFloats({1, 2 * options.dims.nAudioCtx, options.dims.nMels}, melValues);
  const Matrix expectedFeatures = reference.encode(rows(mel));
  const std::vector<std::int32_t> tokens = {50258, 50259, 50360, 440, 1029};
  const Matrix expectedLogits = reference.decode(tokens, expectedFeatures);

  for (const auto impl : {WhisperAttentionImplementation::fused, WhisperAttentionImplementation::reference}) {
    const auto model = WhisperModel::load(dir.path(), impl);
    const Tensor features = model->encoder()(mel);
    EXPECT_LT(relativeMaxDiff(rows(features), expectedFeatures), 2e-5);

    // A prompt of three on the empty cache, then one token at a time at offsets 3 and 4.
    auto cache = model->decoder().newCache();
    Matrix logits = rows(model->logits(model->decoder()(ids({tokens[0], tokens[1], tokens[2]}), features, cache)));
    for (std::size_t i = 3; i < tokens.size(); ++i) {
      logits.push_back(rows(model->logits(model->decoder()(ids({tokens[i]}), features, cache)))[0]);
    }
    EXPECT_LT(relativeMaxDiff(logits, expectedLogits), 2e-5);
  }
}

// Packed words as the published quantised models store them: a little-endian bit stream,
// value i at bits i·bits … i·bits + bits − 1, crossing word boundaries for 3, 5 and 6 bits.
TEST_F(WhisperReferenceTest, QuantisedWordsFollowThePublishedPacking) {
  struct Case {
    int bits;
    std::vector<std::uint32_t> words;  // of one 32-wide row
  };
  // Values 0, 1, 2, … (mod 2^bits), the last one the largest level, so that the quantiser
  // finds scale 1 and bias 0 and must write back the very same words.
  const auto value = [](int bits, int i) { return i == 31 ? (1 << bits) - 1 : i % (1 << bits); };
  const Case cases[] = {
      {8, {0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0xff1e1d1c}},
      {4, {0x76543210, 0xfedcba98, 0x76543210, 0xfedcba98}},
      // 6 bits: word 0 holds values 0 … 4 and the low two bits of 5.
      {6, {0x440c2040, 0xa2481c61, 0x3ce34c2c, 0x544d2450, 0xa6585d65, 0xfde75c6d}},
  };
  for (const auto& c : cases) {
    QuantizedMatrix q;
    q.bits = c.bits;
    q.groupSize = 32;
    q.weight = Tensor::empty({1, static_cast<std::int64_t>(c.words.size())}, DType::uint32);
    std::copy(c.words.begin(), c.words.end(), q.weight.mutableData<std::uint32_t>());
    q.scales = Tensor::fromFloats({1, 1}, {0.5f}).cast(DType::float16);
    q.biases = Tensor::fromFloats({1, 1}, {-1.0f}).cast(DType::float16);
    const auto values = dequantize(q).toVector();
    ASSERT_EQ(values.size(), 32u);
    for (int i = 0; i < 32; ++i) {
      EXPECT_EQ(values[static_cast<std::size_t>(i)], static_cast<float>(value(c.bits, i)) * 0.5f - 1.0f) << c.bits << " bits, value " << i;
    }
    // The quantiser writes the same words for the same values.
    std::vector<float> ramp(32);
    for (int i = 0; i < 32; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<float>(value(c.bits, i));
    const QuantizedMatrix back = quantize(Tensor::fromFloats({1, 32}, ramp), 32, c.bits);
    const std::uint32_t* w = back.weight.data<std::uint32_t>();
    EXPECT_EQ(std::vector<std::uint32_t>(w, w + c.words.size()), c.words) << c.bits << " bits";
  }
}

}  // namespace
}  // namespace tovik::speech
