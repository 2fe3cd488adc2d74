#include "speech/tensor/Quantize.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "speech/tensor/Bf16Product.h"
#include "speech/tensor/CpuDispatch.h"
#include "speech/tensor/Half.h"
#include "speech/tensor/Int8RowKernels.h"
#include "speech/tensor/Int8Product.h"
#include "speech/tensor/Kernels.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/OneTeam.h"
#include "speech/tensor/Safetensors.h"
#include "speech/tensor/StreamChunks.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

float roundTo(DType type, float v) {
  if (type == DType::float16) return halfToFloat(floatToHalf(v));
  if (type == DType::bfloat16) return bf16ToFloat(floatToBf16(v));
  return v;
}

void storeScalar(Tensor& t, std::int64_t i, float v) {
  switch (t.dtype()) {
    case DType::float32: t.mutableData<float>()[i] = v; break;
    case DType::float16: t.mutableData<std::uint16_t>()[i] = floatToHalf(v); break;
    case DType::bfloat16: t.mutableData<std::uint16_t>()[i] = floatToBf16(v); break;
    default: break;
  }
}

// Row r of a matrix being quantised, as float32 in `row`, into q.
TOVIK_KERNEL_BODY void quantizeRowBody(const float* row, std::int64_t r, QuantizedMatrix& q, int groupSize, int bits, std::int64_t groups, float levels,
                                       std::int64_t wordsPerRow, std::uint32_t* words) {
  const DType scaleType = q.scales.dtype();
  for (std::int64_t g = 0; g < groups; ++g) {
    const float* v = row + g * groupSize;
    if (!kernels::allFinite(v, groupSize)) {
      // A group holding a NaN or an infinity reads back as NaN (levels 0, scale and bias NaN):
      // the products show it, where levels cast from it would be undefined.
      storeScalar(q.scales, r * groups + g, std::numeric_limits<float>::quiet_NaN());
      storeScalar(q.biases, r * groups + g, std::numeric_limits<float>::quiet_NaN());
      continue;
    }
    float low = v[0], high = v[0];
#pragma omp simd reduction(min : low) reduction(max : high)
    for (int i = 0; i < groupSize; ++i) {
      low = std::min(low, v[i]);
      high = std::max(high, v[i]);
    }
    const float bias = roundTo(scaleType, low);
    float scale = roundTo(scaleType, std::max((high - low) / levels, 1e-7f));
    if (scale == 0.0f) scale = roundTo(scaleType, 1e-7f);
    storeScalar(q.scales, r * groups + g, scale);
    storeScalar(q.biases, r * groups + g, bias);
    if (bits == 8 && std::endian::native == std::endian::little) {
      // The levels are the row's bytes: one vectorised pass (a 16-bit model's load quantises
      // some 800 million values).
      auto* bytes = reinterpret_cast<std::uint8_t*>(words + r * wordsPerRow) + g * groupSize;
#pragma omp simd
      for (int i = 0; i < groupSize; ++i) {
        // Round half to even with the 1.5 · 2²³ trick, as nearbyint in the default mode.
        const float level = std::clamp((v[i] - bias) / scale, 0.0f, levels);
        bytes[i] = static_cast<std::uint8_t>((level + 12582912.0f) - 12582912.0f);
      }
      continue;
    }
    for (std::int64_t i = 0; i < groupSize; ++i) {
      // nearbyint follows the default rounding mode: half to even.
      const float level = std::clamp(std::nearbyint((v[i] - bias) / scale), 0.0f, levels);
      const std::uint64_t value = static_cast<std::uint64_t>(level);
      const std::int64_t bit = (g * groupSize + i) * bits;
      const std::int64_t word = r * wordsPerRow + bit / 32, shift = bit % 32;
      words[word] |= static_cast<std::uint32_t>(value << shift);
      if (shift + bits > 32) words[word + 1] |= static_cast<std::uint32_t>(value >> (32 - shift));
    }
  }
}
TOVIK_PER_CLASS(void, quantizeRow, (const float* row, std::int64_t r, QuantizedMatrix& q, int groupSize, int bits, std::int64_t groups, float levels, std::int64_t wordsPerRow, std::uint32_t* words),
                (row, r, q, groupSize, bits, groups, levels, wordsPerRow, words))

