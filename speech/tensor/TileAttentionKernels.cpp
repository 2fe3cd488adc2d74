#include "speech/tensor/TileAttentionKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "speech/tensor/CpuDispatch.h"
#include "speech/tensor/Half.h"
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

// GCC 12 warns inside its own intrinsic headers here (an "undefined" vector it
// deliberately leaves uninitialised).
#pragma GCC diagnostic push
#ifndef __clang__  // clang has no such warning and would reject the name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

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

// Channels of the output a pass over the values sums: 8 chains of 8 lanes for width 64 and up.
template <int DV>
TOVIK_TARGET_V3 void attendRowHalfAvx2Of(const float* q, const std::uint16_t* keys, const std::uint16_t* values,
                                        std::int64_t s, std::int64_t d, float scoreScale, float outScale, float* out,
                                        float* scores) {
  const std::int64_t padded = paddedTileKeys(s);
  const __m256 scale = _mm256_set1_ps(scoreScale);
  // Scores of a tile's 64 keys in eight chains; the tile's value rows are fetched meanwhile (as
  // many bytes, 128 per channel): the hardware prefetcher alone keeps too few lines in flight.
  for (std::int64_t t = 0; t < padded; t += kTile) {
    const std::uint16_t* tile = keys + t * d;
    const char* nextValues = reinterpret_cast<const char*>(values + t * d);
    __m256 acc[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) acc[j] = _mm256_setzero_ps();
    for (std::int64_t c = 0; c < d; ++c) {
      const __m256 x = _mm256_broadcast_ss(q + c);
      _mm_prefetch(nextValues + c * 128, _MM_HINT_T0);
      _mm_prefetch(nextValues + c * 128 + 64, _MM_HINT_T0);
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) acc[j] = _mm256_fmadd_ps(x, eightHalves(tile + c * kTile + 8 * j), acc[j]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) _mm256_storeu_ps(scores + t + 8 * j, _mm256_mul_ps(acc[j], scale));
  }
  softmaxRow(scores, s);
  const __m256 factor = _mm256_set1_ps(outScale);
  for (std::int64_t c0 = 0; c0 < d; c0 += 8 * DV) {
    __m256 acc[DV];
#pragma GCC unroll 8
    for (int v = 0; v < DV; ++v) acc[v] = _mm256_setzero_ps();
    for (std::int64_t j = 0; j < s; ++j) {
      const __m256 p = _mm256_broadcast_ss(scores + j);
      const std::uint16_t* row = values + j * d + c0;
#pragma GCC unroll 8
      for (int v = 0; v < DV; ++v) acc[v] = _mm256_fmadd_ps(p, eightHalves(row + 8 * v), acc[v]);
    }
#pragma GCC unroll 8
    for (int v = 0; v < DV; ++v) _mm256_storeu_ps(out + c0 + 8 * v, _mm256_mul_ps(acc[v], factor));
  }
}

#pragma GCC diagnostic pop

void attendRowHalfAvx2(const float* q, const std::uint16_t* keys, const std::uint16_t* values, std::int64_t s,
                       std::int64_t d, float scoreScale, float outScale, float* out, float* scores) {
  switch (d) {
    case 16: return attendRowHalfAvx2Of<2>(q, keys, values, s, d, scoreScale, outScale, out, scores);
    case 32: return attendRowHalfAvx2Of<4>(q, keys, values, s, d, scoreScale, outScale, out, scores);
    default: return attendRowHalfAvx2Of<8>(q, keys, values, s, d, scoreScale, outScale, out, scores);
  }
}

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

void attendRowTiles(DType type, const float* q, const std::uint16_t* keys, const std::uint16_t* values, std::int64_t s,
                    std::int64_t d, float scoreScale, float outScale, float* out, float* scratch) {
  if (type == DType::bfloat16 || vectorPath() == VectorPath::baseline) {
    return attendRowTilesPlain(type, q, keys, values, s, d, scoreScale, outScale, out, scratch);
  }
  attendRowHalfAvx2(q, keys, values, s, d, scoreScale, outScale, out, scratch);
}

}  // namespace tovik::speech::kernels
