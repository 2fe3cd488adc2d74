#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "speech/tensor/Int8RowKernels.h"

// What the byte-product kernels of every form (Int8RowKernels.h) share about a block of up to
// four weight rows.
namespace tovik::speech::kernels {

constexpr int kBlockRows = 4;

template <ScaleType S>
constexpr std::size_t scaleBytes() {
  return S == ScaleType::float32 ? 4 : 2;
}

// The block's rows as the kernels read them. Past `count`, row 0 again: its sums are computed
// and dropped.
struct RowBlock {
  const std::uint8_t* levels[kBlockRows];
  const void* scales[kBlockRows];
  const void* biases[kBlockRows];
};

template <ScaleType S>
inline __attribute__((always_inline)) RowBlock rowBlock(const RowOperands& rows) {
  RowBlock b;
  for (int r = 0; r < kBlockRows; ++r) {
    const std::int64_t i = r < rows.count ? r : 0;
    b.levels[r] = rows.levels + i * rows.levelStride;
    b.scales[r] = static_cast<const std::byte*>(rows.scales) + static_cast<std::size_t>(i * rows.scaleStride) * scaleBytes<S>();
    b.biases[r] = static_cast<const std::byte*>(rows.biases) + static_cast<std::size_t>(i * rows.scaleStride) * scaleBytes<S>();
  }
  return b;
}

// Fetches the next block's scales and biases, streams of their own that a block waits for
// before its first product, and returns how far ahead the next block's levels lie: the kernels
// fetch those bytes while they multiply the same bytes of this block, since the hardware
// prefetcher alone keeps too few lines in flight for one core to stream at its bandwidth.
template <ScaleType S>
inline __attribute__((always_inline)) std::int64_t prefetchNextBlock(const RowOperands& rows) {
  const std::size_t rowBytes = static_cast<std::size_t>(rows.scaleStride) * scaleBytes<S>();
  const auto* nextScales = static_cast<const char*>(rows.scales) + kBlockRows * rowBytes;
  const auto* nextBiases = static_cast<const char*>(rows.biases) + kBlockRows * rowBytes;
  for (std::size_t at = 0; at < kBlockRows * rowBytes; at += 64) {
    _mm_prefetch(nextScales + at, _MM_HINT_T0);
    _mm_prefetch(nextBiases + at, _MM_HINT_T0);
  }
  return kBlockRows * rows.levelStride;
}

// The four rows' sums, each as four lanes, added up into out[0 … count).
__attribute__((target("sse3"), always_inline)) inline void storeBlockSums(const __m128* quarter, int count, float* out) {
  const __m128 totals = _mm_hadd_ps(_mm_hadd_ps(quarter[0], quarter[1]), _mm_hadd_ps(quarter[2], quarter[3]));
  alignas(16) float results[kBlockRows];
  _mm_store_ps(results, totals);
  for (int r = 0; r < count; ++r) out[r] = results[r];
}

// kernel.template operator()<S>() for the rows' scale type.
template <class Kernel>
inline void forScaleType(ScaleType type, const Kernel& kernel) {
  switch (type) {
    case ScaleType::float16: return kernel.template operator()<ScaleType::float16>();
    case ScaleType::bfloat16: return kernel.template operator()<ScaleType::bfloat16>();
    case ScaleType::float32: break;
  }
  kernel.template operator()<ScaleType::float32>();
}

}  // namespace tovik::speech::kernels
