#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "speech/tensor/Half.h"
#include "speech/tensor/Int8Product.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/MemoryAccounting.h"
#include "speech/tensor/BufferPool.h"
#include "speech/tensor/Ops.h"
#include "speech/tensor/Quantize.h"
#include "tools/whisper/TestModel.h"

namespace tovik::speech {
namespace {

class Int8ProductTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cpuHasNativeBf16() || !cpuHasInt8DotProducts()) GTEST_SKIP() << "no int8 dot products on this CPU";
    setModelGemmType(GemmType::bfloat16);
    setQuantizedGemm(QuantizedGemm::rowScaledInt8);
  }
  void TearDown() override {
    setModelProducts(defaultModelProducts());
    setQuantizedGemm(QuantizedGemm::dequantized);
  }
};

// An 8-bit matrix from its levels, with one scale and bias for every group.
QuantizedMatrix fromLevels(std::int64_t rows, std::int64_t cols, int group, const std::vector<std::uint8_t>& levels,
                           float scale, float bias) {
  QuantizedMatrix q;
  q.groupSize = group;
  q.bits = 8;
  q.weight = Tensor::zeros(quantizedWeightShape(rows, cols, group, 8), DType::uint32);
  std::memcpy(q.weight.mutableData<std::uint32_t>(), levels.data(), levels.size());
  const Shape s = quantizedScalesShape(rows, cols, group);
  q.scales = Tensor::empty(s, DType::float16);
  q.biases = Tensor::empty(s, DType::float16);
  for (std::int64_t i = 0; i < shapeElements(s); ++i) {
    q.scales.mutableData<std::uint16_t>()[i] = floatToHalf(scale);
    q.biases.mutableData<std::uint16_t>()[i] = floatToHalf(bias);
  }
  return q;
}

// n normal values of standard deviation `sd`, the same for a seed.
std::vector<float> normalValues(std::int64_t n, float sd, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.0f, sd);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = normal(rng);
  return v;
}

// Root-mean-square difference over the root-mean-square of `exact`.
double relativeRms(const std::vector<float>& got, const std::vector<double>& exact) {
  double error = 0, norm = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    error += (got[i] - exact[i]) * (got[i] - exact[i]);
    norm += exact[i] * exact[i];
  }
  return std::sqrt(error / norm);
}

// y = x · wᵀ + bias in double precision.
std::vector<double> exactProduct(const std::vector<float>& x, const std::vector<float>& w, const std::vector<float>& bias,
                                 std::int64_t m, std::int64_t n, std::int64_t k) {
  std::vector<double> y(static_cast<std::size_t>(m * n));
  for (std::int64_t r = 0; r < m; ++r) {
    for (std::int64_t j = 0; j < n; ++j) {
      double acc = bias.empty() ? 0.0 : bias[static_cast<std::size_t>(j)];
      for (std::int64_t i = 0; i < k; ++i) acc += double(x[static_cast<std::size_t>(r * k + i)]) * w[static_cast<std::size_t>(j * k + i)];
      y[static_cast<std::size_t>(r * n + j)] = acc;
    }
  }
  return y;
}

