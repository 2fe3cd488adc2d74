/*
 * Runs the model's layer operations on contiguous float32 activations, from normalisation and GELU
 * to weight products, table lookups and the reshaping of attention heads. Parameters may be stored
 * in 16 bits and are converted as they are read, so the stored weights are left as they are.
 * conv1d lays out its windows and hands them to linear, which takes its target from
 * detail::linearTarget and its product type from modelGemmType, and leaves bias, GELU or the
 * residual add to matmulNT's epilogue. The conversion buffers in weightOperand are per thread and
 * outlive a call, so an operand must be used before the next one is asked for.
 */
#include "speech/tensor/Ops.h"

#include <algorithm>
#include <span>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "speech/tensor/Half.h"
#include "speech/tensor/Kernels.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/OneTeam.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

void requireFloat32(const Tensor& t, const char* what) {
  if (!t.defined() || t.dtype() != DType::float32) throw TensorError(std::string(what) + " must be float32");
}

void requireFloating(const Tensor& t, const char* what) {
  if (!t.defined() || !isFloating(t.dtype())) throw TensorError(std::string(what) + " must be a floating tensor");
}

// The weight operand of a product in the type the product runs in. float32 weights are used
// in place for a float32 product; others are converted into a per-thread buffer that is
// reused from call to call.
const void* weightOperand(const Tensor& w, GemmType type) {
  const std::int64_t n = w.numel();
  if (type == GemmType::float32) {
    if (w.dtype() == DType::float32) return w.data<float>();
    // A converted operand is good until the next conversion to this type on the same thread: that
    // call may move the buffer and overwrites its values.
    thread_local std::vector<float> buffer;
    buffer.resize(static_cast<std::size_t>(n));
    // Taken before the parallel loop, because the buffer is thread_local: a worker naming it
    // inside the loop would reach its own vector, not this one.
    float* dst = buffer.data();
    const auto* src = w.data<std::uint16_t>();
    const bool half = w.dtype() == DType::float16;
    // Up to 4 · 16384 = 65536 values stay on one thread. The last chunk may be short: n = 70000
    // makes four full chunks and one of 4464.
    constexpr std::int64_t kChunk = 16384;
#pragma omp parallel for schedule(static) if (n > 4 * kChunk)
    for (std::int64_t c = 0; c < n; c += kChunk) {
      const std::int64_t len = std::min(kChunk, n - c);
      if (half) {
        kernels::halfToFloat(src + c, dst + c, len);
      } else {
        kernels::bf16ToFloat(src + c, dst + c, len);
      }
    }
    return dst;
  }
  // These weights already have the product's type, so they too are read in place.
  if (w.dtype() == DType::bfloat16) return w.data<std::uint16_t>();
  thread_local std::vector<std::uint16_t> buffer;
  buffer.resize(static_cast<std::size_t>(n));
  std::uint16_t* dst = buffer.data();
  if (w.dtype() == DType::float32) {
    convertToBf16(w.data<float>(), dst, n);
  } else {
    // float16 → bfloat16 through float32, in chunks that stay in cache.
    const auto* src = w.data<std::uint16_t>();
    constexpr std::int64_t kChunk = 4096;
#pragma omp parallel for schedule(static)
    for (std::int64_t c = 0; c < n; c += kChunk) {
      // Declared inside the loop so that each thread has its own 16 KiB of stack to widen into.
      float tmp[kChunk];
      const std::int64_t len = std::min(kChunk, n - c);
      kernels::halfToFloat(src + c, tmp, len);
      kernels::toBf16(tmp, dst + c, len);
    }
  }
  return dst;
}

}  // namespace

