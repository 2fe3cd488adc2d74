// What the asynchronous runtime costs: a job through the executor, an awaited task, a sleep
// through virtual time, and a round trip to a serial queue and back.
#include <benchmark/benchmark.h>

#include "core/async/Executor.h"
#include "core/async/SerialQueue.h"
#include "core/async/Sleep.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"
#include "core/async/VirtualClock.h"

namespace tovik {
namespace {

void BM_ExecutorPostAndRun(benchmark::State& state) {
  ManualExecutor executor;
  long counter = 0;
  for (auto _ : state) {
    executor.post([&counter] { ++counter; });
    executor.runUntilIdle();
  }
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_ExecutorPostAndRun);

void BM_ExecutorPostBatchOf64(benchmark::State& state) {
  ManualExecutor executor;
  long counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) executor.post([&counter] { ++counter; });
    executor.runUntilIdle();
  }
  state.SetItemsProcessed(state.iterations() * 64);
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_ExecutorPostBatchOf64);

Task<int> one() { co_return 1; }

Task<void> awaitMany(long count, long* total) {
  for (long i = 0; i < count; ++i) *total += co_await one();
}

void BM_AwaitReadyTask(benchmark::State& state) {
  ManualExecutor executor;
  TaskScope scope(executor);
  long total = 0;
  constexpr long kPerRun = 1000;
  for (auto _ : state) {
    scope.spawn(awaitMany(kPerRun, &total));
    executor.runUntilIdle();
  }
  state.SetItemsProcessed(state.iterations() * kPerRun);
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_AwaitReadyTask);

Task<void> sleepOnce(Clock* clock) { co_await sleep(*clock, 1); }

void BM_VirtualSleep(benchmark::State& state) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  TaskScope scope(executor);
  for (auto _ : state) {
    scope.spawn(sleepOnce(&clock));
    clock.advance(1);
  }
}
BENCHMARK(BM_VirtualSleep);

Task<void> hopLoop(SerialQueue* queue, long count, long* total, RunLoopExecutor* loop) {
  for (long i = 0; i < count; ++i) *total += co_await queue->run([] { return 1L; });
  loop->stop();
}

// A hop onto a worker thread and back onto the main executor, as the recogniser does for
// every model computation.
void BM_SerialQueueHop(benchmark::State& state) {
  SerialQueue queue("app.tovik.bench");
  RunLoopExecutor loop;
  TaskScope scope(loop);
  long total = 0;
  constexpr long kPerRun = 100;
  for (auto _ : state) {
    scope.spawn(hopLoop(&queue, kPerRun, &total, &loop));
    loop.run();
  }
  state.SetItemsProcessed(state.iterations() * kPerRun);
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_SerialQueueHop)->UseRealTime();

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
