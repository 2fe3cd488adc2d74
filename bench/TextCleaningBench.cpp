// What cleaning one dictation costs: the rule cleaner runs on every dictation, so it must stay
// far below the recogniser's time (the aim is under 2 ms for 300 words with 300 terms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/SyllableWords.h"
#include "core/text/FidelityGuard.h"
#include "core/text/PhraseLoopCollapser.h"
#include "core/text/RuleCleaner.h"

namespace tovik {
namespace {

std::string syllableWord(unsigned n) { return bench::syllableWord(n, "ск"); }

Vocabulary vocabularyOf(int count) {
  Vocabulary v;
  for (int i = 0; i < count; ++i) {
    const std::string alias = syllableWord(static_cast<unsigned>(i) + 20);
    std::vector<std::string> aliases{alias};
    if (i % 3 == 0) aliases.push_back(alias + " " + syllableWord(static_cast<unsigned>(i) * 7 + 3));
    v.entries.push_back({Uuid::random(), "Term" + std::to_string(i), aliases});
  }
  return v;
}

// About 300 words of Russian and English dictation with fillers, repeated words, spoken
// self-corrections and vocabulary aliases, as a long take produces them.
std::string dictationOf(int targetWords) {
  static const char* sentences[] = {
      "ну, короче, я завтра приду на встречу и покажу отчёт",
      "встретимся в пятницу, нет, в субботу после обеда",
      "эээ мы обсудили план и я я думаю что это это очень очень важно",
      "купи молоко, вернее, кефир. И хлеб не забудь",
      "so we need to deploy the the service, I mean, the new service today",
      "потом открой {0} и проверь что {1} работает",
      "типа, надо обновить {2} до последней версии",
      "хм, интересно, а что скажет команда про {3}",
      "нужно три, нет, четыре сервера для нагрузки",
      "well, I think the build is green now",
  };
  std::string text;
  int words = 0;
  unsigned term = 0;
  for (int i = 0; words < targetWords; ++i) {
    std::string sentence = sentences[i % 10];
    for (char slot = '0'; slot <= '3'; ++slot) {
      const std::string marker = std::string("{") + slot + "}";
      for (auto at = sentence.find(marker); at != std::string::npos; at = sentence.find(marker)) {
        sentence.replace(at, marker.size(), syllableWord((term++ * 37) % 300 + 20));
      }
    }
    for (char c : sentence) words += (c == ' ');
    ++words;
    if (!text.empty()) text += ' ';
    text += sentence;
  }
  return text;
}

const std::vector<std::string> kRuEn{"ru", "en"};

void BM_CleanDictation300WordsWith300Terms(benchmark::State& state) {
  const RuleCleaner cleaner(vocabularyOf(300));
  const std::string text = dictationOf(300);
  for (auto _ : state) {
    std::string out = cleaner.cleanSync(text, kRuEn);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CleanDictation300WordsWith300Terms)->Unit(benchmark::kMicrosecond);

void BM_CleanDictation300WordsWithoutVocabulary(benchmark::State& state) {
  const RuleCleaner cleaner(Vocabulary::empty());
  const std::string text = dictationOf(300);
  for (auto _ : state) {
    std::string out = cleaner.cleanSync(text, kRuEn);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CleanDictation300WordsWithoutVocabulary)->Unit(benchmark::kMicrosecond);

void BM_ReplaceAliases300WordsWith300Terms(benchmark::State& state) {
  const VocabularyReplacer replacer(vocabularyOf(300));
  const std::string text = dictationOf(300);
  for (auto _ : state) {
    std::string out = replacer.apply(text);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ReplaceAliases300WordsWith300Terms)->Unit(benchmark::kMicrosecond);

// Done whenever the vocabulary changes.
void BM_BuildCleanerWith300Terms(benchmark::State& state) {
  const Vocabulary vocabulary = vocabularyOf(300);
  for (auto _ : state) {
    RuleCleaner cleaner(vocabulary);
    benchmark::DoNotOptimize(cleaner);
  }
}
BENCHMARK(BM_BuildCleanerWith300Terms)->Unit(benchmark::kMicrosecond);

// A speaker stalling: 1,000 words of «ну» and «вот» in a random order, as one run (0), with
// commas now and then (1), as sentences of runs (2), or with tabs and double spaces between
// the words (3), ending in «Ну, ладно», which must come out cleaned. Aim: the rule cleaner
// under 5 ms on any such mix.
std::string stallingOf(int words, int mix) {
  std::uint64_t seed = 43;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(seed >> 33);
  };
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i > 0) {
      if (mix == 1 && next() % 4 == 0) {
        text += ", ";
      } else if (mix == 2 && next() % 12 == 0) {
        text += ". ";
      } else {
        text += mix == 3 ? (next() % 2 ? "  " : " \t") : " ";
      }
    }
    text += next() % 2 ? "ну" : "вот";
  }
  return text + ". Ну, ладно";
}

void BM_CleanStalling1000Words(benchmark::State& state) {
  const RuleCleaner cleaner(Vocabulary::defaultDeveloperGlossary());
  const std::string text = stallingOf(1000, static_cast<int>(state.range(0)));
  const std::string cleaned = cleaner.cleanSync(text, kRuEn);
  if (!cleaned.ends_with(". Ладно.")) {
    state.SkipWithError("the scan did not reach the end of the text");
  }
  for (auto _ : state) {
    std::string out = cleaner.cleanSync(text, kRuEn);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CleanStalling1000Words)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The recogniser runs the phrase-loop collapser on every transcription; most have no loop.
// Aim: under 1 ms for 300 words, nothing beside recognition.
void BM_CollapseTranscript300WordsWithoutLoop(benchmark::State& state) {
  const std::string text = dictationOf(300);
  for (auto _ : state) {
    PhraseLoopCollapser::Result out = PhraseLoopCollapser::collapse(text);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CollapseTranscript300WordsWithoutLoop)->Unit(benchmark::kMicrosecond);

// A decoder lost in a loop: a phrase 60 times and a 400-character laugh.
void BM_CollapseLoopingTranscript(benchmark::State& state) {
  std::string text = dictationOf(60);
  for (int i = 0; i < 60; ++i) text += " спасибо за просмотр";
  text += " ";
  for (int i = 0; i < 200; ++i) text += "ха";
  for (auto _ : state) {
    PhraseLoopCollapser::Result out = PhraseLoopCollapser::collapse(text);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CollapseLoopingTranscript)->Unit(benchmark::kMicrosecond);

// The fidelity guard judges every model rewrite. Aim: under 2 ms for 300 words, like the
// rule cleaner, so it adds nothing noticeable to the model's own time.
void BM_GuardEvaluate300Words(benchmark::State& state) {
  const FidelityGuard guard(FidelityGuard::Config(), vocabularyOf(300));
  const std::string source = RuleCleaner(vocabularyOf(300)).cleanSync(dictationOf(300), kRuEn);
  std::string candidate = source;
  for (auto at = candidate.find(" и "); at != std::string::npos; at = candidate.find(" и ", at + 3)) {
    candidate.replace(at, 3, ", и ");
  }
  // An early rejection would time only the first checks.
  if (!guard.evaluate(source, candidate).isAccepted()) state.SkipWithError("the candidate must pass every check");
  for (auto _ : state) {
    FidelityGuard::Verdict verdict = guard.evaluate(source, candidate);
    benchmark::DoNotOptimize(verdict);
  }
}
BENCHMARK(BM_GuardEvaluate300Words)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
