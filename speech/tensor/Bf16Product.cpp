#include "speech/tensor/Bf16Product.h"

#include <atomic>

#include "speech/tensor/Quantize.h"
#include "speech/tensor/Safetensors.h"

namespace tovik::speech {

namespace {

std::atomic<std::int64_t> keptBytes{0};

// Bytes as a pooled tensor (the pool deals in typed tensors; the packed layout is opaque).
Tensor pooledBytes(std::size_t bytes) {
  return Tensor::empty({std::max<std::int64_t>(static_cast<std::int64_t>((bytes + 3) / 4), 1)}, DType::int32);
}

bool mapped(const Tensor& t) { return t.isView() && isMappedRange(t.bytes(), t.nbytes()); }

// The kept copy, made now where q keeps one (a decoder's mapped weights); nullptr otherwise.
const KeptBf16Weights* keptCopy(const QuantizedMatrix& q) {
  if (!q.bf16 || q.bf16ProductRows <= 16 || !mapped(q.weight) || !mapped(q.scales) || !mapped(q.biases)) return nullptr;
  KeptBf16Weights& kept = *q.bf16;
  std::lock_guard lock(kept.mutex);
  if (kept.packed.defined() && kept.madeFrom(q.weight)) return &kept;
  const std::int64_t n = q.rows(), k = q.cols();
  keptBytes -= kept.packed.defined() ? static_cast<std::int64_t>(kept.packed.nbytes()) : 0;
  Tensor plain = Tensor::empty({n, k}, DType::bfloat16);
  dequantizeRowsBf16(q, 0, n, plain.mutableData<std::uint16_t>());
  kept.packed = pooledBytes(packedBf16Bytes(n, k));
  packBf16Weights(plain.data<std::uint16_t>(), n, k, kept.packed.mutableData<std::int32_t>());
  kept.source = q.weight;
  keptBytes += static_cast<std::int64_t>(kept.packed.nbytes());
  return &kept;
}

}  // namespace

KeptBf16Weights::~KeptBf16Weights() {
  if (packed.defined()) keptBytes -= static_cast<std::int64_t>(packed.nbytes());
}

std::shared_ptr<KeptBf16Weights> newKeptBf16Slot() { return std::make_shared<KeptBf16Weights>(); }

bool hasKeptBf16Weights(const QuantizedMatrix& q) {
  if (!q.bf16) return false;
  std::lock_guard lock(q.bf16->mutex);
  return q.bf16->packed.defined() && q.bf16->madeFrom(q.weight);
}

std::int64_t keptBf16Bytes() { return keptBytes.load(); }

void prepareBf16Product(const QuantizedMatrix& q) {
  if (modelGemmType() != GemmType::bfloat16) return;
  checkQuantized(q);
  keptCopy(q);
}

void bf16QuantizedProduct(const QuantizedMatrix& q, std::int64_t m, const float* x, float* y, const Epilogue& epilogue) {
  const std::int64_t n = q.rows(), k = q.cols();
  Tensor xb = Tensor::empty({m, k}, DType::bfloat16);
  convertToBf16(x, xb.mutableData<std::uint16_t>(), m * k);
  if (const KeptBf16Weights* kept = keptCopy(q)) {
    matmulPackedBf16(m, n, k, xb.data<std::uint16_t>(), kept->packed.data<std::int32_t>(), y, epilogue);
    return;
  }
  Tensor wb = Tensor::empty({n, k}, DType::bfloat16);
  dequantizeRowsBf16(q, 0, n, wb.mutableData<std::uint16_t>());
  matmulNT(GemmType::bfloat16, m, n, k, xb.data<std::uint16_t>(), wb.data<std::uint16_t>(), y, epilogue);
}

}  // namespace tovik::speech
