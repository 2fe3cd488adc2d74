#include "speech/tensor/TileAttentionKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "speech/tensor/CpuDispatch.h"
#include "speech/tensor/Half.h"
#include "speech/tensor/IntrinsicWarnings.h"
#include "speech/tensor/Kernels.h"

namespace tovik::speech::kernels {

namespace {

constexpr std::int64_t kTile = kTileKeys;

TOVIK_KERNEL_BODY float largestFiniteBody(const float* v, std::int64_t n) {
  float largest = 0.0f;
#pragma omp simd reduction(max : largest)
  for (std::int64_t i = 0; i < n; ++i) {
    const float a = std::fabs(v[i]);
    largest = a <= std::numeric_limits<float>::max() && a > largest ? a : largest;  // NaN compares false
  }
  return largest;
}
TOVIK_PER_CLASS(float, largestFinite, (const float* v, std::int64_t n), (v, n))

TOVIK_INTRINSICS_BEGIN

TOVIK_TARGET_V3 void scaledToHalfAvx2(const float* src, std::uint16_t* dst, std::int64_t n, float factor) {
  const __m256 f = _mm256_set1_ps(factor);
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i h = _mm256_cvtps_ph(_mm256_mul_ps(_mm256_loadu_ps(src + i), f), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), h);
  }
  for (; i < n; ++i) dst[i] = floatToHalf(src[i] * factor);
}

void scaledToHalfPlain(const float* src, std::uint16_t* dst, std::int64_t n, float factor) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) dst[i] = floatToHalf(src[i] * factor);
}

void scaledToBf16Plain(const float* src, std::uint16_t* dst, std::int64_t n, float factor) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) dst[i] = floatToBf16(src[i] * factor);
}

// n values · factor in `type` (round to nearest even, as F16C does).
void scaledTo16(DType type, const float* src, std::uint16_t* dst, std::int64_t n, float factor) {
  if (type == DType::bfloat16) return scaledToBf16Plain(src, dst, n, factor);
  if (vectorPath() == VectorPath::baseline) return scaledToHalfPlain(src, dst, n, factor);
  scaledToHalfAvx2(src, dst, n, factor);
}

// n values of `type` as floats (vectorised).
void toFloats(DType type, const std::uint16_t* src, float* dst, std::int64_t n) {
  if (type == DType::bfloat16) return bf16ToFloat(src, dst, n);
  halfToFloat(src, dst, n);
}

TOVIK_TARGET_V3 inline __m256 eightHalves(const std::uint16_t* p) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// acc[r][j] += x[r · ldx] · the j-th 8 values at `halves`, for R rows and N vectors: each
// vector converted once for all the rows.
template <int R, int N>
TOVIK_TARGET_V3 inline __attribute__((always_inline)) void accumulateRows(__m256 (&acc)[R][N], const float* x, std::int64_t ldx,
                                                                          const std::uint16_t* halves) {
  __m256 v[N];
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) v[j] = eightHalves(halves + 8 * j);
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    const __m256 xr = _mm256_broadcast_ss(x + r * ldx);
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) acc[r][j] = _mm256_fmadd_ps(xr, v[j], acc[r][j]);
  }
}

template <int R, int N>
TOVIK_TARGET_V3 inline __attribute__((always_inline)) void clearRows(__m256 (&acc)[R][N]) {
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) acc[r][j] = _mm256_setzero_ps();
  }
}

// out[r · ldo + 8j …] = acc[r][j] · factor.
template <int R, int N>
TOVIK_TARGET_V3 inline __attribute__((always_inline)) void storeRows(const __m256 (&acc)[R][N], float factor, float* out,
                                                                     std::int64_t ldo) {
  const __m256 f = _mm256_set1_ps(factor);
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) _mm256_storeu_ps(out + r * ldo + 8 * j, _mm256_mul_ps(acc[r][j], f));
  }
}

// R query rows at once, each converted vector of keys or values serving all of them, in eight
// chains: scores for 64 / R keys at a time, then the values for 8 · CV channels at a time
// (CV ≤ 8 / R). A step's single row streams the keys and values from memory; a prompt's rows
// find them in the second-level cache.
template <int R, int CV>
TOVIK_TARGET_V3 void attendRowsHalfAvx2Of(const float* q, std::int64_t ldq, const std::uint16_t* keys,
                                         const std::uint16_t* values, std::int64_t s, std::int64_t d, float scoreScale,
                                         float outScale, float* out, std::int64_t ldo, float* scores) {
  constexpr int KV = 8 / R;  // vectors of 8 keys per chunk of scores
  const std::int64_t padded = paddedTileKeys(s);
  for (std::int64_t t = 0; t < padded; t += kTile) {
    const std::uint16_t* tile = keys + t * d;
    // One row: the tile's value rows are fetched meanwhile (as many bytes, 128 per channel):
    // the hardware prefetcher alone keeps too few lines in flight.
    const char* nextValues = reinterpret_cast<const char*>(values + t * d);
    for (int k0 = 0; k0 < kTile; k0 += 8 * KV) {
      __m256 acc[R][KV];
      clearRows(acc);
      for (std::int64_t c = 0; c < d; ++c) {
        if constexpr (R == 1) {
          _mm_prefetch(nextValues + c * 128, _MM_HINT_T0);
          _mm_prefetch(nextValues + c * 128 + 64, _MM_HINT_T0);
        }
        accumulateRows(acc, q + c, ldq, tile + c * kTile + k0);
      }
      storeRows(acc, scoreScale, scores + t + k0, padded);
    }
  }
  for (int r = 0; r < R; ++r) softmaxRow(scores + r * padded, s);
  for (std::int64_t c0 = 0; c0 < d; c0 += 8 * CV) {
    __m256 acc[R][CV];
    clearRows(acc);
    for (std::int64_t j = 0; j < s; ++j) accumulateRows(acc, scores + j, padded, values + j * d + c0);
    storeRows(acc, outScale, out + c0, ldo);
  }
}

