#pragma once

#include <cstdint>

namespace tovik::speech::kernels {

// The 8-bit few-row products on integer activations: the activation row is made integers once
// per product, and each weight row is then multiplied with no conversion of its bytes to
// floats, in integer sums converted once per group. Two forms of the same integers:
// - `vnni` (AVX-512 VNNI): x split into two signed bytes per value, 64 weight bytes per
//   vpdpbusd;
// - `int16` (every other class): x as 16-bit integers, the weight bytes widened to 16 bits and
//   multiplied by vpmaddwd (pmaddwd on the baseline), 16 per instruction. Not one byte of x
//   against vpmaddubsw: that would round x to 8 bits, and on activations with outlier channels
//   the other values of their groups kept only a few levels (a step's logits 2.6–31 % off
//   float32 on the accuracy tests' models, against 0.01–0.18 % with 16 bits).
// `none` is the float kernel, where the model's products are pinned to float32.
enum class ByteProductForm { none, int16, vnni };
ByteProductForm byteProductForm();  // for cpuClass(): int16 or vnni

// One row of x, per group of `group` values: X = round(x / step) with step = max|x| / 32512,
// so every value is within step / 2 (a 2⁻¹⁶ part of its group's largest magnitude) and |X| ≤
// 32512. `sums` keeps each group's float sum of x for the weights' bias term. A group with a
// non-finite value gets a NaN step (and X = 0), so the product shows it as a float one would.
// splitRowInt8 stores X = 256 · high + low (high in −127 … 127, low in −128 … 127), so two
// products of bytes give the exact Σ q · X; levelRowInt16 stores X itself.
void splitRowInt8(const float* x, int group, std::int64_t cols, std::int8_t* high, std::int8_t* low, float* steps,
                  float* sums);
void levelRowInt16(const float* x, int group, std::int64_t cols, std::int16_t* levels, float* steps, float* sums);

enum class ScaleType { float16, bfloat16, float32 };

// Up to four consecutive rows of a matrix of 8-bit levels: row i's levels at
// levels + i · levelStride, its per-group scales and biases (stored as `type`) at element
// i · scaleStride of `scales` and `biases`.
struct RowOperands {
  const std::uint8_t* levels = nullptr;
  std::int64_t levelStride = 0;
  const void* scales = nullptr;
  const void* biases = nullptr;
  std::int64_t scaleStride = 0;
  ScaleType type = ScaleType::float16;
  int count = 1;  // 1 … 4
};

// out[i] = Σ over groups of scale · step · Σ q · X + bias · sum for each of the rows, against
// one split row of x; scales and biases are converted 16 groups at a time in the kernel. Only
// where byteProductForm() is vnni; groups of 32, 64 or 128.
void dotRows8Int8(const RowOperands& rows, const std::int8_t* high, const std::int8_t* low, const float* steps,
                  const float* sums, int group, std::int64_t cols, float* out);
// The same against one row of 16-bit levels (the int16 form, on every class), 8 groups' scales
// at a time; groups of 32, 64 or 128.
void dotRows8Int16(const RowOperands& rows, const std::int16_t* levels, const float* steps, const float* sums, int group,
                   std::int64_t cols, float* out);

}  // namespace tovik::speech::kernels
