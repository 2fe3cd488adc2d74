// The vector kernels against double-precision references. CTest runs this program uncapped
// and again under TOVIK_MAX_CPU_ISA (avx2, baseline), so each case checks the path its run's
// class takes: one machine covers the forms CPUs without AVX-512 run.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "speech/tensor/AttentionKernels.h"
#include "speech/tensor/CpuClass.h"
#include "speech/tensor/Half.h"
#include "speech/tensor/Int8Product.h"
#include "speech/tensor/Int8RowKernels.h"
#include "speech/tensor/Kernels.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {
namespace {

// Lengths around every vector width and a row's tail of each size.
constexpr std::int64_t kLengths[] = {1, 3, 7, 8, 9, 15, 16, 17, 23, 31, 33, 64, 100, 1500};
constexpr float kGuard = 12345.0f;  // the value past a row's end, which no kernel may touch

// Returns n + 1 floats: n drawn from the seeded generator, then kGuard at index n. Callers hand a
// kernel only n, so a changed last element shows a write past the end. The same seed and range
// repeat the same row.
std::vector<float> randomRow(std::int64_t n, std::uint32_t seed, float low, float high) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(low, high);
  std::vector<float> v(static_cast<std::size_t>(n) + 1, kGuard);
  for (std::int64_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = dist(rng);
  return v;
}

TEST(CpuClassTest, TheCapIsNamedAsOneDnnNamesItAndAnUnknownNameIsAnError) {
  const struct {
    const char* name;
    CpuClass cls;
  } known[] = {{"baseline", CpuClass::baseline},
               {"avx2", CpuClass::avx2},
               {"AVX2", CpuClass::avx2},
               {"avx512_core", CpuClass::avx512Core},
               {"avx512_core_vnni", CpuClass::avx512CoreVnni},
               {"AVX512_CORE_BF16", CpuClass::avx512CoreBf16}};
  for (const auto& k : known) {
    // Names match whatever their case: "AVX2" and "avx2" give one class. The next check sends the
    // class through cpuClassName and back, so the printed name must itself be accepted as a cap.
    EXPECT_EQ(cpuClassNamed(k.name), k.cls) << k.name;
    EXPECT_EQ(cpuClassNamed(cpuClassName(k.cls)), k.cls) << k.name;
  }
  // Near misses count as errors too: a leading space, a list such as "avx2,fma", or the shortened
  // "avx512" must not be taken for the class they resemble.
  for (const char* wrong : {"", "avx3", "sse2", " avx2", "avx2,fma", "avx512"}) {
    try {
      cpuClassNamed(wrong);
      ADD_FAILURE() << "'" << wrong << "' was taken";
    } catch (const TensorError& e) {
      // The message has to quote the setting with the rejected text and a colon, for example
      // "TOVIK_MAX_CPU_ISA=avx3:".
      EXPECT_NE(std::string(e.what()).find(std::string("TOVIK_MAX_CPU_ISA=") + wrong + ":"), std::string::npos)
          << e.what();
    }
  }
}

TEST(CpuClassTest, EveryDispatchAndOneDnnRunAtTheCappedClass) {
  const char* cap = std::getenv("TOVIK_MAX_CPU_ISA");
  const CpuClass machine = cpuClassOfThisMachine();
  // A cap can only lower the class: avx512_core on an AVX2 machine still expects avx2. An unset or
  // empty variable means no cap. std::min relies on CpuClass being declared from weakest to
  // strongest.
  const CpuClass expected = cap != nullptr && *cap != '\0' ? std::min(cpuClassNamed(cap), machine) : machine;
  EXPECT_EQ(cpuClass(), expected);
  // The classes above avx512Core share its vector path; VNNI and BF16 show only in the separate
  // checks below.
  const VectorPath path = expected >= CpuClass::avx512Core ? VectorPath::avx512
                          : expected >= CpuClass::avx2     ? VectorPath::avx2
                                                           : VectorPath::baseline;
  EXPECT_EQ(vectorPath(), path);
  EXPECT_EQ(cpuHasInt8DotProducts(), expected >= CpuClass::avx512CoreVnni);
  EXPECT_EQ(kernels::byteProductForm(), expected >= CpuClass::avx512CoreVnni ? kernels::ByteProductForm::vnni : kernels::ByteProductForm::int16);
  EXPECT_EQ(cpuHasNativeBf16(), expected >= CpuClass::avx512CoreBf16);
  EXPECT_EQ(kernels::bf16AttentionAvailable(64), expected >= CpuClass::avx512CoreBf16);
}

TEST(KernelsTest, SoftmaxMatchesTheDoubleSoftmaxAtEveryLength) {
  for (const std::int64_t n : kLengths) {
    // exp(1000) overflows even a double and exp(-1000) underflows to zero, so these rows come out
    // right only if exponents are taken relative to the row's maximum.
    for (const float offset : {0.0f, 1000.0f, -1000.0f}) {
      std::vector<float> row = randomRow(n, static_cast<std::uint32_t>(n), offset - 20.0f, offset + 5.0f);
      const std::vector<float> in = row;
      kernels::softmaxRow(row.data(), n);
      // The range stops at begin() + n because in also holds the guard: with 12345 as the maximum,
      // each reference exponential would fall to zero.
      const double top = *std::max_element(in.begin(), in.begin() + n);
      double total = 0.0, got = 0.0;
      for (std::int64_t i = 0; i < n; ++i) total += std::exp(double(in[static_cast<std::size_t>(i)]) - top);
      for (std::int64_t i = 0; i < n; ++i) {
        const double want = std::exp(double(in[static_cast<std::size_t>(i)]) - top) / total;
        // The absolute part governs tiny probabilities: an entry 25 below the maximum is worth
        // about 1e-11, where a relative bound alone would be too strict.
        EXPECT_NEAR(row[static_cast<std::size_t>(i)], want, 1e-6 + 1e-6 * want) << n << " at " << i;
        got += row[static_cast<std::size_t>(i)];
      }
      EXPECT_NEAR(got, 1.0, 2e-6) << n;
      EXPECT_EQ(row[static_cast<std::size_t>(n)], kGuard) << n;
    }
  }
}

TEST(KernelsTest, ANonFiniteValueAnywhereMakesTheWholeSoftmaxRowNaN) {
  // Negative infinity is included on purpose: mathematically it would just get weight 0, but
  // softmaxRow must answer NaN for the whole row, so it can't serve as a mask value.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY}) {
    // 5 is shorter than an 8-float vector and 19 is 16 + 3, so the bad value visits both full
    // vectors and the leftover tail.
    for (const std::int64_t n : {std::int64_t{5}, std::int64_t{19}}) {
      for (std::int64_t at = 0; at < n; ++at) {
        std::vector<float> row = randomRow(n, 7, -3.0f, 3.0f);
        row[static_cast<std::size_t>(at)] = bad;
        kernels::softmaxRow(row.data(), n);
        for (std::int64_t i = 0; i < n; ++i) EXPECT_TRUE(std::isnan(row[static_cast<std::size_t>(i)])) << bad << " at " << at;
        EXPECT_EQ(row[static_cast<std::size_t>(n)], kGuard);
      }
    }
  }
}

