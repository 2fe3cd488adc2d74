#include "speech/tensor/Int8Product.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <oneapi/dnnl/dnnl.hpp>
#include <tuple>
#include <unordered_map>

#include "speech/tensor/Kernels.h"
#include "speech/tensor/Quantize.h"
#include "speech/tensor/Safetensors.h"
#include "speech/tensor/Tensor.h"
#include "speech/tensor/TensorError.h"

#define TOVIK_INT8_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))

namespace tovik::speech {

namespace {

using dnnl::memory;

TOVIK_INT8_CLONES float quantizeRow(const float* v, std::int64_t n, std::int8_t* out) {
  // Sixteen running maxima written as selects, which vectorise (std::max does not).
  float lanes[16] = {};
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    for (int j = 0; j < 16; ++j) {
      const float a = std::fabs(v[i + j]);
      lanes[j] = a > lanes[j] ? a : lanes[j];
    }
  }
  for (; i < n; ++i) lanes[0] = std::fabs(v[i]) > lanes[0] ? std::fabs(v[i]) : lanes[0];
  float top = 0.0f;
  for (float l : lanes) top = l > top ? l : top;
  if (top == 0.0f) {
    std::memset(out, 0, static_cast<std::size_t>(n));
    return 1.0f;
  }
  const float inverse = 127.0f / top;
#pragma omp simd
  for (i = 0; i < n; ++i) {
    const float level = std::nearbyint(v[i] * inverse);
    out[i] = static_cast<std::int8_t>(level > 127.0f ? 127.0f : (level < -127.0f ? -127.0f : level));
  }
  return top / 127.0f;
}

// An activation row to 0…255 over [min(row, 0), max(row, 0)]: zero stays exact, and a row of
// one sign (after GELU, most are) gets twice the steps a symmetric code would give it.
TOVIK_INT8_CLONES std::int32_t quantizeRowU8(const float* v, std::int64_t n, std::uint8_t* out, float* scale) {
  float lows[16] = {}, highs[16] = {};
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    for (int j = 0; j < 16; ++j) {
      lows[j] = v[i + j] < lows[j] ? v[i + j] : lows[j];
      highs[j] = v[i + j] > highs[j] ? v[i + j] : highs[j];
    }
  }
  for (; i < n; ++i) {
    lows[0] = v[i] < lows[0] ? v[i] : lows[0];
    highs[0] = v[i] > highs[0] ? v[i] : highs[0];
  }
  float lo = 0.0f, hi = 0.0f;
  for (int j = 0; j < 16; ++j) {
    lo = lows[j] < lo ? lows[j] : lo;
    hi = highs[j] > hi ? highs[j] : hi;
  }
  if (hi == lo) {  // an all-zero row
    std::memset(out, 0, static_cast<std::size_t>(n));
    *scale = 1.0f;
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

// One output row: int32 sums less the row's zero point times each weight row's level sum,
// to float with the row's and each column's scale, then the bias and the residual add. One
// loop per case: a condition inside keeps the loop from vectorising.
TOVIK_INT8_CLONES void rescaleRow(const std::int32_t* sums, std::int32_t zero, const std::int32_t* levelSums,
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

TOVIK_INT8_CLONES std::int32_t levelSum(const std::int8_t* levels, std::int64_t n) {
  std::int32_t sum = 0;
#pragma omp simd reduction(+ : sum)
  for (std::int64_t i = 0; i < n; ++i) sum += levels[i];
  return sum;
}

dnnl::engine& cpuEngine() {
  static dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  return engine;
}

struct Cached {
  dnnl::matmul primitive;
  memory::desc a, b, c, scratchpad;
};

memory::desc plainWeights(std::int64_t n, std::int64_t k) {
  return memory::desc({k, n}, memory::data_type::s8, memory::dims{1, k});  // wᵀ as a view of [n, k]
}

// The layout oneDNN's int8 kernel reads weights of [n, k] in (the same for every row count):
// weights kept in it are not copied into it on every call.
memory::desc packedWeights(std::int64_t n, std::int64_t k) {
  static std::mutex mutex;
  static std::map<std::pair<std::int64_t, std::int64_t>, memory::desc> layouts;
  std::lock_guard lock(mutex);
  if (auto it = layouts.find({n, k}); it != layouts.end()) return it->second;
  constexpr std::int64_t m = 1500;
  memory::desc ad({m, k}, memory::data_type::u8, memory::dims{k, 1});
  memory::desc bd({k, n}, memory::data_type::s8, memory::format_tag::any);
  memory::desc cd({m, n}, memory::data_type::s32, memory::dims{n, 1});
  dnnl::matmul::primitive_desc pd(dnnl::matmul::desc(ad, bd, cd), cpuEngine());
  return layouts.emplace(std::make_pair(n, k), pd.weights_desc()).first->second;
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
  static std::atomic<QuantizedGemm> setting{QuantizedGemm::int8};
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
  if (!kept.levels.defined()) return 0;
  return static_cast<std::int64_t>(kept.levels.nbytes() + kept.scales.nbytes() + kept.levelSums.nbytes());
}

struct Int8Operand {
  const std::int8_t* levels;
  const float* scales;
  const std::int32_t* levelSums;
};

bool releasable(const Tensor& t) { return t.isView() && isMappedRange(t.bytes(), t.nbytes()); }

// The kept form, made now if the weights are mapped; nullptr for owned weights.
const KeptInt8Weights* keptForm(const QuantizedMatrix& q) {
  if (!q.int8 || !releasable(q.weight) || !releasable(q.scales) || !releasable(q.biases)) return nullptr;
  KeptInt8Weights& kept = *q.int8;
  std::lock_guard lock(kept.mutex);
  if (kept.levels.defined() && kept.source.bytes() == q.weight.bytes()) return &kept;
  const std::int64_t n = q.rows(), k = q.cols();
  keptBytes -= formBytes(kept);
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

}  // namespace

KeptInt8Weights::~KeptInt8Weights() { keptBytes -= formBytes(*this); }

std::int64_t keptInt8Bytes() { return keptBytes.load(); }

std::shared_ptr<KeptInt8Weights> newKeptInt8Slot() { return std::make_shared<KeptInt8Weights>(); }

bool hasKeptInt8Weights(const QuantizedMatrix& q) {
  if (!q.int8) return false;
  std::lock_guard lock(q.int8->mutex);
  return q.int8->levels.defined() && q.int8->source.bytes() == q.weight.bytes();
}

bool cpuHasInt8DotProducts() {
  const auto isa = static_cast<unsigned>(dnnl::get_effective_cpu_isa());
  const auto vnni = static_cast<unsigned>(dnnl::cpu_isa::avx512_core_vnni);
  return (isa & vnni) == vnni;
}

void setQuantizedGemm(QuantizedGemm gemm) { gemmSetting().store(gemm); }

QuantizedGemm quantizedGemm() { return gemmSetting().load(); }

bool int8ProductsInUse() {
  static const bool available = cpuHasInt8DotProducts();
  return available && quantizedGemm() == QuantizedGemm::int8 && modelGemmType() == GemmType::bfloat16;
}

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

void int8QuantizedProduct(const QuantizedMatrix& q, std::int64_t m, const float* x, float* y, const Epilogue& epilogue) {
  if (epilogue.gelu && epilogue.accumulate) throw TensorError("a product either adds to its output or applies GELU");
  const std::int64_t n = q.rows(), k = q.cols();
  if (m <= 0 || n <= 0) return;
  Int8Operand w{};
  Tensor wLevels, wScales, wSums;
  const KeptInt8Weights* kept = keptForm(q);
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
  Tensor xLevels = pooledBytes(m * k), sums = Tensor::empty({m, n}, DType::int32);
  Tensor xScales = Tensor::empty({m}, DType::float32), xZeros = Tensor::empty({m}, DType::int32);
  auto* xl = reinterpret_cast<std::uint8_t*>(xLevels.mutableData<std::int32_t>());
  float* xs = xScales.mutableData<float>();
  std::int32_t* xz = xZeros.mutableData<std::int32_t>();
#pragma omp parallel for schedule(static)
  for (std::int64_t r = 0; r < m; ++r) quantizeRowsToUint8(x + r * k, 1, k, xl + r * k, xs + r, xz + r);

  std::int32_t* sp = sums.mutableData<std::int32_t>();
  runProduct(primitiveFor(m, n, k, kept != nullptr), xl, w.levels, sp);

#pragma omp parallel for schedule(static)
  for (std::int64_t r = 0; r < m; ++r) {
    float* out = y + r * n;
    rescaleRow(sp + r * n, xz[r], w.levelSums, xs[r], w.scales, epilogue.bias, n, epilogue.accumulate, out);
    if (epilogue.gelu) kernels::gelu(out, n);
  }
}

}  // namespace tovik::speech
