#include "speech/tensor/Int8Product.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <map>
#include <mutex>
#include <oneapi/dnnl/dnnl.hpp>
#include <tuple>
#include <unordered_map>

#include "speech/tensor/Bf16Product.h"
#include "speech/tensor/CpuDispatch.h"
#include "speech/tensor/Kernels.h"
#include "speech/tensor/OneDnnLayouts.h"
#include "speech/tensor/Quantize.h"
#include "speech/tensor/Safetensors.h"
#include "speech/tensor/Tensor.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

using dnnl::memory;

// A column of x whose largest magnitude exceeds this many times the median column's is taken
// out of the int8 product (see findOutlierColumns), at most kMaxOutlierColumns of them.
constexpr float kOutlierRatio = 4.0f;
constexpr std::int64_t kMaxOutlierColumns = 64;

TOVIK_KERNEL_BODY float quantizeRowBody(const float* v, std::int64_t n, std::int8_t* out) {
  // Sixteen running maxima written as selects, which vectorise (std::max does not). v − v is 0
  // for every finite value and NaN for a NaN or an infinity, so `poison` shows either.
  float lanes[16] = {}, poison[16] = {};
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    for (int j = 0; j < 16; ++j) {
      const float a = std::fabs(v[i + j]);
      lanes[j] = a > lanes[j] ? a : lanes[j];
      poison[j] += v[i + j] - v[i + j];
    }
  }
  for (; i < n; ++i) {
    lanes[0] = std::fabs(v[i]) > lanes[0] ? std::fabs(v[i]) : lanes[0];
    poison[0] += v[i] - v[i];
  }
  float top = 0.0f, bad = 0.0f;
  for (int j = 0; j < 16; ++j) {
    top = lanes[j] > top ? lanes[j] : top;
    bad += poison[j];
  }
  if (top == 0.0f || bad != 0.0f) {
    // A row with a NaN or an infinity gets a NaN scale: the product shows it as a float one would.
    std::memset(out, 0, static_cast<std::size_t>(n));
    return bad != 0.0f ? std::numeric_limits<float>::quiet_NaN() : 1.0f;
  }
  const float inverse = 127.0f / top;
#pragma omp simd
  for (i = 0; i < n; ++i) {
    const float level = std::nearbyint(v[i] * inverse);
    out[i] = static_cast<std::int8_t>(level > 127.0f ? 127.0f : (level < -127.0f ? -127.0f : level));
  }
  return top / 127.0f;
}
TOVIK_PER_CLASS(float, quantizeRow, (const float* v, std::int64_t n, std::int8_t* out), (v, n, out))

// An activation row to 0…255 over [min(row, 0), max(row, 0)]: zero stays exact, and a row of
// one sign (after GELU, most are) gets twice the steps a symmetric code would give it. A row
// with a NaN or an infinity gets a NaN scale (never levels cast from them).
TOVIK_KERNEL_BODY std::int32_t quantizeRowU8Body(const float* v, std::int64_t n, std::uint8_t* out, float* scale) {
  float lows[16] = {}, highs[16] = {}, poison[16] = {};
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    for (int j = 0; j < 16; ++j) {
      lows[j] = v[i + j] < lows[j] ? v[i + j] : lows[j];
      highs[j] = v[i + j] > highs[j] ? v[i + j] : highs[j];
      poison[j] += v[i + j] - v[i + j];
    }
  }
  for (; i < n; ++i) {
    lows[0] = v[i] < lows[0] ? v[i] : lows[0];
    highs[0] = v[i] > highs[0] ? v[i] : highs[0];
    poison[0] += v[i] - v[i];
  }
  float lo = 0.0f, hi = 0.0f, bad = 0.0f;
  for (int j = 0; j < 16; ++j) {
    lo = lows[j] < lo ? lows[j] : lo;
    hi = highs[j] > hi ? highs[j] : hi;
    bad += poison[j];
  }
  if (hi == lo || bad != 0.0f) {  // an all-zero row, or one that is not finite
    std::memset(out, 0, static_cast<std::size_t>(n));
    *scale = bad != 0.0f ? std::numeric_limits<float>::quiet_NaN() : 1.0f;
    return 0;
  }
  const float step = (hi - lo) / 255.0f, inverse = 255.0f / (hi - lo);
  const float zero = std::nearbyint(-lo * inverse);
