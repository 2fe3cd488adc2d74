#pragma once

#include <cstdint>

namespace tovik::speech::kernels {

// The 8-bit few-row products on the CPU's 8-bit dot-product instructions (AVX-512 VNNI):
// the activation row is split once per product into integers, and each weight row is then
// multiplied 64 bytes per instruction with no conversion of its bytes to floats.

// Whether this CPU has the instructions dotRow8Int8 needs.
bool int8RowProductsAvailable();

// One row of x, per group of `group` values: X = round(x / step) with step = max|x| / 32512,
// stored as X = 256 · high + low (high in −127 … 127, low in −128 … 127), so every value is
// within step / 2 (a 2⁻¹⁶ part of its group's largest magnitude) and two products of bytes
// give the exact Σ q · X. `sums` keeps each group's float sum of x for the weights' bias term.
// A group with a non-finite value gets a NaN step, so the product shows it as a float one would.
void splitRowInt8(const float* x, int group, std::int64_t cols, std::int8_t* high, std::int8_t* low, float* steps,
                  float* sums);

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
// where int8RowProductsAvailable(); groups of 32, 64 or 128.
void dotRows8Int8(const RowOperands& rows, const std::int8_t* high, const std::int8_t* low, const float* steps,
                  const float* sums, int group, std::int64_t cols, float* out);

}  // namespace tovik::speech::kernels
