// start() to the first sample in the recording's sink, on the desktop harness's PulseAudio,
// with the engine's idle unit kept warm and built cold. The microphone is a remapped monitor
// of a null sink that a sine plays into: a stream that plays keeps the sink rendering in
// short blocks, as a real microphone's source delivers; an idle null sink renders in blocks of
// hundreds of milliseconds, which would measure the harness rather than the capture start.
// Targets: warm under 40 ms, cold under 80 ms: the first syllable of a held-key dictation
// depends on it.
#include <benchmark/benchmark.h>

#include "bench/BriefRun.h"
#include "bench/DesktopBenchMain.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioRecorder.h"
#include "core/async/SerialQueue.h"
#include "audio/CaptureUnit.h"
#include "platform/pulse/PulseCaptureHardware.h"

namespace {

using namespace tovik;

std::string run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The bench microphone's modules, loaded for the run and unloaded after it.
class ToneMicrophone {
 public:
  ToneMicrophone()
      : modules_{run("pactl load-module module-null-sink sink_name=benchmic_out rate=48000 channels=2"),
                 run("pactl load-module module-sine sink=benchmic_out frequency=440"),
                 run("pactl load-module module-remap-source master=benchmic_out.monitor source_name=benchmic")} {}
  ~ToneMicrophone() {
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
      if (!it->empty()) run("pactl unload-module " + *it);
    }
  }
  std::optional<std::uint32_t> index() const {
    const std::string id = run("pactl list short sources | awk '$2 == \"benchmic\" {print $1}'");
    if (id.empty()) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(id));
  }

 private:
  std::vector<std::string> modules_;
};

void startToFirstSample(benchmark::State& state, bool keepWarm) {
  char pattern[] = "/tmp/tovik-capture-bench-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(pattern);
  ToneMicrophone microphone;
  {
    TovikLog log(folder, TovikLog::defaultMaxBytes, [](TovikLog::Level, const std::string&) {});
    ManualExecutor main;
    AudioRecorder::Configuration configuration;
    configuration.maxDuration = 300;
    configuration.keepEngineWarm = keepWarm;
    configuration.inputDeviceID = microphone.index();
    if (!configuration.inputDeviceID) state.SkipWithError("the bench microphone did not load");
    AudioRecorder recorder(configuration,
                           AudioRecorder::Environment{std::make_shared<pulse::PulseCaptureHardware>(), main,
                                                      CaptureEngine::captureQueue(), CaptureRecording::pumpQueue(),
                                                      Clock::system(), log});
    recorder.prepare();
    for (auto _ : state) {
      const auto begun = std::chrono::steady_clock::now();
      recorder.start();
      while (recorder.capturedSampleCount() == 0) {
        if (std::chrono::steady_clock::now() - begun > std::chrono::seconds(5)) {
          state.SkipWithError("no samples within 5 s: is the sound server running?");
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
      recorder.cancel();
      main.runUntilIdle();
    }
    recorder.teardownEngine();
  }
  std::filesystem::remove_all(folder);
}

void BM_StartToFirstSampleWarm(benchmark::State& state) { startToFirstSample(state, true); }
BENCHMARK(BM_StartToFirstSampleWarm)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(tovik::bench::briefOr(30, 3));

void BM_StartToFirstSampleCold(benchmark::State& state) { startToFirstSample(state, false); }
BENCHMARK(BM_StartToFirstSampleCold)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(tovik::bench::briefOr(30, 3));

// The floor under both: a started unit's first frame in its ring, without engine or recorder.
void BM_UnitStartToFirstFrame(benchmark::State& state) {
  ToneMicrophone microphone;
  const auto device = microphone.index();
  if (!device) {
    state.SkipWithError("the bench microphone did not load");
    return;
  }
  pulse::PulseCaptureHardware hardware;
  auto unit = hardware.makeDirectUnit(*device, CaptureFormat{48000, 2});
  for (auto _ : state) {
    unit->stop();
    unit->ring().discardUnread();
    const auto before = unit->ring().counters().totalWritten;
    const auto begun = std::chrono::steady_clock::now();
    unit->start();
    while (unit->ring().counters().totalWritten == before &&
           std::chrono::steady_clock::now() - begun < std::chrono::seconds(5)) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
  }
  unit->dispose();
}
BENCHMARK(BM_UnitStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(tovik::bench::briefOr(30, 3));

}  // namespace

int main(int argc, char** argv) { return tovik::bench::runUnderDesktop(argc, argv); }
