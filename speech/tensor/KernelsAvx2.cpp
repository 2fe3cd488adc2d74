#include "speech/tensor/KernelsAvx2.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "speech/tensor/CpuDispatch.h"
#include "speech/tensor/IntrinsicWarnings.h"

namespace tovik::speech::kernels::avx2 {

namespace {

TOVIK_INTRINSICS_BEGIN

// Lanes below `count` (of eight) set: a row's last, partial vector is read and written through it.
TOVIK_TARGET_V3 inline __m256i firstLanes(std::int64_t count) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(std::min<std::int64_t>(count, 8))), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

TOVIK_TARGET_V3 inline float sumOf(__m256 v) {
  const __m128 four = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 two = _mm_add_ps(four, _mm_movehl_ps(four, four));
  return _mm_cvtss_f32(_mm_add_ss(two, _mm_movehdup_ps(two)));
}

TOVIK_TARGET_V3 inline float maxOf(__m256 v) {
  const __m128 four = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 two = _mm_max_ps(four, _mm_movehl_ps(four, four));
  return _mm_cvtss_f32(_mm_max_ss(two, _mm_movehdup_ps(two)));
}

// expApprox on eight lanes: the same clamp (as min and max, no branch), rounding and polynomial.
// A NaN lane comes out finite; the callers deal with NaN themselves.
TOVIK_TARGET_V3 inline __m256 exp8(__m256 x) {
  x = _mm256_min_ps(_mm256_set1_ps(88.3762626647949f), _mm256_max_ps(x, _mm256_set1_ps(-87.3365478515625f)));
  const __m256 magic = _mm256_set1_ps(12582912.0f);
  const __m256 n = _mm256_sub_ps(_mm256_fmadd_ps(x, _mm256_set1_ps(1.44269504088896341f), magic), magic);
  __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
  r = _mm256_fmadd_ps(n, _mm256_set1_ps(2.12194440e-4f), r);
  __m256 p = _mm256_set1_ps(1.9875691500E-4f);
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507E-3f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073E-3f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894E-2f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459E-1f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201E-1f));
  const __m256 y = _mm256_add_ps(_mm256_fmadd_ps(_mm256_mul_ps(p, r), r, r), _mm256_set1_ps(1.0f));
  const __m256i power = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvttps_epi32(n), _mm256_set1_epi32(127)), 23);
  return _mm256_mul_ps(y, _mm256_castsi256_ps(power));
}

// erfApprox on eight lanes.
TOVIK_TARGET_V3 inline __m256 erf8(__m256 x) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 a = _mm256_andnot_ps(sign, x);
  const __m256 t = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), a, _mm256_set1_ps(1.0f)));
  __m256 poly = _mm256_fmadd_ps(t, _mm256_set1_ps(1.061405429f), _mm256_set1_ps(-1.453152027f));
  poly = _mm256_fmadd_ps(t, poly, _mm256_set1_ps(1.421413741f));
  poly = _mm256_fmadd_ps(t, poly, _mm256_set1_ps(-0.284496736f));
  poly = _mm256_fmadd_ps(t, poly, _mm256_set1_ps(0.254829592f));
  poly = _mm256_mul_ps(t, poly);
  const __m256 e = exp8(_mm256_xor_ps(sign, _mm256_mul_ps(a, a)));
  const __m256 magnitude = _mm256_fnmadd_ps(poly, e, _mm256_set1_ps(1.0f));
  return _mm256_or_ps(_mm256_andnot_ps(sign, magnitude), _mm256_and_ps(sign, x));
}

}  // namespace

TOVIK_TARGET_V3 void softmaxRow(float* row, std::int64_t n) {
  // The maximum, and v − v summed (0 for finite values, NaN for a NaN or an infinity); the
  // lanes past the end read as −∞ for the maximum and 0 for the sum.
  const __m256 lowest = _mm256_set1_ps(-INFINITY);
  __m256 top0 = lowest, top1 = lowest, poison = _mm256_setzero_ps();
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256 a = _mm256_loadu_ps(row + i), b = _mm256_loadu_ps(row + i + 8);
    top0 = _mm256_max_ps(top0, a);
    top1 = _mm256_max_ps(top1, b);
    poison = _mm256_add_ps(poison, _mm256_add_ps(_mm256_sub_ps(a, a), _mm256_sub_ps(b, b)));
  }
  for (; i < n; i += 8) {
    const __m256i lanes = firstLanes(n - i);
    const __m256 a = _mm256_maskload_ps(row + i, lanes);
    top0 = _mm256_max_ps(top0, _mm256_blendv_ps(lowest, a, _mm256_castsi256_ps(lanes)));
    poison = _mm256_add_ps(poison, _mm256_sub_ps(a, a));
  }
  if (sumOf(poison) != 0.0f) {
    const __m256 nan = _mm256_set1_ps(__builtin_nanf(""));
    for (i = 0; i + 8 <= n; i += 8) _mm256_storeu_ps(row + i, nan);
    if (i < n) _mm256_maskstore_ps(row + i, firstLanes(n - i), nan);
    return;
  }
  const __m256 m = _mm256_set1_ps(maxOf(_mm256_max_ps(top0, top1)));
  __m256 sum = _mm256_setzero_ps();
  for (i = 0; i + 8 <= n; i += 8) {
    const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(row + i), m));
    _mm256_storeu_ps(row + i, e);
    sum = _mm256_add_ps(sum, e);
  }
  const __m256i tail = firstLanes(n - i);
  if (i < n) {
    const __m256 e = _mm256_and_ps(exp8(_mm256_sub_ps(_mm256_maskload_ps(row + i, tail), m)), _mm256_castsi256_ps(tail));
    _mm256_maskstore_ps(row + i, tail, e);
    sum = _mm256_add_ps(sum, e);
  }
  const __m256 inv = _mm256_set1_ps(1.0f / sumOf(sum));
  for (i = 0; i + 8 <= n; i += 8) _mm256_storeu_ps(row + i, _mm256_mul_ps(_mm256_loadu_ps(row + i), inv));
  if (i < n) _mm256_maskstore_ps(row + i, tail, _mm256_mul_ps(_mm256_maskload_ps(row + i, tail), inv));
}

