// What one reading of the target field costs the correction watch: it reads the field several
// times a second for up to a minute, so each observation must stay far below the read interval
// (the aim is under 5 ms for a 10,000-word field holding a 20-word dictation).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/SyllableWords.h"
#include "core/text/CorrectionDetector.h"

namespace tovik {
namespace {

// Words of a document with punctuation every few words, as a long message or file looks.
std::string wordsFrom(unsigned first, unsigned count) {
  std::string text;
  for (unsigned i = 0; i < count; ++i) {
    text += bench::syllableWord((first + i) * 7919 % 5000);
    text += (i % 9 == 8) ? ". " : (i % 5 == 4 ? ", " : " ");
  }
  return text;
}

void BM_ObserveLongField(benchmark::State& state) {
  const std::string inserted =
      "я люблю гитхаб и хочу чтобы все мои проекты лежали там, а не где-то ещё, потому что так всегда удобно";
  const std::string before = wordsFrom(0, 5000);
  const std::string after = wordsFrom(5000, 4980);
  CorrectionDetector detector = *CorrectionDetector::make(inserted);
  if (detector.inserted().size() != 20 || !detector.captureBaseline(before + inserted + " " + after)) {
    state.SkipWithError("fixture is not a 20-word dictation in the field");
    return;
  }
  std::string edited = inserted;
  edited.replace(edited.find("гитхаб"), std::string("гитхаб").size(), "GitHub");
  const std::string field = before + edited + " " + after;
  for (auto _ : state) {
    CorrectionDetector copy = detector;
    CorrectionObservation observation = copy.observe(field);
    if (observation.kind != CorrectionObservation::Kind::candidate) state.SkipWithError("the fix was not found");
    benchmark::DoNotOptimize(observation);
  }
}
BENCHMARK(BM_ObserveLongField)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
