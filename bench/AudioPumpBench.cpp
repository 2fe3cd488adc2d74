// What the capture data path costs per 10 ms tick at 48 kHz stereo: the audio thread's ring
// write with the mix to mono, and the pump's read, resampling to 16 kHz and append to the sink.
// "core_percent" is the time spent per tick over the 10 ms the tick stands for: the share of
// one core the path keeps busy, in percent.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <numbers>
#include <vector>

#include "audio/CaptureRecording.h"
#include "audio/SpectrumAnalysis.h"
#include "core/async/SerialQueue.h"
#include "core/async/VirtualClock.h"

namespace tovik {
namespace {

constexpr double kRate = 48000;
constexpr std::int64_t kFramesPerTick = 480;  // 10 ms
constexpr std::int64_t kTicksPerRecording = 20000;  // 200 s, below the 300 s cap

// One second of interleaved stereo speech-band content, replayed tick after tick.
std::vector<float> stereoSecond() {
  std::vector<float> frames(static_cast<std::size_t>(2 * kRate));
  for (std::size_t i = 0; i < frames.size() / 2; ++i) {
    const double t = static_cast<double>(i) / kRate;
    frames[2 * i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 2400 * t));
    frames[2 * i + 1] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 330 * t));
  }
  return frames;
}

double cpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// `cpu` seconds of this thread spent on the iterations, over the `tickSeconds` each stands for.
void setCorePercent(benchmark::State& state, double cpu, double tickSeconds) {
  state.counters["core_percent"] = 100 * cpu / (tickSeconds * static_cast<double>(state.iterations()));
}

struct Path {
  ManualExecutor executor;
  VirtualClock clock{executor};
  std::shared_ptr<CaptureRecording> recording;
  std::shared_ptr<CaptureRing> ring = std::make_shared<CaptureRing>(CaptureRing::capacityFor(kRate));

  void restart() {
    if (recording) recording->finish();
    recording = CaptureRecording::create(300, 0.01, clock, executor);
    ring = std::make_shared<CaptureRing>(CaptureRing::capacityFor(kRate));
    recording->attach(ring, CaptureFormat{kRate, 2});
  }
};

// The whole path of one tick: the audio thread's write and the pump.
void BM_CaptureTick48kStereo(benchmark::State& state) {
  const std::vector<float> second = stereoSecond();
  Path path;
  path.restart();
  std::int64_t tick = 0;
  double paused = 0;
  const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (auto _ : state) {
    if (tick > 0 && tick % kTicksPerRecording == 0) {
      state.PauseTiming();
      const double before = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      path.restart();
      paused += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
      state.ResumeTiming();
    }
    const std::int64_t offset = (tick % 100) * kFramesPerTick * 2;
    path.ring->writeInterleaved(second.data() + offset, kFramesPerTick, 2);
    path.recording->pumpNow();
    ++tick;
  }
  setCorePercent(state, cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start - paused, 0.01);
}
BENCHMARK(BM_CaptureTick48kStereo);

// The audio thread's part alone: mixing 480 stereo frames into the ring, and reading them back
// so that it never fills.
void BM_RingWrite48kStereo(benchmark::State& state) {
  const std::vector<float> second = stereoSecond();
  CaptureRing ring(CaptureRing::capacityFor(kRate));
  std::vector<float> sink(kFramesPerTick);
  std::int64_t tick = 0;
  const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (auto _ : state) {
    const std::int64_t offset = (tick % 100) * kFramesPerTick * 2;
    ring.writeInterleaved(second.data() + offset, kFramesPerTick, 2);
    ring.read(sink.data(), kFramesPerTick);
    ++tick;
  }
  benchmark::DoNotOptimize(sink.data());
  setCorePercent(state, cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start, 0.01);
}
BENCHMARK(BM_RingWrite48kStereo);

// The level display's bands, computed about 30 times a second.
void BM_SpectrumBands(benchmark::State& state) {
  std::vector<float> frame(512);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(0.1 * std::sin(0.39 * static_cast<double>(i)));
  const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (auto _ : state) benchmark::DoNotOptimize(SpectrumAnalysis::bandLevels(frame, 16000));
  setCorePercent(state, cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start, 1.0 / 30);
}
BENCHMARK(BM_SpectrumBands);

// The pump as the program runs it: the system clock's timer thread and the shared pump queue,
// fed every 10 ms by a writer thread standing in for the audio callback. The manual time of an
// iteration is the CPU time the process spent on one second of audio, less the writer's own:
// pump ticks, the queue's and the timer's wake-ups included.
void BM_PumpOnTheRealQueue(benchmark::State& state) {
  const std::vector<float> second = stereoSecond();
  double total = 0;
  for (auto _ : state) {
    auto recording = CaptureRecording::create(300, 0.01);
    auto ring = std::make_shared<CaptureRing>(CaptureRing::capacityFor(kRate));
    recording->attach(ring, CaptureFormat{kRate, 2});
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double writerCpu = 0;
    std::thread writer([&] {
      const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      auto next = std::chrono::steady_clock::now();
      for (std::int64_t tick = 0; tick < 100; ++tick) {
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        ring->writeInterleaved(second.data() + tick * kFramesPerTick * 2, kFramesPerTick, 2);
      }
      writerCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    });
    writer.join();
    recording->finish();
    const double spent = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0 - writerCpu;
    benchmark::DoNotOptimize(recording->sink().drain());
    state.SetIterationTime(spent);
    total += spent;
  }
  state.counters["core_percent"] = 100 * total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PumpOnTheRealQueue)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

// The same second with nothing attached: what the timer and the queue cost by themselves.
void BM_IdleTicksOnTheRealQueue(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    auto recording = CaptureRecording::create(300, 0.01);
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double spent = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    recording->finish();
    state.SetIterationTime(spent);
    total += spent;
  }
  state.counters["core_percent"] = 100 * total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleTicksOnTheRealQueue)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
