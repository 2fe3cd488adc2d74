// Loading a model through the runtime's loader, each load in a fresh process (its peak
// resident memory is then the load's own), on the large-v3-turbo shape with generated weights:
// - `BM_Load`: a model that loads, the 8-bit one (groups of 64) and the older 16-bit one
//   quantised while it loads (as the backend asks for it): `load_s`, `peak_MB`.
// - `BM_FailedLoad`: folders that cannot load, on the small test model: `padded` holds one
//   empty tensor per decoder block index up to 100000 and its configuration counts 100000
//   blocks, `padded_1048576` the same up to 2^20 (the most a configuration may count);
//   `audio_context`, the same model at width 256, asks for 1048576 audio positions (the most
//   the dimension check lets through at that width) where the runtime decodes 1500; `config_*`
//   have in place of their configuration a pipe, a link to /dev/zero, a folder, or a file of
//   200 MB (sparse). Counters: `load_s` until the error, `cpu_s` (the process's CPU time during
//   it), `peak_MB` (VmHWM), `resident_after_MB` (VmRSS after the failed load less before it).
// - `BM_LongHeader`: the small test model whose weights header carries 96 MB of metadata, as one
//   string (`metadata_string`, which loads) or as objects nested that deep (`metadata_nested`,
//   which is refused): `load_s`, `cpu_s`, `peak_MB`, `loaded`, and `quit_s`, the longest wait
//   for the gate to drain when it is closed a quarter, a half and three quarters of the way in.
// - `BM_QuitDuringLoad`: the work gate closed (as the quit closes it) a quarter, a half and
//   three quarters of the way into a load of the same model (as a load without quit timed it):
//   `quit_s` is the longest of the three waits for the gate to drain (the quit's wait for model
//   work), `quit_median_s` their median.
// - `BM_QuitDuringWarmup`: the transcriber's preparation (the load, then the warm-up
//   transcription), the gate closed a quarter, a half and three quarters of the way into the
//   warm-up (as a preparation without quit timed it, counted from the load's end): `warmup_s`,
//   `quit_s`, `quit_median_s`.
// - `BM_IntegrityChecks`: the load's check of a few small tensors' values (`values_ms`) and the
//   weights file's digest (`digest_s`) on the 8-bit and 16-bit models.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchModelShape.h"
#include "bench/FreshProcess.h"
#include "bench/ModelBenchMain.h"
#include "core/async/Clock.h"
#include "core/async/TaskScope.h"
#include "speech/MLXWhisperTranscriber.h"
#include "speech/WhisperModel.h"
#include "speech/WhisperRuntime.h"
#include "speech/models/ModelFiles.h"
#include "speech/tensor/Safetensors.h"
#include "tests/speech/ProcessStatus.h"
#include "tests/support/BlockOn.h"
#include "tools/whisper/TestModel.h"

extern char** environ;

namespace tovik::speech {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr const char* kChildFlag = "--load-child";

double since(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }
double megabytes(const char* field) { return static_cast<double>(statusBytes(field)) / 1e6; }

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What a child measured.
struct ChildRun {
  bool loaded = false;
  double seconds = 0, cpu = 0, peak = 0, residentAfter = 0, drained = 0, warmup = 0;
};

void print(const ChildRun& run) {
  std::printf("%d %.6f %.6f %.1f %.1f %.6f %.6f\n", run.loaded ? 1 : 0, run.seconds, run.cpu, run.peak,
              run.residentAfter, run.drained, run.warmup);
}

// Closes `gate` `after` seconds past the moment `from` gives (as the quit closes it), and notes
// how long it took to drain.
std::thread quitLater(GPUWorkGate& gate, std::shared_future<Steady::time_point> from, double after, double& drained) {
  return std::thread([&gate, from, after, &drained] {
    std::this_thread::sleep_until(from.get() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(after)));
    const auto closing = Steady::now();
    gate.close(600);
    drained = since(closing);
  });
}

WhisperRuntime::Options runtimeOptions(bool quantize) {
  WhisperRuntime::Options options;
  options.bundle = ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR);
  if (quantize) options.quantizeOnLoad = WhisperModel::LoadTimeQuantization{WhisperModel::LoadTimeQuantization::Scope::all, 64, 8};
  return options;
}