// The q values of one row, generic bit width.
void unpackRow(const std::uint32_t* words, std::int64_t cols, int bits, std::uint8_t* out) {
  if (bits == 8 && std::endian::native == std::endian::little) {
    std::memcpy(out, words, static_cast<std::size_t>(cols));
    return;
  }
  const std::uint32_t mask = (1u << bits) - 1u;
  for (std::int64_t i = 0; i < cols; ++i) {
    const std::int64_t bit = i * bits;
    const std::int64_t w = bit / 32, shift = bit % 32;
    std::uint64_t pair = words[w];
    if (shift + bits > 32) pair |= static_cast<std::uint64_t>(words[w + 1]) << 32;
    out[i] = static_cast<std::uint8_t>((pair >> shift) & mask);
  }
}

// A run of up to kChunkGroups groups of one row, ready for the row kernels: levels one byte
// each, scales and biases as float32. On the stack: the kernels allocate nothing per call.
constexpr std::int64_t kChunkGroups = 32;

struct GroupChunk {
  const std::uint8_t* levels = nullptr;
  float scales[kChunkGroups];
  float biases[kChunkGroups];
  std::uint8_t unpacked[kChunkGroups * 128];  // groups are at most 128 wide
};

// Groups [first, first + count) of `row`.
void loadChunk(const QuantizedMatrix& q, std::int64_t row, std::int64_t first, std::int64_t count, GroupChunk& chunk) {
  const std::int64_t groups = q.scales.dim(1);
  toFloats(q.scales, row * groups + first, count, chunk.scales);
  toFloats(q.biases, row * groups + first, count, chunk.biases);
  // A group holds a whole number of 32-bit words at every bit width.
  const std::uint32_t* words = q.weight.data<std::uint32_t>() + row * q.weight.dim(1) + first * q.groupSize * q.bits / 32;
  if (bytesAreLevels(q)) {
    chunk.levels = reinterpret_cast<const std::uint8_t*>(words);
  } else {
    unpackRow(words, count * q.groupSize, q.bits, chunk.unpacked);
    chunk.levels = chunk.unpacked;
  }
}

}  // namespace

bool isSupportedGroupSize(std::int64_t groupSize) { return groupSize == 32 || groupSize == 64 || groupSize == 128; }

bool isSupportedBits(std::int64_t bits) { return bits == 2 || bits == 3 || bits == 4 || bits == 5 || bits == 6 || bits == 8; }

void toFloats(const Tensor& t, std::int64_t offset, std::int64_t n, float* out) {
  switch (t.dtype()) {
    case DType::float32: std::memcpy(out, t.data<float>() + offset, static_cast<std::size_t>(n) * 4); break;
    case DType::float16: kernels::halfToFloat(t.data<std::uint16_t>() + offset, out, n); break;
    default: kernels::bf16ToFloat(t.data<std::uint16_t>() + offset, out, n); break;
  }
}

bool bytesAreLevels(const QuantizedMatrix& q) { return q.bits == 8 && std::endian::native == std::endian::little; }

Shape quantizedWeightShape(std::int64_t rows, std::int64_t cols, int groupSize, int bits) {
  if (!isSupportedBits(bits) || !isSupportedGroupSize(groupSize)) throw TensorError("unsupported quantisation");
  if (cols % groupSize != 0 || (cols * bits) % 32 != 0) {
    throw TensorError("width " + std::to_string(cols) + " does not divide into groups of " + std::to_string(groupSize));
  }
  return {rows, cols * bits / 32};
}

Shape quantizedScalesShape(std::int64_t rows, std::int64_t cols, int groupSize) { return {rows, cols / groupSize}; }