#pragma omp simd
  for (i = 0; i < n; ++i) {
    const float level = std::nearbyint(v[i] * inverse) + zero;
    out[i] = static_cast<std::uint8_t>(level > 255.0f ? 255.0f : (level < 0.0f ? 0.0f : level));
  }
  *scale = step;
  return static_cast<std::int32_t>(zero);
}
TOVIK_PER_CLASS(std::int32_t, quantizeRowU8, (const float* v, std::int64_t n, std::uint8_t* out, float* scale),
                (v, n, out, scale))

// The largest magnitude of each column of one row into `maxima` (a NaN is passed over: the
// row's own quantisation shows it).
TOVIK_KERNEL_BODY void columnMaximaBody(const float* v, std::int64_t n, float* maxima) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) {
    const float a = std::fabs(v[i]);
    maxima[i] = a > maxima[i] ? a : maxima[i];
  }
}
TOVIK_PER_CLASS(void, columnMaxima, (const float* v, std::int64_t n, float* maxima), (v, n, maxima))

// For each of `rows` (at most 4) rows r: out[r · n …] += Σ values[r · count + c] · columns[c · n …]
// over `count` columns of n values each.
void addColumnTermsPlain(const float* columns, const float* values, std::int64_t count, std::int64_t n, int rows,
                         float* out) {
  for (int r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < count; ++c) {
      const float a = values[r * count + c];
      const float* w = columns + c * n;
#pragma omp simd
      for (std::int64_t j = 0; j < n; ++j) out[r * n + j] += a * w[j];
    }
  }
}

// The same with 64 outputs of four rows in registers: each vector of a column is loaded once
// for the four rows, and the sums never leave the core until the columns are done.
__attribute__((target("avx512f"))) void addColumnTermsWide(const float* columns, const float* values, std::int64_t count,
                                                            std::int64_t n, int rows, float* out) {
  std::int64_t j0 = 0;
  if (rows == 4) {
    for (; j0 + 64 <= n; j0 += 64) {
      __m512 acc[4][4];
      for (int r = 0; r < 4; ++r) {
        for (int v = 0; v < 4; ++v) acc[r][v] = _mm512_loadu_ps(out + r * n + j0 + 16 * v);
      }
      for (std::int64_t c = 0; c < count; ++c) {
        const float* w = columns + c * n + j0;
        const __m512 w0 = _mm512_loadu_ps(w), w1 = _mm512_loadu_ps(w + 16), w2 = _mm512_loadu_ps(w + 32), w3 = _mm512_loadu_ps(w + 48);
        for (int r = 0; r < 4; ++r) {
          const __m512 a = _mm512_set1_ps(values[r * count + c]);
          acc[r][0] = _mm512_fmadd_ps(a, w0, acc[r][0]);
          acc[r][1] = _mm512_fmadd_ps(a, w1, acc[r][1]);
          acc[r][2] = _mm512_fmadd_ps(a, w2, acc[r][2]);
          acc[r][3] = _mm512_fmadd_ps(a, w3, acc[r][3]);
        }
      }
      for (int r = 0; r < 4; ++r) {
        for (int v = 0; v < 4; ++v) _mm512_storeu_ps(out + r * n + j0 + 16 * v, acc[r][v]);
      }
    }
  }
  // The last rows of a short block, and the outputs past the last whole 64.
  if (j0 < n) {
    for (int r = 0; r < rows; ++r) {
      for (std::int64_t c = 0; c < count; ++c) {
        const float a = values[r * count + c];
        const float* w = columns + c * n;
        for (std::int64_t j = j0; j < n; ++j) out[r * n + j] += a * w[j];
      }
    }
  }
}

void addColumnTerms(const float* columns, const float* values, std::int64_t count, std::int64_t n, int rows, float* out) {
  if (vectorPath() == VectorPath::avx512) {
    addColumnTermsWide(columns, values, count, n, rows, out);
  } else {
    addColumnTermsPlain(columns, values, count, n, rows, out);
  }
}

