// The permission probes as the backend calls them on the main thread: the three statuses
// every 1.5 s, and the microphone and posting checks before each dictation, against the
// desktop harness's sound server, session bus and X server. Target: a poll of all three
// under 5 ms, so the main executor never stalls on it.
#include <benchmark/benchmark.h>

#include "bench/DesktopBenchMain.h"

#include "platform/permissions/DesktopPermissionProbes.h"
#include "system/permissions/Permissions.h"

namespace {

using namespace tovik;

void BM_StatusOfAllThree(benchmark::State& state) {
  DesktopPermissionProbes probes;
  Permissions permissions(probes, {});
  for (auto _ : state) {
    for (const PermissionKind kind : allPermissionKinds) {
      // The harness's accessibility switch is off: everything else must answer granted.
      const PermissionStatus status = permissions.status(kind);
      if (kind != PermissionKind::accessibility && status != PermissionStatus::granted) {
        state.SkipWithError("a probe answered denied under the harness");
      }
      benchmark::DoNotOptimize(status);
    }
  }
}
BENCHMARK(BM_StatusOfAllThree)->Unit(benchmark::kMillisecond);

void BM_BeforeADictation(benchmark::State& state) {
  DesktopPermissionProbes probes;
  Permissions permissions(probes, {});
  for (auto _ : state) {
    const bool ready = isGranted(permissions.microphoneStatus()) && permissions.canPostEvents();
    if (!ready) state.SkipWithError("microphone or posting denied under the harness");
    benchmark::DoNotOptimize(ready);
  }
}
BENCHMARK(BM_BeforeADictation)->Unit(benchmark::kMillisecond);

void BM_AccessibilitySwitch(benchmark::State& state) {
  const a11y::AccessibilitySwitch accessibility;
  for (auto _ : state) {
    const auto enabled = accessibility.isEnabled();
    if (!enabled) state.SkipWithError("the AT-SPI launcher did not answer");
    benchmark::DoNotOptimize(enabled);
  }
}
BENCHMARK(BM_AccessibilitySwitch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tovik::bench::runUnderDesktop(argc, argv); }