Tensor layerNorm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) {
  requireFloat32(x, "layer norm input");
  const std::int64_t c = x.dim(-1);
  // The element count is compared, not the shape, so parameters of [C] and [1, C] both fit.
  if (weight.numel() != c || bias.numel() != c) throw TensorError("layer norm parameters do not fit the input width");
  // Converted only where they are not float32 already: a step's norms would copy two tensors each.
  Tensor w, b;
  // w and b own any converted copies until the function returns. wp and bp point into them, so a
  // temporary in their place would leave the row kernel reading freed memory.
  const float* wp = weight.dtype() == DType::float32 ? weight.data<float>() : (w = weight.toFloat32()).data<float>();
  const float* bp = bias.dtype() == DType::float32 ? bias.data<float>() : (b = bias.toFloat32()).data<float>();
  // All leading axes are flattened: [2, 5, C] is 10 rows. A zero-width last axis gives no rows
  // instead of a division by zero.
  const std::int64_t rows = c ? x.numel() / c : 0;
  Tensor y = Tensor::empty(x.shape(), DType::float32);
  const float* src = x.data<float>();
  float* dst = y.mutableData<float>();
  // A step's few rows run where they are: a region (even a one-thread one inside a team) costs more.
  parallelChunks(rows, 4, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) kernels::layerNormRow(src + r * c, dst + r * c, wp, bp, c, eps);
  });
  return y;
}

// The shape plays no part here: the values are handed on as one flat run.
void geluInPlace(Tensor& x) {
  requireFloat32(x, "GELU input");
  geluInPlace(x.mutableData<float>(), x.numel());
}

void geluInPlace(float* p, std::int64_t n) {
  // Up to 16384 values go out as one share, which the inner loop still cuts up: n = 10000 becomes
  // kernel calls of 4096, 4096 and 1808 values.
  constexpr std::int64_t kChunk = 4096;
  // The same runs of kChunk values however it is shared out: a run's bits do not depend on it.
  parallelChunks(n, n > 4 * kChunk ? kChunk : n, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t c = begin; c < end; c += kChunk) kernels::gelu(p + c, std::min(kChunk, end - c));
  });
}

void softmaxRows(float* data, std::int64_t rows, std::int64_t cols) {
#pragma omp parallel for schedule(static) if (rows * cols > 16384)
  // Rows do not depend on each other, so each is normalised where it lies and threads never write
  // to the same one.
  for (std::int64_t r = 0; r < rows; ++r) kernels::softmaxRow(data + r * cols, cols);
}

void addInPlace(Tensor& x, const Tensor& y) {
  requireFloat32(x, "sum operand");
  requireFloat32(y, "sum operand");
  // Nothing is broadcast: a [C] tensor is refused for a [T, C] one even though the widths agree.
  // addRowsInPlace is the function that repeats rows over the leading axes.
  if (x.shape() != y.shape()) throw TensorError("cannot add " + shapeString(y.shape()) + " to " + shapeString(x.shape()));
  float* a = x.mutableData<float>();
  const float* b = y.data<float>();
  const std::int64_t n = x.numel();
#pragma omp parallel for simd schedule(static) if (n > 65536)
  for (std::int64_t i = 0; i < n; ++i) a[i] += b[i];
}