void checkQuantized(const QuantizedMatrix& q) {
  if (!q.weight.defined() || q.weight.dtype() != DType::uint32 || q.weight.rank() != 2) {
    throw TensorError("quantised weight must be a uint32 matrix");
  }
  const std::int64_t rows = q.weight.dim(0);
  const std::int64_t cols = q.weight.dim(1) * 32 / q.bits;
  if ((q.weight.dim(1) * 32) % q.bits != 0) throw TensorError("quantised weight width does not fit its bit width");
  const Shape expected = quantizedScalesShape(rows, cols, q.groupSize);
  quantizedWeightShape(rows, cols, q.groupSize, q.bits);
  for (const Tensor* t : {&q.scales, &q.biases}) {
    if (!t->defined() || !isFloating(t->dtype()) || t->shape() != expected) {
      throw TensorError("quantisation scales or biases do not fit the weight");
    }
  }
}

QuantizedMatrix quantize(const Tensor& w, int groupSize, int bits, bool releaseSource) {
  if (!w.defined() || !isFloating(w.dtype()) || w.rank() != 2) throw TensorError("only a floating matrix can be quantised");
  const std::int64_t rows = w.dim(0), cols = w.dim(1);
  QuantizedMatrix q;
  q.groupSize = groupSize;
  q.bits = bits;
  const DType scaleType = w.dtype() == DType::float32 ? DType::float16 : w.dtype();
  q.weight = Tensor::zeros(quantizedWeightShape(rows, cols, groupSize, bits), DType::uint32);
  q.scales = Tensor::empty(quantizedScalesShape(rows, cols, groupSize), scaleType);
  q.biases = Tensor::empty(quantizedScalesShape(rows, cols, groupSize), scaleType);
  const std::int64_t groups = cols / groupSize;
  const float levels = static_cast<float>((1 << bits) - 1);
  const std::int64_t wordsPerRow = q.weight.dim(1);
  std::uint32_t* words = q.weight.mutableData<std::uint32_t>();
  // One row at a time as float32 in each thread's slice of a scratch row: a float32 copy of the
  // whole matrix would be twice a 16-bit model's largest table at the peak of its load. Blocks of
  // rows, each given back to the file once quantised where asked.
  constexpr std::int64_t kBlock = 64;
  const std::size_t rowBytes = static_cast<std::size_t>(cols) * dtypeSize(w.dtype());
  const int threads = omp_get_max_threads();
  Tensor scratch = Tensor::empty({threads, cols}, DType::float32);
#pragma omp parallel for schedule(static, 1) num_threads(threads)
  for (std::int64_t first = 0; first < rows; first += kBlock) {
    float* row = scratch.mutableData<float>() + omp_get_thread_num() * cols;
    const std::int64_t end = std::min(rows, first + kBlock);
    for (std::int64_t r = first; r < end; ++r) {
      toFloats(w, r * cols, cols, row);
      quantizeRow(row, r, q, groupSize, bits, groups, levels, wordsPerRow, words);
    }
    if (releaseSource) releaseMappedPages(w.bytes() + static_cast<std::size_t>(first) * rowBytes, static_cast<std::size_t>(end - first) * rowBytes);
  }
  if (releaseSource) releaseMappedPages(w.bytes(), w.nbytes());  // the pages the blocks shared
  return q;
}

namespace {

// Rows [begin, end) to float32 or (when `bf16` is given) bfloat16, in parallel when they are many.
void dequantizeInto(const QuantizedMatrix& q, std::int64_t begin, std::int64_t end, float* out, std::uint16_t* bf16) {
  const std::int64_t cols = q.cols();
  const std::int64_t groups = cols / q.groupSize;
  const auto row = [&](std::int64_t r) {
    GroupChunk chunk;
    for (std::int64_t first = 0; first < groups; first += kChunkGroups) {
      const std::int64_t count = std::min(kChunkGroups, groups - first);
      loadChunk(q, r, first, count, chunk);
      const std::int64_t offset = (r - begin) * cols + first * q.groupSize;
      if (bf16) {
        kernels::dequantRow8Bf16(chunk.levels, chunk.scales, chunk.biases, q.groupSize, count * q.groupSize, bf16 + offset);
      } else {
        kernels::dequantRow8(chunk.levels, chunk.scales, chunk.biases, q.groupSize, count * q.groupSize, out + offset);
      }
    }
  };
  // A step's one embedding row: an `if` clause would still make and free a team of one.
  if ((end - begin) * cols <= 65536) {
    for (std::int64_t r = begin; r < end; ++r) row(r);
    return;
  }
#pragma omp parallel for schedule(static)
  for (std::int64_t r = begin; r < end; ++r) row(r);
}

}  // namespace

