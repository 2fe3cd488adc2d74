// The attention kernels against a double-precision reference where their own structure could
// go wrong: the one-row kernel of a decoding step's cross-attention takes its softmax over runs
// of keys, so the running maximum and sum must carry from run to run; a block of rows under a
// causal mask sees a different number of keys in each row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "speech/tensor/AttentionKernels.h"
#include "speech/tensor/FloatAttentionKernels.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/Ops.h"
#include "speech/tensor/PackedAttention.h"

namespace tovik::speech {
namespace {

std::vector<float> randomFloats(std::int64_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> dist(0.0f, 1.0f);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = dist(rng);
  return v;
}

// Softmax(q · kᵀ · scale) · v over the first `keys` rows, in double.
std::vector<float> reference(const std::vector<float>& q, const std::vector<float>& k, const std::vector<float>& v,
                             std::int64_t keys, std::int64_t d, double scale) {
  std::vector<double> scores(static_cast<std::size_t>(keys));
  double top = -INFINITY;
  for (std::int64_t j = 0; j < keys; ++j) {
    double dot = 0;
    for (std::int64_t c = 0; c < d; ++c) dot += static_cast<double>(q[c]) * k[j * d + c];
    scores[j] = dot * scale;
    top = std::max(top, scores[j]);
  }
  double total = 0;
  for (auto& x : scores) total += (x = std::exp(x - top));
  std::vector<float> out(static_cast<std::size_t>(d));
  for (std::int64_t c = 0; c < d; ++c) {
    double sum = 0;
    for (std::int64_t j = 0; j < keys; ++j) sum += scores[j] * v[j * d + c];
    out[c] = static_cast<float>(sum / total);
  }
  return out;
}

// Infinite where either side is not finite: a NaN would pass every comparison with a bound.
float maxAbsDiff(const std::vector<float>& a, const float* b) {
  float most = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const float diff = std::fabs(a[i] - b[i]);
    most = std::isfinite(diff) ? std::max(most, diff) : INFINITY;
  }
  return most;
}

// The largest difference from the double reference each packed form keeps to, on values of
// about 1: bf16's 8 significant bits, or float16's 11.
float tolerance(const PackedKeysValues& packed) { return packed.keys.dtype() == DType::bfloat16 ? 0.03f : 3e-3f; }

TEST(PackedAttentionTest, OneRowCarriesItsSoftmaxAcrossRunsOfKeys) {
  struct Case {
    std::int64_t s, d;
    std::int64_t strongFrom, strongCount;  // keys made to match the query far better than the rest
    float strength;
  };
  // 550 keys: a full run and a short one; 1500: three runs, the last tile short. Strength 1
  // moves the maximum a few units between runs; 4 leaves every other key's weight at 0 in float.
  const Case cases[] = {{1500, 64, 10, 30, 1.0f},  {1500, 64, 700, 30, 1.0f}, {1500, 64, 1450, 50, 1.0f},
                        {550, 64, 520, 30, 1.0f},   {550, 64, 0, 20, 4.0f},    {1500, 64, 1490, 10, 4.0f},
                        {1100, 16, 1050, 20, 1.0f}, {1100, 128, 600, 20, 1.0f}};
  for (const Case& c : cases) {
    const std::vector<float> q = randomFloats(c.d, 1);
    std::vector<float> k = randomFloats(c.s * c.d, 2);
    const std::vector<float> v = randomFloats(c.s * c.d, 3);
    for (std::int64_t j = c.strongFrom; j < c.strongFrom + c.strongCount; ++j) {
      for (std::int64_t ch = 0; ch < c.d; ++ch) k[j * c.d + ch] += c.strength * q[ch];
    }
    const float scale = 1.0f / std::sqrt(static_cast<float>(c.d));
    const PackedKeysValues packed = packKeysValues(Tensor::fromFloats({1, 1, c.s, c.d}, k), Tensor::fromFloats({1, 1, c.s, c.d}, v));
    const Tensor out = attentionPacked(Tensor::fromFloats({1, 1, 1, c.d}, q), packed, scale);
    EXPECT_LT(maxAbsDiff(reference(q, k, v, c.s, c.d, scale), out.data<float>()), tolerance(packed))
        << c.s << " keys of width " << c.d << ", strong from " << c.strongFrom << " × " << c.strength;
  }
}

// float16 keys and values take each head's values times a power of two that brings the largest
// to 2¹⁴ … 2¹⁵: heads of values far outside float16's range (past 65504, or below its 2⁻¹⁴,
// where it keeps fewer bits) attend as precisely as values near 1. Without the factor the
// large ones became infinities and the row NaN.
TEST(PackedAttentionTest, Float16HeadsOfAnyMagnitudeKeepTheirPrecision) {
  constexpr std::int64_t s = 700, d = 64, heads = 3;
  const std::vector<float> q = randomFloats(heads * d, 20);
  for (const float magnitude : {1.0f, 3e5f, 1e-7f}) {
    // Head 0 at the magnitude, head 1 at its square root, head 2 at 1; keys scaled so that the
    // scores are those of unit keys.
    std::vector<float> k = randomFloats(heads * s * d, 21), v = randomFloats(heads * s * d, 22);
    const float sizes[heads] = {magnitude, std::sqrt(magnitude), 1.0f};
    for (std::int64_t h = 0; h < heads; ++h) {
      for (std::int64_t i = h * s * d; i < (h + 1) * s * d; ++i) {
        k[static_cast<std::size_t>(i)] *= sizes[h];
        v[static_cast<std::size_t>(i)] *= sizes[h];
      }
    }
    const Tensor kt = Tensor::fromFloats({1, heads, s, d}, k), vt = Tensor::fromFloats({1, heads, s, d}, v);
    const PackedKeysValues packed = packKeysValues(kt, vt);
    if (packed.keys.dtype() != DType::float16) GTEST_SKIP() << "bf16 keys and values on this CPU";
    for (std::int64_t h = 0; h < heads; ++h) {
      for (const Tensor* factors : {&packed.keyFactors, &packed.valueFactors}) {
        const float factor = factors->data<float>()[h];
        EXPECT_EQ(factor, std::exp2(std::round(std::log2(factor)))) << "a power of two";
      }
    }
    std::vector<float> scaledQ = q;
    for (std::int64_t h = 0; h < heads; ++h) {
      for (std::int64_t c = 0; c < d; ++c) scaledQ[static_cast<std::size_t>(h * d + c)] /= sizes[h];
    }
    const Tensor out = attentionPacked(Tensor::fromFloats({1, heads, 1, d}, scaledQ), packed, 0.125f);
    for (std::int64_t h = 0; h < heads; ++h) {
      const std::vector<float> kh(k.begin() + h * s * d, k.begin() + (h + 1) * s * d), vh(v.begin() + h * s * d, v.begin() + (h + 1) * s * d);
      const std::vector<float> qh(scaledQ.begin() + h * d, scaledQ.begin() + (h + 1) * d);
      EXPECT_LT(maxAbsDiff(reference(qh, kh, vh, s, d, 0.125), out.data<float>() + h * d), 3e-3f * sizes[h])
          << "head " << h << " at " << sizes[h];
    }
  }
}

// A single row that sees only its leading keys (a causal step inside a longer cache): the keys
// past them, here the best-matching ones, take no part.
TEST(PackedAttentionTest, OneRowSeesOnlyItsVisibleKeys) {
  if (!kernels::bf16AttentionAvailable(64)) GTEST_SKIP() << "no bf16 attention kernel on this CPU";
  constexpr std::int64_t s = 1500, d = 64;
  const std::vector<float> q = randomFloats(d, 4);
  std::vector<float> k = randomFloats(s * d, 5);
  const std::vector<float> v = randomFloats(s * d, 6);
  for (std::int64_t j = 1000; j < s; ++j) {
    for (std::int64_t ch = 0; ch < d; ++ch) k[j * d + ch] += 2.0f * q[ch];
  }
  std::vector<std::uint16_t> kp(static_cast<std::size_t>(kernels::paddedKeys(s) * d)), vp(kp.size());
  kernels::packKeysBf16(k.data(), s, d, kp.data());
  kernels::packValuesBf16(v.data(), s, d, vp.data());
  std::vector<float> scratch(static_cast<std::size_t>(kernels::attentionScratchFloats(d)));
  const float scale = 0.125f;
  for (const std::int64_t visible : {1, 63, 700, 1000, 1024}) {
    std::vector<float> out(d, NAN);
    kernels::AttentionBlock block;
    block.q = q.data();
    block.rows = 1;
    block.firstVisible = visible;
    block.out = out.data();
    block.ldo = d;
    kernels::attendRowsBf16(block, kp.data(), vp.data(), s, d, scale, scratch.data());
    EXPECT_LT(maxAbsDiff(reference(q, k, v, visible, d, scale), out.data()), 0.03f) << visible << " visible keys";
  }
}

// The float32 block kernel under a causal mask: row r of a block sees firstVisible + r keys and
// none of the best-matching ones past them, whatever tile of rows or group of keys it falls in.
TEST(PackedAttentionTest, Float32BlockRowsSeeOnlyTheirVisibleKeys) {
  constexpr std::int64_t s = 300, d = 32, rows = 13;
  if (!kernels::float32AttentionAvailable(d)) GTEST_SKIP() << "no float32 attention kernel on this CPU";
  const std::vector<float> q = randomFloats(rows * d, 10);
  const std::vector<float> k = randomFloats(s * d, 11);
  const std::vector<float> v = randomFloats(s * d, 12);
  std::vector<float> packed(static_cast<std::size_t>(kernels::paddedFloatKeys(s) * d));
  std::vector<float> scratch(static_cast<std::size_t>(kernels::floatAttentionScratchFloats(s)));
  for (const std::int64_t firstVisible : {1, 15, 16, 100, 290}) {
    // Keys just past the last row's view match every row far better than the rest.
    std::vector<float> strong = k;
    for (std::int64_t j = firstVisible + rows - 1; j < std::min(s, firstVisible + rows + 20); ++j) {
      for (std::int64_t ch = 0; ch < d; ++ch) strong[j * d + ch] += 3.0f * q[ch];
    }
    kernels::packKeysFloat(strong.data(), s, d, packed.data(), 0, kernels::paddedFloatKeys(s));
    std::vector<float> out(static_cast<std::size_t>(rows * d), NAN);
    kernels::AttentionBlock block;
    block.q = q.data();
    block.rows = rows;
    block.firstVisible = firstVisible;
    block.out = out.data();
    block.ldo = d;
    kernels::attendBlockFloat(block, packed.data(), v.data(), s, d, 0.2f, scratch.data());
    for (std::int64_t r = 0; r < rows; ++r) {
      const std::vector<float> row(q.begin() + r * d, q.begin() + (r + 1) * d);
      const std::int64_t visible = std::min(s, firstVisible + r);
      EXPECT_LT(maxAbsDiff(reference(row, strong, v, visible, d, 0.2), out.data() + r * d), 2e-5f)
          << "row " << r << " seeing " << visible << " keys";
    }
  }
}

// A key whose score is not finite (here an infinite or NaN channel against queries whose first
// channel is 1) makes every row that sees it NaN, in every attention kernel: a maximum that
// passes a NaN over, or a score of −∞ weighed 0, would hide it.
TEST(PackedAttentionTest, ANonFiniteScoreMakesTheRowNaNInEveryKernel) {
  constexpr std::int64_t s = 200, d = 64, heads = 2;
  const ModelProducts previous = modelProducts();
  for (const float value : {-INFINITY, INFINITY, NAN}) {
    for (const std::int64_t t : {1, 4, 20}) {
      std::vector<float> q = randomFloats(heads * t * d, 7);
      for (std::int64_t row = 0; row < heads * t; ++row) q[static_cast<std::size_t>(row * d)] = 1.0f;
      std::vector<float> k = randomFloats(heads * s * d, 8);
      const std::vector<float> v = randomFloats(heads * s * d, 9);
      k[static_cast<std::size_t>((s + 5) * d)] = value;  // head 1, key 5, channel 0
      const Tensor qt = Tensor::fromFloats({1, heads, t, d}, q), kt = Tensor::fromFloats({1, heads, s, d}, k),
                   vt = Tensor::fromFloats({1, heads, s, d}, v);
      std::vector<std::pair<std::string, Tensor>> outputs;
      setModelGemmType(GemmType::float32);
      outputs.emplace_back("float32", attentionFused(qt, kt, vt, 0.125f, AttentionMask::none));
      setAttentionKernel(AttentionKernel::libraryProducts);
      outputs.emplace_back("float32 library products", attentionFused(qt, kt, vt, 0.125f, AttentionMask::none));
      setAttentionKernel(AttentionKernel::fused);
      outputs.emplace_back("reference", attentionReference(qt, kt, vt, 0.125f, AttentionMask::none));
      if (cpuHasNativeBf16()) {
        setModelGemmType(GemmType::bfloat16);
        outputs.emplace_back("bf16", attentionFused(qt, kt, vt, 0.125f, AttentionMask::none));
        setAttentionKernel(AttentionKernel::libraryProducts);
        outputs.emplace_back("bf16 library products", attentionFused(qt, kt, vt, 0.125f, AttentionMask::none));
        setAttentionKernel(AttentionKernel::fused);
      }
      outputs.emplace_back("packed", attentionPacked(qt, packKeysValues(kt, vt), 0.125f));
      setModelProducts(previous);
      for (const auto& [name, out] : outputs) {
        for (std::int64_t i = 0; i < t; ++i) {
          for (std::int64_t h = 0; h < heads; ++h) {
            const float* row = out.data<float>() + (i * heads + h) * d;
            const bool finite = std::all_of(row, row + d, [](float x) { return std::isfinite(x); });
            EXPECT_EQ(finite, h == 0) << name << ", " << value << " in a key, " << t << " queries, row " << i << ", head " << h;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tovik::speech
