/*
 * Arithmetic on rows of numbers: softmax, GELU and layer norm, conversion between float32 and the
 * 16-bit formats, dequantisation of grouped 8-bit weights, and dot products with plain or 8-bit
 * rows. Functions keep no state between calls and work on the caller's buffers, without
 * allocating. Portable loops are written as a `…Body`, which the macro after it turns into the
 * function of the plain name, in some cases naming an AVX2 version as well. The bfloat16
 * dequantisation and the 8-bit dot product instead choose a hand-written AVX-512 form at run time.
 * Grouped rows hold one scale and one bias per `group` levels, and `cols / group` drops a
 * remainder, so `cols` must be a multiple of `group`.
 */
#include "speech/tensor/Kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <immintrin.h>

#include "speech/tensor/CpuDispatch.h"
#include "speech/tensor/Half.h"
#include "speech/tensor/IntrinsicWarnings.h"
#include "speech/tensor/KernelsAvx2.h"
#include "speech/tensor/Ops.h"

namespace tovik::speech::kernels {

// Works in place. The maximum is subtracted before the exponential, so the largest exponent is 0
// and the sum is about 1 or more: nothing overflows and the division is by no tiny number. For {1,
// 3}, m is 3, the exponentials are 0.135 and 1, and the row becomes {0.119, 0.881}. An infinity of
// either sign counts as bad input, so a position cannot be masked with −∞ here: the whole row
// would turn to NaN.
TOVIK_KERNEL_BODY void softmaxRowBody(float* row, std::int64_t n) {
  // Sixteen running maxima written as selects, which vectorise (std::max does not). v − v is 0
  // for every finite value and NaN for a NaN or an infinity, so `poison` shows either: the
  // maximum passes over a NaN, and the exponential's clamp would turn it into a weight of 0.
  float lanes[16], poison[16] = {};
  // With fewer than 16 values most lanes receive nothing; at −∞ they lose every comparison in the
  // final reduction.
  for (float& l : lanes) l = -INFINITY;
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    for (int j = 0; j < 16; ++j) {
      lanes[j] = row[i + j] > lanes[j] ? row[i + j] : lanes[j];
      // Needs IEEE arithmetic: a build that assumes finite values may fold v − v to 0, and the
      // check would vanish.
      poison[j] += row[i + j] - row[i + j];
    }
  }
  // Values after the last whole sixteen all go into lane 0, which the reduction below reads like
  // the others.
  for (; i < n; ++i) {
    lanes[0] = row[i] > lanes[0] ? row[i] : lanes[0];
    poison[0] += row[i] - row[i];
  }
  float m = lanes[0], bad = poison[0];
  for (int j = 1; j < 16; ++j) {
    m = lanes[j] > m ? lanes[j] : m;
    bad += poison[j];
  }
  // Finite input leaves exactly 0 here, and NaN compares unequal to everything, so this one test
  // catches it.
  if (bad != 0.0f) {
    std::fill(row, row + n, std::numeric_limits<float>::quiet_NaN());
    return;
  }
  float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
  for (i = 0; i < n; ++i) {
    row[i] = expApprox(row[i] - m);
    sum += row[i];
  }
  const float inv = 1.0f / sum;
#pragma omp simd
  for (i = 0; i < n; ++i) row[i] *= inv;
}
TOVIK_PER_CLASS_AVX2(void, softmaxRow, (float* row, std::int64_t n), (row, n), avx2::softmaxRow)

TOVIK_KERNEL_BODY double sumExpBody(const float* v, std::int64_t n, float shift) {
  // Summed in double, so that small terms of a long row are not lost beside a large running total.
  // The result is Σ exp(v) · exp(−shift); its logarithm plus `shift` gives the log of the
  // unshifted sum.
  double sum = 0;
#pragma omp simd reduction(+ : sum)
  for (std::int64_t i = 0; i < n; ++i) {
    const float e = expApprox(v[i] - shift);
    // v != v holds only for NaN, which is added as it is, so that it reaches the result instead of
    // disappearing in the exponential's clamp.
    sum += static_cast<double>(v[i] != v[i] ? v[i] : e);
  }
  return sum;
}
TOVIK_PER_CLASS_AVX2(double, sumExp, (const float* v, std::int64_t n, float shift), (v, n, shift), avx2::sumExp)

TOVIK_KERNEL_BODY void geluBody(float* p, std::int64_t n) {
#pragma omp simd
  // The erf form of GELU, x / 2 · (1 + erf(x / √2)), with 0.7071… = 1 / √2. For x = 1, erf(0.7071)
  // is about 0.683 and the result about 0.841.
  for (std::int64_t i = 0; i < n; ++i) p[i] = 0.5f * p[i] * (1.0f + erfApprox(p[i] * 0.70710678118654752f));
}
TOVIK_PER_CLASS_AVX2(void, gelu, (float* p, std::int64_t n), (p, n), avx2::gelu)

