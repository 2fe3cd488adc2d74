#include "speech/tensor/AttentionKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

#include "speech/tensor/CpuClass.h"
#include "speech/tensor/Half.h"
#include "speech/tensor/IntrinsicWarnings.h"
#include "speech/tensor/Kernels.h"

#define TOVIK_BF16 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512bf16")))

namespace tovik::speech::kernels {

namespace {

constexpr std::int64_t kTile = kAttentionKeyTile;
constexpr std::int64_t kBlock = kAttentionRowBlock;
constexpr std::int64_t kPaddedBlock = kBlock + 8;
// The classes fpclass tests for a NaN (quiet or signalling) or an infinity of either sign.
constexpr int kNonFinite = 0x01 | 0x08 | 0x10 | 0x80;

// Keys the last row of a block sees: the tiles past them are skipped.
std::int64_t keysInUse(const AttentionBlock& b, std::int64_t s) { return std::min(s, b.firstVisible + b.rows - 1); }

// Keys of the tile starting at `key0` that row `row` of the block sees, 0 … kTile.
std::int64_t visibleInTile(const AttentionBlock& b, std::int64_t row, std::int64_t s, std::int64_t key0) {
  return std::clamp(std::min(s, b.firstVisible + row) - key0, std::int64_t{0}, kTile);
}

// Row `key` of [s, d] as bfloat16 (vectorised); zeros past the last key.
void rowBf16(const float* rows, std::int64_t key, std::int64_t s, std::int64_t d, std::uint16_t* out) {
  if (key < s) {
    toBf16(rows + key * d, out, d);
  } else {
    std::fill(out, out + d, std::uint16_t{0});
  }
}

}  // namespace

std::int64_t paddedKeys(std::int64_t keys) { return (keys + kTile - 1) / kTile * kTile; }

std::int64_t attentionScratchFloats(std::int64_t d) {
  // bf16 queries (half a float each), the running output, maxima and sums, for a block
  // padded to whole groups of rows.
  return kPaddedBlock * d / 2 + kPaddedBlock * d + 2 * kPaddedBlock;
}

void packKeysBf16(const float* keys, std::int64_t s, std::int64_t d, std::uint16_t* out, std::int64_t firstKey,
                  std::int64_t endKey) {
  // Groups of 16 keys; within a group, for each pair of channels, the 16 keys' pairs side by
  // side: one vector of a score product. Each key's row is converted whole (vectorised), then
  // its pairs go to their lane.
  alignas(64) std::uint16_t row[128];
  for (std::int64_t key = firstKey; key < endKey; ++key) {
    rowBf16(keys, key, s, d, row);
    std::uint16_t* dst = out + (key / 16) * 16 * d + (key % 16) * 2;
    for (std::int64_t p = 0; p < d / 2; ++p) {
      dst[p * 32] = row[2 * p];
      dst[p * 32 + 1] = row[2 * p + 1];
    }
  }
}

void packValuesBf16(const float* values, std::int64_t s, std::int64_t d, std::uint16_t* out, std::int64_t firstKey,
                    std::int64_t endKey) {
  // Pairs of keys; for each channel, the two keys' values side by side.
  alignas(64) std::uint16_t row[128];
  for (std::int64_t key = firstKey; key < endKey; ++key) {
    rowBf16(values, key, s, d, row);
    std::uint16_t* dst = out + (key / 2) * 2 * d + key % 2;
    for (std::int64_t n = 0; n < d; ++n) dst[n * 2] = row[n];
  }
}

void packKeysBf16(const float* keys, std::int64_t s, std::int64_t d, std::uint16_t* out) {
  packKeysBf16(keys, s, d, out, 0, paddedKeys(s));
}

void packValuesBf16(const float* values, std::int64_t s, std::int64_t d, std::uint16_t* out) {
  packValuesBf16(values, s, d, out, 0, paddedKeys(s));
}

namespace {

TOVIK_INTRINSICS_BEGIN

// 2^x on 16 lanes: relative error below 3e-6, far under the bfloat16 rounding the
// probabilities get next; very negative x gives 0 (scalef saturates).
TOVIK_BF16 inline __m512 exp2Of16(__m512 x) {
  const __m512 n = _mm512_roundscale_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m512 f = _mm512_sub_ps(x, n);  // |f| ≤ 0.5
  __m512 p = _mm512_set1_ps(1.3333558e-3f);
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(9.6181291e-3f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(5.5504109e-2f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(2.4022651e-1f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(6.9314718e-1f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.0f));
  return _mm512_scalef_ps(p, n);
}

TOVIK_BF16 inline __m512bh loadBf16(const std::uint16_t* p) {
  return reinterpret_cast<__m512bh>(_mm512_loadu_si512(p));
}

TOVIK_BF16 inline __m512bh broadcastPair(const std::uint16_t* p) {
  std::int32_t word;
  std::memcpy(&word, p, sizeof word);
  return reinterpret_cast<__m512bh>(_mm512_set1_epi32(word));
}

// MR query rows against one tile of 64 keys: scores, the running softmax, then the
// probabilities times the tile's values added into the rows' running output.
template <int MR, int DV>
TOVIK_BF16 void tileRowsBf16(const AttentionBlock& b, std::int64_t r0, std::int64_t key0, const std::uint16_t* qb,
                             const std::uint16_t* kt, const std::uint16_t* vt, std::int64_t s, float scale, float* o,
                             float* maxima, float* sums) {
  constexpr std::int64_t D = 16 * DV;
  __m512 acc[MR][4];
#pragma GCC unroll 8
  for (int r = 0; r < MR; ++r) {
#pragma GCC unroll 8
    for (int g = 0; g < 4; ++g) acc[r][g] = _mm512_setzero_ps();
  }
  for (std::int64_t p = 0; p < D / 2; ++p) {
    __m512bh k[4];
#pragma GCC unroll 8
    for (int g = 0; g < 4; ++g) k[g] = loadBf16(kt + g * 16 * D + p * 32);
#pragma GCC unroll 8
    for (int r = 0; r < MR; ++r) {
      const __m512bh q = broadcastPair(qb + (r0 + r) * D + 2 * p);
#pragma GCC unroll 8
      for (int g = 0; g < 4; ++g) acc[r][g] = _mm512_dpbf16_ps(acc[r][g], q, k[g]);
    }
  }
  alignas(64) std::uint16_t probabilities[MR][kTile];
  // Scores in base-2 units: the running maxima and the exponentials take powers of two.
  const __m512 scaleV = _mm512_set1_ps(scale * 1.44269504088896341f);
  // First each row's new maximum, then the factors for the rows' earlier sums and outputs in
  // one vector: no library call here, which would spill every accumulator around it.
  __mmask16 mask[MR][4];
  float newMax[MR];
  bool seen[MR], finite[MR];
  alignas(64) float drop[16] = {};
#pragma GCC unroll 8
  for (int r = 0; r < MR; ++r) {
    const std::int64_t visible = visibleInTile(b, std::min(r0 + r, b.rows - 1), s, key0);
    __m512 tileMax = _mm512_set1_ps(-INFINITY);
    __mmask16 nonFinite = 0;
#pragma GCC unroll 8
    for (int g = 0; g < 4; ++g) {
      const std::int64_t lanes = std::clamp(visible - 16 * g, std::int64_t{0}, std::int64_t{16});
      mask[r][g] = static_cast<__mmask16>(lanes == 16 ? 0xFFFFu : (1u << lanes) - 1u);
      acc[r][g] = _mm512_mul_ps(acc[r][g], scaleV);
      tileMax = _mm512_mask_max_ps(tileMax, mask[r][g], tileMax, acc[r][g]);
      nonFinite |= _mm512_mask_fpclass_ps_mask(mask[r][g], acc[r][g], kNonFinite);
    }
    finite[r] = nonFinite == 0;
    const float top = _mm512_reduce_max_ps(tileMax);
    const float runningMax = maxima[r0 + r];
    seen[r] = visible > 0 && top != -INFINITY;
    newMax[r] = seen[r] && top > runningMax ? top : runningMax;
    drop[r] = seen[r] ? runningMax - newMax[r] : 0.0f;  // −∞ on a row's first tile
  }
  // max() also turns −∞ − (−∞) into a plain 2^−200, which is 0 in float.
  alignas(64) float rescale[16];
  _mm512_store_ps(rescale, exp2Of16(_mm512_max_ps(_mm512_load_ps(drop), _mm512_set1_ps(-200.0f))));
#pragma GCC unroll 8
  for (int r = 0; r < MR; ++r) {
    if (!seen[r]) {
      if (!finite[r]) sums[r0 + r] = NAN;  // scores of −∞ only: not masked keys, infinite ones
      rescale[r] = 1.0f;
      _mm512_store_si512(probabilities[r], _mm512_setzero_si512());
      _mm512_store_si512(probabilities[r] + 32, _mm512_setzero_si512());
      continue;
    }
    maxima[r0 + r] = newMax[r];
    const __m512 shift = _mm512_set1_ps(newMax[r]);
    __m512 total = _mm512_setzero_ps();
#pragma GCC unroll 8
    for (int g = 0; g < 4; ++g) {
      const __m512 e = _mm512_maskz_mov_ps(mask[r][g], exp2Of16(_mm512_sub_ps(acc[r][g], shift)));
      total = _mm512_add_ps(total, e);
      _mm256_store_si256(reinterpret_cast<__m256i*>(probabilities[r] + 16 * g),
                         reinterpret_cast<__m256i>(_mm512_cvtneps_pbh(e)));
    }
    // A NaN or infinite score would pass the maximum and leave a weight of 0: the row's sum
    // becomes NaN instead, and so does its output.
    sums[r0 + r] = finite[r] ? sums[r0 + r] * rescale[r] + _mm512_reduce_add_ps(total) : NAN;
  }
  __m512 out[MR][DV];
#pragma GCC unroll 8
  for (int r = 0; r < MR; ++r) {
    const __m512 f = _mm512_set1_ps(rescale[r]);
#pragma GCC unroll 8
    for (int c = 0; c < DV; ++c) out[r][c] = _mm512_mul_ps(_mm512_loadu_ps(o + (r0 + r) * D + 16 * c), f);
  }
  for (std::int64_t kp = 0; kp < kTile / 2; ++kp) {
    __m512bh v[DV];
#pragma GCC unroll 8
    for (int c = 0; c < DV; ++c) v[c] = loadBf16(vt + kp * 2 * D + 32 * c);
#pragma GCC unroll 8
    for (int r = 0; r < MR; ++r) {
      const __m512bh w = broadcastPair(probabilities[r] + 2 * kp);
#pragma GCC unroll 8
      for (int c = 0; c < DV; ++c) out[r][c] = _mm512_dpbf16_ps(out[r][c], w, v[c]);
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < MR; ++r) {
#pragma GCC unroll 8
    for (int c = 0; c < DV; ++c) _mm512_storeu_ps(o + (r0 + r) * D + 16 * c, out[r][c]);
  }
}

// One query row (a decoding step) over a head's keys: the scores of a run of keys first, one
// softmax over them, then their values. A single row gives each product only one chain of
// accumulators per group, so the loops alternate two sets; the running maximum and sum move
// once per run instead of once per tile. The loops stream from memory, and while one stream
// is read the other is fetched: the run's values during its scores, the next run's keys
// during its values. The hardware prefetcher alone keeps too few lines in flight for one core.
template <int DV>
TOVIK_BF16 void attendRowBf16Of(const AttentionBlock& b, const std::uint16_t* keys, const std::uint16_t* values,
                                std::int64_t s, float scale) {
  constexpr std::int64_t D = 16 * DV;
  constexpr std::int64_t kRun = 8 * kTile;  // scores and probabilities stay in the first-level cache
  const std::int64_t seen = std::min(s, b.firstVisible);
  const std::int64_t used = paddedKeys(seen);
  alignas(64) std::uint16_t q[D];
  toBf16(b.q, q, D);
  alignas(64) float scores[kRun];
  alignas(64) std::uint16_t probabilities[kRun];
  // Scores in base-2 units: the maxima and the exponentials take powers of two.
  const __m512 scaleV = _mm512_set1_ps(scale * 1.44269504088896341f);
  // Below 2^−200 is 0 in float; the floor also keeps −∞ (masked keys, the first run's
  // earlier maximum) out of the polynomial.
  const __m512 floor = _mm512_set1_ps(-200.0f);
  float runningMax = -INFINITY, sum = 0.0f;
  __mmask16 nonFinite = 0;
  __m512 out[2][DV];
#pragma GCC unroll 8
  for (int c = 0; c < DV; ++c) out[0][c] = out[1][c] = _mm512_setzero_ps();
  for (std::int64_t first = 0; first < used; first += kRun) {
    const std::int64_t n = std::min(kRun, used - first);
    const std::uint16_t* kr = keys + first * D;
    const std::uint16_t* vr = values + first * D;
    // The next run's keys, read as n keys ending at the head's last (a short last run, with
    // keys already read before it); after the last run, this run's values again (in cache):
    // never another head's bytes.
    const std::uint16_t* nextKeys = first + kRun < used ? keys + (std::min(first + kRun + n, used) - n) * D : vr;
    __m512 top = _mm512_set1_ps(-INFINITY);
    for (std::int64_t t = 0; t < n; t += kTile) {
      // Keys as packed: four groups of 16, each channel pair of the 16 side by side.
      const std::uint16_t* kt = kr + t * D;
      const std::uint16_t* vt = vr + t * D;
      __m512 acc[2][4];
#pragma GCC unroll 8
      for (int g = 0; g < 4; ++g) acc[0][g] = acc[1][g] = _mm512_setzero_ps();
      for (std::int64_t p = 0; p < D / 2; p += 2) {
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
          const __m512bh pair = broadcastPair(q + 2 * (p + h));
#pragma GCC unroll 4
          for (int g = 0; g < 4; ++g) {
            const std::int64_t at = g * 16 * D + (p + h) * 32;
            acc[h][g] = _mm512_dpbf16_ps(acc[h][g], pair, loadBf16(kt + at));
            _mm_prefetch(reinterpret_cast<const char*>(vt + at), _MM_HINT_T0);
          }
        }
      }
#pragma GCC unroll 4
      for (int g = 0; g < 4; ++g) {
        const std::int64_t lanes = std::clamp(seen - (first + t + 16 * g), std::int64_t{0}, std::int64_t{16});
        const auto mask = static_cast<__mmask16>(lanes == 16 ? 0xFFFFu : (1u << lanes) - 1u);
        const __m512 x = _mm512_mask_mul_ps(_mm512_set1_ps(-INFINITY), mask, _mm512_add_ps(acc[0][g], acc[1][g]), scaleV);
        nonFinite |= _mm512_mask_fpclass_ps_mask(mask, x, kNonFinite);
        top = _mm512_max_ps(top, x);
        _mm512_store_ps(scores + t + 16 * g, x);
      }
    }
    // Every run holds a key the row sees, so the new maximum is finite.
    const float newMax = std::max(runningMax, _mm512_reduce_max_ps(top));
    const __m512 shift = _mm512_set1_ps(newMax);
    __m512 total = _mm512_setzero_ps();
    for (std::int64_t i = 0; i < n; i += 16) {
      const __m512 e = exp2Of16(_mm512_max_ps(_mm512_sub_ps(_mm512_load_ps(scores + i), shift), floor));
      total = _mm512_add_ps(total, e);
      _mm256_store_si256(reinterpret_cast<__m256i*>(probabilities + i), reinterpret_cast<__m256i>(_mm512_cvtneps_pbh(e)));
    }
    const __m512 rescale = exp2Of16(_mm512_max_ps(_mm512_set1_ps(runningMax - newMax), floor));
    sum = sum * _mm512_cvtss_f32(rescale) + _mm512_reduce_add_ps(total);
    runningMax = newMax;
#pragma GCC unroll 8
    for (int c = 0; c < DV; ++c) {
      out[0][c] = _mm512_mul_ps(out[0][c], rescale);
      out[1][c] = _mm512_mul_ps(out[1][c], rescale);
    }
    // Values as packed: pairs of keys, each channel's two values side by side.
    for (std::int64_t kp = 0; kp < n / 2; kp += 2) {
#pragma GCC unroll 2
      for (int h = 0; h < 2; ++h) {
        const __m512bh w = broadcastPair(probabilities + 2 * (kp + h));
#pragma GCC unroll 8
        for (int c = 0; c < DV; ++c) {
          const std::int64_t at = (kp + h) * 2 * D + 32 * c;
          out[h][c] = _mm512_dpbf16_ps(out[h][c], w, loadBf16(vr + at));
          _mm_prefetch(reinterpret_cast<const char*>(nextKeys + at), _MM_HINT_T0);
        }
      }
    }
  }
  // A NaN or infinite score would pass the maximum and leave a weight of 0: NaN out instead.
  const __m512 inv = _mm512_set1_ps(nonFinite ? NAN : 1.0f / sum);
#pragma GCC unroll 8
  for (int c = 0; c < DV; ++c) _mm512_storeu_ps(b.out + 16 * c, _mm512_mul_ps(_mm512_add_ps(out[0][c], out[1][c]), inv));
}

TOVIK_INTRINSICS_END

template <int MR, int DV>
TOVIK_BF16 void attendBlockBf16Of(const AttentionBlock& b, const std::uint16_t* keys, const std::uint16_t* values,
                                  std::int64_t s, float scale, float* scratch) {
  constexpr std::int64_t D = 16 * DV;
  const std::int64_t rows = (b.rows + MR - 1) / MR * MR;  // padded with zero queries, dropped at the end
  auto* qb = reinterpret_cast<std::uint16_t*>(scratch);
  float* o = scratch + kPaddedBlock * D / 2;
  float* maxima = o + kPaddedBlock * D;
  float* sums = maxima + kPaddedBlock;
  toBf16(b.q, qb, b.rows * D);
  std::fill(qb + b.rows * D, qb + rows * D, std::uint16_t{0});
  std::fill(o, o + rows * D, 0.0f);
  std::fill(maxima, maxima + rows, -INFINITY);
  std::fill(sums, sums + rows, 0.0f);
  const std::int64_t used = keysInUse(b, s);
  for (std::int64_t key0 = 0; key0 < used; key0 += kTile) {
    for (std::int64_t r0 = 0; r0 < rows; r0 += MR) {
      tileRowsBf16<MR, DV>(b, r0, key0, qb, keys + key0 * D, values + key0 * D, s, scale, o, maxima, sums);
    }
  }
  for (std::int64_t r = 0; r < b.rows; ++r) {
    const __m512 inv = _mm512_set1_ps(1.0f / sums[r]);
    for (int c = 0; c < DV; ++c) _mm512_storeu_ps(b.out + r * b.ldo + 16 * c, _mm512_mul_ps(_mm512_loadu_ps(o + r * D + 16 * c), inv));
  }
}

}  // namespace

bool bf16AttentionAvailable(std::int64_t d) {
  return cpuClass() >= CpuClass::avx512CoreBf16 && (d == 16 || d == 32 || d == 64 || d == 128);
}

void attendBlockBf16(const AttentionBlock& block, const std::uint16_t* keys, const std::uint16_t* values,
                     std::int64_t s, std::int64_t d, float scale, float* scratch) {
  switch (d) {
    case 16: attendBlockBf16Of<4, 1>(block, keys, values, s, scale, scratch); break;
    case 32: attendBlockBf16Of<4, 2>(block, keys, values, s, scale, scratch); break;
    case 64: attendBlockBf16Of<4, 4>(block, keys, values, s, scale, scratch); break;
    case 128: attendBlockBf16Of<2, 8>(block, keys, values, s, scale, scratch); break;
    default: break;  // bf16AttentionAvailable(d) is false: the caller takes the float32 kernel
  }
}

void attendRowsBf16(const AttentionBlock& block, const std::uint16_t* keys, const std::uint16_t* values,
                    std::int64_t s, std::int64_t d, float scale, float* scratch) {
  if (block.rows > 1) {
    attendBlockBf16(block, keys, values, s, d, scale, scratch);
    return;
  }
  switch (d) {
    case 16: attendRowBf16Of<1>(block, keys, values, s, scale); break;
    case 32: attendRowBf16Of<2>(block, keys, values, s, scale); break;
    case 64: attendRowBf16Of<4>(block, keys, values, s, scale); break;
    case 128: attendRowBf16Of<8>(block, keys, values, s, scale); break;
    default: break;
  }
}

}  // namespace tovik::speech::kernels
