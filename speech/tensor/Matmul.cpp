/*
 * Runs float32 or bfloat16 matrix products through oneDNN primitives that are built once per
 * combination of type, sizes, strides, scale and epilogue, then kept. Both product entry points
 * end in `runMatmul`, which forms the key, fetches the primitive and binds the caller's pointers
 * to it for that one call; `prepareMatmulNT` stops after the fetch. Beside this sits one
 * process-wide atomic setting for the model's arithmetic. The products don't read it: their
 * callers pass the operand type in.
 */
#include "speech/tensor/Matmul.h"

#include <atomic>
#include <map>
#include <mutex>
#include <oneapi/dnnl/dnnl.hpp>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "speech/tensor/CpuClass.h"
#include "speech/tensor/Kernels.h"
#include "speech/tensor/OneDnnLayouts.h"
#include <algorithm>
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

using dnnl::memory;

using Key = std::tuple<int, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                       std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, float, bool, bool, bool>;

// Holds layouts but no data pointers, so one entry serves every product of the same shape,
// whichever buffers it runs on.
struct Cached {
  dnnl::matmul primitive;
  memory::desc a, b, c, bias, scratchpad;
};

// Creating a primitive costs far more than a small product; the model uses a few dozen
// shapes, so they are made once and kept.
Cached& primitiveFor(const Key& key, GemmType type, std::int64_t batch, std::int64_t m, std::int64_t n,
                     std::int64_t k, const MatrixOperand& a, const MatrixOperand& b, std::int64_t ldc, float alpha,
                     bool accumulate, bool bias, bool gelu) {
  static std::mutex mutex;
  static std::map<Key, Cached> cache;
  // Held while the primitive is built too, so two threads asking for the same key don't both build
  // it. The returned reference is used after the lock is gone: map nodes don't move on insertion,
  // and nothing erases entries.
  std::lock_guard lock(mutex);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const auto dt = type == GemmType::bfloat16 ? memory::data_type::bf16 : memory::data_type::f32;
  memory::desc ad({batch, m, k}, dt, memory::dims{a.batchStride, a.rowStride, a.colStride});
  memory::desc bd({batch, k, n}, dt, memory::dims{b.batchStride, b.rowStride, b.colStride});
  // The result is float32 even for bfloat16 operands. With m = 2 and ldc = 4 the strides are 8, 4,
  // 1, so element [1, 1, 2] lies at 8 + 4 + 2 = 14.
  memory::desc cd({batch, m, n}, memory::data_type::f32, memory::dims{m * ldc, ldc, 1});
  dnnl::primitive_attr attr;
  // Attention runs products from several threads at once; the library's shared scratchpad
  // is not safe for that, so each call brings its own.
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  // Scales the product before the sum below is added, so what C already holds is not multiplied by
  // alpha.
  if (alpha != 1.0f) attr.set_output_scales(0, {alpha});
  if (accumulate || gelu) {
    dnnl::post_ops ops;
    if (accumulate) ops.append_sum(1.0f);
    if (gelu) ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_gelu_erf, 0.0f, 0.0f);
    attr.set_post_ops(ops);
  }
  // One row of n values, broadcast over all rows and batches.
  memory::desc biasd = bias ? memory::desc({1, 1, n}, memory::data_type::f32, memory::format_tag::abc) : memory::desc();
  dnnl::matmul::desc desc = bias ? dnnl::matmul::desc(ad, bd, biasd, cd) : dnnl::matmul::desc(ad, bd, cd);
  dnnl::matmul::primitive_desc pd(desc, attr, cpuEngine());
  auto [pos, inserted] = cache.emplace(key, Cached{dnnl::matmul(pd), ad, bd, cd, biasd, pd.scratchpad_desc()});
  (void)inserted;
  return pos->second;
}

std::atomic<ModelProducts>& productSetting() {
  static std::atomic<ModelProducts> setting{defaultModelProducts()};
  return setting;
}

}  // namespace