void addRowsInPlace(Tensor& x, const Tensor& table, std::int64_t offset) {
  requireFloat32(x, "input");
  requireFloating(table, "table");
  if (x.rank() < 2 || table.rank() != 2 || table.dim(1) != x.dim(-1)) {
    throw TensorError("table " + shapeString(table.shape()) + " does not fit " + shapeString(x.shape()));
  }
  const std::int64_t t = x.dim(-2), c = x.dim(-1);
  // Checked before the first sum, so a refused call leaves x unchanged. With offset 10 and t = 4
  // the rows used are 10 to 13, and the table needs at least 14.
  if (offset < 0 || offset + t > table.dim(0)) throw TensorError("positions beyond the table");
  if (x.numel() == 0) return;  // no rows (and t · c may be 0 below)
  float* p = x.mutableData<float>();
  const bool half = table.dtype() == DType::float16;
  // Row r of x takes table row offset + r % t. Only the rows in use are converted, a piece at a
  // time on the stack; a step's one row runs where it is (a region, even of one thread, and a
  // heap buffer each cost the decoder more than the sums).
  const auto addRows = [&](std::int64_t begin, std::int64_t end) {
    // A wide row goes through the 1 KiB stack buffer in pieces: c = 600 takes 256, 256 and 88
    // values.
    constexpr std::int64_t kPiece = 256;
    float converted[kPiece];
    for (std::int64_t r = begin; r < end; ++r) {
      float* row = p + r * c;
      // The remainder restarts the table for each leading index: x of [2, 3, C] with offset 5
      // takes table rows 5, 6, 7, 5, 6, 7.
      const std::int64_t from = (offset + r % t) * c;
      for (std::int64_t j0 = 0; j0 < c; j0 += kPiece) {
        const std::int64_t n = std::min(kPiece, c - j0);
        // Points at the stack buffer for the 16-bit types; a float32 table redirects it to its own
        // storage and skips the copy.
        const float* add = converted;
        if (table.dtype() == DType::float32) {
          add = table.data<float>() + from + j0;
        } else if (half) {
          kernels::halfToFloat(table.data<std::uint16_t>() + from + j0, converted, n);
        } else {
          kernels::bf16ToFloat(table.data<std::uint16_t>() + from + j0, converted, n);
        }
        for (std::int64_t j = 0; j < n; ++j) row[j0 + j] += add[j];
      }
    }
  };
  const std::int64_t rows = x.numel() / c;
  // Above 65536 values a chunk is about 16384 values in whole rows: c = 512 gives 32 rows. A row
  // wider than 16384 would divide to 0, hence the minimum of one. Smaller inputs form a single
  // chunk. c cannot be 0 here, since an empty x has already returned.
  parallelChunks(rows, x.numel() > 65536 ? std::max<std::int64_t>(1, 16384 / c) : rows, addRows);
}

void scaleInPlace(Tensor& x, float factor) {
  requireFloat32(x, "input");
  float* p = x.mutableData<float>();
  const std::int64_t n = x.numel();
#pragma omp parallel for simd schedule(static) if (n > 65536)
  // Each value is scaled on its own, so sharing out the loop cannot change the result.
  for (std::int64_t i = 0; i < n; ++i) p[i] *= factor;
}

namespace detail {

Tensor linearTarget(const Tensor& x, std::int64_t n, const LinearOutput& output) {
  Shape shape = x.shape();
  // Only the last axis changes, [B, T, K] becoming [B, T, n], so x must have at least one axis;
  // linear checks this before calling.
  shape.back() = n;
  if (output.gelu && output.residual) throw TensorError("a linear layer either adds to a residual or applies GELU");
  if (!output.residual) return Tensor::empty(shape, DType::float32);
  Tensor& r = *output.residual;
  // The product adds to what the residual already holds, so it must exist with exactly the
  // output's type and shape. Views are refused as well.
  if (!r.defined() || r.dtype() != DType::float32 || r.shape() != shape || r.isView()) {
    throw TensorError("residual " + (r.defined() ? shapeString(r.shape()) : std::string("(none)")) +
                      " does not take a linear output of " + shapeString(shape));
  }
  // The caller's residual becomes the result, so what linear writes to its y is the residual's new
  // content.
  return r;
}

}  // namespace detail

