/*
 * Multiplies float input by a quantised matrix in bfloat16: both operands are converted in full
 * into tensors that last for this call, then matmulNT writes the float result with the epilogue.
 */
#include "speech/tensor/Bf16Product.h"

#include "speech/tensor/Quantize.h"

namespace tovik::speech {

void bf16QuantizedProduct(const QuantizedMatrix& q, std::int64_t m, const float* x, float* y, const Epilogue& epilogue) {
  const std::int64_t n = q.rows(), k = q.cols();
  Tensor xb = Tensor::empty({m, k}, DType::bfloat16);
  convertToBf16(x, xb.mutableData<std::uint16_t>(), m * k);
  Tensor wb = Tensor::empty({n, k}, DType::bfloat16);
  dequantizeRowsBf16(q, 0, n, wb.mutableData<std::uint16_t>());
  matmulNT(GemmType::bfloat16, m, n, k, xb.data<std::uint16_t>(), wb.data<std::uint16_t>(), y, epilogue);
}

}  // namespace tovik::speech
