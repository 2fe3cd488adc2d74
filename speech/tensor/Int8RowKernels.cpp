#include "speech/tensor/Int8RowKernels.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <limits>

#include "speech/tensor/CpuDispatch.h"
#include "speech/tensor/IntrinsicWarnings.h"
#include "speech/tensor/RowBlock.h"

namespace tovik::speech::kernels {

ByteProductForm byteProductForm() {
  return cpuClass() >= CpuClass::avx512CoreVnni ? ByteProductForm::vnni : ByteProductForm::int16;
}

// The integers of one row of x, each value's handed to store(index, X).
template <class Store>
TOVIK_KERNEL_BODY void integerRowBody(const float* x, int group, std::int64_t cols, float* steps, float* sums, Store store) {
  constexpr float kLevels = 32512.0f;  // 127 · 256: the high byte of the split stays within a signed byte
  for (std::int64_t g = 0; g < cols / group; ++g) {
    const float* xg = x + g * group;
    float largest = 0.0f, sum = 0.0f;
#pragma omp simd reduction(max : largest) reduction(+ : sum)
    for (int i = 0; i < group; ++i) {
      largest = std::max(largest, std::fabs(xg[i]));
      sum += xg[i];
    }
    sums[g] = sum;
    if (!std::isfinite(sum) || !(largest <= std::numeric_limits<float>::max())) {
      steps[g] = std::numeric_limits<float>::quiet_NaN();
      for (int i = 0; i < group; ++i) store(g * group + i, 0);
      continue;
    }
    const float inverse = largest > 0.0f ? kLevels / largest : 0.0f;
    steps[g] = largest / kLevels;
#pragma omp simd
    for (int i = 0; i < group; ++i) {
      // Round half to even with the 1.5 · 2²³ trick (no library call, so the loop vectorises).
      const float scaled = std::clamp(xg[i] * inverse, -kLevels, kLevels);
      store(g * group + i, static_cast<std::int32_t>((scaled + 12582912.0f) - 12582912.0f));
    }
  }
}

TOVIK_KERNEL_BODY void splitRowInt8Body(
    const float* x, int group, std::int64_t cols, std::int8_t* high, std::int8_t* low, float* steps, float* sums) {
  integerRowBody(x, group, cols, steps, sums, [=](std::int64_t i, std::int32_t level) {
    const std::int32_t lowPart = ((level + 128) & 255) - 128;
    low[i] = static_cast<std::int8_t>(lowPart);
    high[i] = static_cast<std::int8_t>((level - lowPart) / 256);
  });
}
TOVIK_PER_CLASS(void, splitRowInt8, (const float* x, int group, std::int64_t cols, std::int8_t* high, std::int8_t* low, float* steps, float* sums),
                (x, group, cols, high, low, steps, sums))

TOVIK_KERNEL_BODY void levelRowInt16Body(const float* x, int group, std::int64_t cols, std::int16_t* levels, float* steps,
                                         float* sums) {
  integerRowBody(x, group, cols, steps, sums,
                 [=](std::int64_t i, std::int32_t level) { levels[i] = static_cast<std::int16_t>(level); });
}
TOVIK_PER_CLASS(void, levelRowInt16, (const float* x, int group, std::int64_t cols, std::int16_t* levels, float* steps, float* sums),
                (x, group, cols, levels, steps, sums))

namespace {

#define TOVIK_VNNI __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vnni")))

TOVIK_INTRINSICS_BEGIN

template <ScaleType S>
TOVIK_VNNI inline __m512 loadSixteen(const void* p, std::int64_t offset, __mmask16 mask) {
  if constexpr (S == ScaleType::float16) {
    return _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(mask, static_cast<const std::uint16_t*>(p) + offset));
  } else if constexpr (S == ScaleType::bfloat16) {
    const __m256i half = _mm256_maskz_loadu_epi16(mask, static_cast<const std::uint16_t*>(p) + offset);
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(half), 16));
  } else {
    return _mm512_maskz_loadu_ps(mask, static_cast<const float*>(p) + offset);
  }
}

// Four weight rows at once: the activation bytes are loaded once for all of them, four
// independent chains keep the core busy while the rows stream in, and the final sums share
// one reduction.
constexpr int kRows = kBlockRows;