// R rows for width d: CV as wide as the width and the registers allow.
template <int R>
void attendRowsHalfAvx2(const float* q, std::int64_t ldq, const std::uint16_t* keys, const std::uint16_t* values,
                        std::int64_t s, std::int64_t d, float scoreScale, float outScale, float* out, std::int64_t ldo,
                        float* scores) {
  constexpr int kMost = 8 / R;
  switch (d) {
    case 16: return attendRowsHalfAvx2Of<R, (kMost < 2 ? kMost : 2)>(q, ldq, keys, values, s, d, scoreScale, outScale, out, ldo, scores);
    case 32: return attendRowsHalfAvx2Of<R, (kMost < 4 ? kMost : 4)>(q, ldq, keys, values, s, d, scoreScale, outScale, out, ldo, scores);
    default: return attendRowsHalfAvx2Of<R, kMost>(q, ldq, keys, values, s, d, scoreScale, outScale, out, ldo, scores);
  }
}

TOVIK_INTRINSICS_END

// The same in plain code, for either type: each tile's channel (and each value row) converted to
// floats first, by the vectorised conversion, then multiplied.
void attendRowTilesPlain(DType type, const float* q, const std::uint16_t* keys, const std::uint16_t* values, std::int64_t s,
                         std::int64_t d, float scoreScale, float outScale, float* out, float* scores) {
  const std::int64_t padded = paddedTileKeys(s);
  alignas(64) float floats[kTile > 128 ? kTile : 128];
  for (std::int64_t t = 0; t < padded; t += kTile) {
    const std::uint16_t* tile = keys + t * d;
    float acc[kTile] = {};
    for (std::int64_t c = 0; c < d; ++c) {
      toFloats(type, tile + c * kTile, floats, kTile);
#pragma omp simd
      for (std::int64_t j = 0; j < kTile; ++j) acc[j] += q[c] * floats[j];
    }
    for (std::int64_t j = 0; j < kTile; ++j) scores[t + j] = acc[j] * scoreScale;
  }
  softmaxRow(scores, s);
  std::fill(out, out + d, 0.0f);
  for (std::int64_t j = 0; j < s; ++j) {
    toFloats(type, values + j * d, floats, d);
#pragma omp simd
    for (std::int64_t c = 0; c < d; ++c) out[c] += scores[j] * floats[c];
  }
  for (std::int64_t c = 0; c < d; ++c) out[c] *= outScale;
}

}  // namespace

DType tileType() { return vectorPath() == VectorPath::baseline ? DType::bfloat16 : DType::float16; }

std::int64_t paddedTileKeys(std::int64_t keys) { return (keys + kTile - 1) / kTile * kTile; }

float tilePackingFactor(DType type, const float* v, std::int64_t n) {
  const float largest = type == DType::float16 ? largestFinite(v, n) : 0.0f;
  if (largest == 0.0f) return 1.0f;
  return std::ldexp(1.0f, std::clamp(14 - std::ilogb(largest), -64, 64));
}

void packKeysTiles(DType type, const float* keys, std::int64_t s, std::int64_t d, float factor, std::uint16_t* out) {
  // Each key's row converted whole (vectorised), then its channels go to their places in the tile.
  alignas(64) std::uint16_t row[128];
  for (std::int64_t key = 0; key < paddedTileKeys(s); ++key) {
    if (key < s) {
      scaledTo16(type, keys + key * d, row, d, factor);
    } else {
      std::fill(row, row + d, std::uint16_t{0});
    }
    std::uint16_t* dst = out + (key / kTile) * kTile * d + key % kTile;
    for (std::int64_t c = 0; c < d; ++c) dst[c * kTile] = row[c];
  }
}

void packValuesTiles(DType type, const float* values, std::int64_t s, std::int64_t d, float factor, std::uint16_t* out) {
  scaledTo16(type, values, out, s * d, factor);
  std::fill(out + s * d, out + paddedTileKeys(s) * d, std::uint16_t{0});
}

void attendRowsTiles(DType type, const float* q, std::int64_t rows, std::int64_t ldq, const std::uint16_t* keys,
                     const std::uint16_t* values, std::int64_t s, std::int64_t d, float scoreScale, float outScale, float* out,
                     std::int64_t ldo, float* scratch) {
  if (type == DType::bfloat16 || vectorPath() == VectorPath::baseline) {
    for (std::int64_t r = 0; r < rows; ++r) {
      attendRowTilesPlain(type, q + r * ldq, keys, values, s, d, scoreScale, outScale, out + r * ldo, scratch);
    }
    return;
  }
  std::int64_t r = 0;
  for (; r + 4 <= rows; r += 4) attendRowsHalfAvx2<4>(q + r * ldq, ldq, keys, values, s, d, scoreScale, outScale, out + r * ldo, ldo, scratch);
  if (r + 2 <= rows) {
    attendRowsHalfAvx2<2>(q + r * ldq, ldq, keys, values, s, d, scoreScale, outScale, out + r * ldo, ldo, scratch);
    r += 2;
  }
  if (r < rows) attendRowsHalfAvx2<1>(q + r * ldq, ldq, keys, values, s, d, scoreScale, outScale, out + r * ldo, ldo, scratch);
}

}  // namespace tovik::speech::kernels