// The child: loads `dir` through the runtime (quantising a 16-bit model while it loads when
// `quantize`), closing the work gate `quitAfter` seconds into the load when that is positive.
int runLoadChild(const std::string& dir, bool quantize, double quitAfter) {
  RunLoopExecutor loop;
  GPUWorkGate gate;
  ChildRun run;
  const double residentBefore = megabytes("VmRSS");
  const double cpuBefore = cpuSeconds();
  std::promise<Steady::time_point> started;
  std::thread quit;
  if (quitAfter > 0) quit = quitLater(gate, started.get_future().share(), quitAfter, run.drained);
  const auto start = Steady::now();
  started.set_value(start);
  try {
    run.loaded = blockOn(loop, WhisperRuntime::load(dir, runtimeOptions(quantize), &gate, &Clock::system())) != nullptr;
  } catch (...) {
  }
  run.seconds = since(start);
  run.cpu = cpuSeconds() - cpuBefore;
  if (quit.joinable()) quit.join();
  run.peak = megabytes("VmHWM");
  run.residentAfter = megabytes("VmRSS") - residentBefore;
  print(run);
  return 0;
}

// The runtime's loader, noting when its load has ended: the warm-up starts then.
class LoadEndNoting final : public RecognitionRuntimeLoader {
 public:
  explicit LoadEndNoting(GPUWorkGate* gate) : inner_(gate, &Clock::system(), ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR)) {}
  Task<std::shared_ptr<RecognitionRuntime>> load(std::filesystem::path directory, WhisperRuntime::Options options) override {
    std::shared_ptr<RecognitionRuntime> runtime = co_await inner_.load(std::move(directory), std::move(options));
    ended_.set_value(Steady::now());
    co_return runtime;
  }
  void resetPeakMemory() override { inner_.resetPeakMemory(); }
  std::int64_t peakMemory() const override { return inner_.peakMemory(); }
  std::shared_future<Steady::time_point> ended() { return ended_.get_future().share(); }

 private:
  WhisperRuntimeLoader inner_;
  std::promise<Steady::time_point> ended_;
};

Task<void> preparing(MLXWhisperTranscriber& transcriber, bool& done) {
  try {
    co_await transcriber.prepare({});
  } catch (...) {
  }
  done = true;
}

// The child: the transcriber's preparation of `dir` (load and warm-up), closing the work gate
// `quitAfter` seconds into the warm-up when that is positive.
int runPrepareChild(const std::string& dir, bool quantize, double quitAfter) {
  ManualExecutor executor;
  GPUWorkGate gate;
  auto loader = std::make_shared<LoadEndNoting>(&gate);
  MLXWhisperTranscriber::Options options;
  options.modelDirectory = dir;
  options.quantizeOnLoad = runtimeOptions(quantize).quantizeOnLoad;
  auto transcriber = std::make_unique<MLXWhisperTranscriber>(options, MLXWhisperModelManager(), loader, executor, Clock::system());
  ChildRun run;
  std::thread quit;
  if (quitAfter > 0) quit = quitLater(gate, loader->ended(), quitAfter, run.drained);
  const auto start = Steady::now();
  bool done = false;
  {
    TaskScope scope(executor);
    scope.spawn(preparing(*transcriber, done));
    executor.runUntil([&] { return done; }, std::chrono::hours(1));
  }
  run.seconds = since(start);
  if (quit.joinable()) quit.join();
  if (const auto report = transcriber->lastPrepare()) {
    run.loaded = true;
    run.warmup = report->warmupTime;
  }
  transcriber.reset();
  executor.runUntilIdle();
  print(run);
  return 0;
}

enum class Child { load, prepare };

