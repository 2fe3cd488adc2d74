// The first window after a model load beside a steady one, on the large-v3-turbo shape with
// generated 8-bit weights (groups of 64): each iteration runs a fresh process that loads the
// model through the real loader (mapped file) and times four windows, each an encoder pass
// and a decoding (the cross-attention projected, a prompt pass of 104 tokens, 10 steps). Every
// window starts with the buffer pool emptied, as the runtime leaves it after each take, so the
// first differs from the others only by what a window makes on first use. Counters: seconds
// of the load, of the first window and of the median later window (encoder and decoding
// apart), and first / steady. Run at the machine's thread count (threads:0) and at 2 threads.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ModelBenchMain.h"
#include "bench/RandomTensor.h"
#include "speech/WhisperModel.h"
#include "speech/tensor/MemoryAccounting.h"
#include "tools/whisper/TestModel.h"

extern char** environ;

namespace tovik::speech {
namespace {

constexpr const char* kChildFlag = "--first-window-child";
constexpr int kWindows = 4;

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct WindowTimes {
  double encoder = 0, decoding = 0;
};

// The child: loads the model in `dir` and prints the load's seconds, then each window's.
int runChild(const std::string& dir, int threads) {
  if (threads > 0) omp_set_num_threads(threads);
  const Tensor mel = bench::randomTensor({1, 3000, 128}, 1);
  Tensor prompt = Tensor::empty({1, 104}, DType::int32);
  for (int i = 0; i < 104; ++i) prompt.mutableData<std::int32_t>()[i] = i < 100 ? 1000 + i : 50258 + i - 100;
  Tensor token = Tensor::empty({1, 1}, DType::int32);
  token.mutableData<std::int32_t>()[0] = 440;
  const std::int64_t last[] = {103}, first[] = {0};

  auto start = std::chrono::steady_clock::now();
  const auto model = WhisperModel::load(dir);
  memory::clearCache();  // as the runtime's load ends
  std::printf("%.6f", since(start));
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
  }
  std::printf("\n");
  return 0;
}

// The model the fresh processes load, written on first use and removed at exit.
std::filesystem::path writtenModel;

const std::filesystem::path& modelFolder() {
  if (writtenModel.empty()) {
    const auto d = std::filesystem::temp_directory_path() / ("tovik-bench-first-" + std::to_string(::getpid()));
    tools::TestModelOptions options;
    options.dims = tools::largeV3TurboDimensions();
    options.quantization = WhisperQuantization{64, 8};
    tools::writeTestModel(d, options);
    writtenModel = d;
  }
  return writtenModel;
}

// Runs a fresh process of this program as the child and reads its line.
std::vector<double> runFreshProcess(int threads) {
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string flag = kChildFlag, dir = modelFolder().string(), count = std::to_string(threads), self = "/proc/self/exe";
  char* args[] = {self.data(), flag.data(), dir.data(), count.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  std::array<char, 4096> buffer{};
  for (ssize_t got; (got = ::read(out[0], buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  if (spawned == 0) ::waitpid(child, &status, 0);
  std::vector<double> values;
  std::istringstream in(text);
  for (double v; in >> v;) values.push_back(v);
  return values;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_FirstWindow(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<double> load, firstEncoder, firstDecoding, steadyEncoder, steadyDecoding;
  for (auto _ : state) {
    const std::vector<double> v = runFreshProcess(threads);
    if (v.size() != 1 + 2 * kWindows) {
      state.SkipWithError("the fresh process gave no figures");
      return;
    }
    load.push_back(v[0]);
    firstEncoder.push_back(v[1]);
    firstDecoding.push_back(v[2]);
    std::vector<double> encoders, decodings;
    for (int w = 1; w < kWindows; ++w) {
      encoders.push_back(v[1 + 2 * w]);
      decodings.push_back(v[2 + 2 * w]);
    }
    steadyEncoder.push_back(median(encoders));
    steadyDecoding.push_back(median(decodings));
  }
  const double first = median(firstEncoder) + median(firstDecoding), steady = median(steadyEncoder) + median(steadyDecoding);
  state.counters["threads"] = threads > 0 ? threads : omp_get_num_procs();
  state.counters["load_s"] = median(load);
  state.counters["first_encoder_s"] = median(firstEncoder);
  state.counters["steady_encoder_s"] = median(steadyEncoder);
  state.counters["first_decoding_s"] = median(firstDecoding);
  state.counters["steady_decoding_s"] = median(steadyDecoding);
  state.counters["first_over_steady"] = steady > 0 ? first / steady : 0;
}
BENCHMARK(BM_FirstWindow)->Arg(0)->Arg(2)->ArgName("threads")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tovik::speech

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], tovik::speech::kChildFlag) == 0) {
    return tovik::speech::runChild(argv[2], std::atoi(argv[3]));
  }
  tovik::bench::chooseThreadWaiting(argv);
  const int result = tovik::bench::runBenchmarks(argc, argv);
  std::error_code ignored;
  if (!tovik::speech::writtenModel.empty()) std::filesystem::remove_all(tovik::speech::writtenModel, ignored);
  return result;
}
