#pragma once

#include <cstdint>

#include "speech/tensor/Tensor.h"

namespace tovik::speech::kernels {

// Attention over keys and values kept in 16-bit floats, in tiles: the decoder's cross-attention
// where the CPU has no bf16 products (PackedAttention.h). Half the bytes of float32 for every
// step to read. From AVX2 up in float16, which F16C converts 8 values per instruction as they
// are read: as fast as bf16 there and eight times as precise (11 significant bits against 8);
// its narrower range is taken care of by scaling each head's keys and values by a power of two
// that brings their largest magnitude to 2¹⁴ … 2¹⁵ (exact, and undone in the scores' scale and
// on the output). On the baseline, which has no conversion of float16, in bfloat16, which
// converts by a shift (the precision of the bf16 path).
//
// Keys are packed in tiles of 64 (zero past the last): within a tile, each channel's 64 values
// side by side, so a channel's scores for 64 keys are one contiguous read. Values stay rows of
// d, padded likewise. A row takes its scores over every key, the softmax the float32 path
// takes (softmaxRow), then the values: a NaN or an infinite score makes the row NaN.

constexpr std::int64_t kTileKeys = 64;

// The 16-bit type this CPU's class packs tiles in: float16, or bfloat16 on the baseline.
DType tileType();
// Keys rounded up to whole tiles: the packed layouts hold this many rows of width d.
std::int64_t paddedTileKeys(std::int64_t keys);
// For float16, the power of two that brings the largest finite magnitude among v[0, n) to
// 2¹⁴ … 2¹⁵ (within 2⁻⁶⁴ … 2⁶⁴; 1 for none); 1 for bfloat16, whose range is float32's.
float tilePackingFactor(DType type, const float* v, std::int64_t n);
// keys [s, d] · factor → paddedTileKeys(s) · d values of `type` in tiles as above.
void packKeysTiles(DType type, const float* keys, std::int64_t s, std::int64_t d, float factor, std::uint16_t* out);
// values [s, d] · factor → paddedTileKeys(s) rows of d, zero past s.
void packValuesTiles(DType type, const float* values, std::int64_t s, std::int64_t d, float factor, std::uint16_t* out);
// Rows of scores a call takes at once (scratch: this many rows of paddedTileKeys(s) floats).
constexpr std::int64_t kTileQueryRows = 4;
// out[r, 0 … d) = softmax(q[r] · keysᵀ · scoreScale) · values · outScale over the s keys, for
// `rows` query rows (q's rows ldq apart, out's ldo); d is 16, 32, 64 or 128.
void attendRowsTiles(DType type, const float* q, std::int64_t rows, std::int64_t ldq, const std::uint16_t* keys,
                     const std::uint16_t* values, std::int64_t s, std::int64_t d, float scoreScale, float outScale, float* out,
                     std::int64_t ldo, float* scratch);

}  // namespace tovik::speech::kernels