ChildRun runFreshProcess(const fs::path& dir, bool quantize, double quitAfter = 0, Child child = Child::load) {
  ChildRun run;
  const std::string text = bench::runSelfAsChild(
      {kChildFlag, child == Child::load ? "load" : "prepare", dir.string(), quantize ? "1" : "0", std::to_string(quitAfter)});
  std::istringstream in(text);
  int loaded = 0;
  if (in >> loaded >> run.seconds >> run.cpu >> run.peak >> run.residentAfter >> run.drained >> run.warmup) {
    run.loaded = loaded == 1;
  } else {
    run.seconds = -1;
  }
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

// The folders that cannot load.
enum class Failing { padded, audioContext, paddedMillion, configPipe, configDevZero, configFolder, configLarge };
constexpr const char* kFailingLabels[] = {"padded",      "audio_context", "padded_1048576", "config_pipe",
                                          "config_dev_zero", "config_folder", "config_200MB"};

// The small test model (with the runtime's 1500 audio positions) whose configuration then
// claims more and, when padded, one empty tensor per decoder block index from 2 (the model's
// own are 0 and 1) up to what it claims; or the model with its configuration replaced.
fs::path failingFolder(Failing kind) {
  const fs::path dir = modelsRoot() / kFailingLabels[static_cast<int>(kind)];
  if (fs::exists(dir)) return dir;
  tools::TestModelOptions small;
  small.dims = tools::smallTestDimensions();
  small.dims.nAudioCtx = 1500;
  if (kind == Failing::audioContext) small.dims.nAudioState = small.dims.nTextState = 256;
  tools::writeTestModel(dir, small);
  const fs::path config = dir / "config.json";
  tools::TestModelOptions options = small;
  switch (kind) {
    case Failing::padded:
    case Failing::paddedMillion: {
      options.dims.nTextLayer = kind == Failing::padded ? 100000 : 1 << 20;
      std::ofstream(config, std::ios::trunc) << tools::testModelConfig(options);
      tools::extendWeightsHeader(dir / "weights.safetensors", options.dims.nTextLayer - 2,
                                 [](std::int64_t i) { return tools::paddedBlockEntry("decoder", i + 2); });
      break;
    }
    case Failing::audioContext:
      options.dims.nAudioCtx = 1048576;
      std::ofstream(config, std::ios::trunc) << tools::testModelConfig(options);
      break;
    case Failing::configPipe:
      fs::remove(config);
      ::mkfifo(config.c_str(), 0600);
      break;
    case Failing::configDevZero:
      fs::remove(config);
      fs::create_symlink("/dev/zero", config);
      break;
    case Failing::configFolder:
      fs::remove(config);
      fs::create_directory(config);
      break;
    case Failing::configLarge:
      fs::resize_file(config, std::uintmax_t{200} << 20);
      break;
  }
  return dir;
}

// The small test model (with the runtime's 1500 audio positions) whose weights header carries
// 96 MB of metadata: one string, or objects nested as deep as that.
fs::path longHeaderFolder(bool nested) {
  const fs::path dir = modelsRoot() / (nested ? "metadata_nested" : "metadata_string");
  if (fs::exists(dir)) return dir;
  tools::TestModelOptions small;
  small.dims = tools::smallTestDimensions();
  small.dims.nAudioCtx = 1500;
  tools::writeTestModel(dir, small);
  constexpr std::size_t kBytes = std::size_t{96} << 20;
  std::string metadata;
  if (nested) {
    const std::size_t depth = kBytes / 6;
    metadata.reserve(kBytes + 8);
    for (std::size_t i = 0; i < depth; ++i) metadata += "{\"a\":";
    metadata += "1" + std::string(depth, '}');
  } else {
    metadata = "{\"note\":\"" + std::string(kBytes, 'a') + "\"}";
  }
  tools::extendWeightsHeader(dir / "weights.safetensors", 1, [&](std::int64_t) { return "\"__metadata__\":" + metadata; });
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

// What the load's integrity checks cost on the same models: `values_ms`, the check that no
// normalisation gains nothing and no checked small tensor holds a value that is not finite
// (on weights read as the load reads them: the 8-bit model's brought in, the 16-bit one's mapped
// on demand, so the check faults in the pages it reads), timed as the row's time; `digest_s`,
// the SHA-256 of the weights file, which a load computes once after the file changed on disk.
void BM_IntegrityChecks(benchmark::State& state) {
  const bool sixteenBit = state.range(0) == 16;
  const fs::path weightsFile = turboFolder(sixteenBit) / "weights.safetensors";
  std::vector<double> values, digests;
  for (auto _ : state) {
    const std::map<std::string, Tensor> weights =
        readSafetensors(weightsFile, sixteenBit ? Residency::onDemand : Residency::populated);
    auto start = Steady::now();
    WhisperModel::checkTrainedValues(weights);
    values.push_back(since(start));
    state.SetIterationTime(values.back());
    start = Steady::now();
    benchmark::DoNotOptimize(ModelFiles::sha256(weightsFile));
    digests.push_back(since(start));
  }
  state.counters["values_ms"] = median(values) * 1e3;
  state.counters["digest_s"] = median(digests);
}
BENCHMARK(BM_IntegrityChecks)->Arg(8)->Arg(16)->ArgName("bits")->Iterations(bench::briefOr(3, 1))->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FailedLoad(benchmark::State& state) {
  const auto kind = static_cast<Failing>(state.range(0));
  state.SetLabel(kFailingLabels[state.range(0)]);
  const fs::path dir = failingFolder(kind);
  std::vector<double> seconds, cpu, peak, resident;
  for (auto _ : state) {
    const ChildRun run = runFreshProcess(dir, false);
    if (run.loaded || run.seconds < 0) {
      state.SkipWithError(run.loaded ? "the folder loaded" : "the fresh process gave no figures");
      return;
    }
    state.SetIterationTime(run.seconds);
    seconds.push_back(run.seconds);
    cpu.push_back(run.cpu);
    peak.push_back(run.peak);
    resident.push_back(run.residentAfter);
  }
  state.counters["load_s"] = median(seconds);
  state.counters["cpu_s"] = median(cpu);
  state.counters["peak_MB"] = median(peak);
  state.counters["resident_after_MB"] = median(resident);
}
BENCHMARK(BM_FailedLoad)->DenseRange(0, 6)->Iterations(bench::briefOr(3, 1))->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LongHeader(benchmark::State& state) {
  const bool nested = state.range(0) == 1;
  state.SetLabel(nested ? "metadata_nested" : "metadata_string");
  const fs::path dir = longHeaderFolder(nested);
  std::vector<double> seconds, cpu, peak, drained;
  bool loaded = false;
  for (auto _ : state) {
    const ChildRun run = runFreshProcess(dir, false);
    if (run.seconds < 0) {
      state.SkipWithError("the fresh process gave no figures");
      return;
    }
    state.SetIterationTime(run.seconds);
    loaded = run.loaded;
    seconds.push_back(run.seconds);
    cpu.push_back(run.cpu);
    peak.push_back(run.peak);
    for (const double part : {0.25, 0.5, 0.75}) drained.push_back(runFreshProcess(dir, false, part * run.seconds).drained);
  }
  state.counters["load_s"] = median(seconds);
  state.counters["cpu_s"] = median(cpu);
  state.counters["peak_MB"] = median(peak);
  state.counters["loaded"] = loaded ? 1 : 0;
  state.counters["quit_s"] = *std::max_element(drained.begin(), drained.end());
}
BENCHMARK(BM_LongHeader)->DenseRange(0, 1)->Iterations(bench::briefOr(3, 1))->UseManualTime()->Unit(benchmark::kMillisecond);

// The work gate closed a quarter, a half and three quarters of the way into the part of a
// fresh process's `child` that a run without quit timed (`partOf` picks that part's seconds).
void quitDuring(benchmark::State& state, Child child, double ChildRun::*partOf, const char* partName) {
  const bool sixteenBit = state.range(0) == 16;
  const fs::path& dir = turboFolder(sixteenBit);
  const ChildRun whole = runFreshProcess(dir, sixteenBit, 0, child);
  if (!whole.loaded) {
    state.SkipWithError("the model did not load");
    return;
  }
  std::vector<double> drained;
  for (auto _ : state) {
    for (const double part : {0.25, 0.5, 0.75}) {
      const ChildRun run = runFreshProcess(dir, sixteenBit, part * (whole.*partOf), child);
      if (run.seconds < 0) {
        state.SkipWithError("the fresh process gave no figures");
        return;
      }
      drained.push_back(run.drained);
    }
    state.SetIterationTime(*std::max_element(drained.end() - 3, drained.end()));
  }
  state.counters[partName] = whole.*partOf;
  state.counters["quit_s"] = *std::max_element(drained.begin(), drained.end());
  state.counters["quit_median_s"] = median(drained);
}

void BM_QuitDuringLoad(benchmark::State& state) { quitDuring(state, Child::load, &ChildRun::seconds, "load_s"); }
BENCHMARK(BM_QuitDuringLoad)->Arg(8)->Arg(16)->ArgName("bits")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QuitDuringWarmup(benchmark::State& state) { quitDuring(state, Child::prepare, &ChildRun::warmup, "warmup_s"); }
BENCHMARK(BM_QuitDuringWarmup)->Arg(8)->Arg(16)->ArgName("bits")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik::speech

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], tovik::speech::kChildFlag) == 0) {
    const bool quantize = std::strcmp(argv[4], "1") == 0;
    if (std::strcmp(argv[2], "prepare") == 0) return tovik::speech::runPrepareChild(argv[3], quantize, std::atof(argv[5]));
    return tovik::speech::runLoadChild(argv[3], quantize, std::atof(argv[5]));
  }
  tovik::bench::chooseThreadWaiting(argv);
  const int result = tovik::bench::runBenchmarks(argc, argv);
  std::error_code ignored;
  if (!tovik::speech::writtenModels.empty()) std::filesystem::remove_all(tovik::speech::writtenModels, ignored);
  return result;
}
