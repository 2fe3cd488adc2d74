#pragma once

#include <cstdint>

namespace tovik::speech::kernels {

// The inner loops of the tensor layer, one row or span at a time, compiled for AVX-512,
// AVX2 and the baseline and picked for cpuClass() (the CPU's class under the cap, CpuClass.h).
// Callers spread rows over OpenMP threads; nothing here starts threads.
// A row holding a NaN or an infinity becomes all NaN: the softmax never hides one.
void softmaxRow(float* row, std::int64_t n);
// Σ exp(v[i] − shift) summed in double; a NaN value makes the sum NaN.
double sumExp(const float* v, std::int64_t n, float shift);
void gelu(float* p, std::int64_t n);
void layerNormRow(const float* in, float* out, const float* weight, const float* bias, std::int64_t n, float eps);
void toBf16(const float* src, std::uint16_t* dst, std::int64_t n);
void halfToFloat(const std::uint16_t* src, float* dst, std::int64_t n);
void bf16ToFloat(const std::uint16_t* src, float* dst, std::int64_t n);
float dot(const float* a, const float* b, std::int64_t n);
// Whether none of the n values is a NaN or an infinity.
bool allFinite(const float* v, std::int64_t n);
// out[j] = Σ x[i] · x[i + lag] over i < n − lag, for lag = firstLag + j, j < count; every lag
// below n. Several lags share each pass over x.
void lagProducts(const float* x, std::int64_t n, std::int64_t firstLag, std::int64_t count, float* out);
// out[j] = scale · (q · keys[j]) for rows j < count of width d; out = Σ w[j] · values[j].
void scoreRows(const float* q, const float* keys, std::int64_t count, std::int64_t d, float scale, float* out);
void weightedRows(const float* w, const float* values, std::int64_t count, std::int64_t d, float* out);

// One row of 8-bit quantised values: q · scale + bias per group of `group`, to float32 or
// bfloat16, and the fused dot product with x (xsum holds Σx per group).
void dequantRow8(const std::uint8_t* q, const float* scales, const float* biases, int group, std::int64_t cols, float* out);
void dequantRow8Bf16(const std::uint8_t* q, const float* scales, const float* biases, int group, std::int64_t cols,
                     std::uint16_t* out);
float dotRow8(const std::uint8_t* q, const float* scales, const float* biases, const float* xsum, const float* x, int group,
              std::int64_t cols);

}  // namespace tovik::speech::kernels