TOVIK_KERNEL_BODY void layerNormRowBody(const float* in, float* out, const float* weight, const float* bias, std::int64_t n,
                                        float eps) {
  // Mean and variance take a pass each and are complete before `out` is first written. The
  // variance divides by n, not n − 1, and `eps` inside the root keeps a constant row finite: its
  // values normalise to 0 and `out` equals `bias`.
  float mean = 0.0f;
#pragma omp simd reduction(+ : mean)
  for (std::int64_t i = 0; i < n; ++i) mean += in[i];
  mean /= static_cast<float>(n);
  float var = 0.0f;
#pragma omp simd reduction(+ : var)
  for (std::int64_t i = 0; i < n; ++i) var += (in[i] - mean) * (in[i] - mean);
  const float inv = 1.0f / std::sqrt(var / static_cast<float>(n) + eps);
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) out[i] = (in[i] - mean) * inv * weight[i] + bias[i];
}
TOVIK_PER_CLASS(void, layerNormRow, (const float* in, float* out, const float* weight, const float* bias, std::int64_t n, float eps),
                (in, out, weight, bias, n, eps))

TOVIK_KERNEL_BODY void toBf16Body(const float* src, std::uint16_t* dst, std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) dst[i] = floatToBf16(src[i]);
}
TOVIK_PER_CLASS(void, toBf16, (const float* src, std::uint16_t* dst, std::int64_t n), (src, dst, n))

TOVIK_KERNEL_BODY void halfToFloatBody(const std::uint16_t* src, float* dst, std::int64_t n) {
#pragma omp simd
  // The qualifier is needed: inside this namespace the plain name finds the row kernel, which
  // hides the one-value conversion.
  for (std::int64_t i = 0; i < n; ++i) dst[i] = speech::halfToFloat(src[i]);
}
TOVIK_PER_CLASS_AVX2(void, halfToFloat, (const std::uint16_t* src, float* dst, std::int64_t n),
                (src, dst, n), avx2::halfToFloat)

TOVIK_KERNEL_BODY void bf16ToFloatBody(const std::uint16_t* src, float* dst, std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) dst[i] = speech::bf16ToFloat(src[i]);
}
TOVIK_PER_CLASS(void, bf16ToFloat, (const std::uint16_t* src, float* dst, std::int64_t n), (src, dst, n))

TOVIK_KERNEL_BODY bool allFiniteBody(const float* v, std::int64_t n) {
  // v − v is 0 for every finite value and NaN otherwise; a NaN sum stays NaN.
  float poison = 0.0f;
#pragma omp simd reduction(+ : poison)
  for (std::int64_t i = 0; i < n; ++i) poison += v[i] - v[i];
  // An empty row counts as finite.
  return poison == 0.0f;
}
TOVIK_PER_CLASS(bool, allFinite, (const float* v, std::int64_t n), (v, n))

TOVIK_KERNEL_BODY float dotBody(const float* a, const float* b, std::int64_t n) {
  // The reduction lets the compiler add in any grouping, so the last bits may differ between
  // vector widths.
  float acc = 0.0f;
#pragma omp simd reduction(+ : acc)
  for (std::int64_t i = 0; i < n; ++i) acc += a[i] * b[i];
  return acc;
}
TOVIK_PER_CLASS(float, dot, (const float* a, const float* b, std::int64_t n), (a, b, n))

TOVIK_KERNEL_BODY void lagProductsBody(const float* x, std::int64_t n, std::int64_t firstLag, std::int64_t count,
                                       float* out) {
  // out[j] = Σ x[i] · x[i + firstLag + j] over the pairs inside the row. Taking eight lags in one
  // pass loads each x[i] once for eight products.
  constexpr std::int64_t block = 8;
  std::int64_t j = 0;
  for (; j + block <= count; j += block) {
    // Eight lags at once over the range all of them cover, then each lag's own tail.
    const std::int64_t lag = firstLag + j;
    // The longest lag of the block sets the shared range. With n = 100 and lag = 10, common is 83,
    // and the last step reads y[82 + 7] = x[99], the row's end.
    const std::int64_t common = n - (lag + block - 1);
    float a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0, a7 = 0;
    const float* y = x + lag;
#pragma omp simd reduction(+ : a0, a1, a2, a3, a4, a5, a6, a7)
    for (std::int64_t i = 0; i < common; ++i) {
      const float v = x[i];
      a0 += v * y[i];
      a1 += v * y[i + 1];
      a2 += v * y[i + 2];
      a3 += v * y[i + 3];
      a4 += v * y[i + 4];
      a5 += v * y[i + 5];
      a6 += v * y[i + 6];
      a7 += v * y[i + 7];
    }
    float sums[block] = {a0, a1, a2, a3, a4, a5, a6, a7};
    // Shorter lags have pairs left over: in the example above, lag 10 still adds i = 83 … 89, lag
    // 11 stops at 88, and lag 17 adds nothing.
    for (std::int64_t k = 0; k < block; ++k)
      for (std::int64_t i = common; i < n - (lag + k); ++i) sums[k] += x[i] * x[i + lag + k];
    for (std::int64_t k = 0; k < block; ++k) out[j + k] = sums[k];
  }
  // The last lags, fewer than eight, are computed one at a time.
  for (; j < count; ++j) out[j] = dot(x, x + firstLag + j, n - (firstLag + j));
}
TOVIK_PER_CLASS(void, lagProducts, (const float* x, std::int64_t n, std::int64_t firstLag, std::int64_t count, float* out),
                (x, n, firstLag, count, out))