// One output row: int32 sums less the row's zero point times each weight row's level sum,
// to float with the row's and each column's scale, then the bias and the residual add. One
// loop per case: a condition inside keeps the loop from vectorising.
TOVIK_KERNEL_BODY void rescaleRowBody(const std::int32_t* sums, std::int32_t zero, const std::int32_t* levelSums,
                                      float rowScale, const float* colScales, const float* bias, std::int64_t n,
                                      bool accumulate, float* out) {
  if (accumulate && bias) {
#pragma omp simd
    for (std::int64_t j = 0; j < n; ++j)
      out[j] += static_cast<float>(sums[j] - zero * levelSums[j]) * (rowScale * colScales[j]) + bias[j];
  } else if (accumulate) {
#pragma omp simd
    for (std::int64_t j = 0; j < n; ++j) out[j] += static_cast<float>(sums[j] - zero * levelSums[j]) * (rowScale * colScales[j]);
  } else if (bias) {
#pragma omp simd
    for (std::int64_t j = 0; j < n; ++j)
      out[j] = static_cast<float>(sums[j] - zero * levelSums[j]) * (rowScale * colScales[j]) + bias[j];
  } else {
#pragma omp simd
    for (std::int64_t j = 0; j < n; ++j) out[j] = static_cast<float>(sums[j] - zero * levelSums[j]) * (rowScale * colScales[j]);
  }
}
TOVIK_PER_CLASS(void, rescaleRow, (const std::int32_t* sums, std::int32_t zero, const std::int32_t* levelSums, float rowScale, const float* colScales, const float* bias, std::int64_t n, bool accumulate, float* out),
                (sums, zero, levelSums, rowScale, colScales, bias, n, accumulate, out))

TOVIK_KERNEL_BODY std::int32_t levelSumBody(const std::int8_t* levels, std::int64_t n) {
  std::int32_t sum = 0;
#pragma omp simd reduction(+ : sum)
  for (std::int64_t i = 0; i < n; ++i) sum += levels[i];
  return sum;
}
TOVIK_PER_CLASS(std::int32_t, levelSum, (const std::int8_t* levels, std::int64_t n), (levels, n))

struct Cached {
  dnnl::matmul primitive;
  memory::desc a, b, c, scratchpad;
};

memory::desc plainWeights(std::int64_t n, std::int64_t k) {
  return memory::desc({k, n}, memory::data_type::s8, memory::dims{1, k});  // wᵀ as a view of [n, k]
}

// The layout oneDNN's int8 kernel reads weights of [n, k] in: weights kept in it are not copied
// into it on every call.
memory::desc packedWeights(std::int64_t n, std::int64_t k) {
  return packedWeightsLayout(1500, n, k, memory::data_type::u8, memory::data_type::s8, memory::data_type::s32);
}

// uint8 × int8 → int32 with no attributes: oneDNN 2.6 takes its fast VNNI kernels only without
// runtime scales and without per-row broadcasts, so scales and zero points are our own pass;
// an unsigned input with no zero point of the library's also spares it the compensation sums.
Cached& primitiveFor(std::int64_t m, std::int64_t n, std::int64_t k, bool packed) {
  static std::mutex mutex;
  static std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, bool>, Cached> cache;
  const memory::desc bd = packed ? packedWeights(n, k) : plainWeights(n, k);
  std::lock_guard lock(mutex);
  const auto key = std::make_tuple(m, n, k, packed);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  memory::desc ad({m, k}, memory::data_type::u8, memory::dims{k, 1});
  memory::desc cd({m, n}, memory::data_type::s32, memory::dims{n, 1});
  dnnl::primitive_attr attr;
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  dnnl::matmul::primitive_desc pd(dnnl::matmul::desc(ad, bd, cd), attr, cpuEngine());
  return cache.emplace(key, Cached{dnnl::matmul(pd), ad, bd, cd, pd.scratchpad_desc()}).first->second;
}

std::atomic<QuantizedGemm>& gemmSetting() {
  static std::atomic<QuantizedGemm> setting{QuantizedGemm::dequantized};
  return setting;
}

