// The int16 form of the few-row 8-bit products (Int8RowKernels.h): 16-bit levels of x against
// the weight bytes widened to 16 bits, multiplied and summed in pairs by vpmaddwd, written out
// for AVX2; the baseline's compiler forms the same sums with pmaddwd (a third faster than the
// float kernel there).
//
// Why the sums are exact: a weight level q is 0 … 255 and a level of x |X| ≤ 32512, so each
// 32-bit lane of vpmaddwd is q₀ · X₀ + q₁ · X₁ with |·| ≤ 2 · 255 · 32512 = 16 581 120 (the
// instruction itself wraps only for −32768 · −32768 twice, which neither operand can be); a
// group of at most 128 values gives each of the 8 lanes at most 8 such pairs, |lane| ≤
// 132 648 960 < 2³¹. Nothing saturates or wraps, so a group's integer sum is Σ q · X exactly:
// the same integers the vnni form sums. (vpmaddubsw, bytes of x against the unsigned weight
// bytes, would add two products in 16 bits, which saturate once |X| > 64.)
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "speech/tensor/CpuDispatch.h"
#include "speech/tensor/Int8RowKernels.h"
#include "speech/tensor/IntrinsicWarnings.h"
#include "speech/tensor/Kernels.h"
#include "speech/tensor/RowBlock.h"

namespace tovik::speech::kernels {

namespace {

TOVIK_INTRINSICS_BEGIN

// Four weight rows at once: x's levels are loaded once for all of them, and four independent
// chains keep the core busy while the rows stream in.
constexpr int kRows = kBlockRows;
// Groups whose scales are converted at once: one vector of eight floats.
constexpr int kBlockGroups = 8;

// Eight scales or biases from element `offset` of a row of `groups` as floats. Where fewer
// than eight are left, the row's last eight are read and moved down (no masked load of 16-bit
// values, and the last row's scales end where their tensor does); lanes past the row hold
// values of no use. Rows of fewer than eight go through a copy.
template <ScaleType S>
TOVIK_TARGET_V3 inline __m256 loadEight(const void* p, std::int64_t offset, std::int64_t groups) {
  const std::int64_t left = groups - offset;
  if (left < kBlockGroups && groups >= kBlockGroups) {
    const __m256 last = loadEight<S>(p, groups - kBlockGroups, groups);
    const __m256i down = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(static_cast<int>(kBlockGroups - left)));
    return _mm256_permutevar8x32_ps(last, _mm256_min_epi32(down, _mm256_set1_epi32(kBlockGroups - 1)));
  }
  if constexpr (S == ScaleType::float32) {
    if (left >= kBlockGroups) return _mm256_loadu_ps(static_cast<const float*>(p) + offset);
    alignas(32) float copy[kBlockGroups] = {};
    std::memcpy(copy, static_cast<const float*>(p) + offset, static_cast<std::size_t>(left) * sizeof(float));
    return _mm256_load_ps(copy);
  } else {
    const auto* halves = static_cast<const std::uint16_t*>(p) + offset;
    __m128i bits;
    if (left >= kBlockGroups) {
      bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves));
    } else {
      alignas(16) std::uint16_t copy[kBlockGroups] = {};
      std::memcpy(copy, halves, static_cast<std::size_t>(left) * sizeof(std::uint16_t));
      bits = _mm_load_si128(reinterpret_cast<const __m128i*>(copy));
    }
    if constexpr (S == ScaleType::float16) return _mm256_cvtph_ps(bits);
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(bits), 16));
  }
}

// The same for x's steps or sums (float32), zero past the row: they multiply the bias term.
TOVIK_TARGET_V3 inline __m256 maskedFloats(const float* p, std::int64_t count) {
  const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(std::min<std::int64_t>(count, kBlockGroups))),
                                           _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  return _mm256_maskload_ps(p, lanes);
}

// The rows' integer sums of one group: 16 values per step, each row's bytes widened by the load.
template <int G>
TOVIK_TARGET_V3 inline __attribute__((always_inline)) void groupSums(const std::uint8_t* const* w, const std::int16_t* x,
                                                                     std::int64_t ahead, __m256i* sums) {
#pragma GCC unroll 4
  for (int r = 0; r < kRows; ++r) sums[r] = _mm256_setzero_si256();
#pragma GCC unroll 8
  for (int c = 0; c < G; c += 16) {
    const __m256i levels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + c));
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) {
      const __m256i q = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w[r] + c)));
      if (c % 64 == 0) _mm_prefetch(reinterpret_cast<const char*>(w[r] + c + ahead), _MM_HINT_T0);
      sums[r] = _mm256_add_epi32(sums[r], _mm256_madd_epi16(q, levels));
    }
  }
}

template <int G, ScaleType S>
TOVIK_TARGET_V3 void dotRows8Avx2(const RowOperands& rows, const std::int16_t* levels, const float* steps,
                                  const float* sums, std::int64_t groups, float* out) {
  const auto [q, scales, biases] = rowBlock<S>(rows);
  const std::int64_t ahead = prefetchNextBlock<S>(rows);
  // The bias term first, Σ bias · Σ x over the groups, eight groups at a time: its
  // accumulators are then free for the products' loop.
  __m256 offsets[kRows];
#pragma GCC unroll 4
  for (int r = 0; r < kRows; ++r) offsets[r] = _mm256_setzero_ps();
  for (std::int64_t first = 0; first < groups; first += kBlockGroups) {
    const __m256 sum = maskedFloats(sums + first, groups - first);
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) offsets[r] = _mm256_fmadd_ps(loadEight<S>(biases[r], first, groups), sum, offsets[r]);
  }
  __m256 acc[kRows];