void dequantizeRows(const QuantizedMatrix& q, std::int64_t begin, std::int64_t end, float* out) {
  dequantizeInto(q, begin, end, out, nullptr);
}

void dequantizeRowsBf16(const QuantizedMatrix& q, std::int64_t begin, std::int64_t end, std::uint16_t* out) {
  dequantizeInto(q, begin, end, nullptr, out);
}

void dequantizeColumns(const QuantizedMatrix& q, std::span<const std::int64_t> columns, float* out) {
  checkQuantized(q);
  const std::int64_t rows = q.rows(), cols = q.cols(), groups = cols / q.groupSize;
  const auto count = static_cast<std::int64_t>(columns.size());
  for (const std::int64_t c : columns) {
    if (c < 0 || c >= cols) throw TensorError("no column " + std::to_string(c) + " in a matrix of " + std::to_string(cols));
  }
  if (bytesAreLevels(q)) {
    const auto* levels = reinterpret_cast<const std::uint8_t*>(q.weight.data<std::uint32_t>());
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t c = columns[static_cast<std::size_t>(i)], g = c / q.groupSize;
      for (std::int64_t j = 0; j < rows; ++j) {
        float scale, bias;
        toFloats(q.scales, j * groups + g, 1, &scale);
        toFloats(q.biases, j * groups + g, 1, &bias);
        out[i * rows + j] = static_cast<float>(levels[j * cols + c]) * scale + bias;
      }
    }
    return;
  }
  std::vector<float> row(static_cast<std::size_t>(cols));
  for (std::int64_t j = 0; j < rows; ++j) {
    dequantizeRows(q, j, j + 1, row.data());
    for (std::int64_t i = 0; i < count; ++i) out[i * rows + j] = row[static_cast<std::size_t>(columns[static_cast<std::size_t>(i)])];
  }
}

Tensor dequantize(const QuantizedMatrix& q) {
  checkQuantized(q);
  Tensor out = Tensor::empty({q.rows(), q.cols()}, DType::float32);
  dequantizeRows(q, 0, q.rows(), out.mutableData<float>());
  return out;
}