Tensor linear(const Tensor& x, const Tensor& w, const Tensor& bias, const LinearOutput& output) {
  requireFloat32(x, "linear input");
  requireFloating(w, "linear weight");
  // Weights are stored as [N, K], one row per output, so the input width is matched against the
  // second dimension.
  if (w.rank() != 2 || x.rank() < 1 || x.dim(-1) != w.dim(1)) {
    throw TensorError("linear weight " + shapeString(w.shape()) + " does not fit input " + shapeString(x.shape()));
  }
  const std::int64_t k = w.dim(1), n = w.dim(0);
  // The leading axes are flattened into m rows for the product; y keeps them in its shape.
  const std::int64_t m = k ? x.numel() / k : 0;
  if (bias.defined() && bias.numel() != n) throw TensorError("linear bias does not fit the output width");
  Tensor y = detail::linearTarget(x, n, output);
  // Must live until matmulNT returns, because the epilogue holds a bare pointer into it.
  const Tensor b = bias.defined() ? bias.toFloat32() : Tensor();
  Epilogue epilogue;
  epilogue.bias = b.defined() ? b.data<float>() : nullptr;
  epilogue.gelu = output.gelu;
  // Has to agree with the choice made in linearTarget: a new tensor holds no earlier values to add
  // to, while a residual must not be overwritten.
  epilogue.accumulate = output.residual != nullptr;
  const GemmType type = modelGemmType();
  // Points into the weights or into this thread's conversion buffer, so the product below has to
  // finish before another operand is requested.
  const void* wp = weightOperand(w, type);
  if (type == GemmType::float32) {
    matmulNT(type, m, n, k, x.data<float>(), wp, y.mutableData<float>(), epilogue);
  } else {
    // Both operands of this product must be bfloat16, so the input is converted too, into m · k
    // values of scratch. The output stays float32.
    Tensor xb = Tensor::empty({m, k}, DType::bfloat16);
    convertToBf16(x.data<float>(), xb.mutableData<std::uint16_t>(), m * k);
    matmulNT(type, m, n, k, xb.data<std::uint16_t>(), wp, y.mutableData<float>(), epilogue);
  }
  return y;
}

Tensor conv1d(const Tensor& x, const Tensor& w, const Tensor& bias, std::int64_t stride, std::int64_t padding) {
  requireFloat32(x, "convolution input");
  requireFloating(w, "convolution weight");
  if (x.rank() != 3 || w.rank() != 3 || w.dim(2) != x.dim(2) || stride < 1 || padding < 0) {
    throw TensorError("convolution weight " + shapeString(w.shape()) + " does not fit input " + shapeString(x.shape()));
  }
  const std::int64_t batch = x.dim(0), length = x.dim(1), cin = x.dim(2);
  const std::int64_t cout = w.dim(0), kernel = w.dim(1);
  // Without this check the numerator of the length formula could go negative and no full window
  // would exist.
  if (length + 2 * padding < kernel) throw TensorError("convolution input shorter than its kernel");
  // Only whole windows count. For length 10, padding 1, kernel 3 and stride 2 this is (12 − 3) / 2
  // + 1 = 5, and the last window covers positions 7 to 9.
  const std::int64_t outLength = (length + 2 * padding - kernel) / stride + 1;
  // im2col: one row per output position holding its [kernel, Cin] window, zero outside.
  Tensor cols = Tensor::empty({batch, outLength, kernel * cin}, DType::float32);
  const float* src = x.data<float>();
  float* dst = cols.mutableData<float>();
#pragma omp parallel for collapse(2) schedule(static)
  for (std::int64_t b = 0; b < batch; ++b) {
    for (std::int64_t t = 0; t < outLength; ++t) {
      float* row = dst + (b * outLength + t) * kernel * cin;
      for (std::int64_t kk = 0; kk < kernel; ++kk) {
        // Position in the unpadded input. With padding 1 the first window starts at −1, which lies
        // outside and is filled with zeros; the same holds past the end.
        const std::int64_t pos = t * stride - padding + kk;
        if (pos < 0 || pos >= length) {
          std::memset(row + kk * cin, 0, static_cast<std::size_t>(cin) * sizeof(float));
        } else {
          std::memcpy(row + kk * cin, src + (b * length + pos) * cin, static_cast<std::size_t>(cin) * sizeof(float));
        }
      }
    }
  }
  // The weight's [K, Cin] order matches the layout of a window row, so flattening both turns each
  // output into a plain dot product. The result is [B, outLength, Cout].
  return linear(cols, w.reshape({cout, kernel * cin}), bias);
}

