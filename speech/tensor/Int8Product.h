#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "speech/tensor/KeptForm.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/Tensor.h"

namespace tovik::speech {

struct QuantizedMatrix;

// Products of many rows (an encoder window) against 8-bit weights on the CPU's int8
// dot-product instructions. The weight is requantised to int8 with one scale per output row
// (symmetric: its largest magnitude maps to 127; kept for mapped weights), each input row to
// uint8 with its own scale and zero point once its outlier channels are taken out (added in
// float32), oneDNN sums in int32, and one pass per output row applies the zero point, both
// scales, the outlier terms, the bias and GELU or the residual add.
bool cpuHasInt8DotProducts();  // AVX-512 VNNI or newer, as oneDNN sees the CPU

// How many-row products against 8-bit weights run where the model's products are bf16 (products
// pinned to float32 always dequantise): dequantised to bf16 for the call and multiplied by
// oneDNN (`dequantized`, the default on every CPU), or, for a window's rows, in int8 with the
// weights requantised to one scale per row (`rowScaledInt8`, below; a decoder's passes stay
// dequantised): twice as fast on AVX-512 and on AMX a fifth faster, but 3–4 times as far from
// float32 as bf16 on weights whose groups differ in range, so it is only chosen by hand.
enum class QuantizedGemm { dequantized, rowScaledInt8 };
void setQuantizedGemm(QuantizedGemm gemm);
QuantizedGemm quantizedGemm();

// levels[r, i] · scales[r] ≈ v[r, i] for each row of v [rows, cols], |levels| ≤ 127; an all-zero
// row gets scale 1. Rows are independent: call it from parallel loops.
void quantizeRowsToInt8(const float* v, std::int64_t rows, std::int64_t cols, std::int8_t* levels, float* scales);

// (levels[r, i] − zeros[r]) · scales[r] ≈ v[r, i], levels 0…255 spanning [min(row, 0), max(row, 0)].
void quantizeRowsToUint8(const float* v, std::int64_t rows, std::int64_t cols, std::uint8_t* levels, float* scales,
                         std::int32_t* zeros);

// The weight of q as int8 [rows, cols] with per-row scales and the sum of each row's levels,
// in parallel.
void requantizeToInt8(const QuantizedMatrix& q, std::int8_t* levels, float* scales, std::int32_t* levelSums);

// y [m, n] = x [m, k] · wᵀ with x uint8, w [n, k] int8, both contiguous, sums in int32.
void int8MatmulNT(std::int64_t m, std::int64_t n, std::int64_t k, const std::uint8_t* x, const std::int8_t* w,
                  std::int32_t* y);

// The int8 form of a matrix whose 8-bit weights are mapped from a file, made on its first
// many-row int8 product and kept in the matrix's slot: later products skip the requantisation
// (the same arithmetic, so the same results). Where only many-row products read the matrix
// (`onlyManyRows`, the encoder's layers), its group-form pages are then given back (see
// releaseMappedPages), so resident memory does not grow; a path that reads them again maps them
// back in. The decoder's layers keep both forms: their steps read the group form, and the 92 MB
// of their int8 forms spare the prompt pass a requantisation per call. Owned weights (quantised
// at load) keep requantising per call rather than doubling their memory.
struct KeptInt8Weights : KeptForm {
  ~KeptInt8Weights();
  Tensor levels;  // in the layout the library's int8 kernel reads, so no call copies them into it
  Tensor scales, levelSums;
  // Input columns taken out of the int8 product as outliers (int8QuantizedProduct), float32
  // [rows] each, as stored.
  std::map<std::int64_t, Tensor> columns;
};
// Whether q's int8 form has been made and kept.
bool hasKeptInt8Weights(const QuantizedMatrix& q);
// Bytes of all int8 forms kept now (for the benchmarks' memory figures).
std::int64_t keptInt8Bytes();

// The input channels of x [m, k] that one scale per row would crush: trained transformers
// carry a few channels tens of times larger than the rest, and under one scale and zero point
// per row the other values of such a row keep only a few levels. A column counts as an
// outlier when its largest magnitude (over every fourth row, from 64 rows on) exceeds four
// times the median column's; all of them, in increasing order. A product takes out at most
// 64: with more, it is a bf16 product.
std::vector<std::int64_t> findOutlierColumns(const float* x, std::int64_t m, std::int64_t k);

// What the first int8 product of m rows against q would make: its kept int8 form (mapped
// weights) and the library's primitive for the shape. Where int8 products are in use; for a
// model's load, so that its first window costs what every later one does.
void prepareInt8Product(const QuantizedMatrix& q, std::int64_t m);

// y [m, n] = x [m, k] · wᵀ (+ the epilogue) through int8 products, w = q as described above;
// x's outlier channels (findOutlierColumns) are left out of it and added in float32 with the
// weights as stored. A row of x or of w with a NaN or an infinity gives NaN where a float
// product would give a non-finite value.
void int8QuantizedProduct(const QuantizedMatrix& q, std::int64_t m, const float* x, float* y, const Epilogue& epilogue);

}  // namespace tovik::speech
