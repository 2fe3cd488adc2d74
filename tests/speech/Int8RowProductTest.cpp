#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "speech/tensor/Int8RowKernels.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/OneTeam.h"
#include "speech/tensor/Ops.h"
#include "speech/tensor/Quantize.h"
#include "speech/tensor/StreamChunks.h"

namespace tovik::speech {
namespace {

// Values of very different sizes side by side: ordinary ones, a group with one value a
// thousand times the rest, a group of tiny values and an all-zero group.
std::vector<float> mixedValues(std::int64_t n, int group, std::uint32_t seed, float scale) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> dist(0.0f, scale);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = dist(rng);
  const std::int64_t groups = n / group;
  for (std::int64_t i = 0; i < group; ++i) {
    if (groups > 1) v[static_cast<std::size_t>(group + i)] *= 1e-4f;
    if (groups > 2) v[static_cast<std::size_t>(2 * group + i)] = 0.0f;
  }
  v[3] = 1000.0f * scale;
  return v;
}

// What the products must give, in double from the dequantised weights, and how far a result
// computed on split activations may be from it: each x is within step / 2 of its integer
// form (step = max|x| / 32512 of its group), so a group contributes at most
// scale · Σ q · step / 2; float32 sums add a 2⁻¹⁶ part of Σ |w · x| at most.
struct Expected {
  std::vector<double> value, bound;
};

Expected expectedProducts(const QuantizedMatrix& q, const std::vector<float>& x, std::int64_t m, const std::vector<float>& bias) {
  const std::int64_t n = q.rows(), k = q.cols(), groups = k / q.groupSize;
  const auto* levels = reinterpret_cast<const std::uint8_t*>(q.weight.data<std::uint32_t>());
  const auto scales = q.scales.toVector(), biases = q.biases.toVector();
  Expected e;
  for (std::int64_t r = 0; r < m; ++r) {
    for (std::int64_t j = 0; j < n; ++j) {
      double value = bias.empty() ? 0.0 : bias[static_cast<std::size_t>(j)], bound = 0.0, magnitude = std::fabs(value);
      for (std::int64_t g = 0; g < groups; ++g) {
        const float s = scales[static_cast<std::size_t>(j * groups + g)], b = biases[static_cast<std::size_t>(j * groups + g)];
        double largest = 0.0, levelSum = 0.0;
        for (std::int64_t i = g * q.groupSize; i < (g + 1) * q.groupSize; ++i) {
          const double level = levels[j * k + i], xi = x[static_cast<std::size_t>(r * k + i)];
          value += (level * s + b) * xi;
          magnitude += std::fabs((level * s + b) * xi);
          largest = std::max(largest, std::fabs(xi));
          levelSum += level;
        }
        bound += std::fabs(s) * levelSum * (largest / 32512.0) / 2.0;
      }
      e.value.push_back(value);
      e.bound.push_back(bound + magnitude * std::ldexp(1.0, -16));
    }
  }
  return e;
}

class Int8RowProductTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The byte kernels serve the model's default products, which may round; float32 keeps the
    // float kernel.
    setModelProducts(defaultModelProducts());
  }
  void TearDown() override { setModelProducts(defaultModelProducts()); }
};

// x of one row as the form of this CPU's class takes it, and the kernel of that form on it.
struct IntegerRow {
  std::vector<std::int8_t> high, low;
  std::vector<std::int16_t> levels;
  std::vector<float> steps, sums;
  int group = 0;
  std::int64_t cols = 0;

  IntegerRow(const std::vector<float>& x, int groupSize)
      : high(x.size()), low(x.size()), levels(x.size()), steps(x.size() / static_cast<std::size_t>(groupSize)),
        sums(steps.size()), group(groupSize), cols(static_cast<std::int64_t>(x.size())) {
    if (kernels::byteProductForm() == kernels::ByteProductForm::vnni) {
      kernels::splitRowInt8(x.data(), group, cols, high.data(), low.data(), steps.data(), sums.data());
    } else {
      kernels::levelRowInt16(x.data(), group, cols, levels.data(), steps.data(), sums.data());
    }
  }
  void dot(const kernels::RowOperands& rows, float* out) const {
    if (kernels::byteProductForm() == kernels::ByteProductForm::vnni) {
      kernels::dotRows8Int8(rows, high.data(), low.data(), steps.data(), sums.data(), group, cols, out);
    } else {
      kernels::dotRows8Int16(rows, levels.data(), steps.data(), sums.data(), group, cols, out);
    }
  }
};

