// The microphone queries as the backend calls them on the main thread, against the desktop
// harness's PulseAudio (null sink, virtual and FIFO microphones). Target: each under 5 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/pulse/AudioInputDevices.h"

namespace {

using namespace tovik::pulse;

void BM_List(benchmark::State& state) {
  for (auto _ : state) {
    auto devices = AudioInputDevices::list();
    if (devices.empty()) state.SkipWithError("no microphones: is the sound server running?");
    benchmark::DoNotOptimize(devices);
  }
}
BENCHMARK(BM_List)->Unit(benchmark::kMillisecond);

void BM_DefaultInputDeviceID(benchmark::State& state) {
  for (auto _ : state) {
    auto id = AudioInputDevices::defaultInputDeviceID();
    if (!id) state.SkipWithError("no default microphone");
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_DefaultInputDeviceID)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("TOVIK_DESKTOP_ROOT")) {
    std::vector<char*> args{const_cast<char*>(TOVIK_WITH_DESKTOP)};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(TOVIK_WITH_DESKTOP, args.data());
    std::perror("cannot run under the desktop harness");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
