#include "speech/tensor/PackedAttention.h"

#include <algorithm>
#include <vector>

#include "speech/tensor/AttentionKernels.h"
#include "speech/tensor/OneTeam.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

bool packedAttentionAvailable(std::int64_t d) { return kernels::bf16AttentionAvailable(d); }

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
  const std::int64_t bh = p.batch * p.heads, padded = kernels::paddedKeys(p.positions), s = p.positions, d = p.width;
  p.keys = Tensor::empty({bh, padded, d}, DType::bfloat16);
  p.values = Tensor::empty({bh, padded, d}, DType::bfloat16);
  std::uint16_t* kp = p.keys.mutableData<std::uint16_t>();
  std::uint16_t* vp = p.values.mutableData<std::uint16_t>();
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < bh; ++i) {
    kernels::packKeysBf16(k.data<float>() + i * s * d, s, d, kp + i * padded * d);
    kernels::packValuesBf16(v.data<float>() + i * s * d, s, d, vp + i * padded * d);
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
  const std::int64_t padded = kernels::paddedKeys(s);
  constexpr std::int64_t kBlock = kernels::kAttentionRowBlock;
  const std::int64_t blocks = (t + kBlock - 1) / kBlock, tasks = kv.batch * heads * blocks;
  Tensor out = Tensor::empty({kv.batch, t, heads * d}, DType::float32);
  float* dst = out.mutableData<float>();
  const std::uint16_t* kp = kv.keys.data<std::uint16_t>();
  const std::uint16_t* vp = kv.values.data<std::uint16_t>();
  parallelChunks(tasks, 1, [&](std::int64_t begin, std::int64_t end) {
    thread_local std::vector<float> scratch;
    scratch.resize(static_cast<std::size_t>(kernels::attentionScratchFloats(d)));
    for (std::int64_t task = begin; task < end; ++task) {
      const std::int64_t bh = task / blocks, first = (task % blocks) * kBlock;
      const kernels::AttentionBlock block = kernels::queryBlock(q.data<float>(), dst, bh, first, t, heads, d, s);
      kernels::attendRowsBf16(block, kp + bh * padded * d, vp + bh * padded * d, s, d, scale, scratch.data());
    }
  });
  return out;
}

}  // namespace tovik::speech
