#pragma once

#include <cstdint>

#include "speech/tensor/AttentionKernels.h"

namespace tovik::speech::kernels {

// Attention of one block of query rows of one head in float32 with AVX2 and FMA, for CPUs
// without bf16 products and for models pinned to float32. The block's scores over every key
// it sees go to per-thread scratch, each row takes the softmax the library path took, then
// the probabilities multiply the values, all in register tiles of six rows: no library
// product, so the caller spreads (head, block) pairs over all its threads at once. The
// scores are exact float32 sums like a library product's, in another order.

// Query rows per block: six-row tiles, and a block's scores (rows × keys) stay in the
// second-level cache beside a head's keys or values over a 30 s window.
constexpr std::int64_t kFloatAttentionRowBlock = 48;
// Keys are packed in groups of this many: one score tile's width.
constexpr std::int64_t kFloatKeyGroup = 16;

// Whether this CPU runs the kernel, for head widths that are a multiple of 16.
bool float32AttentionAvailable(std::int64_t d);
// Keys rounded up to whole groups: the packed layout holds this many rows of width d, and a
// row of scores this many floats.
std::int64_t paddedFloatKeys(std::int64_t keys);
// Floats of per-thread scratch a block over s keys needs.
std::int64_t floatAttentionScratchFloats(std::int64_t s);
// keys [s, d] → groups of 16 keys, each channel's 16 values side by side (zero past s), for
// keys [firstKey, endKey) (bounds on whole groups, up to paddedFloatKeys(s)).
void packKeysFloat(const float* keys, std::int64_t s, std::int64_t d, float* out, std::int64_t firstKey,
                   std::int64_t endKey);
// values [s, d] as they are; block.rows at most kFloatAttentionRowBlock.
void attendBlockFloat(const AttentionBlock& block, const float* packedKeys, const float* values, std::int64_t s,
                      std::int64_t d, float scale, float* scratch);

}  // namespace tovik::speech::kernels