// Weight rows whose largest magnitude is 127 and input rows that span 255 steps of one,
// all whole numbers, quantise without loss, so the product must be exact: any slip in layout,
// transposition, scaling or zero points shows.
TEST_F(Int8ProductTest, WholeNumbersGiveTheExactProduct) {
  struct Case {
    std::int64_t m, n, k;
    int group;
  };
  for (const Case c : {Case{17, 5, 64, 64}, Case{33, 37, 96, 32}, Case{130, 19, 384, 128}}) {
    std::mt19937 rng(static_cast<std::uint32_t>(c.m * 1000 + c.n));
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(c.n * c.k));
    for (auto& l : levels) l = static_cast<std::uint8_t>(1 + rng() % 255);  // w = l − 128 in [−127, 127]
    for (std::int64_t j = 0; j < c.n; ++j) levels[static_cast<std::size_t>(j * c.k + (j % c.k))] = j % 2 ? 255 : 1;
    const QuantizedMatrix q = fromLevels(c.n, c.k, c.group, levels, 1.0f, -128.0f);
    std::vector<float> x(static_cast<std::size_t>(c.m * c.k));
    // Rows spanning −128…127 (zero point 128) and, every third, 0…255 (zero point 0): one step each.
    for (std::int64_t r = 0; r < c.m; ++r) {
      const int low = r % 3 ? -128 : 0;
      for (std::int64_t i = 0; i < c.k; ++i) x[static_cast<std::size_t>(r * c.k + i)] = static_cast<float>(low + static_cast<int>(rng() % 256));
      x[static_cast<std::size_t>(r * c.k)] = static_cast<float>(low);
      x[static_cast<std::size_t>(r * c.k + c.k - 1)] = static_cast<float>(low + 255);
    }
    const Tensor xt = Tensor::fromFloats({c.m, c.k}, x);
    const std::vector<double> expected = exactProduct(x, dequantize(q).toVector(), {}, c.m, c.n, c.k);
    const std::vector<float> got = quantizedLinear(xt, q, Tensor()).toVector();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << c.m << "×" << c.n << " at " << i;
  }
}

// Against the double-precision product with the 8-bit weights as stored: rows with an
// outlier, an all-zero row, every output form. Rounding each row of x to steps of
// sx = (max(x, 0) − min(x, 0)) / 255 and each weight row to steps of sw = max|w| / 127 moves
// each value by at most half a step, so
// |error| ≤ sx/2 · Σ|w| + sw/2 · Σ(|x| + sx/2) per output (plus float rounding). Over the
// ordinary rows the relative RMS must also stay small (independent roundings mostly cancel);
// a row with an outlier keeps only the bound: its other values fall to a few levels.
TEST_F(Int8ProductTest, StaysWithinTheRoundingBoundWithOutliersZeroRowsAndEveryOutput) {
  const std::int64_t m = 45, n = 77, k = 320;
  std::mt19937 rng(7);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> wv(static_cast<std::size_t>(n * k)), xv(static_cast<std::size_t>(m * k)), bias(static_cast<std::size_t>(n));
  for (auto& v : wv) v = 0.05f * normal(rng);
  for (auto& v : xv) v = normal(rng);
  for (auto& v : bias) v = normal(rng);
  for (std::int64_t i = 0; i < k; ++i) xv[static_cast<std::size_t>(5 * k + i)] = 0.0f;  // an all-zero row
  xv[static_cast<std::size_t>(9 * k + 3)] = 60.0f;                                     // outliers
  xv[static_cast<std::size_t>(20 * k + 300)] = -200.0f;
  for (const int bits : {8, 4}) {  // 8 bits take the direct requantisation, others dequantise first
    const QuantizedMatrix q = quantize(Tensor::fromFloats({n, k}, wv), 64, bits);
    const std::vector<float> w = dequantize(q).toVector();
    const Tensor x = Tensor::fromFloats({1, m, k}, xv), b = Tensor::fromFloats({n}, bias);
    const std::vector<double> exact = exactProduct(xv, w, bias, m, n, k);

    std::vector<double> bound(exact.size());
    for (std::int64_t r = 0; r < m; ++r) {
      double xLow = 0, xHigh = 0, xSum = 0;
      for (std::int64_t i = 0; i < k; ++i) {
        xLow = std::min(xLow, double(xv[static_cast<std::size_t>(r * k + i)]));
        xHigh = std::max(xHigh, double(xv[static_cast<std::size_t>(r * k + i)]));
        xSum += std::fabs(xv[static_cast<std::size_t>(r * k + i)]);
      }
      const double sx = (xHigh - xLow) / 255;
      for (std::int64_t j = 0; j < n; ++j) {
        double wTop = 0, wSum = 0;
        for (std::int64_t i = 0; i < k; ++i) {
          wTop = std::max(wTop, double(std::fabs(w[static_cast<std::size_t>(j * k + i)])));
          wSum += std::fabs(w[static_cast<std::size_t>(j * k + i)]);
        }
        const double e = exact[static_cast<std::size_t>(r * n + j)];
        bound[static_cast<std::size_t>(r * n + j)] = sx / 2 * wSum + wTop / 127 / 2 * (xSum + k * sx / 2) + 1e-5 * (1 + std::fabs(e));
      }
    }
    const auto gelu = [](double v) { return 0.5 * v * (1 + std::erf(v / std::sqrt(2.0))); };
    const Tensor start = Tensor::fromFloats({1, m, n}, std::vector<float>(static_cast<std::size_t>(m * n), 0.5f));
    for (int form = 0; form < 3; ++form) {  // plain, GELU, added to a residual
      Tensor residual = start.clone();
      const Tensor y = quantizedLinear(x, q, b, LinearOutput{.gelu = form == 1, .residual = form == 2 ? &residual : nullptr});
      const std::vector<float> got = y.toVector();
      double squaredError = 0, squared = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        const std::size_t row = i / static_cast<std::size_t>(n);
        const double want = form == 0 ? exact[i] : form == 1 ? gelu(exact[i]) : exact[i] + 0.5;
        // GELU's slope is below 1.13, so the bound carries over with that factor.
        ASSERT_LE(std::fabs(got[i] - want), (form == 1 ? 1.13 : 1.0) * bound[i]) << bits << "-bit form " << form << " output " << i;
        if (row == 9 || row == 20) continue;
        squaredError += (got[i] - want) * (got[i] - want);
        squared += want * want;
      }
      EXPECT_LT(std::sqrt(squaredError / squared), 0.01) << bits << "-bit form " << form;
      RecordProperty("relative_rms_" + std::to_string(bits) + "_bit_form_" + std::to_string(form), std::to_string(std::sqrt(squaredError / squared)));
      for (std::int64_t j = 0; j < n; ++j) {  // the zero row gives its bias exactly
        const float g = got[static_cast<std::size_t>(5 * n + j)], bj = bias[static_cast<std::size_t>(j)];
        EXPECT_NEAR(g, form == 0 ? bj : form == 1 ? gelu(bj) : bj + 0.5, 1e-6);
      }
    }
  }
}

