// The spelling dictionary on the installed hunspell dictionaries: what loading costs (time
// and heap; ru and en load when the dictionary is made, the rest when the user's languages
// name them) and one known-word test, which the correction watch asks for a few words per
// correction (the aim is well under a millisecond per word, so a check never holds the
// main executor noticeably).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/BriefRun.h"
#include "core/async/Executor.h"
#include "platform/spelling/HunspellChecker.h"
#include "system/spelling/SpellingDictionary.h"

namespace tovik::spelling {
namespace {

double heapMiB() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// A word each dictionary knows, to see that it really loaded.
const char* sampleWord(const std::string& language) {
  if (language == "ru_RU") return "слово";
  if (language == "es_ES") return "palabra";
  if (language == "de_DE") return "Wort";
  if (language == "fr") return "mot";
  if (language.starts_with("pt")) return "palavra";
  return "word";
}

void loadAll(benchmark::State& state, const std::vector<std::string>& languages) {
  ManualExecutor loader;  // unused: the loads run here, one after another
  double heap = 0;
  for (auto _ : state) {
    const double before = heapMiB();
    HunspellChecker checker(HunspellChecker::systemFolder, loader);
    for (const std::string& language : languages) checker.load(language);
    heap = heapMiB() - before;
    for (const std::string& language : languages) {
      if (!checker.isCorrect(sampleWord(language), language)) {
        state.SkipWithError(("dictionary " + language + " did not load").c_str());
      }
    }
  }
  state.counters["heap_MiB"] = heap;
}

void BM_LoadRussianAndEnglish(benchmark::State& state) { loadAll(state, {"ru_RU", "en_US"}); }
BENCHMARK(BM_LoadRussianAndEnglish)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(3, 1));

void BM_LoadAllSeven(benchmark::State& state) {
  loadAll(state, {"ru_RU", "en_US", "es_ES", "de_DE", "fr", "pt_PT", "pt_BR"});
}
BENCHMARK(BM_LoadAllSeven)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(2, 1));

void BM_LoadPortugueseOfBrazil(benchmark::State& state) { loadAll(state, {"pt_BR"}); }
BENCHMARK(BM_LoadPortugueseOfBrazil)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(3, 1));

// One isKnown per word, dictionaries loaded: a known Russian word, a known English word, a
// misspelt word, and a Latin word that every Latin language of the user is asked about.
void BM_IsKnown(benchmark::State& state, const char* word, bool expected) {
  ManualExecutor loader;
  auto checker = std::make_shared<HunspellChecker>(HunspellChecker::systemFolder, loader);
  SpellingDictionary dictionary(checker);
  dictionary.setLanguages({"ru", "en", "es", "de", "fr", "pt"});
  loader.runUntilIdle();
  if (dictionary.isKnown(word) != expected) {
    state.SkipWithError("unexpected answer");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(dictionary.isKnown(word));
}
BENCHMARK_CAPTURE(BM_IsKnown, russian, "распознавание", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IsKnown, english, "dictation", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IsKnown, misspelt_russian, "распознование", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IsKnown, unknown_latin_all_five, "kubernetesy", false)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik::spelling

BENCHMARK_MAIN();