namespace {

struct FewRowTarget {
  const QuantizedMatrix* q;
  const float* bias;  // or null
  float* y;           // [m, q->rows()]
  bool accumulate;
  bool gelu = false;  // GELU on the result (never with accumulate)
};

// Sums of `count` consecutive runs of `length` values.
Tensor runSums(const float* v, std::int64_t count, std::int64_t length) {
  Tensor sums = Tensor::empty({count}, DType::float32);
  float* out = sums.mutableData<float>();
  for (std::int64_t g = 0; g < count; ++g) {
    float s = 0.0f;
    for (std::int64_t i = 0; i < length; ++i) s += v[g * length + i];
    out[g] = s;
  }
  return sums;
}

kernels::ScaleType scaleType(DType type) {
  if (type == DType::float16) return kernels::ScaleType::float16;
  return type == DType::bfloat16 ? kernels::ScaleType::bfloat16 : kernels::ScaleType::float32;
}

// 8-bit weights on integer activations (kernels::byteProductForm): x made integers once per
// group size, then each weight row read with no conversion of its bytes, its scales and
// biases converted in the kernel. Only where the model's kernels may round: float32 products
// keep the float kernel, the reference the tests hold everything to.
kernels::ByteProductForm byteProductsFor(std::span<const FewRowTarget> targets) {
  if (!modelKernelsRound()) return kernels::ByteProductForm::none;
  const bool bytes = std::all_of(targets.begin(), targets.end(), [](const FewRowTarget& t) { return bytesAreLevels(*t.q); });
  return bytes ? kernels::byteProductForm() : kernels::ByteProductForm::none;
}

// x as integers for one group size, in the form's layout: two planes of signed bytes (high
// then low, m · k each) for vnni, 16-bit levels for int16; two bytes per value either way.
struct Int8Split {
  int group = 0;
  Tensor integers;  // 32-bit words holding the bytes
  Tensor steps, sums;
  std::int64_t firstPiece = 0;  // its pieces' numbers among all the splits' pieces
};

// A piece of the split work: up to kPieceGroups groups of one row, so a team shares it.
constexpr std::int64_t kPieceGroups = 8;

// One split per group size among the targets, its buffers made but not yet filled.
std::vector<Int8Split> splitsFor(std::int64_t m, std::int64_t k, std::span<const FewRowTarget> targets,
                                 std::int64_t& pieces) {
  std::vector<Int8Split> splits;
  pieces = 0;
  for (const FewRowTarget& t : targets) {
    const int group = t.q->groupSize;
    if (std::any_of(splits.begin(), splits.end(), [&](const Int8Split& s) { return s.group == group; })) continue;
    const std::int64_t groups = m * k / group;
    splits.push_back({group, Tensor::empty({(m * k + 1) / 2}, DType::uint32), Tensor::empty({groups}, DType::float32),
                      Tensor::empty({groups}, DType::float32), pieces});
    pieces += m * ((k / group + kPieceGroups - 1) / kPieceGroups);
  }
  return splits;
}

// Fills piece `piece` (numbered across the splits) of x [m, k].
void splitPiece(kernels::ByteProductForm form, const float* xp, std::int64_t m, std::int64_t k, std::vector<Int8Split>& splits,
                std::int64_t piece) {
  std::size_t si = 0;
  while (si + 1 < splits.size() && piece >= splits[si + 1].firstPiece) ++si;
  Int8Split& s = splits[si];
  const std::int64_t groups = k / s.group, perRow = (groups + kPieceGroups - 1) / kPieceGroups;
  const std::int64_t row = (piece - s.firstPiece) / perRow, first = (piece - s.firstPiece) % perRow * kPieceGroups;
  const std::int64_t count = std::min(kPieceGroups, groups - first), offset = row * k + first * s.group;
  float* steps = s.steps.mutableData<float>() + row * groups + first;
  float* sums = s.sums.mutableData<float>() + row * groups + first;
  if (form == kernels::ByteProductForm::int16) {
    kernels::levelRowInt16(xp + offset, s.group, count * s.group, reinterpret_cast<std::int16_t*>(s.integers.mutableData<std::uint32_t>()) + offset,
                           steps, sums);
    return;
  }
  auto* high = reinterpret_cast<std::int8_t*>(s.integers.mutableData<std::uint32_t>());
  kernels::splitRowInt8(xp + offset, s.group, count * s.group, high + offset, high + m * k + offset, steps, sums);
}


// Blocks of four rows of one matrix, numbered across the targets.
struct Int8Plan {
  const Int8Split* split;
  kernels::RowOperands rows;
  std::int64_t firstBlock, height, scaleBytes;
};

std::vector<Int8Plan> plansFor(std::int64_t k, std::span<const FewRowTarget> targets, const std::vector<Int8Split>& splits,
                               std::int64_t& blocks) {
  std::vector<Int8Plan> plans;
  blocks = 0;
  for (const FewRowTarget& t : targets) {
    const QuantizedMatrix& q = *t.q;
    Int8Plan p{&*std::find_if(splits.begin(), splits.end(), [&](const Int8Split& s) { return s.group == q.groupSize; }), {},
               blocks, q.rows(), static_cast<std::int64_t>(dtypeSize(q.scales.dtype()))};
    p.rows.levels = reinterpret_cast<const std::uint8_t*>(q.weight.data<std::uint32_t>());
    p.rows.levelStride = k;
    p.rows.scales = q.scales.bytes();
    p.rows.biases = q.biases.bytes();
    p.rows.scaleStride = k / q.groupSize;
    p.rows.type = scaleType(q.scales.dtype());
    plans.push_back(p);
    blocks += (p.height + 3) / 4;
  }
  return plans;
}

// Blocks [begin, end) of one target, for every row of x.
void targetBlocks(kernels::ByteProductForm form, std::int64_t m, std::int64_t k, const FewRowTarget& t, const Int8Plan& p,
                  std::int64_t begin, std::int64_t end) {
  const std::int64_t groups = p.rows.scaleStride;
  const auto* levels = reinterpret_cast<const std::int16_t*>(p.split->integers.data<std::uint32_t>());
  const auto* high = reinterpret_cast<const std::int8_t*>(levels);
  const std::int8_t* low = high + m * k;
  for (std::int64_t block = begin; block < end; ++block) {
    const std::int64_t first = (block - p.firstBlock) * 4;
    kernels::RowOperands rows = p.rows;
    rows.levels += first * rows.levelStride;
    rows.scales = static_cast<const std::byte*>(rows.scales) + first * groups * p.scaleBytes;
    rows.biases = static_cast<const std::byte*>(rows.biases) + first * groups * p.scaleBytes;
    rows.count = static_cast<int>(std::min<std::int64_t>(4, p.height - first));
    for (std::int64_t r = 0; r < m; ++r) {
      float v[4];
      const float* steps = p.split->steps.data<float>() + r * groups;
      const float* sums = p.split->sums.data<float>() + r * groups;
      if (form == kernels::ByteProductForm::int16) {
        kernels::dotRows8Int16(rows, levels + r * k, steps, sums, p.split->group, k, v);
      } else {
        kernels::dotRows8Int8(rows, high + r * k, low + r * k, steps, sums, p.split->group, k, v);
      }
      float* y = t.y + r * p.height + first;
      for (int i = 0; i < rows.count; ++i) {
        const float value = t.bias ? v[i] + t.bias[first + i] : v[i];
        y[i] = t.accumulate ? y[i] + value : value;
      }
    }
  }
  // In the product's own loop: one pass over 5120 values on the leader was a serial stretch.
  // Over the whole run, not per block: four values at a time took the function's scalar tail.
  if (!t.gelu) return;
  const std::int64_t firstRow = (begin - p.firstBlock) * 4, endRow = std::min(p.height, (end - p.firstBlock) * 4);
  for (std::int64_t r = 0; r < m; ++r) kernels::gelu(t.y + r * p.height + firstRow, endRow - firstRow);
}

// Blocks [begin, end): four rows (or the last few) of one target each, for every row of x.
// The plan is found once per run of blocks, not per block.
void productBlocks(kernels::ByteProductForm form, std::int64_t m, std::int64_t k, std::span<const FewRowTarget> targets,
                   const std::vector<Int8Plan>& plans, std::int64_t begin, std::int64_t end) {
  std::size_t ti = 0;
  while (ti + 1 < plans.size() && begin >= plans[ti + 1].firstBlock) ++ti;
  for (std::int64_t at = begin; at < end; ++ti) {
    const std::int64_t next = ti + 1 < plans.size() ? std::min(end, plans[ti + 1].firstBlock) : end;
    targetBlocks(form, m, k, targets[ti], plans[ti], at, next);
    at = next;
  }
}

void fewRowProductsInt8(kernels::ByteProductForm form, const float* xp, std::int64_t m, std::int64_t k,
                        std::span<const FewRowTarget> targets) {
  std::int64_t pieces = 0, blocks = 0;
  std::vector<Int8Split> splits = splitsFor(m, k, targets, pieces);
  const std::vector<Int8Plan> plans = plansFor(k, targets, splits, blocks);
  // One long run of blocks per thread, then chunks of up to 64 rows: the tail shares out the
  // rows of a thread that started late or was preempted on a busy machine.
  const std::vector<std::int64_t> bounds = streamChunks(blocks, teamThreads(), 16);
  const auto chunks = static_cast<std::int64_t>(bounds.size()) - 1;
  const auto products = [&](std::int64_t index) { productBlocks(form, m, k, targets, plans, bounds[index], bounds[index + 1]); };
  if (!leadsTeam()) {
    for (std::int64_t piece = 0; piece < pieces; ++piece) splitPiece(form, xp, m, k, splits, piece);
    parallelChunks(chunks, 1, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t index = begin; index < end; ++index) products(index);
    });
    return;
  }
  // On a team the split is the loop's first chunks: a team hands chunks out in order, so every
  // piece is taken (and its thread working) before any thread waits for the pieces to be done.
  std::atomic<std::int64_t> done{0};
  parallelChunks(pieces + chunks, 1, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t index = begin; index < end; ++index) {
      if (index < pieces) {
        splitPiece(form, xp, m, k, splits, index);
        done.fetch_add(1, std::memory_order_release);
      } else {
        awaitAtLeast(done, pieces);
        products(index - pieces);
      }
    }
  });
}