// Bytes as a pooled tensor (the pool deals in typed tensors; int8 data lives in its bytes).
Tensor pooledBytes(std::int64_t bytes) { return Tensor::empty({std::max<std::int64_t>((bytes + 3) / 4, 1)}, DType::int32); }

void runProduct(Cached& cached, const std::uint8_t* x, const std::int8_t* w, std::int32_t* y) {
  auto& engine = cpuEngine();
  dnnl::stream stream(engine);
  Tensor scratch = pooledBytes(static_cast<std::int64_t>(cached.scratchpad.get_size()));
  std::unordered_map<int, memory> args{
      {DNNL_ARG_SRC, memory(cached.a, engine, const_cast<std::uint8_t*>(x))},
      {DNNL_ARG_WEIGHTS, memory(cached.b, engine, const_cast<std::int8_t*>(w))},
      {DNNL_ARG_DST, memory(cached.c, engine, y)},
      {DNNL_ARG_SCRATCHPAD, memory(cached.scratchpad, engine, scratch.mutableData<std::int32_t>())}};
  cached.primitive.execute(stream, args);
  stream.wait();
}

std::atomic<std::int64_t> keptBytes{0};

std::int64_t formBytes(const KeptInt8Weights& kept) {
  std::size_t bytes = 0;
  for (const auto& [column, values] : kept.columns) bytes += values.nbytes();
  if (!kept.levels.defined()) return static_cast<std::int64_t>(bytes);
  return static_cast<std::int64_t>(bytes + kept.levels.nbytes() + kept.scales.nbytes() + kept.levelSums.nbytes());
}

struct Int8Operand {
  const std::int8_t* levels;
  const float* scales;
  const std::int32_t* levelSums;
};

bool releasable(const Tensor& t) { return t.isView() && isMappedRange(t.bytes(), t.nbytes()); }

// The kept form, made now if the weights are mapped; nullptr for owned weights.
KeptInt8Weights* keptForm(const QuantizedMatrix& q) {
  if (!q.int8 || !releasable(q.weight) || !releasable(q.scales) || !releasable(q.biases)) return nullptr;
  KeptInt8Weights& kept = *q.int8;
  std::lock_guard lock(kept.mutex);
  if (kept.levels.defined() && kept.madeFrom(q.weight)) return &kept;
  const std::int64_t n = q.rows(), k = q.cols();
  keptBytes -= formBytes(kept);
  kept.columns.clear();
  Tensor plain = pooledBytes(n * k);
  kept.scales = Tensor::empty({n}, DType::float32);
  kept.levelSums = Tensor::empty({n}, DType::int32);
  requantizeToInt8(q, reinterpret_cast<std::int8_t*>(plain.mutableData<std::int32_t>()), kept.scales.mutableData<float>(),
                   kept.levelSums.mutableData<std::int32_t>());
  // Kept in the layout the product reads (the plain rows go back to the pool).
  const memory::desc layout = packedWeights(n, k);
  kept.levels = pooledBytes(static_cast<std::int64_t>(layout.get_size()));
  auto& engine = cpuEngine();
  dnnl::stream stream(engine);
  memory from(plainWeights(n, k), engine, plain.mutableData<std::int32_t>());
  memory to(layout, engine, kept.levels.mutableData<std::int32_t>());
  dnnl::reorder(from, to).execute(stream, from, to);
  stream.wait();
  kept.source = q.weight;
  keptBytes += formBytes(kept);
  if (q.onlyManyRows) {
    for (const Tensor* t : {&q.weight, &q.scales, &q.biases}) releaseMappedPages(t->bytes(), t->nbytes());
  }
  return &kept;
}