bool sameBits(const Tensor& a, const Tensor& b) {
  return a.nbytes() == b.nbytes() && std::memcmp(a.bytes(), b.bytes(), a.nbytes()) == 0;
}

// Mapped weights keep their int8 form after the first product and give back their group-form
// pages: every later product must equal the per-call requantisation bit for bit, the given-back
// weights must still read as stored (the float32 path reads them), and a copy whose weight is
// replaced must not use the old form.
TEST_F(Int8ProductTest, MappedWeightsKeepTheirInt8FormWithIdenticalResults) {
  const std::int64_t m = 40, n = 96, k = 1024;  // 96 KB of levels: whole pages to give back
  std::mt19937 rng(11);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> wv(static_cast<std::size_t>(n * k)), other(wv.size()), xv(static_cast<std::size_t>(m * k)), bias(static_cast<std::size_t>(n));
  for (auto& v : wv) v = 0.05f * normal(rng);
  for (auto& v : other) v = 0.05f * normal(rng);
  for (auto& v : xv) v = normal(rng);
  for (auto& v : bias) v = normal(rng);
  const QuantizedMatrix owned = quantize(Tensor::fromFloats({n, k}, wv), 64, 8);
  const std::int64_t keptBefore = keptInt8Bytes();
  const Tensor x = Tensor::fromFloats({m, k}, xv), b = Tensor::fromFloats({n}, bias);
  const Tensor start = Tensor::fromFloats({m, n}, std::vector<float>(static_cast<std::size_t>(m * n), 0.5f));
  {
    QuantizedMatrix mapped = tools::mappedFromFile(owned);
    mapped.onlyManyRows = true;
    for (int form = 0; form < 3; ++form) {  // plain, GELU, added to a residual
      for (int call = 0; call < 2; ++call) {  // the call that makes the form, then one that uses it
        Tensor r1 = start.clone(), r2 = start.clone();
        const LinearOutput o1{.gelu = form == 1, .residual = form == 2 ? &r1 : nullptr};
        const LinearOutput o2{.gelu = form == 1, .residual = form == 2 ? &r2 : nullptr};
        EXPECT_TRUE(sameBits(quantizedLinear(x, mapped, b, o1), quantizedLinear(x, owned, b, o2))) << "form " << form << " call " << call;
      }
    }
    EXPECT_TRUE(hasKeptInt8Weights(mapped));
    EXPECT_FALSE(hasKeptInt8Weights(owned));  // owned weights would double their memory
    // One copy of the levels (the library's layout may pad the rows), their scales and sums.
    EXPECT_GE(keptInt8Bytes() - keptBefore, n * k + n * 8);
    EXPECT_LT(keptInt8Bytes() - keptBefore, 2 * n * k);

    EXPECT_TRUE(sameBits(mapped.weight, owned.weight));
    EXPECT_TRUE(sameBits(dequantize(mapped), dequantize(owned)));
    setModelGemmType(GemmType::float32);
    EXPECT_TRUE(sameBits(quantizedLinear(x, mapped, b), quantizedLinear(x, owned, b)));
    setModelGemmType(GemmType::bfloat16);

    const QuantizedMatrix replacement = tools::mappedFromFile(quantize(Tensor::fromFloats({n, k}, other), 64, 8));
    QuantizedMatrix copy = mapped;  // shares the kept form
    copy.weight = replacement.weight;
    copy.scales = replacement.scales;
    copy.biases = replacement.biases;
    EXPECT_FALSE(hasKeptInt8Weights(copy));
    const QuantizedMatrix otherOwned = quantize(Tensor::fromFloats({n, k}, other), 64, 8);
    EXPECT_TRUE(sameBits(quantizedLinear(x, copy, b), quantizedLinear(x, otherOwned, b)));
    EXPECT_TRUE(hasKeptInt8Weights(copy));
    EXPECT_FALSE(hasKeptInt8Weights(mapped));  // the shared slot now holds the replacement's form
  }
  EXPECT_EQ(keptInt8Bytes(), keptBefore);  // gone with the matrix
}

