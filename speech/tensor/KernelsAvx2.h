#pragma once

#include <cstdint>

// Forms of kernels (Kernels.h) written out for AVX2 with FMA and F16C, where the compiler's own
// AVX2 copy stays scalar: the exponential's clamp and the byte widening do not vectorise there.
// Called only through the kernels' dispatch, on that class.
namespace tovik::speech::kernels::avx2 {

void softmaxRow(float* row, std::int64_t n);
double sumExp(const float* v, std::int64_t n, float shift);
void gelu(float* p, std::int64_t n);
void halfToFloat(const std::uint16_t* src, float* dst, std::int64_t n);
// Groups of a multiple of 16 values.
float dotRow8(const std::uint8_t* q, const float* scales, const float* biases, const float* xsum, const float* x,
              int group, std::int64_t cols);

}  // namespace tovik::speech::kernels::avx2