namespace {

void runMatmul(GemmType type, std::int64_t batch, std::int64_t m, std::int64_t n, std::int64_t k,
               const MatrixOperand& a, const MatrixOperand& b, float* c, std::int64_t ldc, float alpha,
               const Epilogue& epilogue) {
  // An empty output returns before the check of k, so m = 0 with k = 0 is no error, while k = 0
  // with a real output throws and leaves c untouched.
  if (batch <= 0 || m <= 0 || n <= 0) return;
  if (k <= 0) throw TensorError("matrix product with an empty inner dimension");
  if (epilogue.gelu && epilogue.accumulate) throw TensorError("a product either adds to its output or applies GELU");
  const bool bias = epilogue.bias != nullptr;
  const Key key{static_cast<int>(type), batch, m, n, k, a.batchStride, a.rowStride, a.colStride,
                b.batchStride, b.rowStride, b.colStride, ldc, alpha, epilogue.accumulate, bias, epilogue.gelu};
  Cached& cached = primitiveFor(key, type, batch, m, n, k, a, b, ldc, alpha, epilogue.accumulate, bias, epilogue.gelu);
  auto& engine = cpuEngine();
  dnnl::stream stream(engine);
  memory am(cached.a, engine, const_cast<void*>(a.data));
  memory bm(cached.b, engine, const_cast<void*>(b.data));
  memory cm(cached.c, engine, c);
  // Each thread keeps its own buffer from call to call, so concurrent products sharing a primitive
  // don't share scratch memory. At least one byte keeps `data()` pointing at storage.
  thread_local std::vector<std::byte> scratch;
  scratch.resize(std::max<std::size_t>(cached.scratchpad.get_size(), 1));
  memory sm(cached.scratchpad, engine, scratch.data());
  std::unordered_map<int, memory> args{
      {DNNL_ARG_SRC, am}, {DNNL_ARG_WEIGHTS, bm}, {DNNL_ARG_DST, cm}, {DNNL_ARG_SCRATCHPAD, sm}};
  if (bias) args.emplace(DNNL_ARG_BIAS, memory(cached.bias, engine, const_cast<float*>(epilogue.bias)));
  cached.primitive.execute(stream, args);
  // The operands and the scratch buffer must stay untouched until the product has finished.
  stream.wait();
}

}  // namespace

void batchedMatmul(GemmType type, std::int64_t batch, std::int64_t m, std::int64_t n, std::int64_t k,
                   const MatrixOperand& a, const MatrixOperand& b, float* c, std::int64_t ldc, float alpha,
                   bool accumulate) {
  Epilogue epilogue;
  epilogue.accumulate = accumulate;
  runMatmul(type, batch, m, n, k, a, b, c, ldc, alpha, epilogue);
}

void prepareMatmulNT(GemmType type, std::int64_t m, std::int64_t n, std::int64_t k, const Epilogue& epilogue) {
  if (m <= 0 || n <= 0 || k <= 0) return;
  // The operands as matmulNT describes them, without data.
  const MatrixOperand a{nullptr, m * k, k, 1}, b{nullptr, n * k, 1, k};
  const bool bias = epilogue.bias != nullptr;
  // Must match field for field the key `runMatmul` forms for `matmulNT` (batch 1, ldc = n, alpha
  // 1), or the first real product builds its primitive again.
  const Key key{static_cast<int>(type), 1, m, n, k, a.batchStride, a.rowStride, a.colStride,
                b.batchStride, b.rowStride, b.colStride, n, 1.0f, epilogue.accumulate, bias, epilogue.gelu};
  primitiveFor(key, type, 1, m, n, k, a, b, n, 1.0f, epilogue.accumulate, bias, epilogue.gelu);
}

void matmulNT(GemmType type, std::int64_t m, std::int64_t n, std::int64_t k, const void* x, const void* w,
              float* y, const Epilogue& epilogue) {
  // wᵀ as a [K, N] view of the [N, K] weight: row stride 1, column stride K.
  runMatmul(type, 1, m, n, k, MatrixOperand{x, m * k, k, 1}, MatrixOperand{w, n * k, 1, k}, y, n, 1.0f, epilogue);
}

// Compares the whole bit mask, so a class that includes AVX512-BF16 and adds more passes as well.
bool cpuHasNativeBf16() {
  cpuClass();  // oneDNN reports its class under the cap
  const auto isa = static_cast<unsigned>(dnnl::get_effective_cpu_isa());
  const auto bf16 = static_cast<unsigned>(dnnl::cpu_isa::avx512_core_bf16);
  return (isa & bf16) == bf16;
}

ModelProducts defaultModelProducts() { return cpuHasNativeBf16() ? ModelProducts::bfloat16 : ModelProducts::roundedSteps; }

ModelProducts modelProducts() { return productSetting().load(); }

void setModelProducts(ModelProducts products) { productSetting().store(products); }

GemmType modelGemmType() { return modelProducts() == ModelProducts::bfloat16 ? GemmType::bfloat16 : GemmType::float32; }

// Can't express `roundedSteps`: passing back the float32 that `modelGemmType` gives under that
// setting switches to plain float32.
void setModelGemmType(GemmType type) {
  setModelProducts(type == GemmType::bfloat16 ? ModelProducts::bfloat16 : ModelProducts::float32);
}

bool modelKernelsRound() { return modelProducts() != ModelProducts::float32; }

void convertToBf16(const float* src, std::uint16_t* dst, std::int64_t count) {
  constexpr std::int64_t kChunk = 16384;
#pragma omp parallel for schedule(static) if (count > 4 * kChunk)
  // Chunks are disjoint and the last is shorter: 40000 values make 16384, 16384 and 7232, on one
  // thread since the count is not above 65536.
  for (std::int64_t c = 0; c < count; c += kChunk) kernels::toBf16(src + c, dst + c, std::min(kChunk, count - c));
}

}  // namespace tovik::speech
