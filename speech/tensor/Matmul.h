#pragma once

#include <cstdint>

namespace tovik::speech {

// Matrix products through oneDNN. Operands are float32 or bfloat16 (both the same type);
// the result is always float32. Strides are in elements, so views (a head of a [T, H, D]
// activation, a transposed weight) need no copy.
enum class GemmType { float32, bfloat16 };

struct MatrixOperand {
  const void* data = nullptr;
  std::int64_t batchStride = 0;
  std::int64_t rowStride = 0;  // between rows of the [rows, cols] matrix as the product reads it
  std::int64_t colStride = 1;
};

// C[b] = alpha * A[b] · B[b] (+ C[b] when accumulate), A [M, K], B [K, N], C [M, N] with
// row stride ldc and batch stride M * ldc.
void batchedMatmul(GemmType type, std::int64_t batch, std::int64_t m, std::int64_t n, std::int64_t k,
                   const MatrixOperand& a, const MatrixOperand& b, float* c, std::int64_t ldc, float alpha = 1.0f,
                   bool accumulate = false);

// What a product does with its result in the same pass: add a bias row, then GELU (exact
// erf form), or add the result to what y holds (a residual stream). GELU and adding are not
// combined.
struct Epilogue {
  const float* bias = nullptr;  // N values
  bool gelu = false;
  bool accumulate = false;
};

// y[M, N] = x[M, K] · wᵀ with w [N, K] (a linear layer's weight), both contiguous.
void matmulNT(GemmType type, std::int64_t m, std::int64_t n, std::int64_t k, const void* x, const void* w,
              float* y, const Epilogue& epilogue = {});
// Makes now the library's primitive the first such product would make (a window's shapes, at
// load): only whether the epilogue has a bias, GELU or a sum counts, not its pointers.
void prepareMatmulNT(GemmType type, std::int64_t m, std::int64_t n, std::int64_t k, const Epilogue& epilogue);

// What the model's products run in. `float32`: every product and kernel in float32, the
// reference tests and tools compare with. `roundedSteps`: the library's products in float32,
// while the few-row products against 8-bit weights (a decoding step's) take integer activations
// and the cross-attention's keys and values are kept in 16 bits, as on the bf16 path (the
// default where the CPU has no native bf16). `bfloat16`: the same, and the library's products on
// bf16 operands (only where the CPU multiplies them natively, AVX512-BF16 or AMX: the default there).
enum class ModelProducts { float32, roundedSteps, bfloat16 };
bool cpuHasNativeBf16();
ModelProducts modelProducts();
void setModelProducts(ModelProducts products);
// What a program starts with: bfloat16 where native, else roundedSteps.
ModelProducts defaultModelProducts();
// The library's operand type under modelProducts().
GemmType modelGemmType();
// Pins float32 (ModelProducts::float32) or bfloat16.
void setModelGemmType(GemmType type);
// Whether the model's own kernels may round beyond float32 (every setting but float32).
bool modelKernelsRound();

// Float32 to bfloat16 conversion of `count` values (round to nearest even), in parallel.
void convertToBf16(const float* src, std::uint16_t* dst, std::int64_t count);

}  // namespace tovik::speech