Tensor embedding(const Tensor& table, const Tensor& ids) {
  requireFloating(table, "embedding table");
  if (ids.dtype() != DType::int32 || table.rank() != 2) throw TensorError("embedding takes int32 ids and a [V, C] table");
  const std::int64_t vocab = table.dim(0), c = table.dim(1);
  Shape shape = ids.shape();
  shape.push_back(c);
  Tensor out = Tensor::empty(shape, DType::float32);
  const std::int32_t* id = ids.data<std::int32_t>();
  float* dst = out.mutableData<float>();
  for (std::int64_t i = 0; i < ids.numel(); ++i) {
    // Tested before the row is read, for both negative and too large ids.
    if (id[i] < 0 || id[i] >= vocab) throw TensorError("token id " + std::to_string(id[i]) + " outside the vocabulary");
    float* row = dst + i * c;
    const std::int64_t base = static_cast<std::int64_t>(id[i]) * c;
    // Rows are widened to float32 one at a time, so only the rows asked for are converted. The
    // default case reads the table as bfloat16.
    switch (table.dtype()) {
      case DType::float32: std::memcpy(row, table.data<float>() + base, static_cast<std::size_t>(c) * 4); break;
      case DType::float16:
        for (std::int64_t j = 0; j < c; ++j) row[j] = halfToFloat(table.data<std::uint16_t>()[base + j]);
        break;
      default:
        for (std::int64_t j = 0; j < c; ++j) row[j] = bf16ToFloat(table.data<std::uint16_t>()[base + j]);
        break;
    }
  }
  return out;
}

Tensor concat(const Tensor& a, const Tensor& b, std::int64_t axis) {
  requireFloat32(a, "concatenation operand");
  requireFloat32(b, "concatenation operand");
  if (a.rank() != b.rank()) throw TensorError("concatenation of tensors of different rank");
  // A negative axis counts from the end: −1 on rank 3 becomes 2.
  if (axis < 0) axis += a.rank();
  if (axis < 0 || axis >= a.rank()) throw TensorError("concatenation axis out of range");
  for (std::int64_t i = 0; i < a.rank(); ++i) {
    if (i != axis && a.dim(i) != b.dim(i)) {
      throw TensorError("cannot concatenate " + shapeString(a.shape()) + " and " + shapeString(b.shape()));
    }
  }
  Shape shape = a.shape();
  shape[static_cast<std::size_t>(axis)] += b.dim(axis);
  Tensor out = Tensor::empty(shape, DType::float32);
  std::int64_t outer = 1;
  for (std::int64_t i = 0; i < axis; ++i) outer *= a.dim(i);
  // For a [2, 3, 4] and b [2, 5, 4] on axis 1, outer is 2 and inner is 24 / 6 = 4. The runs are
  // then ca = 12 and cb = 20 values, and each output run of 32 holds a's part followed by b's.
  const std::int64_t inner = a.numel() / std::max<std::int64_t>(1, outer * a.dim(axis));
  const std::int64_t ca = a.dim(axis) * inner, cb = b.dim(axis) * inner;
  float* dst = out.mutableData<float>();
  for (std::int64_t o = 0; o < outer; ++o) {
    std::memcpy(dst + o * (ca + cb), a.data<float>() + o * ca, static_cast<std::size_t>(ca) * 4);
    std::memcpy(dst + o * (ca + cb) + ca, b.data<float>() + o * cb, static_cast<std::size_t>(cb) * 4);
  }
  return out;
}

Tensor leadingRows(const Tensor& x, std::int64_t rows) {
  requireFloat32(x, "attention operand");
  if (x.rank() != 4 || rows < 0 || rows > x.dim(2)) {
    throw TensorError("cannot take " + std::to_string(rows) + " positions of " + shapeString(x.shape()));
  }
  // With nothing to cut off there is no copy, so the result is the input tensor and should not be
  // written to as if it were separate.
  if (rows == x.dim(2)) return x;
  const std::int64_t bh = x.dim(0) * x.dim(1), s = x.dim(2), d = x.dim(3);
  Tensor out = Tensor::empty({x.dim(0), x.dim(1), rows, d}, DType::float32);
  for (std::int64_t i = 0; i < bh; ++i) {
    // Source and target strides differ: with s = 8 and rows = 3, head i is read from i · 8 · d and
    // written to i · 3 · d, which closes the gaps left by the dropped positions.
    std::memcpy(out.mutableData<float>() + i * rows * d, x.data<float>() + i * s * d, static_cast<std::size_t>(rows * d) * 4);
  }
  return out;
}