// Only weights that no few-row product reads give their mapped pages back when the int8 form
// is kept: the decoder's steps read the group form of theirs, and would fault it in again on
// every window while the accounting counted it as gone.
TEST_F(Int8ProductTest, OnlyWeightsOfManyRowProductsGiveTheirPagesBack) {
  const std::int64_t m = 40, n = 96, k = 1024;
  const std::vector<float> wv = normalValues(n * k, 0.05f, 12), xv = normalValues(m * k, 1.0f, 121);
  const QuantizedMatrix owned = quantize(Tensor::fromFloats({n, k}, wv), 64, 8);
  const Tensor x = Tensor::fromFloats({m, k}, xv);
  // What the first product leaves counted as in use: the kept form, less any pages given back.
  const auto heldAfterFirstProduct = [&](bool onlyManyRows) {
    QuantizedMatrix mapped = tools::mappedFromFile(owned);
    mapped.onlyManyRows = onlyManyRows;
    memory::clearCache();
    const std::int64_t before = memory::activeBytes();
    EXPECT_TRUE(sameBits(quantizedLinear(x, mapped, Tensor()), quantizedLinear(x, owned, Tensor())));
    memory::clearCache();
    EXPECT_TRUE(hasKeptInt8Weights(mapped));
    return memory::activeBytes() - before;
  };
  const std::int64_t keepsBoth = heldAfterFirstProduct(false);
  const std::int64_t givesBack = heldAfterFirstProduct(true);
  EXPECT_GE(keepsBoth, n * k);  // the int8 levels at least, nothing given back
  EXPECT_GE(keepsBoth - givesBack, n * k - 2 * 4096);  // the group form's whole pages
}

