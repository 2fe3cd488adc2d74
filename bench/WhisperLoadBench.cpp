// Loading a model through the runtime's loader, each load in a fresh process (its peak
// resident memory is then the load's own), on the large-v3-turbo shape with generated weights:
// - `BM_Load`: a model that loads, the 8-bit one (groups of 64) and the older 16-bit one
//   quantised while it loads (as the backend asks for it): `load_s`, `peak_MB`.
// - `BM_FailedLoad`: folders that cannot load, on the small test model: `padded` holds one
//   empty tensor per decoder block index up to 100000 and its configuration counts 100000
//   blocks; `audio_context`, the same model at width 256, asks for 1048576 audio positions
//   (the most the dimension check lets through at that width) where the runtime decodes 1500. Counters: `load_s` until the
//   error, `peak_MB` (VmHWM), `resident_after_MB` (VmRSS after the failed load less before it).
// - `BM_QuitDuringLoad`: the work gate closed (as the quit closes it) a quarter, a half and
//   three quarters of the way into a load of the same model (as a load without quit timed it):
//   `quit_s` is the longest of the three waits for the gate to drain (the quit's wait for model
//   work), `quit_median_s` their median.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchModelShape.h"
#include "bench/FreshProcess.h"
#include "bench/ModelBenchMain.h"
#include "core/async/BlockOn.h"
#include "core/async/Clock.h"
#include "speech/WhisperRuntime.h"
#include "speech/tensor/Safetensors.h"
#include "tests/speech/ProcessStatus.h"
#include "tools/whisper/TestModel.h"

extern char** environ;

namespace tovik::speech {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr const char* kChildFlag = "--load-child";

double since(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }
double megabytes(const char* field) { return static_cast<double>(statusBytes(field)) / 1e6; }

// The child: loads `dir` through the runtime (quantising a 16-bit model while it loads when
// `quantize`), closing the work gate `quitAfter` seconds into the load when that is positive.
// Prints: loaded (0 or 1), the load's seconds, the peak resident MB, the resident MB after the
// load less before it (the runtime gone), the seconds the gate took to drain.
int runChild(const std::string& dir, bool quantize, double quitAfter) {
  RunLoopExecutor loop;
  GPUWorkGate gate;
  WhisperRuntime::Options options;
  options.bundle = ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR);
  if (quantize) options.quantizeOnLoad = WhisperModel::LoadTimeQuantization{WhisperModel::LoadTimeQuantization::Scope::all, 64, 8};
  const double residentBefore = megabytes("VmRSS");
  double drained = 0;
  const auto start = Steady::now();
  std::thread quit;
  if (quitAfter > 0) {
    quit = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(quitAfter));
      const auto closing = Steady::now();
      gate.close(600);
      drained = since(closing);
    });
  }
  bool loaded = false;
  try {
    loaded = blockOn(loop, WhisperRuntime::load(dir, options, &gate, &Clock::system())) != nullptr;
  } catch (...) {
  }
  const double seconds = since(start);
  if (quit.joinable()) quit.join();
  std::printf("%d %.6f %.1f %.1f %.6f\n", loaded ? 1 : 0, seconds, megabytes("VmHWM"), megabytes("VmRSS") - residentBefore,
              drained);
  return 0;
}

struct ChildRun {
  bool loaded = false;
  double seconds = 0, peak = 0, residentAfter = 0, drained = 0;
};

ChildRun runFreshProcess(const fs::path& dir, bool quantize, double quitAfter = 0) {
  ChildRun run;
  const std::string text = bench::runSelfAsChild({kChildFlag, dir.string(), quantize ? "1" : "0", std::to_string(quitAfter)});
  std::istringstream in(text);
  int loaded = 0;
  if (in >> loaded >> run.seconds >> run.peak >> run.residentAfter >> run.drained) run.loaded = loaded == 1;
  else run.seconds = -1;
  return run;
}

// The folders the children load, written on first use and removed at exit.
fs::path writtenModels;

fs::path modelsRoot() {
  if (writtenModels.empty()) writtenModels = fs::temp_directory_path() / ("tovik-bench-load-" + std::to_string(::getpid()));
  return writtenModels;
}

const fs::path& turboFolder(bool sixteenBit) {
  static fs::path folders[2];
  fs::path& dir = folders[sixteenBit ? 1 : 0];
  if (dir.empty()) {
    dir = modelsRoot() / (sixteenBit ? "16bit" : "8bit");
    tools::TestModelOptions options;
    options.dims = bench::benchModelDimensions();
    if (!sixteenBit) options.quantization = WhisperQuantization{64, 8};
    tools::writeTestModel(dir, options);
  }
  return dir;
}

