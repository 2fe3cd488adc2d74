#pragma once

#include <cstdint>

#include "speech/tensor/Tensor.h"

namespace tovik::speech {

// Keys and values that many later queries attend to (the decoder's cross-attention over the
// encoded window), packed once in bfloat16 into the layouts of the bf16 attention kernel:
// half the bytes of float32 for every decoding step to read, and no packing per step.
struct PackedKeysValues {
  Tensor keys, values;  // [B·H, paddedKeys(S), D] bfloat16 each
  std::int64_t batch = 0, heads = 0, positions = 0, width = 0;
  bool defined() const { return keys.defined(); }
};

// Whether this CPU has the kernel for heads of width d.
bool packedAttentionAvailable(std::int64_t d);
// k, v [B, H, S, D] float32.
PackedKeysValues packKeysValues(const Tensor& k, const Tensor& v);
// Unmasked attention of q [B, H, T, D] over all the packed positions, result [B, T, H·D].
Tensor attentionPacked(const Tensor& q, const PackedKeysValues& kv, float scale);

}  // namespace tovik::speech
