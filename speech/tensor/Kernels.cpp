#include "speech/tensor/Kernels.h"

#include <algorithm>
#include <cmath>

#include "speech/tensor/Half.h"
#include "speech/tensor/Ops.h"

#define TOVIK_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))

namespace tovik::speech::kernels {

TOVIK_CLONES void softmaxRow(float* row, std::int64_t n) {
  // Sixteen running maxima written as selects, which vectorise (std::max does not).
  float lanes[16];
  for (float& l : lanes) l = -INFINITY;
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    for (int j = 0; j < 16; ++j) lanes[j] = row[i + j] > lanes[j] ? row[i + j] : lanes[j];
  }
  for (; i < n; ++i) lanes[0] = row[i] > lanes[0] ? row[i] : lanes[0];
  float m = lanes[0];
  for (int j = 1; j < 16; ++j) m = lanes[j] > m ? lanes[j] : m;
  float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
  for (i = 0; i < n; ++i) {
    row[i] = expApprox(row[i] - m);
    sum += row[i];
  }
  const float inv = 1.0f / sum;
#pragma omp simd
  for (i = 0; i < n; ++i) row[i] *= inv;
}

TOVIK_CLONES void gelu(float* p, std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) p[i] = 0.5f * p[i] * (1.0f + erfApprox(p[i] * 0.70710678118654752f));
}

TOVIK_CLONES void layerNormRow(const float* in, float* out, const float* weight, const float* bias, std::int64_t n,
                               float eps) {
  float mean = 0.0f;
#pragma omp simd reduction(+ : mean)
  for (std::int64_t i = 0; i < n; ++i) mean += in[i];
  mean /= static_cast<float>(n);
  float var = 0.0f;
#pragma omp simd reduction(+ : var)
  for (std::int64_t i = 0; i < n; ++i) var += (in[i] - mean) * (in[i] - mean);
  const float inv = 1.0f / std::sqrt(var / static_cast<float>(n) + eps);
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) out[i] = (in[i] - mean) * inv * weight[i] + bias[i];
}

TOVIK_CLONES void toBf16(const float* src, std::uint16_t* dst, std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) dst[i] = floatToBf16(src[i]);
}

TOVIK_CLONES void halfToFloat(const std::uint16_t* src, float* dst, std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) dst[i] = speech::halfToFloat(src[i]);
}

TOVIK_CLONES void bf16ToFloat(const std::uint16_t* src, float* dst, std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) dst[i] = speech::bf16ToFloat(src[i]);
}

TOVIK_CLONES float dot(const float* a, const float* b, std::int64_t n) {
  float acc = 0.0f;
#pragma omp simd reduction(+ : acc)
  for (std::int64_t i = 0; i < n; ++i) acc += a[i] * b[i];
  return acc;
}

TOVIK_CLONES void axpy(float w, const float* x, float* y, std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) y[i] += w * x[i];
}

TOVIK_CLONES void dequantRow8(const std::uint8_t* q, const float* scales, const float* biases, int group,
                              std::int64_t cols, float* out) {
  for (std::int64_t g = 0; g < cols / group; ++g) {
    const float s = scales[g], b = biases[g];
    const std::uint8_t* qg = q + g * group;
    float* o = out + g * group;
#pragma omp simd
    for (int i = 0; i < group; ++i) o[i] = static_cast<float>(qg[i]) * s + b;
  }
}

TOVIK_CLONES void dequantRow8Bf16(const std::uint8_t* q, const float* scales, const float* biases, int group,
                                  std::int64_t cols, std::uint16_t* out) {
  for (std::int64_t g = 0; g < cols / group; ++g) {
    const float s = scales[g], b = biases[g];
    const std::uint8_t* qg = q + g * group;
    std::uint16_t* o = out + g * group;
#pragma omp simd
    for (int i = 0; i < group; ++i) o[i] = floatToBf16(static_cast<float>(qg[i]) * s + b);
  }
}

TOVIK_CLONES float dotRow8(const std::uint8_t* q, const float* scales, const float* biases, const float* xsum,
                           const float* x, int group, std::int64_t cols) {
  float acc = 0.0f;
  for (std::int64_t g = 0; g < cols / group; ++g) {
    const std::uint8_t* qg = q + g * group;
    const float* xg = x + g * group;
    float d = 0.0f;
#pragma omp simd reduction(+ : d)
    for (int i = 0; i < group; ++i) d += static_cast<float>(qg[i]) * xg[i];
    acc += scales[g] * d + biases[g] * xsum[g];
  }
  return acc;
}

}  // namespace tovik::speech::kernels
