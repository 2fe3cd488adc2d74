// The decoder step's cross-attention alone: one query row per head over a 30 s window's packed
// 16-bit keys and values (large-v3-turbo: 20 heads of 64 over 1500 positions; bfloat16 where
// the CPU has the bf16 kernel, else float16), on one team as in the step. The layers cycle through more bytes than the last-level cache holds, so each
// call streams from memory as in a step, where the weights evict them in between.
//
// Its yardstick is the step's 8-bit row product (the byte kernel) streaming weights of about
// as many bytes on the same team. This machine's memory bandwidth drifts by half within
// minutes, so the two run in alternation, pass by pass, and each reports its median pass as
// GB/s per thread of the team.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/ModelBenchMain.h"
#include "bench/RandomTensor.h"
#include "speech/tensor/Int8RowKernels.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/OneTeam.h"
#include "speech/tensor/PackedAttention.h"
#include "speech/tensor/Quantize.h"

namespace tovik::speech {
namespace {

constexpr std::int64_t kHeads = 20, kPositions = 1500, kWidth = 64;
constexpr int kLayers = 16;  // 16 × 7.9 MB: past any last-level cache of this machine

using bench::randomTensor;

struct Operands {
  std::vector<PackedKeysValues> layers;
  QuantizedMatrix weights;  // the output projection's shape: 51866 × 1280, groups of 64
  Tensor q, x;
  double attentionBytes = 0, weightBytes = 0;
};

const Operands& operands() {
  static const Operands o = [] {
    Operands o;
    for (int l = 0; l < kLayers; ++l) {
      o.layers.push_back(packKeysValues(randomTensor({1, kHeads, kPositions, kWidth}, 2 * l + 1),
                                        randomTensor({1, kHeads, kPositions, kWidth}, 2 * l + 2)));
      o.attentionBytes += static_cast<double>(o.layers.back().keys.nbytes() + o.layers.back().values.nbytes());
    }
    o.weights = quantize(randomTensor({51866, 1280}, 40), 64, 8);
    o.weightBytes = static_cast<double>(o.weights.weight.nbytes() + o.weights.scales.nbytes() + o.weights.biases.nbytes());
    o.q = randomTensor({1, kHeads, 1, kWidth}, 41);
    o.x = randomTensor({1, 1280}, 42);
    return o;
  }();
  return o;
}

template <class F>
double secondsOf(const F& body) {
  const auto start = std::chrono::steady_clock::now();
  inOneTeam(body);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Argument: the team's threads.
void BM_CrossAttentionRow(benchmark::State& state) {
  const Operands& o = operands();
  const auto previousProducts = modelProducts();
  setModelProducts(defaultModelProducts());  // the 8-bit row products on integer activations
  const int previousThreads = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  std::vector<double> attention, products;
  for (auto _ : state) {
    attention.push_back(secondsOf([&] {
      for (const auto& layer : o.layers) benchmark::DoNotOptimize(attentionPacked(o.q, layer, 0.125f).bytes());
    }));
    products.push_back(secondsOf([&] { benchmark::DoNotOptimize(quantizedLinear(o.x, o.weights, Tensor()).bytes()); }));
  }
  omp_set_num_threads(previousThreads);
  setModelProducts(previousProducts);
  const double threads = static_cast<double>(state.range(0));
  state.counters["attention_GB/s_per_thread"] = o.attentionBytes * 1e-9 / median(attention) / threads;
  state.counters["byte_products_GB/s_per_thread"] = o.weightBytes * 1e-9 / median(products) / threads;
  state.counters["attention_us_per_layer"] = median(attention) * 1e6 / kLayers;
}
BENCHMARK(BM_CrossAttentionRow)->Arg(1)->Arg(2)->Arg(8)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tovik::speech

int main(int argc, char** argv) { return tovik::bench::runModelBenchmarks(argc, argv); }