// The split keeps every value within half a step and the exact group sums, and marks a group
// holding a non-finite value so that the product does not hide it.
TEST_F(Int8RowProductTest, SplitActivationsStayWithinHalfAStep) {
  for (const int group : {32, 64, 128}) {
    const std::int64_t cols = 5 * group;
    std::vector<float> x = mixedValues(cols, group, 7, 1.0f);
    std::vector<std::int8_t> high(static_cast<std::size_t>(cols)), low(static_cast<std::size_t>(cols));
    std::vector<float> steps(5), sums(5);
    kernels::splitRowInt8(x.data(), group, cols, high.data(), low.data(), steps.data(), sums.data());
    for (std::int64_t g = 0; g < 5; ++g) {
      double largest = 0.0, sum = 0.0;
      for (std::int64_t i = g * group; i < (g + 1) * group; ++i) {
        largest = std::max(largest, double(std::fabs(x[static_cast<std::size_t>(i)])));
        sum += x[static_cast<std::size_t>(i)];
      }
      const double step = steps[static_cast<std::size_t>(g)];
      EXPECT_NEAR(step, largest / 32512.0, 1e-6 * largest) << group << "/" << g;
      EXPECT_NEAR(sums[static_cast<std::size_t>(g)], sum, 1e-5 * (1.0 + std::fabs(sum)));
      for (std::int64_t i = g * group; i < (g + 1) * group; ++i) {
        const auto at = static_cast<std::size_t>(i);
        ASSERT_GE(high[at], -127);
        const double back = step * (256.0 * high[at] + low[at]);
        ASSERT_LE(std::fabs(back - x[at]), 0.5 * step + 1e-6 * largest) << group << " at " << i;
      }
    }
    EXPECT_EQ(steps[2], 0.0f) << "an all-zero group";
    // The 16-bit form holds the same integers, with the same steps and sums.
    std::vector<std::int16_t> levels(static_cast<std::size_t>(cols));
    std::vector<float> levelSteps(5), levelSums(5);
    kernels::levelRowInt16(x.data(), group, cols, levels.data(), levelSteps.data(), levelSums.data());
    EXPECT_EQ(levelSteps, steps);
    EXPECT_EQ(levelSums, sums);
    for (std::size_t i = 0; i < levels.size(); ++i) ASSERT_EQ(levels[i], 256 * high[i] + low[i]) << group << " at " << i;
    x[static_cast<std::size_t>(group + 1)] = NAN;
    kernels::splitRowInt8(x.data(), group, cols, high.data(), low.data(), steps.data(), sums.data());
    EXPECT_TRUE(std::isnan(steps[1]));
    kernels::levelRowInt16(x.data(), group, cols, levels.data(), levelSteps.data(), levelSums.data());
    EXPECT_TRUE(std::isnan(levelSteps[1]));
  }
}

// The integer sums at their largest: every weight level 255 against x whose every value is its
// group's largest magnitude (X = ±32512), in groups of 128, the widest. Each product is then
// 8 290 560 and a group's sum 1 061 191 680, within 32 bits but far past 16: a kernel whose
// pair sums saturated at 16 bits, or whose lanes wrapped, would be far off. With one scale and
// no bias the product is 255 · Σ x, to float rounding.
TEST_F(Int8RowProductTest, IntegerSumsAtTheirLargestStayExact) {
  for (const int group : {32, 64, 128}) {
    const std::int64_t k = 4 * 128, n = 5, groups = k / group;
    QuantizedMatrix q;
    q.groupSize = group;
    q.bits = 8;
    q.weight = Tensor::empty({n, k / 4}, DType::uint32);
    std::fill(q.weight.mutableData<std::uint32_t>(), q.weight.mutableData<std::uint32_t>() + n * k / 4, 0xFFFFFFFFu);
    q.scales = Tensor::fromFloats({n, groups}, std::vector<float>(static_cast<std::size_t>(n * groups), 1.0f)).cast(DType::float16);
    q.biases = Tensor::fromFloats({n, groups}, std::vector<float>(static_cast<std::size_t>(n * groups), 0.0f)).cast(DType::float16);
    for (const float sign : {1.0f, -1.0f}) {
      const std::vector<float> xv(static_cast<std::size_t>(k), sign * 0.75f);
      const auto got = quantizedLinear(Tensor::fromFloats({1, 1, k}, xv), q, Tensor()).toVector();
      const double want = sign * 255.0 * 0.75 * static_cast<double>(k);
      for (std::int64_t j = 0; j < n; ++j) {
        EXPECT_NEAR(got[static_cast<std::size_t>(j)], want, 1e-5 * std::fabs(want)) << "groups of " << group << ", row " << j;
      }
    }
  }
}