TOVIK_TARGET_V3 double sumExp(const float* v, std::int64_t n, float shift) {
  const __m256 s = _mm256_set1_ps(shift);
  __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
  for (std::int64_t i = 0; i < n; i += 8) {
    const __m256i lanes = firstLanes(n - i);
    const __m256 x = _mm256_maskload_ps(v + i, lanes);
    // A NaN value passes into the sum as itself; lanes past the end add 0.
    const __m256 nan = _mm256_cmp_ps(x, x, _CMP_UNORD_Q);
    const __m256 e = _mm256_and_ps(_mm256_blendv_ps(exp8(_mm256_sub_ps(x, s)), x, nan), _mm256_castsi256_ps(lanes));
    low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(e)));
    high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(e, 1)));
  }
  const __m256d both = _mm256_add_pd(low, high);
  const __m128d two = _mm_add_pd(_mm256_castpd256_pd128(both), _mm256_extractf128_pd(both, 1));
  return _mm_cvtsd_f64(_mm_add_sd(two, _mm_unpackhi_pd(two, two)));
}

TOVIK_TARGET_V3 void gelu(float* p, std::int64_t n) {
  const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f), root = _mm256_set1_ps(0.70710678118654752f);
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 x = _mm256_loadu_ps(p + i);
    _mm256_storeu_ps(p + i, _mm256_mul_ps(_mm256_mul_ps(half, x), _mm256_add_ps(one, erf8(_mm256_mul_ps(x, root)))));
  }
  if (i < n) {
    const __m256i tail = firstLanes(n - i);
    const __m256 x = _mm256_maskload_ps(p + i, tail);
    _mm256_maskstore_ps(p + i, tail, _mm256_mul_ps(_mm256_mul_ps(half, x), _mm256_add_ps(one, erf8(_mm256_mul_ps(x, root)))));
  }
}

TOVIK_TARGET_V3 void halfToFloat(const std::uint16_t* src, float* dst, std::int64_t n) {
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i))));
  }
  // One at a time: gathering the tail into a vector through memory would stall on the store
  // forwarding, and a step converts short runs (a 1280-wide row's 20 scales) all the time.
  for (; i < n; ++i) dst[i] = _cvtsh_ss(src[i]);
}

namespace {

// Eight bytes at p widened to floats: the load and the widening are one instruction.
TOVIK_TARGET_V3 inline __m256 eightLevels(const std::uint8_t* p) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

}  // namespace

TOVIK_TARGET_V3 float dotRow8(const std::uint8_t* q, const float* scales, const float* biases, const float* xsum,
                              const float* x, int group, std::int64_t cols) {
  // Each group's products in four chains of eight lanes (a group of 64 is two rounds), scaled
  // into the row's total in registers; one reduction at the end.
  __m256 total = _mm256_setzero_ps();
  float offset = 0.0f;
  for (std::int64_t g = 0; g < cols / group; ++g) {
    const std::uint8_t* qg = q + g * group;
    const float* xg = x + g * group;
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    int i = 0;
    for (; i + 32 <= group; i += 32) {
      a0 = _mm256_fmadd_ps(eightLevels(qg + i), _mm256_loadu_ps(xg + i), a0);
      a1 = _mm256_fmadd_ps(eightLevels(qg + i + 8), _mm256_loadu_ps(xg + i + 8), a1);
      a2 = _mm256_fmadd_ps(eightLevels(qg + i + 16), _mm256_loadu_ps(xg + i + 16), a2);
      a3 = _mm256_fmadd_ps(eightLevels(qg + i + 24), _mm256_loadu_ps(xg + i + 24), a3);
    }
    if (i < group) {
      a0 = _mm256_fmadd_ps(eightLevels(qg + i), _mm256_loadu_ps(xg + i), a0);
      a1 = _mm256_fmadd_ps(eightLevels(qg + i + 8), _mm256_loadu_ps(xg + i + 8), a1);
    }
    total = _mm256_fmadd_ps(_mm256_set1_ps(scales[g]), _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)), total);
    offset += biases[g] * xsum[g];
  }
  return sumOf(total) + offset;
}

TOVIK_INTRINSICS_END

}  // namespace tovik::speech::kernels::avx2
