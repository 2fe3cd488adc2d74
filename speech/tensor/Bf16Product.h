#pragma once

#include <cstdint>

#include "speech/tensor/Matmul.h"

namespace tovik::speech {

struct QuantizedMatrix;

// y [m, n] = x [m, k] · wᵀ (+ the epilogue) with x and w (q's values as stored, dequantised
// for this call into a pooled buffer) in bf16.
void bf16QuantizedProduct(const QuantizedMatrix& q, std::int64_t m, const float* x, float* y, const Epilogue& epilogue);

}  // namespace tovik::speech