// The byte-product path against the float product of the dequantised weights: groups of
// 32, 64 and 128, group counts that leave a short last block (and an odd count of
// 32-groups), row counts that leave a short block of four, 16-bit and float32 scales, with and
// without a bias, one and several rows of x, and the residual form.
TEST_F(Int8RowProductTest, ProductsStayWithinTheSplitBound) {
  for (const int group : {32, 64, 128}) {
    for (const std::int64_t groupCount : {3, 19}) {
      const std::int64_t k = group * groupCount, n = 7;
      std::vector<float> wv = mixedValues(n * k, group, 11 + static_cast<std::uint32_t>(group), 0.1f);
      for (std::int64_t i = 0; i < k; ++i) wv[static_cast<std::size_t>(2 * k + i)] *= 100.0f;  // a row of large weights
      const Tensor w = Tensor::fromFloats({n, k}, wv);
      for (const DType scaleType : {DType::float16, DType::bfloat16, DType::float32}) {
        QuantizedMatrix q = quantize(scaleType == DType::bfloat16 ? w.cast(DType::bfloat16) : w.cast(DType::float16), group, 8);
        if (scaleType == DType::float32) {
          q.scales = q.scales.toFloat32();
          q.biases = q.biases.toFloat32();
        }
        for (const bool withBias : {false, true}) {
          const Tensor bias = withBias ? Tensor::fromFloats({n}, mixedValues(n, 1, 5, 1.0f)) : Tensor();
          const std::vector<float> bv = withBias ? bias.toVector() : std::vector<float>();
          for (const std::int64_t m : {1, 3, 16}) {
            std::vector<float> xv = mixedValues(m * k, group, 13 + static_cast<std::uint32_t>(m), 1.0f);
            const Tensor x = Tensor::fromFloats({1, m, k}, xv);
            const Expected e = expectedProducts(q, xv, m, bv);
            const auto got = quantizedLinear(x, q, bias).toVector();
            ASSERT_EQ(got.size(), e.value.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
              ASSERT_LE(std::fabs(got[i] - e.value[i]), e.bound[i])
                  << "group " << group << " × " << groupCount << ", scales " << dtypeName(scaleType) << ", bias "
                  << withBias << ", " << m << " rows, output " << i;
            }
            Tensor residual = Tensor::fromFloats({1, m, n}, std::vector<float>(static_cast<std::size_t>(m * n), 2.0f));
            quantizedLinear(x, q, bias, LinearOutput{.residual = &residual});
            const auto added = residual.toVector();
            for (std::size_t i = 0; i < added.size(); ++i) ASSERT_LE(std::fabs(added[i] - 2.0 - e.value[i]), e.bound[i] + 1e-6);
          }
        }
      }
    }
  }
}

// On a team the split of x is the products' loop's first chunks, shared among the threads;
// outside one it is made before the loop. Each value is split and summed the same way: the
// same bits, for several rows and group sizes at once.
TEST_F(Int8RowProductTest, ProductsOnATeamEqualProductsOutsideIt) {
  if (omp_get_max_threads() < 2) GTEST_SKIP() << "one thread";
  const std::int64_t k = 2048, m = 3;
  const QuantizedMatrix a = quantize(Tensor::fromFloats({301, k}, mixedValues(301 * k, 64, 31, 0.1f)), 64, 8);
  const QuantizedMatrix b = quantize(Tensor::fromFloats({70, k}, mixedValues(70 * k, 32, 32, 0.1f)), 32, 8);
  const QuantizedMatrix c = quantize(Tensor::fromFloats({45, k}, mixedValues(45 * k, 128, 33, 0.1f)), 128, 8);
  const Tensor biasA = Tensor::fromFloats({301}, mixedValues(301, 1, 34, 1.0f)), none;
  const Tensor x = Tensor::fromFloats({1, m, k}, mixedValues(m * k, 32, 35, 1.0f));
  const std::vector<QuantizedProduct> products{{&a, &biasA}, {&b, &none}, {&c, &none}};
  const std::vector<Tensor> outside = quantizedLinears(x, products);
  const Tensor geluOutside = quantizedLinear(x, a, biasA, LinearOutput{.gelu = true});
  // Teams of 2 and 3 hand the rows out in long runs that cross from one matrix into the next.
  const int threads = omp_get_max_threads();
  for (const int team : {2, 3, threads}) {
    omp_set_num_threads(team);
    std::vector<Tensor> inside;
    Tensor geluInside;
    inOneTeam([&] {
      ASSERT_TRUE(leadsTeam());
      inside = quantizedLinears(x, products);
      geluInside = quantizedLinear(x, a, biasA, LinearOutput{.gelu = true});
    });
    ASSERT_EQ(inside.size(), outside.size());
    for (std::size_t t = 0; t < outside.size(); ++t) EXPECT_EQ(inside[t].toVector(), outside[t].toVector()) << "matrix " << t << " on " << team;
    EXPECT_EQ(geluInside.toVector(), geluOutside.toVector()) << team;
  }
  omp_set_num_threads(threads);
}

