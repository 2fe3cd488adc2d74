#pragma once

#include <cstdint>

namespace tovik::speech::kernels {

// Attention over keys and values kept in float16: the decoder's cross-attention where the CPU
// has no bf16 products (PackedAttention.h). Half the bytes of float32 for every step to read,
// like bf16, but with eight times bf16's precision (11 significant bits against 8); its
// narrower range is taken care of by scaling each head's keys and values by a power of two
// that brings their largest magnitude to 2¹⁴ … 2¹⁵ (exact, and undone in the scores' scale and
// on the output). AVX2 with F16C converts 8 values per instruction as they are read (every
// class from AVX2 up runs that form); the baseline converts in plain code.
//
// Keys are packed in tiles of 64 (zero past the last): within a tile, each channel's 64 values
// side by side, so a channel's scores for 64 keys are one contiguous read. Values stay rows of
// d, padded likewise. A row takes its scores over every key, the softmax the float32 path
// takes (softmaxRow), then the values: a NaN or an infinite score makes the row NaN.

constexpr std::int64_t kHalfKeyTile = 64;

// Keys rounded up to whole tiles: the packed layouts hold this many rows of width d.
std::int64_t paddedHalfKeys(std::int64_t keys);
// The power of two that brings the largest finite magnitude among v[0, n) to 2¹⁴ … 2¹⁵
// (within 2⁻⁶⁴ … 2⁶⁴; 1 for none).
float halfPackingFactor(const float* v, std::int64_t n);
// keys [s, d] · factor → paddedHalfKeys(s) · d float16 in tiles as above.
void packKeysHalf(const float* keys, std::int64_t s, std::int64_t d, float factor, std::uint16_t* out);
// values [s, d] · factor → paddedHalfKeys(s) rows of d float16, zero past s.
void packValuesHalf(const float* values, std::int64_t s, std::int64_t d, float factor, std::uint16_t* out);
// out[0, d) = softmax(q · keysᵀ · scoreScale) · values · outScale over the s keys, for one
// query row; d is 16, 32, 64 or 128; `scratch` holds paddedHalfKeys(s) floats.
void attendRowHalf(const float* q, const std::uint16_t* keys, const std::uint16_t* values, std::int64_t s,
                   std::int64_t d, float scoreScale, float outScale, float* out, float* scratch);

}  // namespace tovik::speech::kernels