// Fused kernel: per group, Σ (q·s + b)·x = s·Σ q·x + b·Σ x. Each weight row is read once for
// all rows of x, so prompts of a few tokens never expand the whole matrix (for the output
// projection that would be a 130 MB buffer). The rows of every target are one parallel loop:
// one token's products are too small to pay for a region each.
void fewRowProducts(const float* xp, std::int64_t m, std::int64_t k, std::span<const FewRowTarget> targets) {
  if (const kernels::ByteProductForm form = byteProductsFor(targets); form != kernels::ByteProductForm::none) {
    fewRowProductsInt8(form, xp, m, k, targets);
    return;
  }
  std::int64_t total = 0;
  int smallestGroup = 128;
  for (const FewRowTarget& t : targets) {
    total += t.q->rows();
    smallestGroup = std::min(smallestGroup, t.q->groupSize);
  }
  // Sums of x over the smallest group; a wider group adds whole runs of them.
  const std::int64_t fine = k / smallestGroup;
  const Tensor fineSums = runSums(xp, m * fine, smallestGroup);
  std::vector<Tensor> widerSums;
  std::vector<const float*> xsums;
  for (const FewRowTarget& t : targets) {
    if (t.q->groupSize == smallestGroup) {
      xsums.push_back(fineSums.data<float>());
      continue;
    }
    widerSums.push_back(runSums(fineSums.data<float>(), m * k / t.q->groupSize, t.q->groupSize / smallestGroup));
    xsums.push_back(widerSums.back().data<float>());
  }
  const auto productRow = [&](std::int64_t row) {
    std::size_t ti = 0;
    std::int64_t j = row;
    while (j >= targets[ti].q->rows()) j -= targets[ti++].q->rows();
    const FewRowTarget& t = targets[ti];
    const QuantizedMatrix& q = *t.q;
    const std::int64_t groups = k / q.groupSize, n = q.rows();
    const float* xsum = xsums[ti];
    GroupChunk chunk;
    float v[16] = {};
    for (std::int64_t first = 0; first < groups; first += kChunkGroups) {
      const std::int64_t count = std::min(kChunkGroups, groups - first);
      loadChunk(q, j, first, count, chunk);
      for (std::int64_t r = 0; r < m; ++r) {
        v[r] += kernels::dotRow8(chunk.levels, chunk.scales, chunk.biases, xsum + r * groups + first,
                                 xp + r * k + first * q.groupSize, q.groupSize, count * q.groupSize);
      }
    }
    for (std::int64_t r = 0; r < m; ++r) {
      if (t.bias) v[r] += t.bias[j];
      t.y[r * n + j] = t.accumulate ? t.y[r * n + j] + v[r] : v[r];
    }
  };
  parallelChunks(total, evenChunk(total, 64), [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t row = begin; row < end; ++row) productRow(row);
  });
  for (const FewRowTarget& t : targets) {
    if (t.gelu) geluInPlace(t.y, m * t.q->rows());
  }
}

}  // namespace