// The rows' sums after one 64-byte unit u of a block: Σ q · (256 · high + low) in 16 int32
// lanes (the high part first, shifted, then the low part added by the same instruction;
// |Σ| < 2³¹), then times its group's scale · step from `combined`, which holds each row's
// sixteen scale · step of the block. For groups of 32 a unit spans two groups.
template <int G>
TOVIK_VNNI inline __attribute__((always_inline)) void accumulateUnit(const std::uint8_t* const* w, const std::int8_t* high,
                                                                     const std::int8_t* low, const float (*combined)[16], int u,
                                                                     int groups, std::int64_t ahead, __m512* acc) {
  // The last unit of an odd count of 32-groups holds one group: the bytes past it are not the row's.
  const bool half = G == 32 && 2 * u + 1 == groups;
  const __mmask64 mask = half ? __mmask64{0xffffffffu} : ~__mmask64{0};
  const __m512i h = _mm512_maskz_loadu_epi8(mask, high + u * 64);
  const __m512i l = _mm512_maskz_loadu_epi8(mask, low + u * 64);
#pragma GCC unroll 4
  for (int r = 0; r < kRows; ++r) {
    const __m512i q = _mm512_maskz_loadu_epi8(mask, w[r] + u * 64);
    _mm_prefetch(reinterpret_cast<const char*>(w[r] + u * 64 + ahead), _MM_HINT_T0);
    const __m512i highSums = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q, h);
    const __m512i sums = _mm512_dpbusd_epi32(_mm512_slli_epi32(highSums, 8), q, l);
    __m512 scale;
    if constexpr (G == 32) {
      // Lanes 0–7 belong to group 2u, lanes 8–15 to group 2u + 1.
      const __m512i lane = _mm512_add_epi32(_mm512_set_epi32(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0), _mm512_set1_epi32(2 * u));
      scale = _mm512_permutexvar_ps(lane, _mm512_load_ps(combined[r]));
    } else {
      scale = _mm512_set1_ps(combined[r][u * 64 / G]);
    }
    acc[r] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(sums), scale, acc[r]);
  }
}

template <int G, ScaleType S>
TOVIK_VNNI void dotRows8Vnni(const RowOperands& rows, const std::int8_t* high, const std::int8_t* low, const float* steps,
                             const float* sums, std::int64_t groups, float* out) {
  const auto [q, scales, biases] = rowBlock<S>(rows);
  const std::int64_t ahead = prefetchNextBlock<S>(rows);
  __m512 acc[kRows], offsets[kRows];
#pragma GCC unroll 4
  for (int r = 0; r < kRows; ++r) acc[r] = offsets[r] = _mm512_setzero_ps();
  for (std::int64_t first = 0; first < groups; first += 16) {
    const int count = static_cast<int>(std::min<std::int64_t>(16, groups - first));
    const __mmask16 mask = static_cast<__mmask16>((1u << count) - 1u);
    // Sixteen groups' scales and biases converted at once; the bias term needs only Σ x.
    // The products read scale · step back as broadcasts folded into their multiplies.
    const __m512 step = _mm512_maskz_loadu_ps(mask, steps + first), sum = _mm512_maskz_loadu_ps(mask, sums + first);
    alignas(64) float combined[kRows][16];
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) {
      _mm512_store_ps(combined[r], _mm512_mul_ps(loadSixteen<S>(scales[r], first, mask), step));
      offsets[r] = _mm512_fmadd_ps(loadSixteen<S>(biases[r], first, mask), sum, offsets[r]);
    }
    const std::uint8_t* w[kRows];
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) w[r] = q[r] + first * G;
    // A loop of few instructions, unrolled by four only: a block fully unrolled (and a second
    // copy for a row's short last block) left too many pointers for the registers and ran
    // slower, streaming and in cache.
    const int units = (count * G + 63) / 64;
#pragma GCC unroll 4
    for (int u = 0; u < units; ++u) accumulateUnit<G>(w, high + first * G, low + first * G, combined, u, count, ahead, acc);
  }
  // Four 16-lane sums to four floats: halve each twice, then pairwise adds across rows.
  __m128 quarter[kRows];
#pragma GCC unroll 4
  for (int r = 0; r < kRows; ++r) {
    const __m512 v = _mm512_add_ps(acc[r], offsets[r]);
    const __m256 halfSum = _mm256_add_ps(_mm512_castps512_ps256(v), _mm512_extractf32x8_ps(v, 1));
    quarter[r] = _mm_add_ps(_mm256_castps256_ps128(halfSum), _mm256_extractf128_ps(halfSum, 1));
  }
  storeBlockSums(quarter, rows.count, out);
}

template <int G>
void dotRows8VnniFor(const RowOperands& rows, const std::int8_t* high, const std::int8_t* low, const float* steps,
                     const float* sums, std::int64_t groups, float* out) {
  forScaleType(rows.type, [&]<ScaleType S>() { dotRows8Vnni<G, S>(rows, high, low, steps, sums, groups, out); });
}

TOVIK_INTRINSICS_END

}  // namespace

void dotRows8Int8(const RowOperands& rows, const std::int8_t* high, const std::int8_t* low, const float* steps,
                  const float* sums, int group, std::int64_t cols, float* out) {
  const std::int64_t groups = cols / group;
  switch (group) {
    case 32: return dotRows8VnniFor<32>(rows, high, low, steps, sums, groups, out);
    case 64: return dotRows8VnniFor<64>(rows, high, low, steps, sums, groups, out);
    default: return dotRows8VnniFor<128>(rows, high, low, steps, sums, groups, out);
  }
}

}  // namespace tovik::speech::kernels
