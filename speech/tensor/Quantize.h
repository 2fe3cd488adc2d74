#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "speech/tensor/Ops.h"
#include "speech/tensor/Tensor.h"

namespace tovik::speech {

struct KeptInt8Weights;  // Int8Product.h
std::shared_ptr<KeptInt8Weights> newKeptInt8Slot();

// Group-affine quantisation in the layout of the model files: each row of a [rows, cols]
// matrix is cut into groups of `groupSize` columns; a value is stored as q (bits wide) in a
// little-endian uint32 bit stream, lowest bits first, and stands for q · scale + bias of its
// group. `weight` is [rows, cols · bits / 32] uint32, `scales` and `biases` [rows, cols /
// groupSize] in a 16-bit float type.
struct QuantizedMatrix {
  Tensor weight;
  Tensor scales;
  Tensor biases;
  int groupSize = 64;
  int bits = 8;
  // The row-scaled int8 form of many-row products, made on first use where the weights are
  // mapped from a file (Int8Product.h). Copies share it.
  std::shared_ptr<KeptInt8Weights> int8 = newKeptInt8Slot();
  // Every product of these weights has many rows (the encoder's layers): once the row-scaled
  // int8 form is kept, the mapped group form's pages are given back. Weights that few-row
  // products also read keep both, or each decoder step would fault those pages in again.
  bool onlyManyRows = false;
  // Products of more than 16 rows and at most this many are a decoder's passes over its tokens,
  // whose keys and values every later step reads: never row-scaled int8 products (an int8 prompt
  // pass had put its logits 1.5 % off float32 against the steps' 1 %).
  std::int64_t tokenPassRows = 0;

  std::int64_t rows() const { return weight.dim(0); }
  std::int64_t cols() const { return weight.dim(1) * 32 / bits; }
};

bool isSupportedGroupSize(std::int64_t groupSize);  // 32, 64, 128
bool isSupportedBits(std::int64_t bits);           // 2, 3, 4, 5, 6, 8

// Shapes a quantised [rows, cols] matrix has; throws TensorError when cols does not divide
// into groups or words.
Shape quantizedWeightShape(std::int64_t rows, std::int64_t cols, int groupSize, int bits);
Shape quantizedScalesShape(std::int64_t rows, std::int64_t cols, int groupSize);

// Quantises a floating [rows, cols] matrix: per group scale = (max − min) / (2^bits − 1) and
// bias = min, both rounded to the scale type first, then q = round-half-to-even((w − bias) /
// scale) clamped to the range. Scales take the weight's type when it is 16-bit, else float16.
// A group holding a NaN or an infinity gets a NaN scale and bias (it reads back as NaN).
// With `releaseSource`, w's pages go back to its mapped file as its rows are quantised (see
// releaseMappedPages): for a weight nothing reads again.
QuantizedMatrix quantize(const Tensor& w, int groupSize, int bits, bool releaseSource = false);

// Checks that the three tensors form a quantised matrix of `bits` and `groupSize`.
void checkQuantized(const QuantizedMatrix& q);

// `n` scales or biases from `offset` as float32, whatever their stored type.
void toFloats(const Tensor& t, std::int64_t offset, std::int64_t n, float* out);

// True where the packed words are the levels themselves, one byte each (8 bits, little-endian).
bool bytesAreLevels(const QuantizedMatrix& q);

// Rows [begin, end) as float32 (or bfloat16) into `out` (row-major, cols per row).
void dequantizeRows(const QuantizedMatrix& q, std::int64_t begin, std::int64_t end, float* out);
void dequantizeRowsBf16(const QuantizedMatrix& q, std::int64_t begin, std::int64_t end, std::uint16_t* out);
Tensor dequantize(const QuantizedMatrix& q);
// The given input columns as float32, each as one row of `out` [columns, rows]: out[c · rows +
// j] is W[j, columns[c]].
void dequantizeColumns(const QuantizedMatrix& q, std::span<const std::int64_t> columns, float* out);

// y = x · Wᵀ (+ bias) with W quantised. Up to 16 rows the fused kernel reads the packed weights
// directly; more rows dequantise W into a pooled buffer in the model's product type (bf16 where
// native, else float32) for oneDNN, unless row-scaled int8 products are chosen (Int8Product.h).
Tensor quantizedLinear(const Tensor& x, const QuantizedMatrix& q, const Tensor& bias, const LinearOutput& output = {});

// The product quantizedLinear runs for m rows (more than 16) against q: the setting of
// quantizedGemm() as it applies to these rows, this CPU and the model's product type
// (dequantised, to float32 where the products are pinned to it, unless row-scaled int8 applies).
enum class QuantizedGemm;
QuantizedGemm manyRowGemm(const QuantizedMatrix& q, std::int64_t m);

// One matrix of a batch of products that share their input.
struct QuantizedProduct {
  const QuantizedMatrix* q = nullptr;
  const Tensor* bias = nullptr;  // or undefined
};

// x · Wᵢᵀ (+ biasᵢ) for every matrix, as quantizedLinear gives each. Up to 16 rows all the
// matrices' rows are one parallel pass (the decoder's query, key and value of one token).
std::vector<Tensor> quantizedLinears(const Tensor& x, std::span<const QuantizedProduct> products);

// Rows of a quantised table for int32 ids, as float32 [..., cols].
Tensor quantizedEmbedding(const QuantizedMatrix& q, const Tensor& ids);

}  // namespace tovik::speech
