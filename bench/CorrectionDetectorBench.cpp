// What one reading of the target field costs the correction watch: it reads the field several
// times a second for up to a minute, so each observation must stay far below the read interval
// (the aim is under 5 ms for a 10,000-word field holding a 20-word dictation, for a 1,000-word
// field holding a 750-word one, for any field the reader returns, and for the worst field there
// is).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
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

// Page faults of the calling thread so far (minor: pages mapped afresh).
long pageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Each iteration observes the field with the detector as its baseline left it, assigned into
// the one detector that reads: like the watch's detector, that keeps the buffers of its last
// reading. The faults counter is the pages a reading maps afresh.
void observeEachTime(benchmark::State& state, const CorrectionDetector& detector, const std::string& field,
                     CorrectionObservation::Kind expected) {
  CorrectionDetector reading = detector;
  const long faultsBefore = pageFaults();
  for (auto _ : state) {
    reading = detector;
    CorrectionObservation observation = reading.observe(field);
    if (observation.kind != expected) state.SkipWithError("not the observation expected");
    benchmark::DoNotOptimize(observation);
  }
  state.counters["faults"] =
      benchmark::Counter(static_cast<double>(pageFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}

// A 20-word dictation in a 10,000-word document, «гитхаб» in it fixed, read right after the
// baseline; `elsewhere`: the document edited in three more places (words typed at its start, in
// its middle and at its end), so that the comparison with the baseline aligns the whole field
// around the edits.
void observeLongField(benchmark::State& state, bool elsewhere) {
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
  const std::size_t half = before.find(' ', before.size() / 2) + 1;
  const std::string field =
      elsewhere ? "Ну, вот: " + before.substr(0, half) + "новое слово " + before.substr(half) + edited + " " + after +
                      " и ещё"
                : before + edited + " " + after;
  observeEachTime(state, detector, field, CorrectionObservation::Kind::candidate);
}

void BM_ObserveLongField(benchmark::State& state) { observeLongField(state, false); }
BENCHMARK(BM_ObserveLongField)->Unit(benchmark::kMillisecond);

// Aim: under 5 ms.
void BM_ObserveLongFieldEditedElsewhere(benchmark::State& state) { observeLongField(state, true); }
BENCHMARK(BM_ObserveLongFieldEditedElsewhere)->Unit(benchmark::kMillisecond);

// A long dictation in a field barely longer, with one term fixed in its middle: every reading
// aligns the whole dictation where it ends. Aim: under 5 ms for 750 words in a 1,000-word
// field, and time growing linearly with the dictation (the complexity line).
void BM_ObserveLongDictation(benchmark::State& state) {
  const auto words = static_cast<unsigned>(state.range(0));
  // Words of the field around the dictation, then of its two halves: 1,000 apart in the
  // sequence of made-up words, so that they repeat one another only from 2,000 words on.
  const std::string before = wordsFrom(0, 125);
  const std::string after = wordsFrom(1000, 125);
  const std::string head = wordsFrom(2000, words / 2);
  const std::string tail = wordsFrom(3000, words - words / 2 - 1);
  const std::string inserted = head + "гитхаб " + tail;
  CorrectionDetector detector = *CorrectionDetector::make(inserted);
  if (detector.inserted().size() != words || !detector.captureBaseline(before + inserted + " " + after)) {
    state.SkipWithError("fixture is not the dictation in the field");
    return;
  }
  const std::string field = before + head + "GitHub " + tail + " " + after;
  observeEachTime(state, detector, field, CorrectionObservation::Kind::candidate);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ObserveLongDictation)
    ->Arg(100)
    ->Arg(250)
    ->Arg(500)
    ->Arg(750)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The costliest field there is: the dictation and the field one word said over and over, so
// that a match within the cost ends at every word and each end aligns the whole dictation.
void BM_ObserveOneWordRepeated(benchmark::State& state) {
  const auto words = static_cast<std::size_t>(state.range(0));
  std::string inserted;
  for (std::size_t i = 0; i < words; ++i) inserted += "да ";
  CorrectionDetector detector = *CorrectionDetector::make(inserted);
  const std::string field = inserted + inserted.substr(0, 250 * 3);
  if (!detector.captureBaseline(field)) {
    state.SkipWithError("fixture is not the dictation in the field");
    return;
  }
  for (auto _ : state) {
    CorrectionDetector copy = detector;
    CorrectionObservation observation = copy.observe(field);
    benchmark::DoNotOptimize(observation);
  }
}
BENCHMARK(BM_ObserveOneWordRepeated)->Arg(750)->Unit(benchmark::kMillisecond);

// A one-word dictation at the end of a field of one word said over and over, then replaced:
// every word before it is a window as good as the dictated one but for its place. By a term
// (fixed), or by a word that is no fix. Aim: under 5 ms up to the most the reader returns
// (20,000 characters: 6,666 «да»).
void BM_ObserveOneWordRepeatedBeforeAOneWordDictation(benchmark::State& state, const std::string& replacement,
                                                      CorrectionObservation::Kind expected) {
  std::string before;
  for (std::int64_t i = 0; i < state.range(0); ++i) before += "да ";
  CorrectionDetector detector = *CorrectionDetector::make("гитхаб");
  if (!detector.captureBaseline(before + "гитхаб")) {
    state.SkipWithError("fixture is not the dictation in the field");
    return;
  }
  const std::string field = before + replacement;
  observeEachTime(state, detector, field, expected);
}
void repeatedWordCounts(benchmark::internal::Benchmark* b) {
  b->Arg(2000)->Arg(6000)->Arg(6666)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_ObserveOneWordRepeatedBeforeAOneWordDictation, fixed, std::string("GitHub"),
                  CorrectionObservation::Kind::candidate)
    ->Apply(repeatedWordCounts);
BENCHMARK_CAPTURE(BM_ObserveOneWordRepeatedBeforeAOneWordDictation, noFix, std::string("кот"),
                  CorrectionObservation::Kind::noCandidate)
    ->Apply(repeatedWordCounts);

// A one-word dictation at the end of a field of ordinary words (a document with punctuation),
// then replaced by a term (fixed) or by a word that is no fix. Aim: under 5 ms for 6,000 words.
void BM_ObserveOrdinaryWordsBeforeAOneWordDictation(benchmark::State& state, const std::string& replacement,
                                                   CorrectionObservation::Kind expected) {
  const std::string before = wordsFrom(0, static_cast<unsigned>(state.range(0)));
  CorrectionDetector detector = *CorrectionDetector::make("гитхаб");
  if (!detector.captureBaseline(before + "гитхаб")) {
    state.SkipWithError("fixture is not the dictation in the field");
    return;
  }
  observeEachTime(state, detector, before + replacement, expected);
}
BENCHMARK_CAPTURE(BM_ObserveOrdinaryWordsBeforeAOneWordDictation, fixed, std::string("GitHub"),
                  CorrectionObservation::Kind::candidate)
    ->Arg(6000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ObserveOrdinaryWordsBeforeAOneWordDictation, noFix, std::string("кот"),
                  CorrectionObservation::Kind::noCandidate)
    ->Arg(6000)
    ->Unit(benchmark::kMillisecond);

// The reader's 20,000 characters of «и» each followed by another word, then «и» and a one-word
// dictation replaced by a word that is no fix: every word after an «и» keeps the dictated
// word's neighbour and is a window as good as the one at the dictation's place. Aim: under
// 5 ms.
void BM_ObserveManyWordsBesideTheDictatedWordsNeighbour(benchmark::State& state) {
  std::string before;
  std::size_t characters = 0;
  for (unsigned i = 0; characters < 20'000 - 20; ++i) {
    const std::string word = bench::syllableWord(i + 200);
    before += "и " + word + " ";
    characters += 3 + word.size() / 2;  // two bytes a Cyrillic letter
  }
  CorrectionDetector detector = *CorrectionDetector::make("гитхаб");
  if (!detector.captureBaseline(before + "и гитхаб")) {
    state.SkipWithError("fixture is not the dictation in the field");
    return;
  }
  observeEachTime(state, detector, before + "и кот", CorrectionObservation::Kind::noCandidate);
}
BENCHMARK(BM_ObserveManyWordsBesideTheDictatedWordsNeighbour)->Unit(benchmark::kMillisecond);

// A dictation of one word said 39 times and a term, fixed, at the end of 3,000 of that word:
// every end aligns the whole dictation unless the search sees the run. Aim: under 5 ms.
void BM_ObserveRepeatedWordDictationAfterMoreOfIt(benchmark::State& state) {
  std::string dictation;
  for (int i = 0; i < 39; ++i) dictation += "да ";
  std::string before;
  for (int i = 0; i < 2961; ++i) before += "да ";
  CorrectionDetector detector = *CorrectionDetector::make(dictation + "гитхаб");
  if (!detector.captureBaseline(before + dictation + "гитхаб")) {
    state.SkipWithError("fixture is not the dictation in the field");
    return;
  }
  const std::string field = before + dictation + "GitHub";
  observeEachTime(state, detector, field, CorrectionObservation::Kind::candidate);
}
BENCHMARK(BM_ObserveRepeatedWordDictationAfterMoreOfIt)->Unit(benchmark::kMillisecond);

// The reader's 20,000 units, nearly all of them combining marks of two alternating classes
// on the word before a one-word dictation, fixed: composing sorts a run of marks by class, at
// a cost that grows with the square of the run. Aim: under 5 ms, as for any field the reader
// returns.
void BM_ObserveLongRunOfMarksBesideTheDictation(benchmark::State& state) {
  std::string word = "до";
  for (int i = 0; i < 19'990; ++i) word += i % 2 == 0 ? "\u0301" : "\u0316";
  CorrectionDetector detector = *CorrectionDetector::make("гитхаб");
  if (!detector.captureBaseline(word + " гитхаб")) {
    state.SkipWithError("fixture is not the dictation in the field");
    return;
  }
  observeEachTime(state, detector, word + " GitHub", CorrectionObservation::Kind::candidate);
}
BENCHMARK(BM_ObserveLongRunOfMarksBesideTheDictation)->Unit(benchmark::kMillisecond);

// The worst reading there is: the dictation one word said 4,000 times, in a field of 8,000
// words of it with a different word every 2,000, so that no copy is exact, a match within the
// cost ends at every word and each end would align the whole dictation. The search gives up
// within the work of one read (the reading is `vanished`). Aim: under 5 ms.
void BM_ObserveOneWordRepeatedWithOthersBetween(benchmark::State& state) {
  std::string inserted;
  for (int i = 0; i < 4000; ++i) inserted += "да ";
  std::string field;
  for (int i = 0; i < 8000; ++i) field += i % 2000 == 1999 ? "слово" + std::to_string(i) + " " : std::string("да ");
  CorrectionDetector detector = *CorrectionDetector::make(inserted);
  if (!detector.captureBaseline(inserted + inserted)) {
    state.SkipWithError("fixture is not the dictation in the field");
    return;
  }
  // A reading that finds nothing leaves the detector as it was: the watch's own detector
  // reads on, uncopied.
  for (auto _ : state) {
    CorrectionObservation observation = detector.observe(field);
    benchmark::DoNotOptimize(observation);
  }
  if (detector.observe(field).kind != CorrectionObservation::Kind::vanished) state.SkipWithError("the search did not give up");
}
BENCHMARK(BM_ObserveOneWordRepeatedWithOthersBetween)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
