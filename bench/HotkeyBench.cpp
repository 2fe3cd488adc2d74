// The per-keystroke cost of the dictation-key path: an X key event translated into a key
// input and decided. It runs inside the key watch's event handler for every key the user
// types, so it must stay a small fixed amount of work.
#include <benchmark/benchmark.h>

#include "system/hotkey/HotkeyDecider.h"
#include "system/hotkey/X11KeyMap.h"

namespace tovik {
namespace {

// Ordinary typing while idle: the common case, nothing to report.
void BM_TypingWhileIdle(benchmark::State& state) {
  X11KeyTranslator translator;
  HotkeyDecider decider(HotkeyTrigger::rightOption());
  double now = 0;
  std::size_t actions = 0;
  for (auto _ : state) {
    for (bool pressed : {true, false}) {
      const auto input = translator.translate(38, pressed, false);  // A
      actions += decider.handle(*input, now += 0.05).size();
    }
  }
  benchmark::DoNotOptimize(actions);
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TypingWhileIdle);

// A whole hold press of the trigger: press, release, each producing an action.
void BM_HoldPress(benchmark::State& state) {
  X11KeyTranslator translator;
  HotkeyDecider decider(HotkeyTrigger::rightOption());
  double now = 0;
  std::size_t actions = 0;
  for (auto _ : state) {
    actions += decider.handle(*translator.translate(108, true, false), now += 1).size();
    actions += decider.handle(*translator.translate(108, false, false), now += 1).size();
  }
  benchmark::DoNotOptimize(actions);
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_HoldPress);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