// The weight's input columns `columns` as float32, one row of `out` [columns, n] each, exact
// as stored. A kept form keeps the columns it was asked for, up to kMaxOutlierColumns of them:
// the outlier channels of a model are the same window after window, and its given-back pages
// are not mapped in again for them.
void outlierWeights(const QuantizedMatrix& q, KeptInt8Weights* kept, const std::vector<std::int64_t>& columns, float* out) {
  const std::int64_t n = q.rows();
  if (!kept) {
    dequantizeColumns(q, columns, out);
    return;
  }
  std::lock_guard lock(kept->mutex);
  std::vector<std::int64_t> missing;
  for (const std::int64_t c : columns) {
    if (!kept->columns.contains(c)) missing.push_back(c);
  }
  const bool keep = static_cast<std::int64_t>(kept->columns.size() + missing.size()) <= kMaxOutlierColumns;
  if (!missing.empty()) {
    if (!keep) {
      dequantizeColumns(q, columns, out);
    } else {
      Tensor values = Tensor::empty({static_cast<std::int64_t>(missing.size()), n}, DType::float32);
      dequantizeColumns(q, missing, values.mutableData<float>());
      for (std::size_t i = 0; i < missing.size(); ++i) {
        Tensor column = Tensor::empty({n}, DType::float32);
        std::memcpy(column.mutableData<float>(), values.data<float>() + static_cast<std::int64_t>(i) * n, static_cast<std::size_t>(n) * 4);
        keptBytes += static_cast<std::int64_t>(column.nbytes());
        kept->columns.emplace(missing[i], std::move(column));
      }
    }
    if (q.onlyManyRows) {
      for (const Tensor* t : {&q.weight, &q.scales, &q.biases}) releaseMappedPages(t->bytes(), t->nbytes());
    }
    if (!keep) return;
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::memcpy(out + static_cast<std::int64_t>(i) * n, kept->columns.at(columns[i]).data<float>(), static_cast<std::size_t>(n) * 4);
  }
}

}  // namespace

std::vector<std::int64_t> findOutlierColumns(const float* x, std::int64_t m, std::int64_t k) {
  if (m <= 0 || k <= 0) return {};
  const int threads = omp_get_max_threads();
  Tensor partial = Tensor::empty({threads, k}, DType::float32);
  float* maxima = partial.mutableData<float>();
  // Every fourth row of a window's: a channel's outliers are in every row (a norm's gains make
  // them), and reading all of x again cost a sixth of the products' own passes.
  const std::int64_t stride = m >= 64 ? 4 : 1, sampled = (m + stride - 1) / stride;
  int used = 1;
#pragma omp parallel num_threads(threads) if (sampled * k > 65536)
  {
    const int t = omp_get_thread_num(), count = omp_get_num_threads();
    if (t == 0) used = count;
    float* mine = maxima + t * k;
    std::fill(mine, mine + k, 0.0f);
    for (std::int64_t i = sampled * t / count; i < sampled * (t + 1) / count; ++i) columnMaxima(x + i * stride * k, k, mine);
  }
  for (int t = 1; t < used; ++t) {
    for (std::int64_t j = 0; j < k; ++j) maxima[j] = std::max(maxima[j], maxima[t * k + j]);
  }
  std::vector<float> sorted(maxima, maxima + k);
  std::nth_element(sorted.begin(), sorted.begin() + k / 2, sorted.end());
  const float typical = sorted[static_cast<std::size_t>(k / 2)];
  std::vector<std::int64_t> columns;
  for (std::int64_t j = 0; j < k; ++j) {
    if (maxima[j] > kOutlierRatio * typical) columns.push_back(j);
  }
  return columns;
}

KeptInt8Weights::~KeptInt8Weights() { keptBytes -= formBytes(*this); }

std::int64_t keptInt8Bytes() { return keptBytes.load(); }

std::shared_ptr<KeptInt8Weights> newKeptInt8Slot() { return std::make_shared<KeptInt8Weights>(); }

bool hasKeptInt8Weights(const QuantizedMatrix& q) {
  if (!q.int8) return false;
  std::lock_guard lock(q.int8->mutex);
  return q.int8->levels.defined() && q.int8->madeFrom(q.weight);
}

bool cpuHasInt8DotProducts() {
  cpuClass();  // oneDNN reports its class under the cap
  const auto isa = static_cast<unsigned>(dnnl::get_effective_cpu_isa());
  const auto vnni = static_cast<unsigned>(dnnl::cpu_isa::avx512_core_vnni);
  return (isa & vnni) == vnni;
}