#pragma GCC unroll 4
  for (int r = 0; r < kRows; ++r) acc[r] = _mm256_setzero_ps();
  for (std::int64_t first = 0; first < groups; first += kBlockGroups) {
    const int count = static_cast<int>(std::min<std::int64_t>(kBlockGroups, groups - first));
    // Eight groups' scales converted at once, each times its step of x: a group's integer sums
    // then take one conversion and one multiply-add.
    const __m256 step = maskedFloats(steps + first, count);
    alignas(32) float combined[kRows][kBlockGroups];
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r) _mm256_store_ps(combined[r], _mm256_mul_ps(loadEight<S>(scales[r], first, groups), step));
    for (int g = 0; g < count; ++g) {
      const std::int64_t at = (first + g) * G;
      const std::uint8_t* w[kRows];
#pragma GCC unroll 4
      for (int r = 0; r < kRows; ++r) w[r] = q[r] + at;
      __m256i groupSum[kRows];
      groupSums<G>(w, levels + at, ahead, groupSum);
#pragma GCC unroll 4
      for (int r = 0; r < kRows; ++r) {
        acc[r] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(groupSum[r]), _mm256_broadcast_ss(&combined[r][g]), acc[r]);
      }
    }
  }
  // Four 8-lane sums to four floats: halve each, then pairwise adds across rows.
  __m128 half[kRows];
#pragma GCC unroll 4
  for (int r = 0; r < kRows; ++r) {
    const __m256 v = _mm256_add_ps(acc[r], offsets[r]);
    half[r] = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  }
  storeBlockSums(half, rows.count, out);
}

template <int G>
void dotRows8Avx2For(const RowOperands& rows, const std::int16_t* levels, const float* steps, const float* sums,
                     std::int64_t groups, float* out) {
  forScaleType(rows.type, [&]<ScaleType S>() { dotRows8Avx2<G, S>(rows, levels, steps, sums, groups, out); });
}

TOVIK_INTRINSICS_END

// n scales or biases from p as floats, converted a run at a time (vectorised).
void toFloats(const void* p, ScaleType type, std::int64_t n, float* out) {
  switch (type) {
    case ScaleType::float16: return halfToFloat(static_cast<const std::uint16_t*>(p), out, n);
    case ScaleType::bfloat16: return bf16ToFloat(static_cast<const std::uint16_t*>(p), out, n);
    case ScaleType::float32: break;
  }
  std::memcpy(out, p, static_cast<std::size_t>(n) * sizeof(float));
}

// One row at a time, each group's sum in plain code the compiler vectorises; the row's scales
// and biases converted a run of groups at a time.
void dotRows8Plain(const RowOperands& rows, const std::int16_t* levels, const float* steps, const float* sums, int group,
                   std::int64_t groups, float* out) {
  constexpr std::int64_t kRun = 32;
  const std::size_t scaleBytes = rows.type == ScaleType::float32 ? 4 : 2;
  for (int r = 0; r < rows.count; ++r) {
    const std::uint8_t* q = rows.levels + r * rows.levelStride;
    const auto* scales = static_cast<const std::byte*>(rows.scales) + static_cast<std::size_t>(r * rows.scaleStride) * scaleBytes;
    const auto* biases = static_cast<const std::byte*>(rows.biases) + static_cast<std::size_t>(r * rows.scaleStride) * scaleBytes;
    float total = 0.0f;
    for (std::int64_t first = 0; first < groups; first += kRun) {
      const std::int64_t count = std::min(kRun, groups - first);
      float scale[kRun], bias[kRun];
      toFloats(scales + first * static_cast<std::int64_t>(scaleBytes), rows.type, count, scale);
      toFloats(biases + first * static_cast<std::int64_t>(scaleBytes), rows.type, count, bias);
      for (std::int64_t g = 0; g < count; ++g) {
        const std::uint8_t* qg = q + (first + g) * group;
        const std::int16_t* xg = levels + (first + g) * group;
        std::int32_t sum = 0;
#pragma omp simd reduction(+ : sum)
        for (int i = 0; i < group; ++i) sum += static_cast<std::int16_t>(qg[i]) * xg[i];
        total += scale[g] * steps[first + g] * static_cast<float>(sum) + bias[g] * sums[first + g];
      }
    }
    out[r] = total;
  }
}

}  // namespace

void dotRows8Int16(const RowOperands& rows, const std::int16_t* levels, const float* steps, const float* sums, int group,
                   std::int64_t cols, float* out) {
  const std::int64_t groups = cols / group;
  if (vectorPath() == VectorPath::baseline) return dotRows8Plain(rows, levels, steps, sums, group, groups, out);
  switch (group) {
    case 32: return dotRows8Avx2For<32>(rows, levels, steps, sums, groups, out);
    case 64: return dotRows8Avx2For<64>(rows, levels, steps, sums, groups, out);
    default: return dotRows8Avx2For<128>(rows, levels, steps, sums, groups, out);
  }
}

}  // namespace tovik::speech::kernels