TOVIK_KERNEL_BODY void dequantRow8Body(const std::uint8_t* q, const float* scales, const float* biases, int group,
                                       std::int64_t cols, float* out) {
  // A weight is level · scale + bias with its group's pair: level 200 with scale 0.01 and bias −1
  // gives 1.0.
  for (std::int64_t g = 0; g < cols / group; ++g) {
    const float s = scales[g], b = biases[g];
    const std::uint8_t* qg = q + g * group;
    float* o = out + g * group;
#pragma omp simd
    for (int i = 0; i < group; ++i) o[i] = static_cast<float>(qg[i]) * s + b;
  }
}
TOVIK_PER_CLASS(void, dequantRow8, (const std::uint8_t* q, const float* scales, const float* biases, int group, std::int64_t cols, float* out),
                (q, scales, biases, group, cols, out))

namespace {

TOVIK_INTRINSICS_BEGIN

// Sixteen levels at a time, two vectors converted to bfloat16 by one instruction: the
// integer rounding of floatToBf16 took most of a prompt pass's dequantisation.
__attribute__((target("avx512f,avx512bw,avx512bf16"))) void dequantRow8Bf16Native(const std::uint8_t* q, const float* scales,
                                                                                   const float* biases, int group,
                                                                                   std::int64_t cols, std::uint16_t* out) {
  for (std::int64_t g = 0; g < cols / group; ++g) {
    const __m512 s = _mm512_set1_ps(scales[g]), b = _mm512_set1_ps(biases[g]);
    const std::uint8_t* qg = q + g * group;
    std::uint16_t* o = out + g * group;
    // Each step reads 32 levels and writes 32 outputs, so `group` must be a multiple of 32;
    // otherwise a step would run into the next group's levels with this group's scale.
    for (int i = 0; i < group; i += 32) {
      const __m512 low = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qg + i)))), s, b);
      const __m512 high =
          _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qg + i + 16)))), s, b);
      // The instruction puts its first argument in the upper half of the result, so `high` comes
      // first to keep the values in order.
      _mm512_storeu_si512(o + i, reinterpret_cast<__m512i>(_mm512_cvtne2ps_pbh(high, low)));
    }
  }
}

TOVIK_INTRINSICS_END

TOVIK_KERNEL_BODY void dequantRow8Bf16PlainBody(const std::uint8_t* q, const float* scales, const float* biases, int group,
                                                std::int64_t cols, std::uint16_t* out) {
  for (std::int64_t g = 0; g < cols / group; ++g) {
    const float s = scales[g], b = biases[g];
    const std::uint8_t* qg = q + g * group;
    std::uint16_t* o = out + g * group;
#pragma omp simd
    for (int i = 0; i < group; ++i) o[i] = floatToBf16(static_cast<float>(qg[i]) * s + b);
  }
}
TOVIK_PER_CLASS(void, dequantRow8Bf16Plain, (const std::uint8_t* q, const float* scales, const float* biases, int group, std::int64_t cols, std::uint16_t* out),
                (q, scales, biases, group, cols, out))

}  // namespace

void dequantRow8Bf16(const std::uint8_t* q, const float* scales, const float* biases, int group, std::int64_t cols,
                     std::uint16_t* out) {
  // The comparison relies on CpuClass being ordered so that higher classes include bfloat16
  // instructions. Group sizes that are no multiple of 32 take the plain loop, which accepts any.
  if (cpuClass() >= CpuClass::avx512CoreBf16 && group % 32 == 0) {
    dequantRow8Bf16Native(q, scales, biases, group, cols, out);
  } else {
    dequantRow8Bf16Plain(q, scales, biases, group, cols, out);
  }
}

