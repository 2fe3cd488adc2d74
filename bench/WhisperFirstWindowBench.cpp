// The first window after a model load beside a steady one, and the memory the load and the
// first window take, on the large-v3-turbo shape with generated weights: each iteration runs
// fresh processes, one for the 8-bit model (groups of 64) and then one for the older 16-bit
// model of the same weights quantised while it loads (as the backend asks for it), each loading
// through the real loader (mapped file) and timing four windows, each an encoder pass and a
// decoding (the cross-attention projected, a prompt pass of 104 tokens, 10 steps). Every window
// starts with the buffer pool emptied, as the runtime leaves it after each take, so the first
// differs from the others only by what a window makes on first use. Counters: seconds of the
// load, of the first window and of the median later window (encoder and decoding apart), first
// / steady, and the process's peak resident memory (VmHWM) after the load and after the first
// window (`_16bit` for the 16-bit model). Run at the machine's thread count (threads:0), at 4
// and at 2 threads.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchModelShape.h"
#include "bench/FreshProcess.h"
#include "bench/ModelBenchMain.h"
#include "bench/RandomTensor.h"
#include "speech/WhisperModel.h"
#include "speech/tensor/MemoryAccounting.h"
#include "tools/whisper/TestModel.h"

extern char** environ;

namespace tovik::speech {
namespace {

constexpr const char* kChildFlag = "--first-window-child";
constexpr const char* kSixteenBitChildFlag = "--first-window-child-16bit";
constexpr int kWindows = 4;

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct WindowTimes {
  double encoder = 0, decoding = 0;
};

// The process's peak resident memory so far, in MB.
double peakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The child: loads the model in `dir` (quantising it while it loads when `quantize`) and prints
// the load's seconds and the peak memory after it, then each window's seconds, with the peak
// memory after the first.
int runChild(const std::string& dir, int threads, bool quantize) {
  if (threads > 0) omp_set_num_threads(threads);
  const Tensor mel = bench::randomTensor({1, 3000, 128}, 1);
  Tensor prompt = Tensor::empty({1, 104}, DType::int32);
  for (int i = 0; i < 104; ++i) prompt.mutableData<std::int32_t>()[i] = i < 100 ? 1000 + i : 50258 + i - 100;
  Tensor token = Tensor::empty({1, 1}, DType::int32);
  token.mutableData<std::int32_t>()[0] = 440;
  const std::int64_t last[] = {103}, first[] = {0};
  using Quantization = WhisperModel::LoadTimeQuantization;
  const auto onLoad = quantize ? std::optional(Quantization{Quantization::Scope::all, 64, 8}) : std::nullopt;

  auto start = std::chrono::steady_clock::now();
  const auto model = WhisperModel::load(dir, WhisperAttentionImplementation::fused, onLoad);
  memory::clearCache();  // as the runtime's load ends
  std::printf("%.6f %.1f", since(start), peakMegabytes());
  for (int w = 0; w < kWindows; ++w) {
    memory::clearCache();  // as the runtime leaves the pool after each take
    start = std::chrono::steady_clock::now();
    const Tensor features = model->encoder()(mel);
    const double encoder = since(start);
    start = std::chrono::steady_clock::now();
    auto cache = model->decoder().crossCache(features);
    benchmark::DoNotOptimize(model->decoder().logits(prompt, features, cache, last).bytes());
    for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(model->decoder().logits(token, features, cache, first).bytes());
    std::printf(" %.6f %.6f", encoder, since(start));
    if (w == 0) std::printf(" %.1f", peakMegabytes());
  }
  std::printf("\n");
  return 0;
}

// The models the fresh processes load (8-bit, then 16-bit), written on first use and removed at
// exit.
std::filesystem::path writtenModels;

const std::filesystem::path& modelFolders() {
  if (writtenModels.empty()) {
    const auto d = std::filesystem::temp_directory_path() / ("tovik-bench-first-" + std::to_string(::getpid()));
    tools::TestModelOptions options;
    options.dims = bench::benchModelDimensions();
    tools::writeTestModel(d / "16bit", options);
    options.quantization = WhisperQuantization{64, 8};
    tools::writeTestModel(d / "8bit", options);
    writtenModels = d;
  }
  return writtenModels;
}

// Runs a fresh process of this program as the child and reads its line.
std::vector<double> runFreshProcess(int threads, bool float16) {
  const std::string text = bench::runSelfAsChild({float16 ? kSixteenBitChildFlag : kChildFlag,
                                                  (modelFolders() / (float16 ? "16bit" : "8bit")).string(), std::to_string(threads)});
  std::vector<double> values;
  std::istringstream in(text);
  for (double v; in >> v;) values.push_back(v);
  return values;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One child's figures: the load's seconds and peak, each window's encoder and decoding seconds,
// the peak after the first window.
struct ChildRun {
  double load = 0, loadPeak = 0, windowPeak = 0;
  std::vector<double> encoders, decodings;
};

bool parse(const std::vector<double>& v, ChildRun& run) {
  if (v.size() != 3 + 2 * kWindows) return false;
  run.load = v[0];
  run.loadPeak = v[1];
  run.windowPeak = v[4];
  for (int w = 0; w < kWindows; ++w) {
    const std::size_t at = w == 0 ? 2 : 3 + 2 * static_cast<std::size_t>(w);
    run.encoders.push_back(v[at]);
    run.decodings.push_back(v[at + 1]);
  }
  return true;
}

void BM_FirstWindow(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<double> load, firstEncoder, firstDecoding, steadyEncoder, steadyDecoding, loadPeak, windowPeak;
  std::vector<double> load16, loadPeak16, windowPeak16, steadyEncoder16;
  for (auto _ : state) {
    ChildRun eight, sixteen;  // alternated in each iteration
    if (!parse(runFreshProcess(threads, false), eight) || !parse(runFreshProcess(threads, true), sixteen)) {
      state.SkipWithError("the fresh process gave no figures");
      return;
    }
    load.push_back(eight.load);
    loadPeak.push_back(eight.loadPeak);
    windowPeak.push_back(eight.windowPeak);
    firstEncoder.push_back(eight.encoders[0]);
    firstDecoding.push_back(eight.decodings[0]);
    steadyEncoder.push_back(median({eight.encoders.begin() + 1, eight.encoders.end()}));
    steadyDecoding.push_back(median({eight.decodings.begin() + 1, eight.decodings.end()}));
    load16.push_back(sixteen.load);
    loadPeak16.push_back(sixteen.loadPeak);
    windowPeak16.push_back(sixteen.windowPeak);
    steadyEncoder16.push_back(median({sixteen.encoders.begin() + 1, sixteen.encoders.end()}));
  }
  const double first = median(firstEncoder) + median(firstDecoding), steady = median(steadyEncoder) + median(steadyDecoding);
  state.counters["threads"] = threads > 0 ? threads : omp_get_num_procs();
  state.counters["load_s"] = median(load);
  state.counters["first_encoder_s"] = median(firstEncoder);
  state.counters["steady_encoder_s"] = median(steadyEncoder);
  state.counters["first_decoding_s"] = median(firstDecoding);
  state.counters["steady_decoding_s"] = median(steadyDecoding);
  state.counters["first_over_steady"] = steady > 0 ? first / steady : 0;
  state.counters["peak_after_load_MB"] = median(loadPeak);
  state.counters["peak_after_window_MB"] = median(windowPeak);
  state.counters["load_16bit_s"] = median(load16);
  state.counters["steady_encoder_16bit_s"] = median(steadyEncoder16);
  state.counters["peak_after_load_16bit_MB"] = median(loadPeak16);
  state.counters["peak_after_window_16bit_MB"] = median(windowPeak16);
}
BENCHMARK(BM_FirstWindow)->Arg(0)->Arg(4)->Arg(2)->ArgName("threads")->Iterations(bench::briefOr(3, 1))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tovik::speech

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], tovik::speech::kChildFlag) == 0) {
    return tovik::speech::runChild(argv[2], std::atoi(argv[3]), false);
  }
  if (argc == 4 && std::strcmp(argv[1], tovik::speech::kSixteenBitChildFlag) == 0) {
    return tovik::speech::runChild(argv[2], std::atoi(argv[3]), true);
  }
  tovik::bench::chooseThreadWaiting(argv);
  const int result = tovik::bench::runBenchmarks(argc, argv);
  std::error_code ignored;
  if (!tovik::speech::writtenModels.empty()) std::filesystem::remove_all(tovik::speech::writtenModels, ignored);
  return result;
}
