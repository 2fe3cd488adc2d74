// The dictation controller's own cost for one dictation: press, release, the length and
// silence tests, queueing, the job's bookkeeping, the record, the end line and the outcome.
// The collaborators answer at once, so what is measured is everything but their work.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/dictation/DictationController.h"

namespace tovik {
namespace {

class InstantRecorder final : public AudioRecording {
 public:
  explicit InstantRecorder(AudioBuffer take) : take_(std::move(take)) {}
  void start() override {}
  AudioBuffer stop() override { return take_; }  // shares the samples, as a real take would travel
  void cancel() override {}

 private:
  AudioBuffer take_;
};

class InstantTranscriber final : public Transcriber {
 public:
  Task<bool> isReady() override { co_return true; }
  Task<void> prepare(std::function<void(double)>) override { co_return; }
  Task<Transcription> transcribe(AudioBuffer, DictationContext) override {
    co_return Transcription{"привет мир", "ru", 0, {}};
  }
};

class InstantCleaner final : public TextCleaner {
 public:
  Task<std::string> clean(std::string text, DictationContext) override { co_return text; }
};

class InstantInserter final : public TextInserting {
 public:
  Task<void> insert(std::string) override { co_return; }
};

// One whole dictation per iteration; the argument is the take's length in seconds (the
// silence test reads every sample once).
void BM_OneDictation(benchmark::State& state) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  const auto seconds = static_cast<std::size_t>(state.range(0));
  auto recorder = std::make_shared<InstantRecorder>(AudioBuffer(std::vector<float>(seconds * 16000, 0.1f)));
  DictationController controller(recorder, std::make_shared<InstantTranscriber>(), std::make_shared<InstantCleaner>(),
                                 std::make_shared<InstantInserter>(), executor, clock);
  std::size_t lines = 0, results = 0;
  controller.log = [&](const std::string&) { ++lines; };
  controller.onResult = [&](const DictationRecord&) { ++results; };
  for (auto _ : state) {
    controller.pressBegan();
    controller.pressEnded();
    executor.runUntilIdle();
  }
  if (results != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a dictation was not delivered");
  state.counters["lines/dictation"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneDictation)->Arg(2)->Arg(30)->Arg(300)->Unit(benchmark::kMicrosecond);

// The same without the silence scan's share: a take of one 0.3 s window run.
void BM_OneDictationShortestTake(benchmark::State& state) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  auto recorder = std::make_shared<InstantRecorder>(AudioBuffer(std::vector<float>(4800, 0.1f)));
  DictationController controller(recorder, std::make_shared<InstantTranscriber>(), std::make_shared<InstantCleaner>(),
                                 std::make_shared<InstantInserter>(), executor, clock);
  for (auto _ : state) {
    controller.pressBegan();
    controller.pressEnded();
    executor.runUntilIdle();
  }
}
BENCHMARK(BM_OneDictationShortestTake)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