void setQuantizedGemm(QuantizedGemm gemm) { gemmSetting().store(gemm); }

QuantizedGemm quantizedGemm() { return gemmSetting().load(); }

void quantizeRowsToInt8(const float* v, std::int64_t rows, std::int64_t cols, std::int8_t* levels, float* scales) {
  for (std::int64_t r = 0; r < rows; ++r) scales[r] = quantizeRow(v + r * cols, cols, levels + r * cols);
}

void quantizeRowsToUint8(const float* v, std::int64_t rows, std::int64_t cols, std::uint8_t* levels, float* scales,
                         std::int32_t* zeros) {
  for (std::int64_t r = 0; r < rows; ++r) zeros[r] = quantizeRowU8(v + r * cols, cols, levels + r * cols, scales + r);
}

void requantizeToInt8(const QuantizedMatrix& q, std::int8_t* levels, float* scales, std::int32_t* levelSums) {
  checkQuantized(q);
  const std::int64_t rows = q.rows(), cols = q.cols(), groups = cols / q.groupSize;
  // One row at a time through a float row on the stack: both loops vectorise, and the row
  // stays in the core's cache between them.
  constexpr std::int64_t kMaxCols = 8192;
  if (bytesAreLevels(q) && cols <= kMaxCols) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(q.weight.data<std::uint32_t>());
#pragma omp parallel for schedule(static)
    for (std::int64_t r = 0; r < rows; ++r) {
      float s[kMaxCols / 32], b[kMaxCols / 32];
      alignas(64) float values[kMaxCols];
      toFloats(q.scales, r * groups, groups, s);
      toFloats(q.biases, r * groups, groups, b);
      kernels::dequantRow8(bytes + r * cols, s, b, q.groupSize, cols, values);
      scales[r] = quantizeRow(values, cols, levels + r * cols);
      levelSums[r] = levelSum(levels + r * cols, cols);
    }
    return;
  }
  // Other widths and very wide rows: a few rows at a time into each thread's slice of one buffer.
  constexpr std::int64_t kBlock = 8;
  const int threads = omp_get_max_threads();
  Tensor scratch = Tensor::empty({threads, kBlock * cols}, DType::float32);
  float* base = scratch.mutableData<float>();
#pragma omp parallel for schedule(static) num_threads(threads)
  for (std::int64_t first = 0; first < rows; first += kBlock) {
    const std::int64_t end = std::min(rows, first + kBlock);
    float* values = base + omp_get_thread_num() * kBlock * cols;
    dequantizeRows(q, first, end, values);
    quantizeRowsToInt8(values, end - first, cols, levels + first * cols, scales + first);
    for (std::int64_t r = first; r < end; ++r) levelSums[r] = levelSum(levels + r * cols, cols);
  }
}

void int8MatmulNT(std::int64_t m, std::int64_t n, std::int64_t k, const std::uint8_t* x, const std::int8_t* w,
                  std::int32_t* y) {
  if (m <= 0 || n <= 0) return;
  if (k <= 0) throw TensorError("matrix product with an empty inner dimension");
  runProduct(primitiveFor(m, n, k, false), x, w, y);
}

void prepareInt8Product(const QuantizedMatrix& q, std::int64_t m) {
  if (!cpuHasInt8DotProducts() || quantizedGemm() != QuantizedGemm::rowScaledInt8 || modelGemmType() != GemmType::bfloat16 ||
      m <= std::max<std::int64_t>(q.tokenPassRows, 16)) {
    return;
  }
  checkQuantized(q);
  primitiveFor(m, q.rows(), q.cols(), keptForm(q) != nullptr);
}

