/*
 * Packs keys and values once into a 16-bit layout and then answers query after query from it.
 * packKeysValues picks the layout from the CPU's kernels and records it with the sizes and, for
 * tiles, the factors of each head. attentionPacked follows that record instead of choosing again,
 * so both sides agree on how the bytes are arranged. Its work is cut into blocks of query rows per
 * head, which threads take independently.
 */
#include "speech/tensor/PackedAttention.h"

#include <algorithm>
#include <vector>

#include "speech/tensor/AttentionKernels.h"
#include "speech/tensor/OneTeam.h"
#include "speech/tensor/TensorError.h"
#include "speech/tensor/TileAttentionKernels.h"

namespace tovik::speech {

bool packedAttentionAvailable(std::int64_t d) { return d == 16 || d == 32 || d == 64 || d == 128; }

PackedKeysValues packKeysValues(const Tensor& k, const Tensor& v) {
  if (!k.defined() || k.dtype() != DType::float32 || k.rank() != 4 || k.shape() != v.shape() || v.dtype() != DType::float32 ||
      !packedAttentionAvailable(k.dim(3))) {
    throw TensorError("cannot pack keys and values " + (k.defined() ? shapeString(k.shape()) : std::string("(none)")));
  }
  PackedKeysValues p;
  p.batch = k.dim(0);
  p.heads = k.dim(1);
  p.positions = k.dim(2);
  p.width = k.dim(3);
  const std::int64_t bh = p.batch * p.heads, s = p.positions, d = p.width;
  // One choice governs layout, element type, padding and factors together; mixing them would give
  // the kernels data in a form they do not read.
  const bool bf16 = kernels::bf16AttentionAvailable(d);
  p.layout = bf16 ? PackedLayout::bf16Kernel : PackedLayout::tiles;
  const DType type = bf16 ? DType::bfloat16 : kernels::tileType();
  // The packed position count may exceed s, so offsets into the packed tensors use padded while
  // the kernels are still told the real s.
  const std::int64_t padded = bf16 ? kernels::paddedKeys(s) : kernels::paddedTileKeys(s);
  p.keys = Tensor::empty({bh, padded, d}, type);
  p.values = Tensor::empty({bh, padded, d}, type);
  // Left undefined in the bf16 layout, where packing applies no factor; nbytes relies on this.
  if (!bf16) {
    p.keyFactors = Tensor::empty({bh}, DType::float32);
    p.valueFactors = Tensor::empty({bh}, DType::float32);
  }
  std::uint16_t* kp = p.keys.mutableData<std::uint16_t>();
  std::uint16_t* vp = p.values.mutableData<std::uint16_t>();
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < bh; ++i) {
    const float* ki = k.data<float>() + i * s * d;
    const float* vi = v.data<float>() + i * s * d;
    if (bf16) {
      kernels::packKeysBf16(ki, s, d, kp + i * padded * d);
      kernels::packValuesBf16(vi, s, d, vp + i * padded * d);
      continue;
    }
    // Keys and values get separate factors, each taken over all s · d values of this head.
    const float keyFactor = kernels::tilePackingFactor(type, ki, s * d), valueFactor = kernels::tilePackingFactor(type, vi, s * d);
    p.keyFactors.mutableData<float>()[i] = keyFactor;
    p.valueFactors.mutableData<float>()[i] = valueFactor;
    kernels::packKeysTiles(type, ki, s, d, keyFactor, kp + i * padded * d);
    kernels::packValuesTiles(type, vi, s, d, valueFactor, vp + i * padded * d);
  }
  return p;
}

Tensor attentionPacked(const Tensor& q, const PackedKeysValues& kv, float scale) {
  if (!kv.defined() || !q.defined() || q.dtype() != DType::float32 || q.rank() != 4 || q.dim(0) != kv.batch ||
      q.dim(1) != kv.heads || q.dim(3) != kv.width) {
    throw TensorError("attention query " + (q.defined() ? shapeString(q.shape()) : std::string("(none)")) +
                      " does not fit the packed keys");
  }
  const std::int64_t heads = kv.heads, t = q.dim(2), d = kv.width, s = kv.positions;
  const bool bf16 = kv.layout == PackedLayout::bf16Kernel;
  // Read back from the tensor so the stride is the one used when packing.
  const std::int64_t padded = kv.keys.dim(1);
  constexpr std::int64_t kBlock = kernels::kAttentionRowBlock;
  // Rounded up, so a last block with fewer rows still gets a task.
  const std::int64_t blocks = (t + kBlock - 1) / kBlock, tasks = kv.batch * heads * blocks;
  Tensor out = Tensor::empty({kv.batch, t, heads * d}, DType::float32);
  float* dst = out.mutableData<float>();
  const std::uint16_t* kp = kv.keys.data<std::uint16_t>();
  const std::uint16_t* vp = kv.values.data<std::uint16_t>();
  parallelChunks(tasks, 1, [&](std::int64_t begin, std::int64_t end) {
    // Each thread keeps its own scratch between calls; it is resized every time because the width
    // and padded length may differ.
    thread_local std::vector<float> scratch;
    scratch.resize(static_cast<std::size_t>(bf16 ? kernels::attentionScratchFloats(d) : kernels::kTileQueryRows * padded));
    for (std::int64_t task = begin; task < end; ++task) {
      // Tasks run through all blocks of one head before the next: with 3 blocks, task 7 is head 2,
      // block 1.
      const std::int64_t bh = task / blocks, first = (task % blocks) * kBlock;
      const kernels::AttentionBlock block = kernels::queryBlock(q.data<float>(), dst, bh, first, t, heads, d, s);
      const std::uint16_t* keys = kp + bh * padded * d;
      const std::uint16_t* values = vp + bh * padded * d;
      if (bf16) {
        kernels::attendRowsBf16(block, keys, values, s, d, scale, scratch.data());
        continue;
      }
      // A head's keys and values stay in the second-level cache for the block's rows.
      const float keyFactor = kv.keyFactors.data<float>()[bh], valueFactor = kv.valueFactors.data<float>()[bh];
      // Packed keys are keyFactor times too large and so are the scores, which must be corrected
      // before the softmax. With scale 0.125 and factor 4 the kernel gets 0.03125. Values enter
      // linearly, so 1 / valueFactor undoes theirs.
      kernels::attendRowsTiles(kv.keys.dtype(), block.q, block.rows, d, keys, values, s, d, scale / keyFactor,
                               1.0f / valueFactor, block.out, block.ldo, scratch.data());
    }
  });
  return out;
}

}  // namespace tovik::speech
