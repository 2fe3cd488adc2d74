/*
 * Computes float32 attention for a block of query rows in three passes over one scratch matrix.
 * scoreTile fills it with scaled query-key products from the packed keys, softmaxRow turns each
 * row's visible part into weights, and valueTile sums the values by those weights into the output.
 * Keys must be packed by packKeysFloat first, while values are read as they are. Both tiles are
 * instantiated for one to six rows, so leftover rows take the same path as full tiles.
 */
#include "speech/tensor/FloatAttentionKernels.h"

#include <algorithm>
#include <immintrin.h>

#include "speech/tensor/CpuClass.h"
#include "speech/tensor/CpuDispatch.h"
#include "speech/tensor/Kernels.h"

namespace tovik::speech::kernels {

namespace {

constexpr std::int64_t kGroup = kFloatKeyGroup;
// Rows of a register tile: 6 rows × 16 columns take 12 of the 16 vector registers.
constexpr int kTileRows = 6;
// Keys whose values one pass over a block's rows reads: 64 rows of values stay in the
// first-level cache while every row tile takes them.
constexpr std::int64_t kValueRun = 64;

// out[r][0..16) = scale · q[r] · keys of one packed group, for MR query rows.
template <int MR>
TOVIK_TARGET_V3 void scoreTile(const float* q, std::int64_t d, const float* group, float scale, float* out, std::int64_t ldo) {
  // Beside twelve accumulators, two registers hold the key halves and one the broadcast query
  // value, 15 in all; a seventh row would need 17 and spill.
  __m256 acc[MR][2];
#pragma GCC unroll 6
  for (int r = 0; r < MR; ++r) acc[r][0] = acc[r][1] = _mm256_setzero_ps();
  for (std::int64_t c = 0; c < d; ++c) {
    const __m256 k0 = _mm256_loadu_ps(group + c * kGroup), k1 = _mm256_loadu_ps(group + c * kGroup + 8);
#pragma GCC unroll 6
    for (int r = 0; r < MR; ++r) {
      const __m256 x = _mm256_broadcast_ss(q + r * d + c);
      acc[r][0] = _mm256_fmadd_ps(x, k0, acc[r][0]);
      acc[r][1] = _mm256_fmadd_ps(x, k1, acc[r][1]);
    }
  }
  // Scaling the finished sums costs one multiplication per score vector instead of one per
  // channel.
  const __m256 f = _mm256_set1_ps(scale);
#pragma GCC unroll 6
  for (int r = 0; r < MR; ++r) {
    _mm256_storeu_ps(out + r * ldo, _mm256_mul_ps(acc[r][0], f));
    _mm256_storeu_ps(out + r * ldo + 8, _mm256_mul_ps(acc[r][1], f));
  }
}

// out[r][0..16) (+)= Σ_j p[r][j] · values[j][0..16) over `keys` keys, for MR rows.
template <int MR>
TOVIK_TARGET_V3 void valueTile(const float* p, std::int64_t ldp, const float* values, std::int64_t d, std::int64_t keys,
                          float* out, std::int64_t ldo, bool accumulate) {
  __m256 acc[MR][2];
#pragma GCC unroll 6
  for (int r = 0; r < MR; ++r) {
    // Starting from the stored output lets a later run of keys continue the sum an earlier run
    // left there.
    acc[r][0] = accumulate ? _mm256_loadu_ps(out + r * ldo) : _mm256_setzero_ps();
    acc[r][1] = accumulate ? _mm256_loadu_ps(out + r * ldo + 8) : _mm256_setzero_ps();
  }
  for (std::int64_t j = 0; j < keys; ++j) {
    const __m256 v0 = _mm256_loadu_ps(values + j * d), v1 = _mm256_loadu_ps(values + j * d + 8);
#pragma GCC unroll 6
    for (int r = 0; r < MR; ++r) {
      const __m256 x = _mm256_broadcast_ss(p + r * ldp + j);
      acc[r][0] = _mm256_fmadd_ps(x, v0, acc[r][0]);
      acc[r][1] = _mm256_fmadd_ps(x, v1, acc[r][1]);
    }
  }
#pragma GCC unroll 6
  for (int r = 0; r < MR; ++r) {
    _mm256_storeu_ps(out + r * ldo, acc[r][0]);
    _mm256_storeu_ps(out + r * ldo + 8, acc[r][1]);
  }
}

using ScoreTile = void (*)(const float*, std::int64_t, const float*, float, float*, std::int64_t);
using ValueTile = void (*)(const float*, std::int64_t, const float*, std::int64_t, std::int64_t, float*, std::int64_t, bool);
// Indexed by row count minus one: a block of 20 rows takes tiles of 6, 6, 6 and 2.
constexpr ScoreTile kScoreTiles[] = {scoreTile<1>, scoreTile<2>, scoreTile<3>, scoreTile<4>, scoreTile<5>, scoreTile<6>};
constexpr ValueTile kValueTiles[] = {valueTile<1>, valueTile<2>, valueTile<3>, valueTile<4>, valueTile<5>, valueTile<6>};

}  // namespace

// The tiles are compiled for AVX2 and FMA, so this must hold before attendBlockFloat is called.
// Value tiles write 16 channels at a time: with d = 40 the last would run 8 floats past the row.
bool float32AttentionAvailable(std::int64_t d) {
  return cpuClass() >= CpuClass::avx2 && d > 0 && d % 16 == 0;
}

std::int64_t paddedFloatKeys(std::int64_t keys) { return (keys + kGroup - 1) / kGroup * kGroup; }

// Sized for a full block whatever its actual rows: s = 100 pads to 112 keys, giving 48 · 112 =
// 5376 floats.
std::int64_t floatAttentionScratchFloats(std::int64_t s) { return kFloatAttentionRowBlock * paddedFloatKeys(s); }

void packKeysFloat(const float* keys, std::int64_t s, std::int64_t d, float* out, std::int64_t firstKey,
                   std::int64_t endKey) {
  for (std::int64_t key = firstKey; key < endKey; ++key) {
    // Key 18 at d = 32 falls in group 1, lane 2: its channel c lands at 512 + 2 + 16c. Ranges on
    // whole groups touch separate memory, so threads can pack one head without locking.
    float* dst = out + (key / kGroup) * kGroup * d + key % kGroup;
    if (key < s) {
      for (std::int64_t c = 0; c < d; ++c) dst[c * kGroup] = keys[key * d + c];
    } else {
      for (std::int64_t c = 0; c < d; ++c) dst[c * kGroup] = 0.0f;
    }
  }
}

void attendBlockFloat(const AttentionBlock& block, const float* packedKeys, const float* values, std::int64_t s,
                      std::int64_t d, float scale, float* scratch) {
  const std::int64_t rows = block.rows, ld = paddedFloatKeys(s);
  // With s = 10, firstVisible = 5 and 3 rows, the rows see 5, 6 and 7 keys, so used is 7 and later
  // keys are skipped.
  const std::int64_t used = std::min(s, block.firstVisible + rows - 1);  // keys the last row sees
  float* scores = scratch;
  // A group of packed keys stays in the first-level cache while every row tile takes it.
  for (std::int64_t key0 = 0; key0 < used; key0 += kGroup) {
    for (std::int64_t r0 = 0; r0 < rows; r0 += kTileRows) {
      const auto mr = std::min<std::int64_t>(kTileRows, rows - r0);
      // A tile writes 16 scores even when used ends inside a group; the padded row stride keeps
      // that excess within its own row.
      kScoreTiles[mr - 1](block.q + r0 * d, d, packedKeys + key0 * d, scale, scores + r0 * ld + key0, ld);
    }
  }
  for (std::int64_t r = 0; r < rows; ++r) {
    float* row = scores + r * ld;
    const std::int64_t visible = std::min(s, block.firstVisible + r);
    softmaxRow(row, visible);
    // Scores were computed for masked keys too, and the value pass reads used weights from every
    // row, so these must become zero or a row would mix in keys it may not see.
    std::fill(row + visible, row + used, 0.0f);
  }
  for (std::int64_t key0 = 0; key0 < used; key0 += kValueRun) {
    const std::int64_t n = std::min(kValueRun, used - key0);
    for (std::int64_t r0 = 0; r0 < rows; r0 += kTileRows) {
      const auto mr = std::min<std::int64_t>(kTileRows, rows - r0);
      for (std::int64_t c0 = 0; c0 < d; c0 += 16) {
        // The first run overwrites the output, so it needs no clearing, and later runs add to it:
        // 150 keys go as 64, 64 and 22.
        kValueTiles[mr - 1](scores + r0 * ld + key0, ld, values + key0 * d + c0, d, n, block.out + r0 * block.ldo + c0,
                            block.ldo, key0 > 0);
      }
    }
  }
}

}  // namespace tovik::speech::kernels