// Rows of x whose few large channels are the same in every row, as a trained transformer's
// layer norms give them: the channels are found, left out of the int8 product and added in
// float32, so the rest of each row keeps its 256 levels. One scale per row over the whole row
// would leave the others a few levels: 12 % relative RMS error here, against 1 %.
TEST_F(Int8ProductTest, OutlierChannelsLeaveTheInt8ProductAndKeepItsPrecision) {
  const std::int64_t m = 40, n = 96, k = 512;
  const std::vector<std::int64_t> channels = {5, 200, 201, 511};
  std::vector<float> wv = normalValues(n * k, 0.05f, 13), xv = normalValues(m * k, 1.0f, 131);
  EXPECT_TRUE(findOutlierColumns(xv.data(), m, k).empty()) << "ordinary channels";
  for (std::int64_t r = 0; r < m; ++r) {
    for (const std::int64_t c : channels) xv[static_cast<std::size_t>(r * k + c)] *= 50.0f;
  }
  for (std::int64_t j = 0; j < n; ++j) {
    for (const std::int64_t c : channels) wv[static_cast<std::size_t>(j * k + c)] /= 50.0f;
  }
  EXPECT_EQ(findOutlierColumns(xv.data(), m, k), channels);

  const QuantizedMatrix owned = quantize(Tensor::fromFloats({n, k}, wv), 64, 8);
  const std::vector<double> exact = exactProduct(xv, dequantize(owned).toVector(), {}, m, n, k);
  const Tensor x = Tensor::fromFloats({m, k}, xv);
  const std::vector<float> got = quantizedLinear(x, owned, Tensor()).toVector();
  EXPECT_LT(relativeRms(got, exact), 0.012);
  RecordProperty("relative_rms", std::to_string(relativeRms(got, exact)));
  // Mapped weights keep the outlier columns with their int8 form: the same results, and the
  // second product reads them from there.
  QuantizedMatrix mapped = tools::mappedFromFile(owned);
  mapped.onlyManyRows = true;
  for (int call = 0; call < 2; ++call) EXPECT_EQ(quantizedLinear(x, mapped, Tensor()).toVector(), got) << "call " << call;
}

// A NaN or an infinity in a row of x, or in a weight, is never cast to a level: the product
// shows it as a float product would, as NaN in that row of the result, or that column.
TEST_F(Int8ProductTest, NonFiniteValuesShowInTheResultInsteadOfBecomingLevels) {
  const std::int64_t m = 24, n = 32, k = 256;
  const std::vector<float> wv = normalValues(n * k, 0.05f, 17);
  std::vector<float> xv = normalValues(m * k, 1.0f, 171);
  const float inf = std::numeric_limits<float>::infinity();
  xv[static_cast<std::size_t>(3 * k + 7)] = std::numeric_limits<float>::quiet_NaN();
  xv[static_cast<std::size_t>(9 * k + 100)] = inf;
  xv[static_cast<std::size_t>(15 * k + 255)] = -inf;
  for (std::int64_t i = 0; i < k; ++i) xv[static_cast<std::size_t>(20 * k + i)] = std::numeric_limits<float>::quiet_NaN();
  QuantizedMatrix q = quantize(Tensor::fromFloats({n, k}, wv), 64, 8);
  q.scales.mutableData<std::uint16_t>()[11 * (k / 64) + 2] = floatToHalf(std::numeric_limits<float>::quiet_NaN());
  const std::vector<float> y = quantizedLinear(Tensor::fromFloats({m, k}, xv), q, Tensor()).toVector();
  for (std::int64_t r = 0; r < m; ++r) {
    for (std::int64_t j = 0; j < n; ++j) {
      const bool poisoned = r == 3 || r == 9 || r == 15 || r == 20 || j == 11;
      EXPECT_EQ(std::isfinite(y[static_cast<std::size_t>(r * n + j)]), !poisoned) << "row " << r << ", column " << j;
    }
  }
}