// The small test model (with the runtime's 1500 audio positions) whose configuration then
// claims more and, for `padded`, one empty tensor per decoder block index from 2 (the model's
// own are 0 and 1) up to 100000.
fs::path failingFolder(bool padded) {
  const fs::path dir = modelsRoot() / (padded ? "padded" : "audio-context");
  if (fs::exists(dir)) return dir;
  tools::TestModelOptions small;
  small.dims = tools::smallTestDimensions();
  small.dims.nAudioCtx = 1500;
  if (!padded) small.dims.nAudioState = small.dims.nTextState = 256;
  tools::writeTestModel(dir, small);
  tools::TestModelOptions options = small;
  if (padded) options.dims.nTextLayer = 100000;
  else options.dims.nAudioCtx = 1048576;
  std::ofstream(dir / "config.json", std::ios::trunc) << tools::testModelConfig(options);
  if (padded) {
    auto weights = readSafetensors(dir / "weights.safetensors");
    for (std::int64_t i = 2; i < 100000; ++i) {
      weights["decoder.blocks." + std::to_string(i) + ".mlp_ln.bias"] = Tensor::zeros({0}, DType::float16);
    }
    const fs::path written = dir / "weights.new";
    writeSafetensors(written, weights);
    weights.clear();
    fs::rename(written, dir / "weights.safetensors");
  }
  return dir;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_Load(benchmark::State& state) {
  const bool sixteenBit = state.range(0) == 16;
  const fs::path& dir = turboFolder(sixteenBit);
  std::vector<double> seconds, peak;
  for (auto _ : state) {
    const ChildRun run = runFreshProcess(dir, sixteenBit);
    if (!run.loaded) {
      state.SkipWithError("the model did not load");
      return;
    }
    state.SetIterationTime(run.seconds);
    seconds.push_back(run.seconds);
    peak.push_back(run.peak);
  }
  state.counters["load_s"] = median(seconds);
  state.counters["peak_MB"] = median(peak);
}
BENCHMARK(BM_Load)->Arg(8)->Arg(16)->ArgName("bits")->Iterations(bench::briefOr(3, 1))->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FailedLoad(benchmark::State& state) {
  const bool padded = state.range(0) == 0;
  state.SetLabel(padded ? "padded" : "audio_context");
  const fs::path dir = failingFolder(padded);
  std::vector<double> seconds, peak, resident;
  for (auto _ : state) {
    const ChildRun run = runFreshProcess(dir, false);
    if (run.loaded || run.seconds < 0) {
      state.SkipWithError(run.loaded ? "the folder loaded" : "the fresh process gave no figures");
      return;
    }
    state.SetIterationTime(run.seconds);
    seconds.push_back(run.seconds);
    peak.push_back(run.peak);
    resident.push_back(run.residentAfter);
  }
  state.counters["load_s"] = median(seconds);
  state.counters["peak_MB"] = median(peak);
  state.counters["resident_after_MB"] = median(resident);
}
BENCHMARK(BM_FailedLoad)->Arg(0)->Arg(1)->Iterations(bench::briefOr(3, 1))->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QuitDuringLoad(benchmark::State& state) {
  const bool sixteenBit = state.range(0) == 16;
  const fs::path& dir = turboFolder(sixteenBit);
  const ChildRun whole = runFreshProcess(dir, sixteenBit);
  if (!whole.loaded) {
    state.SkipWithError("the model did not load");
    return;
  }
  std::vector<double> drained;
  for (auto _ : state) {
    for (const double part : {0.25, 0.5, 0.75}) {
      const ChildRun run = runFreshProcess(dir, sixteenBit, part * whole.seconds);
      if (run.seconds < 0) {
        state.SkipWithError("the fresh process gave no figures");
        return;
      }
      drained.push_back(run.drained);
    }
    state.SetIterationTime(*std::max_element(drained.end() - 3, drained.end()));
  }
  state.counters["load_s"] = whole.seconds;
  state.counters["quit_s"] = *std::max_element(drained.begin(), drained.end());
  state.counters["quit_median_s"] = median(drained);
}
BENCHMARK(BM_QuitDuringLoad)->Arg(8)->Arg(16)->ArgName("bits")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik::speech

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], tovik::speech::kChildFlag) == 0) {
    return tovik::speech::runChild(argv[2], std::strcmp(argv[3], "1") == 0, std::atof(argv[4]));
  }
  tovik::bench::chooseThreadWaiting(argv);
  const int result = tovik::bench::runBenchmarks(argc, argv);
  std::error_code ignored;
  if (!tovik::speech::writtenModels.empty()) std::filesystem::remove_all(tovik::speech::writtenModels, ignored);
  return result;
}
