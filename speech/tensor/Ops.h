#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "speech/tensor/Tensor.h"

namespace tovik::speech {

// The kernels of the model. Activations are float32 and contiguous; parameters may be any
// floating type (converted as they are read). Every function checks the shapes it is given
// and throws TensorError on a mismatch.

// Layer normalisation over the last axis with weight and bias.
Tensor layerNorm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps = 1e-5f);

// Exact (error-function) GELU, in place.
void geluInPlace(Tensor& x);
void geluInPlace(float* p, std::int64_t n);

// Softmax over each row, shifted by the row's maximum and accumulated in float32.
void softmaxRows(float* data, std::int64_t rows, std::int64_t cols);

void addInPlace(Tensor& x, const Tensor& y);
// x [..., T, C] += table rows offset … offset + T − 1 (table [rows, C], any floating type).
void addRowsInPlace(Tensor& x, const Tensor& table, std::int64_t offset);
void scaleInPlace(Tensor& x, float factor);

// What a linear layer does with its result in the product's own pass: GELU, or adding it to
// `residual` (which is then the result) instead of writing a new tensor. Not both.
struct LinearOutput {
  bool gelu = false;
  Tensor* residual = nullptr;
};

// y = x · wᵀ (+ bias); x [..., K], w [N, K] of any floating type, bias [N] or undefined.
Tensor linear(const Tensor& x, const Tensor& w, const Tensor& bias, const LinearOutput& output = {});

namespace detail {
// The tensor a linear layer writes ([..., N] of x's leading shape): the residual, checked, or new.
Tensor linearTarget(const Tensor& x, std::int64_t n, const LinearOutput& output);
}  // namespace detail

// 1-D convolution as im2col + product: x [B, L, Cin], w [Cout, K, Cin], bias [Cout].
Tensor conv1d(const Tensor& x, const Tensor& w, const Tensor& bias, std::int64_t stride, std::int64_t padding);

// Rows of `table` ([V, C], any floating type) for `ids` (int32); an id outside the table is
// an error, not a read past it.
Tensor embedding(const Tensor& table, const Tensor& ids);

// Concatenation along `axis` of two float32 tensors whose other dimensions agree.
Tensor concat(const Tensor& a, const Tensor& b, std::int64_t axis);

// x [B, H, S, D] → its first `rows` positions [B, H, rows, D] (x itself when that is all).
Tensor leadingRows(const Tensor& x, std::int64_t rows);

// [B, T, H·D] → [B, H, T, D] and back. One position's split shares x's storage.
Tensor splitHeads(const Tensor& x, std::int64_t heads);
Tensor mergeHeads(const Tensor& x);

enum class AttentionMask { none, causal };

// Attention of q [B, H, T, D] over the first `keys` positions of k, v [B, H, S, D] (all S when
// negative: the rest is a preallocated cache's room), result [B, T, H·D].
// Fused: the scale and the mask applied inside the softmax, the scores of a tile of keys kept
// in the core (a direct kernel for few queries). A causal query i sees keys up to i + S − T.
Tensor attentionFused(const Tensor& q, const Tensor& k, const Tensor& v, float scale, AttentionMask mask,
                      std::int64_t keys = -1);
// Which kernel attentionFused gives more than a few queries: its own (with bf16 products one
// pass over key tiles with a running softmax; in float32 with AVX2, register tiles of scores,
// softmax and values per block of rows; no library calls, every thread on the blocks), or, to
// compare against in benchmarks and tests, two library products per block of 128 query rows
// (what CPUs without those instructions always take).
enum class AttentionKernel { fused, libraryProducts };
void setAttentionKernel(AttentionKernel kernel);
AttentionKernel attentionKernel();
// Reference: (q·√scale)·(k·√scale)ᵀ for all heads at once, plus the additive causal mask
// from `causalMask`, the precise softmax, then the product with v.
Tensor attentionReference(const Tensor& q, const Tensor& k, const Tensor& v, float scale, AttentionMask mask);
// [T, T] float32: −65504 where the key index exceeds the query index, else 0.
Tensor causalMask(std::int64_t t);

// The sinusoidal position table [length, channels]: sines in the first half, cosines after.
Tensor sinusoids(std::int64_t length, std::int64_t channels, double maxTimescale = 10000.0);

// Float exp and erf that vectorise (no library calls, no branches): relative error below
// 3e-7 for exp, absolute error below 6e-7 for erf.
inline float expApprox(float x) {
  x = std::min(88.3762626647949f, std::max(-87.3365478515625f, x));
  // Round x·log2(e) to the nearest integer with the 1.5·2²³ trick (no floor call).
  const float n = (x * 1.44269504088896341f + 12582912.0f) - 12582912.0f;
  const float r = x - n * 0.693359375f + n * 2.12194440e-4f;
  float p = 1.9875691500E-4f;
  p = p * r + 1.3981999507E-3f;
  p = p * r + 8.3334519073E-3f;
  p = p * r + 4.1665795894E-2f;
  p = p * r + 1.6666665459E-1f;
  p = p * r + 5.0000001201E-1f;
  const float y = p * r * r + r + 1.0f;
  return y * std::bit_cast<float>((static_cast<std::int32_t>(n) + 127) << 23);
}

inline float erfApprox(float x) {
  // Abramowitz and Stegun 7.1.26.
  const float a = std::fabs(x);
  const float t = 1.0f / (1.0f + 0.3275911f * a);
  const float poly =
      t * (0.254829592f + t * (-0.284496736f + t * (1.421413741f + t * (-1.453152027f + t * 1.061405429f))));
  return std::copysign(1.0f - poly * expApprox(-a * a), x);
}

}  // namespace tovik::speech
