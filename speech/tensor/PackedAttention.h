#pragma once

#include <cstdint>

#include "speech/tensor/Tensor.h"

namespace tovik::speech {

// Keys and values that many later queries attend to (the decoder's cross-attention over the
// encoded window), packed once in 16 bits into the layouts of an attention kernel: half the
// bytes of float32 for every decoding step to read, and no packing per step. In bfloat16 for
// the bf16 attention kernel where the CPU has it (AttentionKernels.h), else in tiles of the
// 16-bit type the class converts fastest, each head scaled by its factors
// (TileAttentionKernels.h).
enum class PackedLayout { bf16Kernel, tiles };

struct PackedKeysValues {
  PackedLayout layout = PackedLayout::bf16Kernel;
  Tensor keys, values;  // [B·H, padded positions, D], 16-bit
  // Tiles only: each head's factors [B·H] (its keys and values were multiplied by them).
  Tensor keyFactors, valueFactors;
  std::int64_t batch = 0, heads = 0, positions = 0, width = 0;
  bool defined() const { return keys.defined(); }
  std::size_t nbytes() const {
    return keys.nbytes() + values.nbytes() + (keyFactors.defined() ? keyFactors.nbytes() + valueFactors.nbytes() : 0);
  }
};

// Whether this CPU has a kernel for heads of width d (16, 32, 64 or 128: every class has one).
bool packedAttentionAvailable(std::int64_t d);
// k, v [B, H, S, D] float32, in the form this CPU's class reads fastest (bfloat16 where it has
// the bf16 kernel).
PackedKeysValues packKeysValues(const Tensor& k, const Tensor& v);
// Unmasked attention of q [B, H, T, D] over all the packed positions, result [B, T, H·D].
Tensor attentionPacked(const Tensor& q, const PackedKeysValues& kv, float scale);

}  // namespace tovik::speech