// A decoder's passes (up to its tokenPassRows rows) are never int8 products: they are bf16
// products of the weights as stored, dequantised for the call, and keep no form of the weights;
// more rows than a pass's are int8 products again.
TEST_F(Int8ProductTest, ADecodersPassesAreBf16ProductsKeepingNothing) {
  const std::int64_t m = 40, n = 96, k = 1024;
  const std::vector<float> wv = normalValues(n * k, 0.05f, 19), xv = normalValues(m * k, 1.0f, 191);
  QuantizedMatrix mapped = tools::mappedFromFile(quantize(Tensor::fromFloats({n, k}, wv), 64, 8));
  mapped.tokenPassRows = 64;
  const std::vector<double> exact = exactProduct(xv, dequantize(mapped).toVector(), {}, m, n, k);
  memory::clearCache();
  const std::int64_t before = memory::activeBytes();
  const std::vector<float> pass = quantizedLinear(Tensor::fromFloats({m, k}, xv), mapped, Tensor()).toVector();
  EXPECT_EQ(manyRowGemm(mapped, m), QuantizedGemm::dequantized);
  EXPECT_FALSE(hasKeptInt8Weights(mapped)) << "no int8 product ran";
  memory::clearCache();
  EXPECT_EQ(memory::activeBytes(), before) << "nothing kept beside the weights";
  // bf16 operands carry 8-bit mantissas: well under 1 % here; int8 with one scale per row
  // gives about 1 %.
  EXPECT_LT(relativeRms(pass, exact), 0.005);
  RecordProperty("relative_rms", std::to_string(relativeRms(pass, exact)));
  const Tensor many = Tensor::fromFloats({80, k}, normalValues(80 * k, 1.0f, 192));
  quantizedLinear(many, mapped, Tensor());
  EXPECT_TRUE(hasKeptInt8Weights(mapped));
}

// More outlier channels than a product takes out would crush every row's other values: such a
// product is a bf16 product instead (80 channels 50 times the rest: 12 % off before, where bf16
// stays under 1 %).
TEST_F(Int8ProductTest, MoreOutlierChannelsThanItTakesOutMakeABf16Product) {
  const std::int64_t m = 40, n = 96, k = 512;
  std::vector<float> wv = normalValues(n * k, 0.05f, 23), xv = normalValues(m * k, 1.0f, 231);
  for (std::int64_t r = 0; r < m; ++r) {
    for (std::int64_t c = 0; c < 80; ++c) xv[static_cast<std::size_t>(r * k + 3 + 6 * c)] *= 50.0f;
  }
  for (std::int64_t j = 0; j < n; ++j) {
    for (std::int64_t c = 0; c < 80; ++c) wv[static_cast<std::size_t>(j * k + 3 + 6 * c)] /= 50.0f;
  }
  EXPECT_EQ(findOutlierColumns(xv.data(), m, k).size(), 80u);
  const QuantizedMatrix q = quantize(Tensor::fromFloats({n, k}, wv), 64, 8);
  const std::vector<double> exact = exactProduct(xv, dequantize(q).toVector(), {}, m, n, k);
  const std::vector<float> got = quantizedLinear(Tensor::fromFloats({m, k}, xv), q, Tensor()).toVector();
  EXPECT_LT(relativeRms(got, exact), 0.005);
  RecordProperty("relative_rms", std::to_string(relativeRms(got, exact)));
}

// int8 is never taken where products are pinned to float32 (exact comparisons rely on it),
// nor once deselected.
TEST_F(Int8ProductTest, Float32AndTheDequantisedSettingKeepBf16OrFloat) {
  const QuantizedMatrix q = quantize(Tensor::fromFloats({32, 64}, normalValues(32 * 64, 0.05f, 29)), 64, 8);
  EXPECT_EQ(manyRowGemm(q, 1500), QuantizedGemm::rowScaledInt8);
  setModelGemmType(GemmType::float32);
  EXPECT_EQ(manyRowGemm(q, 1500), QuantizedGemm::dequantized);
  setModelGemmType(GemmType::bfloat16);
  setQuantizedGemm(QuantizedGemm::dequantized);
  EXPECT_EQ(manyRowGemm(q, 1500), QuantizedGemm::dequantized);
}

}  // namespace
}  // namespace tovik::speech