// Every block in exactly one chunk, in order; one long run per thread first where the runs are
// longer than the tail's chunks, then chunks of at most the tail's size.
TEST(StreamChunksTest, EveryBlockOnceInLongRunsThenShortChunks) {
  for (const std::int64_t threads : {1, 2, 3, 7, 8}) {
    for (const std::int64_t count : {0, 1, 5, 17, 106, 320, 1283, 12967}) {
      for (const std::int64_t tail : {1, 16}) {
        const std::vector<std::int64_t> bounds = streamChunks(count, threads, tail);
        const std::string where = std::to_string(count) + " on " + std::to_string(threads) + " by " + std::to_string(tail);
        ASSERT_GE(bounds.size(), 1u) << where;
        EXPECT_EQ(bounds.front(), 0) << where;
        EXPECT_EQ(bounds.back(), count) << where;
        const std::int64_t run = count * 3 / (4 * threads);
        const std::size_t runs = threads > 1 && run > tail ? static_cast<std::size_t>(threads) : 0;
        for (std::size_t i = 1; i < bounds.size(); ++i) {
          const std::int64_t size = bounds[i] - bounds[i - 1];
          EXPECT_GE(size, 1) << where << ", chunk " << i;
          if (i <= runs) {
            EXPECT_EQ(size, run) << where << ", chunk " << i;
          } else {
            EXPECT_LE(size, tail) << where << ", chunk " << i;
          }
        }
        // The long runs are most of the loop; the rest is as few chunks as the size allows, or
        // one for each thread.
        if (runs > 0) {
          EXPECT_GE(bounds[runs] * 3, count * 2) << where;
        }
        const std::int64_t rest = count - (runs > 0 ? bounds[runs] : 0);
        EXPECT_EQ(bounds.size() - 1 - runs, static_cast<std::size_t>(std::max((rest + tail - 1) / tail, std::min(rest, threads)))) << where;
      }
    }
  }
}

// Matrices of different group sizes on one input share one pass: each still gets its own
// split of x, and each result is the kernel's own sums for its rows.
TEST_F(Int8RowProductTest, ProductsOnSameInputUseTheByteKernelForEachGroupSize) {
  const std::int64_t k = 384;
  const QuantizedMatrix a = quantize(Tensor::fromFloats({9, k}, mixedValues(9 * k, 64, 21, 0.1f)), 64, 8);
  const QuantizedMatrix b = quantize(Tensor::fromFloats({5, k}, mixedValues(5 * k, 32, 22, 0.1f)), 32, 8);
  const QuantizedMatrix c = quantize(Tensor::fromFloats({6, k}, mixedValues(6 * k, 128, 23, 0.1f)), 128, 8);
  const Tensor biasA = Tensor::fromFloats({9}, mixedValues(9, 1, 24, 1.0f)), none;
  const std::vector<float> xv = mixedValues(k, 32, 25, 1.0f);
  const Tensor x = Tensor::fromFloats({1, 1, k}, xv);
  const std::vector<QuantizedProduct> products{{&a, &biasA}, {&b, &none}, {&c, &none}};
  const std::vector<Tensor> together = quantizedLinears(x, products);
  const QuantizedMatrix* matrices[] = {&a, &b, &c};
  for (std::size_t t = 0; t < 3; ++t) {
    const QuantizedMatrix& q = *matrices[t];
    const std::int64_t groups = k / q.groupSize;
    const IntegerRow integers(xv, q.groupSize);
    const auto got = together[t].toVector();
    const Expected e = expectedProducts(q, xv, 1, t == 0 ? biasA.toVector() : std::vector<float>());
    for (std::int64_t j = 0; j < q.rows(); j += 4) {
      kernels::RowOperands rows;
      rows.levels = reinterpret_cast<const std::uint8_t*>(q.weight.data<std::uint32_t>()) + j * k;
      rows.levelStride = k;
      rows.scales = q.scales.bytes() + j * groups * 2;
      rows.biases = q.biases.bytes() + j * groups * 2;
      rows.scaleStride = groups;
      rows.count = static_cast<int>(std::min<std::int64_t>(4, q.rows() - j));
      float direct[4];
      integers.dot(rows, direct);
      for (int i = 0; i < rows.count; ++i) {
        const auto at = static_cast<std::size_t>(j + i);
        EXPECT_EQ(got[at], t == 0 ? direct[i] + biasA.toVector()[at] : direct[i]) << "matrix " << t << " row " << at;
        EXPECT_LE(std::fabs(got[at] - e.value[at]), e.bound[at]);
      }
    }
  }
}

}  // namespace
}  // namespace tovik::speech