void int8QuantizedProduct(const QuantizedMatrix& q, std::int64_t m, const float* x, float* y, const Epilogue& epilogue) {
  if (epilogue.gelu && epilogue.accumulate) throw TensorError("a product either adds to its output or applies GELU");
  const std::int64_t n = q.rows(), k = q.cols();
  if (m <= 0 || n <= 0) return;
  // Outlier channels leave the int8 product: at zero (the zero point, exactly) they add nothing
  // there, and their terms are added in float32 with the weights as stored. Past the most that
  // are taken out, the rest would crush every row's other values: bf16 keeps them.
  const std::vector<std::int64_t> outliers = findOutlierColumns(x, m, k);
  if (static_cast<std::int64_t>(outliers.size()) > kMaxOutlierColumns) {
    bf16QuantizedProduct(q, m, x, y, epilogue);
    return;
  }
  Int8Operand w{};
  Tensor wLevels, wScales, wSums;
  KeptInt8Weights* kept = keptForm(q);
  if (kept) {
    w = {reinterpret_cast<const std::int8_t*>(kept->levels.data<std::int32_t>()), kept->scales.data<float>(),
         kept->levelSums.data<std::int32_t>()};
  } else {
    wLevels = pooledBytes(n * k);
    wScales = Tensor::empty({n}, DType::float32);
    wSums = Tensor::empty({n}, DType::int32);
    auto* levels = reinterpret_cast<std::int8_t*>(wLevels.mutableData<std::int32_t>());
    requantizeToInt8(q, levels, wScales.mutableData<float>(), wSums.mutableData<std::int32_t>());
    w = {levels, wScales.data<float>(), wSums.data<std::int32_t>()};
  }
  const auto split = static_cast<std::int64_t>(outliers.size());
  Tensor outlierColumns = Tensor::empty({std::max<std::int64_t>(split, 1), n}, DType::float32);
  Tensor outlierValues = Tensor::empty({std::max<std::int64_t>(m * split, 1)}, DType::float32);
  float* wo = outlierColumns.mutableData<float>();
  float* xo = outlierValues.mutableData<float>();
  if (split > 0) outlierWeights(q, kept, outliers, wo);

  Tensor xLevels = pooledBytes(m * k), sums = Tensor::empty({m, n}, DType::int32);
  Tensor xScales = Tensor::empty({m}, DType::float32), xZeros = Tensor::empty({m}, DType::int32);
  auto* xl = reinterpret_cast<std::uint8_t*>(xLevels.mutableData<std::int32_t>());
  float* xs = xScales.mutableData<float>();
  std::int32_t* xz = xZeros.mutableData<std::int32_t>();
  if (split == 0) {
#pragma omp parallel for schedule(static)
    for (std::int64_t r = 0; r < m; ++r) quantizeRowsToUint8(x + r * k, 1, k, xl + r * k, xs + r, xz + r);
  } else {
    Tensor rowCopies = Tensor::empty({omp_get_max_threads(), k}, DType::float32);
    float* copies = rowCopies.mutableData<float>();
#pragma omp parallel for schedule(static)
    for (std::int64_t r = 0; r < m; ++r) {
      float* row = copies + omp_get_thread_num() * k;
      std::memcpy(row, x + r * k, static_cast<std::size_t>(k) * sizeof(float));
      for (std::int64_t c = 0; c < split; ++c) {
        xo[r * split + c] = row[outliers[static_cast<std::size_t>(c)]];
        row[outliers[static_cast<std::size_t>(c)]] = 0.0f;
      }
      quantizeRowsToUint8(row, 1, k, xl + r * k, xs + r, xz + r);
    }
  }

  std::int32_t* sp = sums.mutableData<std::int32_t>();
  runProduct(primitiveFor(m, n, k, kept != nullptr), xl, w.levels, sp);

  // Four rows at a time: the outlier columns are read once for the four.
#pragma omp parallel for schedule(static)
  for (std::int64_t first = 0; first < m; first += 4) {
    const int rows = static_cast<int>(std::min<std::int64_t>(4, m - first));
    for (std::int64_t r = first; r < first + rows; ++r) {
      rescaleRow(sp + r * n, xz[r], w.levelSums, xs[r], w.scales, epilogue.bias, n, epilogue.accumulate, y + r * n);
    }
    if (split > 0) addColumnTerms(wo, xo + first * split, split, n, rows, y + first * n);
    if (epilogue.gelu) {
      for (std::int64_t r = first; r < first + rows; ++r) kernels::gelu(y + r * n, n);
    }
  }
}

}  // namespace tovik::speech