TEST(KernelsTest, SumExpMatchesTheDoubleSumAndCarriesANaN) {
  for (const std::int64_t n : kLengths) {
    const std::vector<float> v = randomRow(n, static_cast<std::uint32_t>(n) + 100, -30.0f, 2.0f);
    double want = 0.0;
    // The third argument of sumExp is subtracted from each element before the exponential, here
    // 1.5.
    for (std::int64_t i = 0; i < n; ++i) want += std::exp(double(v[static_cast<std::size_t>(i)]) - 1.5);
    // All terms are positive, so nothing cancels and a purely relative bound holds. Reading the
    // guard as well would add exp(12343.5), which is infinite, and fail here.
    EXPECT_NEAR(kernels::sumExp(v.data(), n, 1.5f), want, 1e-6 * want) << n;
    std::vector<float> poisoned = v;
    // The last element falls in the tail whenever n is no multiple of the vector width, where a
    // NaN is easiest to lose.
    poisoned[static_cast<std::size_t>(n - 1)] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(kernels::sumExp(poisoned.data(), n, 1.5f))) << n;
  }
}

TEST(KernelsTest, GeluMatchesTheErfFormAtEveryLength) {
  for (const std::int64_t n : kLengths) {
    std::vector<float> p = randomRow(n, static_cast<std::uint32_t>(n) + 200, -12.0f, 12.0f);
    const std::vector<float> in = p;
    kernels::gelu(p.data(), n);
    for (std::int64_t i = 0; i < n; ++i) {
      const double x = in[static_cast<std::size_t>(i)];
      // The tolerance grows with |x| beyond 1, as the result does: at x = 12 the result is about
      // 12 and 1.2e-5 is allowed.
      EXPECT_NEAR(p[static_cast<std::size_t>(i)], 0.5 * x * (1 + std::erf(x / std::sqrt(2.0))), 1e-6 * std::max(1.0, std::fabs(x)))
          << x;
    }
    EXPECT_EQ(p[static_cast<std::size_t>(n)], kGuard) << n;
  }
  std::vector<float> special = {std::numeric_limits<float>::quiet_NaN(), INFINITY, 0.0f, -0.0f};
  kernels::gelu(special.data(), 4);
  EXPECT_TRUE(std::isnan(special[0]));
  EXPECT_EQ(special[1], INFINITY);
  EXPECT_EQ(special[2], 0.0f);
  // EXPECT_EQ holds 0.0f and -0.0f equal, so the sign of a zero result is left open.
  EXPECT_EQ(special[3], 0.0f);
}