QuantizedGemm manyRowGemm(const QuantizedMatrix& q, std::int64_t m) {
  const bool rowScaled = quantizedGemm() == QuantizedGemm::rowScaledInt8 && modelGemmType() == GemmType::bfloat16 &&
                         m > q.tokenPassRows && cpuHasInt8DotProducts();
  return rowScaled ? QuantizedGemm::rowScaledInt8 : QuantizedGemm::dequantized;
}

Tensor quantizedLinear(const Tensor& x, const QuantizedMatrix& q, const Tensor& bias, const LinearOutput& output) {
  checkQuantized(q);
  if (!x.defined() || x.dtype() != DType::float32 || x.dim(-1) != q.cols()) {
    throw TensorError("quantised linear does not fit input " + shapeString(x.shape()));
  }
  const std::int64_t n = q.rows(), k = q.cols();
  const std::int64_t m = x.numel() / k;
  if (bias.defined() && bias.numel() != n) throw TensorError("linear bias does not fit the output width");
  Tensor y = detail::linearTarget(x, n, output);
  const Tensor b = bias.defined() ? bias.toFloat32() : Tensor();
  const float* bp = b.defined() ? b.data<float>() : nullptr;
  float* yp = y.mutableData<float>();
  const float* xp = x.data<float>();
  if (m <= 16) {
    const FewRowTarget target{&q, bp, yp, output.residual != nullptr, output.gelu};
    fewRowProducts(xp, m, k, {&target, 1});
    return y;
  }
  // One matrix at a time: the weights stay 8-bit in memory, and bias, GELU or the residual add
  // happen in the product's own pass.
  Epilogue epilogue;
  epilogue.bias = bp;
  epilogue.gelu = output.gelu;
  epilogue.accumulate = output.residual != nullptr;
  if (manyRowGemm(q, m) == QuantizedGemm::rowScaledInt8) {
    int8QuantizedProduct(q, m, xp, yp, epilogue);
  } else if (modelGemmType() == GemmType::float32) {
    Tensor dense = Tensor::empty({n, k}, DType::float32);
    dequantizeInto(q, 0, n, dense.mutableData<float>(), nullptr);
    matmulNT(GemmType::float32, m, n, k, xp, dense.data<float>(), yp, epilogue);
  } else {
    bf16QuantizedProduct(q, m, xp, yp, epilogue);
  }
  return y;
}

