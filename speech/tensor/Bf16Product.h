#pragma once

#include <cstdint>

#include "speech/tensor/KeptForm.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/Tensor.h"

namespace tovik::speech {

struct QuantizedMatrix;

// A decoder's passes over its tokens (a prompt: more than 16 rows, up to the matrix's
// bf16ProductRows) against 8-bit weights are bf16 products of the weights as stored (see
// quantizedLinear). Weights mapped from a file keep a bf16 copy packed once in the layout
// oneDNN's product reads (made by the loader): dequantising and repacking per pass cost four
// times the product itself. Shared by copies of the QuantizedMatrix; owned weights (quantised
// at load) are dequantised per call rather than doubled.
struct KeptBf16Weights : KeptForm {
  ~KeptBf16Weights();
  Tensor packed;
};

bool hasKeptBf16Weights(const QuantizedMatrix& q);
// Bytes of all bf16 copies kept now (for the benchmarks' memory figures).
std::int64_t keptBf16Bytes();

// Makes q's kept copy now, where it would keep one.
void prepareBf16Product(const QuantizedMatrix& q);

// y [m, n] = x [m, k] · wᵀ (+ the epilogue) with x and w (q's values as stored) in bf16.
void bf16QuantizedProduct(const QuantizedMatrix& q, std::int64_t m, const float* x, float* y, const Epilogue& epilogue);

}  // namespace tovik::speech
