// The Whisper model at the large-v3-turbo shape on generated 8-bit weights (groups of 64):
// one encoder pass over a 30 s window, one decoder step with the key/value cache and the
// logits, and beside them the measured oneDNN product throughput on the encoder's largest
// shape (1500 × 1280 by 5120 × 1280), in the type the model's products use. CPU time is that
// of the whole process (all threads): on a shared machine it shows the work done when the
// wall time is stretched by other load.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchModelShape.h"
#include "bench/ModelBenchMain.h"
#include "bench/RepetitionTimes.h"
#include "bench/RandomTensor.h"
#include "speech/WhisperModel.h"
#include "speech/tensor/BufferPool.h"
#include "speech/tensor/CpuClass.h"
#include "speech/tensor/Int8RowKernels.h"
#include "speech/tensor/Int8Product.h"
#include "speech/tensor/IntrinsicWarnings.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/MemoryAccounting.h"
#include "speech/tensor/Ops.h"
#include "speech/tensor/Quantize.h"
#include "tools/whisper/TestModel.h"

namespace tovik::speech {
namespace {

double residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// A field of /proc/self/status in MB ("RssAnon", "RssFile").
double statusMegabytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

struct Loaded {
  std::unique_ptr<WhisperModel> model;
  double residentBefore = 0, fileBefore = 0;
  double residentDelta = 0;
};

// Written to a temporary folder and loaded through the real loader (mapped file), so the
// resident memory is that of an installed model.
Loaded& turbo() {
  static Loaded loaded = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("tovik-bench-turbo-" + std::to_string(::getpid()));
    tools::TestModelOptions options;
    options.dims = bench::benchModelDimensions();
    options.quantization = WhisperQuantization{64, 8};
    tools::writeTestModel(dir, options);
    Loaded l;
    l.residentBefore = residentBytes();
    l.fileBefore = statusMegabytes("RssFile");
    l.model = WhisperModel::load(dir);
    l.residentDelta = residentBytes() - l.residentBefore;
    std::filesystem::remove_all(dir);  // the mapping keeps the data
    return l;
  }();
  return loaded;
}

long minorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Runs a benchmark body with `threads` OpenMP threads (0 = the machine's count) and the buffer
// pool on or off (off: a 1-byte limit keeps nothing, as when every buffer went back to the C
// library), and reports per iteration the minor page faults and the buffers the pool had to
// take from the C library.
class RunConditions {
 public:
  explicit RunConditions(const benchmark::State& state)
      : threads_(omp_get_max_threads()), limit_(memory::cacheLimit()) {
    if (state.range(0) > 0) omp_set_num_threads(static_cast<int>(state.range(0)));
    if (state.range(1) == 0) memory::setCacheLimit(1);
  }
  ~RunConditions() {
    omp_set_num_threads(threads_);
    memory::setCacheLimit(limit_);
  }
  void start() {
    faults_ = minorFaults();
    fresh_ = memory::freshBufferCount();
  }
  void report(benchmark::State& state) const {
    const double n = static_cast<double>(state.iterations());
    state.counters["faults_per_iter"] = static_cast<double>(minorFaults() - faults_) / n;
    state.counters["fresh_buffers_per_iter"] = static_cast<double>(memory::freshBufferCount() - fresh_) / n;
    state.counters["threads"] = omp_get_max_threads();
  }

 private:
  int threads_;
  std::size_t limit_;
  long faults_ = 0;
  std::uint64_t fresh_ = 0;
};

using bench::randomTensor;

double encoderFlops(const WhisperDimensions& d) {
  const double t = static_cast<double>(d.nAudioCtx), c = static_cast<double>(d.nAudioState);
  const double convs = 2.0 * (2 * t) * c * 3 * static_cast<double>(d.nMels) + 2.0 * t * c * 3 * c;
  const double block = 2.0 * t * (4 * c * c + 8 * c * c) + 2.0 * 2.0 * t * t * c;
  return convs + static_cast<double>(d.nAudioLayer) * block;
}

double decoderStepFlops(const WhisperDimensions& d, double positions) {
  const double c = static_cast<double>(d.nTextState), t = static_cast<double>(d.nAudioCtx);
  const double block = 2.0 * (4 * c * c + 2 * c * c + 8 * c * c) + 2.0 * 2.0 * (positions + t) * c;
  return static_cast<double>(d.nTextLayer) * block + 2.0 * c * static_cast<double>(d.nVocab);
}

// The bf16 product rate this run measured (GFLOP/s), for the encoder's share of it.
double measuredBf16Peak = 0;
// The float32 FMA rate of the cores (GFLOP/s) and the 8-bit product's rate dequantised to
// float32, measured in this run: the limits of the path a CPU without bf16 products runs.
double measuredFloat32Peak = 0;
double measuredFloat32ProductRate = 0;
// Seconds of one encoder layer's attention on all threads, float32 [0] and bf16 [1], with the
// fused kernel: for its share of a layer in the encoder's rows.
double measuredAttentionSeconds[2] = {0, 0};

double shareOfFloat32Peak(double gflops) { return measuredFloat32Peak > 0 ? gflops / measuredFloat32Peak : 0; }

// Independent chains of FMAs on registers only, as many as keep both FMA pipes of a core busy.
constexpr int kFmaChains = 12;

TOVIK_INTRINSICS_BEGIN

__attribute__((target("avx512f"))) float fmaChainsWide(std::int64_t rounds) {
  __m512 a[kFmaChains];
  const __m512 x = _mm512_set1_ps(0.999f), y = _mm512_set1_ps(1e-3f);
#pragma GCC unroll 12
  for (int i = 0; i < kFmaChains; ++i) a[i] = _mm512_set1_ps(static_cast<float>(i));
  for (std::int64_t r = 0; r < rounds; ++r) {
#pragma GCC unroll 12
    for (int i = 0; i < kFmaChains; ++i) a[i] = _mm512_fmadd_ps(a[i], x, y);
  }
  __m512 sum = a[0];
#pragma GCC unroll 12
  for (int i = 1; i < kFmaChains; ++i) sum = _mm512_add_ps(sum, a[i]);
  return _mm512_reduce_add_ps(sum);
}

__attribute__((target("avx2,fma"))) float fmaChains(std::int64_t rounds) {
  __m256 a[kFmaChains];
  const __m256 x = _mm256_set1_ps(0.999f), y = _mm256_set1_ps(1e-3f);
#pragma GCC unroll 12
  for (int i = 0; i < kFmaChains; ++i) a[i] = _mm256_set1_ps(static_cast<float>(i));
  for (std::int64_t r = 0; r < rounds; ++r) {
#pragma GCC unroll 12
    for (int i = 0; i < kFmaChains; ++i) a[i] = _mm256_fmadd_ps(a[i], x, y);
  }
  __m256 sum = a[0];
#pragma GCC unroll 12
  for (int i = 1; i < kFmaChains; ++i) sum = _mm256_add_ps(sum, a[i]);
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, sum);
  return lanes[0] + lanes[7];
}

TOVIK_INTRINSICS_END

// The float32 FMA peak of this machine on all threads, in the widest vectors the recogniser's
// float32 products use here (512 bits with AVX-512, 256 with AVX2 or under the avx2 cap): the
// limit every float32 row below is a share of.
void BM_Float32FmaPeak(benchmark::State& state) {
  if (vectorPath() == VectorPath::baseline) {
    state.SkipWithError("no FMA on this CPU");
    return;
  }
  const bool wide = vectorPath() == VectorPath::avx512;
  const std::int64_t rounds = bench::briefOr<std::int64_t>(1 << 22, 1 << 16);
  const int lanes = wide ? 16 : 8;
  double flops = 0;
  float seen = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    float x = 0;
    int threads = 1;
#pragma omp parallel reduction(+ : x)
    {
      x += wide ? fmaChainsWide(rounds) : fmaChains(rounds);
#pragma omp single
      threads = omp_get_num_threads();
    }
    seen += x;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    flops = 2.0 * kFmaChains * lanes * static_cast<double>(rounds) * threads;
    measuredFloat32Peak = std::max(measuredFloat32Peak, flops * 1e-9 / seconds);
  }
  benchmark::DoNotOptimize(seen);
  state.counters["vector_bits"] = wide ? 512 : 256;
  state.counters["threads"] = omp_get_max_threads();
  state.counters["GFLOP/s"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Float32FmaPeak)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_OneDnnProduct(benchmark::State& state) {
  const auto type = state.range(0) ? GemmType::bfloat16 : GemmType::float32;
  if (type == GemmType::bfloat16 && !cpuHasNativeBf16()) {
    state.SkipWithError("no native bf16 on this CPU");
    return;
  }
  const std::int64_t m = 1500, n = 5120, k = 1280;
  const std::size_t bytes = type == GemmType::bfloat16 ? 2 : 4;
  std::vector<std::byte> x(static_cast<std::size_t>(m * k) * bytes, std::byte{0x3f}), w(static_cast<std::size_t>(n * k) * bytes, std::byte{0x3c});
  std::vector<float> y(static_cast<std::size_t>(m * n));
  double best = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    matmulNT(type, m, n, k, x.data(), w.data(), y.data());
    benchmark::DoNotOptimize(y.data());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (type == GemmType::bfloat16) measuredBf16Peak = std::max(measuredBf16Peak, 2.0 * m * n * k * 1e-9 / seconds);
    best = std::max(best, 2.0 * m * n * k * 1e-9 / seconds);
  }
  state.counters["GFLOP/s"] = benchmark::Counter(2.0 * m * n * k * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  if (type == GemmType::float32) state.counters["share_of_f32_peak"] = shareOfFloat32Peak(best);
}
BENCHMARK(BM_OneDnnProduct)->Arg(0)->Arg(1)->ArgName("bf16")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The oneDNN int8 product alone (int32 sums) on the same shape: the int8 peak.
void BM_OneDnnInt8Product(benchmark::State& state) {
  if (!cpuHasInt8DotProducts()) {
    state.SkipWithError("no int8 dot products on this CPU");
    return;
  }
  const std::int64_t m = 1500, n = 5120, k = 1280;
  std::vector<std::uint8_t> x(static_cast<std::size_t>(m * k), 3);
  std::vector<std::int8_t> w(static_cast<std::size_t>(n * k), -5);
  std::vector<std::int32_t> y(static_cast<std::size_t>(m * n));
  for (auto _ : state) {
    int8MatmulNT(m, n, k, x.data(), w.data(), y.data());
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["GFLOP/s"] = benchmark::Counter(2.0 * m * n * k * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OneDnnInt8Product)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The many-row 8-bit product as the encoder runs it, on the same shape: dequantised to bf16
// or float32, or in int8, everything per call included (weight conversion, row quantisation,
// rescaling). The rate counts the product's arithmetic only.
double measuredInt8Rate = 0;

void BM_QuantizedProduct(benchmark::State& state) {
  const bool bf16 = state.range(1) != 0;
  if ((bf16 && !cpuHasNativeBf16()) || (state.range(0) && !cpuHasInt8DotProducts())) {
    state.SkipWithError("no native bf16 or int8 dot products on this CPU");
    return;
  }
  const auto previous = quantizedGemm();
  const auto previousType = modelProducts();
  setModelGemmType(bf16 ? GemmType::bfloat16 : GemmType::float32);
  setQuantizedGemm(state.range(0) ? QuantizedGemm::rowScaledInt8 : QuantizedGemm::dequantized);
  const std::int64_t m = 1500, n = 5120, k = 1280;
  QuantizedMatrix q = quantize(randomTensor({n, k}, 8), 64, 8);
  if (state.range(0) >= 2) q = tools::mappedFromFile(q);
  Tensor x = randomTensor({m, k}, 9);
  double best = 0;
  if (state.range(0) == 3) {  // 16 channels 50 times the rest, as a norm's outliers
    float* xp = x.mutableData<float>();
    for (std::int64_t r = 0; r < m; ++r) {
      for (std::int64_t c = 0; c < 16; ++c) xp[r * k + 37 + 79 * c] *= 50.0f;
    }
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Tensor y = quantizedLinear(x, q, Tensor());
    benchmark::DoNotOptimize(y.bytes());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.range(0)) measuredInt8Rate = std::max(measuredInt8Rate, 2.0 * m * n * k * 1e-9 / seconds);
    best = std::max(best, 2.0 * m * n * k * 1e-9 / seconds);
  }
  setQuantizedGemm(previous);
  setModelProducts(previousType);
  state.counters["GFLOP/s"] = benchmark::Counter(2.0 * m * n * k * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  if (!bf16) {
    measuredFloat32ProductRate = std::max(measuredFloat32ProductRate, best);
    state.counters["share_of_f32_peak"] = shareOfFloat32Peak(best);
  }
}
// int8: 0 = dequantised (to bf16, or to float32 without bf16 products), 1 = int8 requantising
// per call, 2 = int8 on mapped weights (the int8 form kept after the first call, as the loaded
// model's encoder runs), 3 = as 2 with 16 outlier channels in x (taken out of the int8 product
// and added in float32). bf16: the model's products in bf16 (1) or float32 (0, the path of a
// CPU without bf16 products; it always dequantises).
BENCHMARK(BM_QuantizedProduct)->Args({0, 0})->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({3, 1})->ArgNames({"int8", "bf16"})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// A decoder prompt pass's product (100 or 228 rows, the longest prompt) against the MLP's
// matrices (1280 → 5120 and back), mapped from a file as a loaded model's: bf16 on the weights
// dequantised for the call, as a decoder's passes take it (0), or the row-scaled int8 product (1).
void BM_PromptProduct(benchmark::State& state) {
  if (!cpuHasNativeBf16() || !cpuHasInt8DotProducts()) {
    state.SkipWithError("no native bf16 or int8 dot products on this CPU");
    return;
  }
  const auto previousType = modelProducts();
  const auto previous = quantizedGemm();
  setModelGemmType(GemmType::bfloat16);
  setQuantizedGemm(state.range(2) ? QuantizedGemm::rowScaledInt8 : QuantizedGemm::dequantized);
  const std::int64_t m = state.range(0), wide = 5120, narrow = 1280;
  const std::int64_t n = state.range(1) ? narrow : wide, k = state.range(1) ? wide : narrow;
  QuantizedMatrix q = tools::mappedFromFile(quantize(randomTensor({n, k}, 8), 64, 8));
  q.tokenPassRows = state.range(2) ? 0 : 448;  // as a decoder's weights
  const Tensor x = randomTensor({m, k}, 9);
  benchmark::DoNotOptimize(quantizedLinear(x, q, Tensor()).bytes());  // the int8 form and the primitive
  for (auto _ : state) {
    Tensor y = quantizedLinear(x, q, Tensor());
    benchmark::DoNotOptimize(y.bytes());
  }
  setModelProducts(previousType);
  setQuantizedGemm(previous);
  state.counters["GFLOP/s"] = benchmark::Counter(2.0 * m * n * k * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
// Arguments: rows, the matrix (0: 1280 → 5120, 1: 5120 → 1280), int8 (1) or bf16 (0).
BENCHMARK(BM_PromptProduct)->ArgsProduct({{100, 228}, {0, 1}, {0, 1}})->ArgNames({"rows", "down", "int8"})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Encoder self-attention of one layer (20 heads over 1500 positions). Arguments: bf16 products
// (1) or float32 (0); our own kernel (1: in float32 only where the vector path is AVX2, else
// the library products again) or two library products per block of rows (0, the earlier form,
// for comparison in the same run).
void BM_EncoderAttention(benchmark::State& state) {
  const auto previous = modelProducts();
  if (state.range(0) && !cpuHasNativeBf16()) {
    state.SkipWithError("no native bf16 on this CPU");
    return;
  }
  setModelGemmType(state.range(0) ? GemmType::bfloat16 : GemmType::float32);
  setAttentionKernel(state.range(1) ? AttentionKernel::fused : AttentionKernel::libraryProducts);
  const Tensor q = randomTensor({1, 20, 1500, 64}, 3), k = randomTensor({1, 20, 1500, 64}, 4), v = randomTensor({1, 20, 1500, 64}, 5);
  const double flops = 2.0 * 2.0 * 1500.0 * 1500.0 * 1280.0;
  double fastest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Tensor out = attentionFused(q, k, v, 0.125f, AttentionMask::none);
    benchmark::DoNotOptimize(out.bytes());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fastest = fastest > 0 ? std::min(fastest, seconds) : seconds;
  }
  setModelProducts(previous);
  setAttentionKernel(AttentionKernel::fused);
  if (state.range(1)) measuredAttentionSeconds[state.range(0)] = fastest;
  state.counters["GFLOP/s"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  if (state.range(0) == 0) state.counters["share_of_f32_peak"] = shareOfFloat32Peak(flops * 1e-9 / fastest);
}
BENCHMARK(BM_EncoderAttention)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->ArgNames({"bf16", "fused"})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The fused 8-bit row-vector product of decoding on the output projection's shape
// (51866 × 1280, groups of 64): the bytes of weights it streams per second. Arguments: the
// matrix's rows (1280 rows stay in the cache: the kernel's own rate), and the kernel: the
// byte products the model's default products use (1) or the float kernel of float32 (0).
void BM_QuantizedRowProduct(benchmark::State& state) {
  const auto previous = modelProducts();
  setModelProducts(state.range(1) ? defaultModelProducts() : ModelProducts::float32);
  const Tensor w = randomTensor({state.range(0), 1280}, 6);
  const QuantizedMatrix q = quantize(w, 64, 8);
  const Tensor x = randomTensor({1, 1280}, 7);
  for (auto _ : state) {
    Tensor y = quantizedLinear(x, q, Tensor());
    benchmark::DoNotOptimize(y.bytes());
  }
  setModelProducts(previous);
  const double bytes = static_cast<double>(q.weight.nbytes() + q.scales.nbytes() + q.biases.nbytes());
  state.counters["GB/s"] = benchmark::Counter(bytes * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QuantizedRowProduct)->Args({51866, 0})->Args({51866, 1})->Args({1280, 0})->Args({1280, 1})->ArgNames({"rows", "int8"})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_EncoderPass(benchmark::State& state) {
  auto& loaded = turbo();
  const auto& d = loaded.model->dims();
  const Tensor mel = randomTensor({1, 2 * d.nAudioCtx, d.nMels}, 1);
  RunConditions conditions(state);
  setAttentionKernel(state.range(2) ? AttentionKernel::fused : AttentionKernel::libraryProducts);
  const auto gemm = quantizedGemm();
  setQuantizedGemm(static_cast<QuantizedGemm>(state.range(3)));
  benchmark::DoNotOptimize(loaded.model->encoder()(mel).bytes());  // warms the pool and the primitives
  conditions.start();
  double best = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Tensor features = loaded.model->encoder()(mel);
    benchmark::DoNotOptimize(features.bytes());
    best = std::max(best, encoderFlops(d) * 1e-9 / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  conditions.report(state);
  // The model after the windows: its mapped pages still resident, the int8 forms kept in place
  // of those it gave back, and the decoder's bf16 copies (the pool's activation buffers are not
  // counted).
  state.counters["model_resident_after_MB"] =
      statusMegabytes("RssFile") - loaded.fileBefore + static_cast<double>(keptInt8Bytes()) / 1e6;
  state.counters["products_int8"] = quantizedGemm() == QuantizedGemm::rowScaledInt8 ? 1 : 0;
  setAttentionKernel(AttentionKernel::fused);
  setQuantizedGemm(gemm);
  // The best window's rate over the best bf16 product rate of this run (0 when that did not run),
  // or, in float32, over the float32 8-bit product's rate and the cores' FMA peak.
  const bool bf16 = modelGemmType() == GemmType::bfloat16;
  state.counters["share_of_bf16_peak"] = bf16 && measuredBf16Peak > 0 ? best / measuredBf16Peak : 0;
  state.counters["share_of_f32_product"] = !bf16 && measuredFloat32ProductRate > 0 ? best / measuredFloat32ProductRate : 0;
  state.counters["share_of_f32_peak"] = bf16 ? 0 : shareOfFloat32Peak(best);
  // One layer's attention (measured alone on all threads) over the best window's time per layer.
  const double attention = measuredAttentionSeconds[bf16 ? 1 : 0];
  state.counters["attention_share_of_layer"] =
      state.range(0) == 0 && state.range(2) && attention > 0
          ? attention / (encoderFlops(d) * 1e-9 / best / static_cast<double>(d.nAudioLayer))
          : 0;
  state.counters["GFLOP/s"] = benchmark::Counter(encoderFlops(d) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["model_resident_MB"] = loaded.residentDelta / 1e6;
  state.counters["products_bf16"] = modelGemmType() == GemmType::bfloat16 ? 1 : 0;
}
// Arguments: threads (0 = all), buffer pool on (1) or off (0, as before the pool), the fused
// attention kernel (1) or library products per block (0, as before it), 8-bit products in
// int8 (1, where the CPU has them) or dequantised to bf16 (0).
BENCHMARK(BM_EncoderPass)->Args({0, 0, 0, 0})->Args({0, 1, 0, 0})->Args({0, 1, 1, 0})->Args({0, 1, 1, 1})->Args({2, 1, 1, 0})->Args({2, 1, 1, 1})->ArgNames({"threads", "pool", "fused_attention", "int8"})->Iterations(bench::briefOr(2, 1))->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// An encoder window after the runtime emptied the buffer pool and trimmed the heap, as it does
// after each take (`trimCacheAfterTranscribe`): every buffer faults in again. Arguments as above.
void BM_EncoderAfterTrim(benchmark::State& state) {
  auto& loaded = turbo();
  const auto& d = loaded.model->dims();
  const Tensor mel = randomTensor({1, 2 * d.nAudioCtx, d.nMels}, 1);
  RunConditions conditions(state);
  benchmark::DoNotOptimize(loaded.model->encoder()(mel).bytes());  // the kept int8 forms and the primitives
  conditions.start();
  for (auto _ : state) {
    state.PauseTiming();
    memory::clearCache();
    state.ResumeTiming();
    Tensor features = loaded.model->encoder()(mel);
    benchmark::DoNotOptimize(features.bytes());
  }
  conditions.report(state);
}
BENCHMARK(BM_EncoderAfterTrim)->Args({0, 1})->Args({2, 1})->ArgNames({"threads", "pool"})->Iterations(bench::briefOr(2, 1))->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The default path before and after this round's change, alternated within each iteration so
// that a busy machine's load falls on both alike: an encoder window, then ten decoder steps on
// its features (a warm cache: its cross-attention projected, a prompt of 4 tokens), with the
// many-row products in row-scaled int8 (the earlier default) and dequantised to bf16 (the
// default now, which is the bf16 path). A step's own products are few-row products, the same
// on both; its cross-attention's keys and values come from its path's window. Counters:
// medians over the iterations (seconds per window, milliseconds per step).
void BM_DefaultPathBeforeAndAfter(benchmark::State& state) {
  auto& loaded = turbo();
  const auto& model = *loaded.model;
  const auto& d = model.dims();
  if (!cpuHasNativeBf16() || !cpuHasInt8DotProducts()) {
    state.SkipWithError("no native bf16 or int8 dot products on this CPU");
    return;
  }
  const Tensor mel = randomTensor({1, 2 * d.nAudioCtx, d.nMels}, 1);
  Tensor prompt = Tensor::empty({1, 4}, DType::int32);
  for (int i = 0; i < 4; ++i) prompt.mutableData<std::int32_t>()[i] = 50258 + i;
  Tensor token = Tensor::empty({1, 1}, DType::int32);
  token.mutableData<std::int32_t>()[0] = 440;
  const std::int64_t last[] = {0}, lastOfPrompt[] = {3};
  RunConditions conditions(state);
  const auto gemm = quantizedGemm();
  constexpr QuantizedGemm kPaths[] = {QuantizedGemm::rowScaledInt8, QuantizedGemm::dequantized};
  struct Times {
    std::vector<double> window, step;
  } times[2];
  const auto run = [&](int path, bool record) {
    setQuantizedGemm(kPaths[path]);
    auto start = std::chrono::steady_clock::now();
    const Tensor features = model.encoder()(mel);
    const double window = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto cache = model.decoder().crossCache(features);
    benchmark::DoNotOptimize(model.decoder().logits(prompt, features, cache, lastOfPrompt).bytes());
    std::vector<double> steps;
    for (int i = 0; i < 10; ++i) {
      auto rewound = cache;  // the same storage: each step decodes the same position
      start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(model.decoder().logits(token, features, rewound, last).bytes());
      steps.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (record) {
      times[path].window.push_back(window);
      times[path].step.push_back(medianOf(steps));
    }
  };
  for (int path = 0; path < 2; ++path) run(path, false);  // the kept int8 forms, the pool, the primitives
  conditions.start();
  for (auto _ : state) {
    for (int path = 0; path < 2; ++path) run(path, true);
  }
  conditions.report(state);
  setQuantizedGemm(gemm);
  state.counters["before_window_s"] = medianOf(times[0].window);
  state.counters["after_window_s"] = medianOf(times[1].window);
  state.counters["before_step_ms"] = 1e3 * medianOf(times[0].step);
  state.counters["after_step_ms"] = 1e3 * medianOf(times[1].step);
}
// Arguments: threads (0 = all), the buffer pool on (1).
BENCHMARK(BM_DefaultPathBeforeAndAfter)->Args({0, 1})->Args({2, 1})->ArgNames({"threads", "pool"})->Iterations(bench::briefOr(5, 1))->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Seconds of the default decoder step (the pool on, the model's default products) by thread
// argument, each repetition's, for its ratio to the read floor.
std::map<std::int64_t, bench::RepetitionTimes> measuredStepSeconds;

// A warm cache for steps of `model` under the products in use: the cross-attention projected
// (packed where the products round) and a prompt of 4 tokens decoded.
std::vector<LayerCache> warmStepCache(const WhisperModel& model, const Tensor& features) {
  auto warm = model.decoder().newCache();
  Tensor prompt = Tensor::empty({1, 4}, DType::int32);
  for (int i = 0; i < 4; ++i) prompt.mutableData<std::int32_t>()[i] = 50258 + i;
  model.decoder()(prompt, features, warm);
  return warm;
}

Tensor stepFeatures(const WhisperDimensions& d) { return randomTensor({1, d.nAudioCtx, d.nAudioState}, 2); }

void BM_DecoderStep(benchmark::State& state) {
  auto& loaded = turbo();
  const auto& model = *loaded.model;
  const auto& d = model.dims();
  const Tensor features = stepFeatures(d);
  RunConditions conditions(state);
  // One token's products are all few-row products, and the cross-attention reads its cache:
  // the model's products pick both their kernels and the cache's form.
  const auto previous = modelProducts();
  if (state.range(2) == 0) setModelProducts(ModelProducts::float32);
  const auto warm = warmStepCache(model, features);
  Tensor token = Tensor::empty({1, 1}, DType::int32);
  token.mutableData<std::int32_t>()[0] = 440;
  const std::int64_t last[] = {0};
  conditions.start();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto cache = warm;  // the same storage, rewound: each iteration decodes the same position
    const Tensor logits = model.decoder().logits(token, features, cache, last);  // as a decoding's step
    benchmark::DoNotOptimize(logits.bytes());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.range(1) && state.range(2)) {
    measuredStepSeconds[state.range(0)].add(state.iterations(), seconds / static_cast<double>(state.iterations()));
  }
  conditions.report(state);
  setModelProducts(previous);
  state.counters["GFLOP/s"] = benchmark::Counter(decoderStepFlops(d, 5) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["byte_products"] = previous != ModelProducts::float32 && state.range(2) ? 1 : 0;
}
// Arguments: threads (0 = all), buffer pool on (1) or off (0), the model's default products
// (1: the row products on integer activations where the CPU has a form of them, the
// cross-attention's keys and values in 16 bits) or float32 pinned (0: the float kernel and
// float32 keys and values, the path a CPU without bf16 took before). 1, 2, 4 and 8 threads,
// each beside its read floor.
BENCHMARK(BM_DecoderStep)
    ->Args({0, 0, 1})
    ->ArgsProduct({{1, 2, 4, 8}, {1}, {1, 0}})
    ->ArgNames({"threads", "pool", "int8"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The bytes a default decoder step of `model` reads from `cache`: every decoder weight with its
// group scales and biases (the output table too) but the cross-attention's key and value
// projections (made once per window), one row of the positional table, the cross-attention's
// keys and values in the form the cache holds them (16 bits where the products round, packed
// and padded; float32 where they are pinned to it) and the self-attention's keys and values so
// far. Too many for any cache: each step streams them all.
double decoderStepBytes(const WhisperModel& model, const std::vector<LayerCache>& cache) {
  double bytes = 0;
  for (const auto& p : model.decoder().parameters()) {
    if (p.path.find("cross_attn.key.") != std::string::npos || p.path.find("cross_attn.value.") != std::string::npos) continue;
    const auto size = static_cast<double>(p.value->nbytes());
    bytes += p.path == "positional_embedding" ? size / static_cast<double>(p.value->dim(0)) : size;
  }
  for (const LayerCache& layer : cache) {
    bytes += layer.crossPacked.defined() ? static_cast<double>(layer.crossPacked.nbytes())
                                         : static_cast<double>(layer.crossKeys.nbytes() + layer.crossValues.nbytes());
    if (layer.selfKeys.defined()) {
      const auto& k = layer.selfKeys;
      bytes += 2.0 * static_cast<double>(k.dim(0) * k.dim(1) * (layer.length + 1) * k.dim(3) * static_cast<std::int64_t>(dtypeSize(k.dtype())));
    }
  }
  return bytes;
}

// The XOR of `lines` 64-byte lines, four vector loads in flight per round (64 bytes each on
// AVX-512, 32 on AVX2, as the model's kernels), else eight words at a time.
__attribute__((target("avx512f"))) std::uint64_t xorLinesWide(const std::uint64_t* p, std::int64_t lines) {
  __m512i x0 = _mm512_setzero_si512(), x1 = x0, x2 = x0, x3 = x0;
  for (const std::uint64_t* line = p; line + 32 <= p + lines * 8; line += 32) {
    x0 = _mm512_xor_si512(x0, _mm512_loadu_si512(line));
    x1 = _mm512_xor_si512(x1, _mm512_loadu_si512(line + 8));
    x2 = _mm512_xor_si512(x2, _mm512_loadu_si512(line + 16));
    x3 = _mm512_xor_si512(x3, _mm512_loadu_si512(line + 24));
  }
  alignas(64) std::uint64_t words[8];
  _mm512_store_si512(words, _mm512_xor_si512(_mm512_xor_si512(x0, x1), _mm512_xor_si512(x2, x3)));
  std::uint64_t all = 0;
  for (const std::uint64_t w : words) all ^= w;
  return all;
}

__attribute__((target("avx2"))) std::uint64_t xorLinesAvx2(const std::uint64_t* p, std::int64_t lines) {
  __m256i x0 = _mm256_setzero_si256(), x1 = x0, x2 = x0, x3 = x0;
  for (const std::uint64_t* line = p; line + 16 <= p + lines * 8; line += 16) {
    x0 = _mm256_xor_si256(x0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line)));
    x1 = _mm256_xor_si256(x1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 4)));
    x2 = _mm256_xor_si256(x2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 8)));
    x3 = _mm256_xor_si256(x3, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 12)));
  }
  alignas(32) std::uint64_t words[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(words), _mm256_xor_si256(_mm256_xor_si256(x0, x1), _mm256_xor_si256(x2, x3)));
  return words[0] ^ words[1] ^ words[2] ^ words[3];
}

std::uint64_t xorLines(const std::uint64_t* p, std::int64_t lines) {
  if (vectorPath() == VectorPath::avx512) return xorLinesWide(p, lines);
  if (vectorPath() == VectorPath::avx2) return xorLinesAvx2(p, lines);
  std::uint64_t x[8] = {};
  for (std::int64_t i = 0; i < lines * 8; i += 8) {
    for (int j = 0; j < 8; ++j) x[j] ^= p[i + j];
  }
  return x[0] ^ x[1] ^ x[2] ^ x[3] ^ x[4] ^ x[5] ^ x[6] ^ x[7];
}

// The floor under a decoder step on this machine in this run: plain reads of as many bytes as
// a step streams, split evenly over the threads. The step's time against it is what its
// kernels, its serial stretches and its loops' ends cost above the memory's own speed.
void BM_DecoderStepReadFloor(benchmark::State& state) {
  const auto& model = *turbo().model;
  const double bytes = decoderStepBytes(model, warmStepCache(model, stepFeatures(model.dims())));
  std::vector<std::uint64_t> words(static_cast<std::size_t>(bytes / 8), 1);
  RunConditions conditions(state);
  std::uint64_t seen = 0;
  const auto lines = static_cast<std::int64_t>(words.size() / 8);
  const std::uint64_t* p = words.data();
  conditions.start();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::uint64_t x = 0;
#pragma omp parallel reduction(^ : x)
    {
      const std::int64_t threads = omp_get_num_threads(), t = omp_get_thread_num();
      x ^= xorLines(p + lines * t / threads * 8, lines * (t + 1) / threads - lines * t / threads);
    }
    seen ^= x;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
  benchmark::DoNotOptimize(seen);
  conditions.report(state);
  // The default step of this run with the same threads, its median repetition, over this floor
  // (0 when it did not run): the floor's median row then holds the step's median over the floor's.
  const auto step = measuredStepSeconds.find(state.range(0));
  state.counters["step_over_floor"] = step != measuredStepSeconds.end() ? step->second.median() / seconds : 0;
  state.counters["step_bytes_MB"] = bytes / 1e6;
  state.counters["GB/s"] = benchmark::Counter(bytes * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
// Arguments as the decoder step's: threads, the pool (unused here).
BENCHMARK(BM_DecoderStepReadFloor)
    ->ArgsProduct({{1, 2, 4, 8}, {1}})
    ->ArgNames({"threads", "pool"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

double processCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A program waiting for the next take: after a decoder step, the CPU the process burns while
// it idles for 200 ms (worker threads spinning before they sleep), in cores.
void BM_IdleAfterStep(benchmark::State& state) {
  auto& loaded = turbo();
  const auto& model = *loaded.model;
  const Tensor features = randomTensor({1, model.dims().nAudioCtx, model.dims().nAudioState}, 2);
  Tensor token = Tensor::empty({1, 1}, DType::int32);
  token.mutableData<std::int32_t>()[0] = 440;
  double idleCpu = 0, idleWall = 0;
  for (auto _ : state) {
    auto cache = model.decoder().newCache();
    benchmark::DoNotOptimize(model.logits(model.decoder()(token, features, cache)).bytes());
    const double cpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    idleCpu += processCpuSeconds() - cpu;
    idleWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["idle_cores"] = idleCpu / idleWall;
}
BENCHMARK(BM_IdleAfterStep)->Iterations(bench::briefOr(3, 1))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tovik::speech

int main(int argc, char** argv) { return tovik::bench::runModelBenchmarks(argc, argv); }