std::vector<Tensor> quantizedLinears(const Tensor& x, std::span<const QuantizedProduct> products) {
  std::vector<Tensor> out;
  const std::int64_t k = x.defined() ? x.dim(-1) : 0;
  const std::int64_t m = k ? x.numel() / k : 0;
  if (m > 16 || products.size() < 2) {
    for (const QuantizedProduct& p : products) out.push_back(quantizedLinear(x, *p.q, p.bias ? *p.bias : Tensor()));
    return out;
  }
  std::vector<Tensor> biases;
  std::vector<FewRowTarget> targets;
  for (const QuantizedProduct& p : products) {
    checkQuantized(*p.q);
    if (!x.defined() || x.dtype() != DType::float32 || k != p.q->cols()) {
      throw TensorError("quantised linear does not fit input " + shapeString(x.shape()));
    }
    const bool hasBias = p.bias && p.bias->defined();
    if (hasBias && p.bias->numel() != p.q->rows()) throw TensorError("linear bias does not fit the output width");
    biases.push_back(hasBias ? p.bias->toFloat32() : Tensor());
    out.push_back(detail::linearTarget(x, p.q->rows(), {}));
    targets.push_back({p.q, biases.back().defined() ? biases.back().data<float>() : nullptr, out.back().mutableData<float>(), false});
  }
  fewRowProducts(x.data<float>(), m, k, targets);
  return out;
}

Tensor quantizedEmbedding(const QuantizedMatrix& q, const Tensor& ids) {
  checkQuantized(q);
  if (ids.dtype() != DType::int32) throw TensorError("embedding takes int32 ids");
  const std::int64_t cols = q.cols();
  Shape shape = ids.shape();
  shape.push_back(cols);
  Tensor out = Tensor::empty(shape, DType::float32);
  for (std::int64_t i = 0; i < ids.numel(); ++i) {
    const std::int32_t id = ids.data<std::int32_t>()[i];
    if (id < 0 || id >= q.rows()) throw TensorError("token id " + std::to_string(id) + " outside the vocabulary");
    dequantizeRows(q, id, id + 1, out.mutableData<float>() + i * cols);
  }
  return out;
}

}  // namespace tovik::speech