Tensor splitHeads(const Tensor& x, std::int64_t heads) {
  requireFloat32(x, "attention input");
  // The width must divide evenly, as each head takes an equal slice of D values from every
  // position.
  if (x.rank() != 3 || heads <= 0 || x.dim(2) % heads != 0) throw TensorError("cannot split " + shapeString(x.shape()) + " into heads");
  const std::int64_t b = x.dim(0), t = x.dim(1), d = x.dim(2) / heads;
  if (t == 1) return x.reshape({b, heads, 1, d});  // one position: the same layout
  Tensor out = Tensor::empty({b, heads, t, d}, DType::float32);
  const float* src = x.data<float>();
  float* dst = out.mutableData<float>();
#pragma omp parallel for collapse(2) schedule(static) if (x.numel() > 65536)
  for (std::int64_t bi = 0; bi < b; ++bi) {
    for (std::int64_t h = 0; h < heads; ++h) {
      for (std::int64_t i = 0; i < t; ++i) {
        // Moves one head's slice of one position. With b = 1, heads = 2, t = 4 and d = 3, head 1
        // at position 2 is read from 2 · 6 + 3 = 15 and written to (4 + 2) · 3 = 18.
        std::memcpy(dst + ((bi * heads + h) * t + i) * d, src + (bi * t + i) * heads * d + h * d, static_cast<std::size_t>(d) * 4);
      }
    }
  }
  return out;
}

Tensor mergeHeads(const Tensor& x) {
  requireFloat32(x, "attention output");
  if (x.rank() != 4) throw TensorError("cannot merge heads of " + shapeString(x.shape()));
  const std::int64_t b = x.dim(0), heads = x.dim(1), t = x.dim(2), d = x.dim(3);
  Tensor out = Tensor::empty({b, t, heads * d}, DType::float32);
  const float* src = x.data<float>();
  float* dst = out.mutableData<float>();
#pragma omp parallel for collapse(2) schedule(static) if (x.numel() > 65536)
  for (std::int64_t bi = 0; bi < b; ++bi) {
    for (std::int64_t h = 0; h < heads; ++h) {
      for (std::int64_t i = 0; i < t; ++i) {
        // The copy of splitHeads with source and target offsets exchanged, so merging a split
        // tensor restores its order. There is no shortcut for one position here: the result is a
        // new tensor.
        std::memcpy(dst + (bi * t + i) * heads * d + h * d, src + ((bi * heads + h) * t + i) * d, static_cast<std::size_t>(d) * 4);
      }
    }
  }
  return out;
}

Tensor sinusoids(std::int64_t length, std::int64_t channels, double maxTimescale) {
  // Two channels would make half − 1 zero, and the increment below divides by it.
  if (channels % 2 != 0 || channels < 4 || length < 0) throw TensorError("sinusoid table needs an even channel count of at least 4");
  const std::int64_t half = channels / 2;
  // Spaces the rates geometrically from 1 down to 1 / maxTimescale: 4 channels with a timescale of
  // 10000 give the rates 1 and 0.0001.
  const double increment = std::log(maxTimescale) / static_cast<double>(half - 1);
  std::vector<float> inv(static_cast<std::size_t>(half));
  for (std::int64_t k = 0; k < half; ++k) inv[static_cast<std::size_t>(k)] = static_cast<float>(std::exp(-increment * static_cast<double>(k)));
  Tensor out = Tensor::empty({length, channels}, DType::float32);
  float* p = out.mutableData<float>();
  for (std::int64_t pos = 0; pos < length; ++pos) {
    for (std::int64_t k = 0; k < half; ++k) {
      const float arg = static_cast<float>(pos) * inv[static_cast<std::size_t>(k)];
      // Sine and cosine of one angle lie half a row apart, not side by side. Row 0 is therefore
      // zeros followed by ones.
      p[pos * channels + k] = std::sin(arg);
      p[pos * channels + half + k] = std::cos(arg);
    }
  }
  return out;
}

}  // namespace tovik::speech