TOVIK_KERNEL_BODY void scoreRowsBody(const float* q, const float* keys, std::int64_t count, std::int64_t d, float scale,
                                     float* out) {
  // Each key is a row of `d` consecutive floats; the scale is applied once to the finished sum,
  // not to each product.
  for (std::int64_t j = 0; j < count; ++j) {
    const float* k = keys + j * d;
    float acc = 0.0f;
#pragma omp simd reduction(+ : acc)
    for (std::int64_t e = 0; e < d; ++e) acc += q[e] * k[e];
    out[j] = acc * scale;
  }
}
TOVIK_PER_CLASS(void, scoreRows, (const float* q, const float* keys, std::int64_t count, std::int64_t d, float scale, float* out),
                (q, keys, count, d, scale, out))

TOVIK_KERNEL_BODY void weightedRowsBody(const float* w, const float* values, std::int64_t count, std::int64_t d, float* out) {
  // Cleared first because the rows are added into `out`; with `count` 0 the result is all zeros.
  // `out` must therefore not overlap `w` or `values`.
  for (std::int64_t e = 0; e < d; ++e) out[e] = 0.0f;
  for (std::int64_t j = 0; j < count; ++j) {
    const float wj = w[j];
    const float* v = values + j * d;
#pragma omp simd
    // A weight of 0 is not skipped, so a NaN or an infinity in its row still reaches `out`.
    for (std::int64_t e = 0; e < d; ++e) out[e] += wj * v[e];
  }
}
TOVIK_PER_CLASS(void, weightedRows, (const float* w, const float* values, std::int64_t count, std::int64_t d, float* out),
                (w, values, count, d, out))

namespace {

TOVIK_INTRINSICS_BEGIN
// The compiler splits the byte-to-float widening of the portable loop into 128-bit pieces;
// on AVX-512 the decoding product is worth writing out.
__attribute__((target("avx512f,avx512bw"))) float dotRow8Avx512(const std::uint8_t* q, const float* scales,
                                                                 const float* biases, const float* xsum,
                                                                 const float* x, int group, std::int64_t cols) {
  // Uses Σ (q · s + b) · x = s · Σ q · x + b · Σ x, so the levels are never dequantised; `xsum[g]`
  // must hold the sum of x over group g. Levels {1, 3}, s = 0.5, b = −1 and x = {2, 4} give 0.5 ·
  // 14 − 6 = 1, the same as −0.5 · 2 + 0.5 · 4.
  __m512 total = _mm512_setzero_ps();
  float offset = 0.0f;
  for (std::int64_t g = 0; g < cols / group; ++g) {
    const std::uint8_t* qg = q + g * group;
    const float* xg = x + g * group;
    __m512 lanes = _mm512_setzero_ps();
    for (int i = 0; i < group; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qg + i));
      const __m512 levels = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes));
      lanes = _mm512_fmadd_ps(levels, _mm512_loadu_ps(xg + i), lanes);
    }
    // The scale multiplies all sixteen partial sums, so lanes are added across only once, after
    // the last group.
    total = _mm512_fmadd_ps(_mm512_set1_ps(scales[g]), lanes, total);
    offset += biases[g] * xsum[g];
  }
  return _mm512_reduce_add_ps(total) + offset;
}
TOVIK_INTRINSICS_END

float dotRow8Portable(const std::uint8_t* q, const float* scales, const float* biases, const float* xsum, const float* x,
                      int group, std::int64_t cols) {
  // The same sum with each group reduced to one float before scaling; the different order of
  // additions can change the last bits.
  float total = 0.0f;
  for (std::int64_t g = 0; g < cols / group; ++g) {
    const std::uint8_t* qg = q + g * group;
    const float* xg = x + g * group;
    float d = 0.0f;
#pragma omp simd reduction(+ : d)
    for (int i = 0; i < group; ++i) d += static_cast<float>(qg[i]) * xg[i];
    total += scales[g] * d + biases[g] * xsum[g];
  }
  return total;
}

}  // namespace

float dotRow8(const std::uint8_t* q, const float* scales, const float* biases, const float* xsum, const float* x,
              int group, std::int64_t cols) {
  // Groups are 32, 64 or 128 values: whole 16-value steps.
  if (group % 16 == 0) {
    // Both vector forms require whole 16-value steps, hence the test around them; other group
    // sizes and CPUs fall through to the portable loop.
    if (vectorPath() == VectorPath::avx512) return dotRow8Avx512(q, scales, biases, xsum, x, group, cols);
    if (vectorPath() == VectorPath::avx2) return avx2::dotRow8(q, scales, biases, xsum, x, group, cols);
  }
  return dotRow8Portable(q, scales, biases, xsum, x, group, cols);
}

}  // namespace tovik::speech::kernels