TEST(KernelsTest, HalfToFloatIsExactForEveryHalfAndStopsAtTheEnd) {
  std::vector<std::uint16_t> all(65536);
  // Each index is its own bit pattern, so the table holds all halves: zeros of both signs,
  // subnormals, infinities and NaNs.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
  std::vector<float> out(all.size());
  kernels::halfToFloat(all.data(), out.data(), static_cast<std::int64_t>(all.size()));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const float want = halfToFloat(all[i]);
    // NaNs need only stay NaN, whatever their payload; all other values are compared by bits,
    // which also tells -0 from +0.
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(out[i])) << i;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(want)) << i;
    }
  }
  for (const std::int64_t n : kLengths) {
    std::vector<float> span(static_cast<std::size_t>(n) + 1, kGuard);
    // Patterns 15000 to 16499 are ordinary values from about 0.82 to 2.22, so the plain EXPECT_EQ
    // below meets no NaN. A longer entry in kLengths must keep 15000 + n within 65536.
    kernels::halfToFloat(all.data() + 15000, span.data(), n);
    for (std::int64_t i = 0; i < n; ++i) EXPECT_EQ(span[static_cast<std::size_t>(i)], halfToFloat(all[static_cast<std::size_t>(15000 + i)]));
    EXPECT_EQ(span[static_cast<std::size_t>(n)], kGuard) << n;
  }
}

TEST(KernelsTest, EightBitRowProductMatchesTheDoubleProductForEveryGroupSize) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> level(0, 255);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (const int group : {32, 64, 128}) {
    for (const std::int64_t groups : {std::int64_t{1}, std::int64_t{3}, std::int64_t{32}}) {
      const std::int64_t cols = group * groups;
      std::vector<std::uint8_t> q(static_cast<std::size_t>(cols));
      std::vector<float> x(static_cast<std::size_t>(cols)), scales(static_cast<std::size_t>(groups)),
          biases(static_cast<std::size_t>(groups)), xsum(static_cast<std::size_t>(groups), 0.0f);
      for (auto& b : q) b = static_cast<std::uint8_t>(level(rng));
      for (auto& v : x) v = normal(rng);
      for (std::int64_t g = 0; g < groups; ++g) {
        scales[static_cast<std::size_t>(g)] = 0.01f * std::fabs(normal(rng));
        biases[static_cast<std::size_t>(g)] = -1.28f * scales[static_cast<std::size_t>(g)];
        // dotRow8 takes the input's sum over each group from its caller. Since Σ(q·scale + bias)·x
        // = scale·Σq·x + bias·Σx, the bias part needs just this one sum per group.
        for (int i = 0; i < group; ++i) xsum[static_cast<std::size_t>(g)] += x[static_cast<std::size_t>(g * group + i)];
      }
      double want = 0.0, magnitude = 0.0;
      for (std::int64_t i = 0; i < cols; ++i) {
        // Columns share scale and bias by group: with groups of 32, column 70 uses entry 2.
        const std::size_t g = static_cast<std::size_t>(i / group);
        const double w = q[static_cast<std::size_t>(i)] * double(scales[g]) + biases[g];
        want += w * x[static_cast<std::size_t>(i)];
        magnitude += std::fabs(w * x[static_cast<std::size_t>(i)]);
      }
      const float got = kernels::dotRow8(q.data(), scales.data(), biases.data(), xsum.data(), x.data(), group, cols);
      // The terms have mixed signs and may cancel to nearly zero, so the error is measured against
      // the sum of their absolute values, not against the result.
      EXPECT_NEAR(got, want, 1e-5 * magnitude) << group << " × " << groups;
    }
  }
}

}  // namespace
}  // namespace tovik::speech
