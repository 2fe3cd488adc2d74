#pragma once

#include <cstdint>

namespace tovik::speech::kernels {

// Attention of one block of query rows of one head over that head's keys, in a single pass
// over tiles of keys with a running softmax (maximum and sum carried from tile to tile), so a
// tile's scores never leave the core and no product goes through a library. Keys and values
// are packed once per head into the layouts the inner loops read. Nothing here starts threads:
// the caller spreads (head, block) pairs over its own parallel region. Products are bfloat16
// with float32 accumulation (AVX-512 BF16); in float32 the caller takes the float32 kernel
// (FloatAttentionKernels.h), and library products where neither runs.

constexpr std::int64_t kAttentionKeyTile = 64;
constexpr std::int64_t kAttentionRowBlock = 128;

struct AttentionBlock {
  const float* q = nullptr;  // rows × d, contiguous
  std::int64_t rows = 0;     // at most the kernel's block of rows
  // Keys the block's first row sees; row r sees one more than row r − 1 (a causal mask),
  // never more than the head has. The head's key count when nothing is masked.
  std::int64_t firstVisible = 0;
  float* out = nullptr;  // rows × d with row stride ldo
  std::int64_t ldo = 0;
};

// The block of query rows first … first + blockRows − 1 (or to the end) of head bh of
// q [B·H, T, D], writing into the merged [B, T, H·D] output; every one of `keys` visible.
inline AttentionBlock queryBlock(const float* q, float* merged, std::int64_t bh, std::int64_t first, std::int64_t t,
                                 std::int64_t heads, std::int64_t d, std::int64_t keys,
                                 std::int64_t blockRows = kAttentionRowBlock) {
  AttentionBlock block;
  block.q = q + (bh * t + first) * d;
  block.rows = t - first < blockRows ? t - first : blockRows;
  block.firstVisible = keys;
  block.out = merged + ((bh / heads) * t + first) * heads * d + (bh % heads) * d;
  block.ldo = heads * d;
  return block;
}

// Keys rounded up to whole tiles: the packed layouts hold this many rows of width d.
std::int64_t paddedKeys(std::int64_t keys);
// Floats of per-thread scratch a block needs.
std::int64_t attentionScratchFloats(std::int64_t d);

// Whether this CPU runs the kernel, for head widths 16, 32, 64 and 128.
bool bf16AttentionAvailable(std::int64_t d);
// keys/values [s, d] float32 → paddedKeys(s) · d bfloat16 each, zero past s.
void packKeysBf16(const float* keys, std::int64_t s, std::int64_t d, std::uint16_t* out);
void packValuesBf16(const float* values, std::int64_t s, std::int64_t d, std::uint16_t* out);
// The same for keys [firstKey, endKey) only (bounds on whole groups of 16, up to paddedKeys(s)),
// so that several threads can pack one head.
void packKeysBf16(const float* keys, std::int64_t s, std::int64_t d, std::uint16_t* out, std::int64_t firstKey,
                  std::int64_t endKey);
void packValuesBf16(const float* values, std::int64_t s, std::int64_t d, std::uint16_t* out, std::int64_t firstKey,
                    std::int64_t endKey);
void attendBlockBf16(const AttentionBlock& block, const std::uint16_t* keys, const std::uint16_t* values,
                     std::int64_t s, std::int64_t d, float scale, float* scratch);

// The same for a block of any size; a single query row (a decoding step) takes a kernel of its
// own that streams the keys and values in runs, one softmax per run, and needs no scratch.
void attendRowsBf16(const AttentionBlock& block, const std::uint16_t* keys, const std::uint16_t* values,
                    std::int64_t s, std::int64_t d, float scale, float* scratch);

}  // namespace tovik::speech::kernels
