// The transcriber's own work around the model: building the vocabulary prompt, and the
// planning of one prefetch call (settled windows, their fingerprints and mel inputs).

#include <benchmark/benchmark.h>

#include <random>

#include "core/text/Vocabulary.h"
#include "speech/PromptBuilder.h"
#include "speech/WindowPlan.h"
#include "tests/speech/transcriber/SyntheticSpeech.h"

namespace {

using namespace tovik;
using namespace tovik::speech;

const WhisperTokenizer& tokenizer() {
  static const auto instance = WhisperTokenizer::multilingual(100, ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR));
  return *instance;
}

// The glossary's 280 terms and 20 of the user's own.
std::vector<std::string> threeHundredTerms() {
  auto terms = Vocabulary::defaultDeveloperGlossary().terms();
  for (int i = 0; i < 20; ++i) terms.push_back("Проект" + std::to_string(i));
  return terms;
}

void BM_PromptCold300Terms(benchmark::State& state) {
  const auto terms = threeHundredTerms();
  for (auto _ : state) {
    PromptBuilder builder({});
    benchmark::DoNotOptimize(builder.prompts(terms, std::nullopt, {"ru", "en"}, tokenizer()));
  }
}
BENCHMARK(BM_PromptCold300Terms)->Unit(benchmark::kMillisecond);

void BM_PromptCached300Terms(benchmark::State& state) {
  const auto terms = threeHundredTerms();
  PromptBuilder builder({});
  builder.prompts(terms, std::nullopt, {"ru", "en"}, tokenizer());
  for (auto _ : state) benchmark::DoNotOptimize(builder.prompts(terms, std::nullopt, {"ru", "en"}, tokenizer()));
}
BENCHMARK(BM_PromptCached300Terms)->Unit(benchmark::kMicrosecond);

void planOnce(benchmark::State& state, const std::vector<float>& recording) {
  const WindowPlan::Trim trim = SpeechTrimmer::Parameters{};
  std::int64_t windows = 0;
  for (auto _ : state) {
    const auto settled = WindowPlan::settled(recording, trim);
    for (const auto& window : settled.windows) {
      benchmark::DoNotOptimize(WindowPlan::fingerprint(recording, window));
      benchmark::DoNotOptimize(WindowPlan::melInput(recording, window));
    }
    windows = static_cast<std::int64_t>(settled.windows.size());
  }
  state.counters["windows"] = static_cast<double>(windows);
}

// 120 s of recording: speech settles its windows after the first chunk's voicing test; noise
// runs the test over all four chunks and plans from the whole span.
void BM_PrefetchPlanning120sSpeech(benchmark::State& state) {
  static const auto recording = testing::speechLike(120, 1);
  planOnce(state, recording);
}
BENCHMARK(BM_PrefetchPlanning120sSpeech)->Unit(benchmark::kMillisecond);

void BM_PrefetchPlanning120sNoise(benchmark::State& state) {
  static const auto recording = [] {
    std::mt19937 random(3);
    std::normal_distribution<float> gauss(0.0f, 0.05f);
    std::vector<float> samples(120 * 16000);
    for (float& s : samples) s = gauss(random);
    return samples;
  }();
  planOnce(state, recording);
}
BENCHMARK(BM_PrefetchPlanning120sNoise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
