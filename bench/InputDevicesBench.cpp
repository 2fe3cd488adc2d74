// The microphone queries as the backend calls them on the main thread, against the desktop
// harness's PulseAudio (null sink, virtual and FIFO microphones). Target: each under 5 ms.
#include <benchmark/benchmark.h>

#include "bench/DesktopBenchMain.h"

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

int main(int argc, char** argv) { return tovik::bench::runUnderDesktop(argc, argv); }
