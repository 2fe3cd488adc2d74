// A whole 5-s take through the recogniser's stages on the large-v3-turbo shape with generated
// 8-bit weights (groups of 64): the log-mel spectrogram, the encoder, the decoder's
// cross-attention projection (once per window), language detection, the prompt pass with 100
// prompt tokens and 20 greedy tokens (sample length 20, no fallback). Each stage's wall time per take is a counter (seconds), beside the take's total
// and the tensor layer's peak memory; `step` is one decoding step after the prompt pass.
// Run at the machine's thread count (threads:0) and at 2 threads.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numeric>

#include "bench/ModelBenchMain.h"
#include "speech/WhisperAudio.h"
#include "speech/WhisperDecoder.h"
#include "speech/tensor/MemoryAccounting.h"
#include "tools/whisper/TestModel.h"

namespace tovik::speech {
namespace {

struct Turbo {
  std::unique_ptr<WhisperModel> model;
  std::unique_ptr<WhisperTokenizer> tokenizer;
  std::unique_ptr<WhisperDecoder> decoder;
  Tensor filters;
};

Turbo& turbo() {
  static Turbo loaded = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("tovik-bench-take-" + std::to_string(::getpid()));
    tools::TestModelOptions options;
    options.dims = tools::largeV3TurboDimensions();
    options.quantization = WhisperQuantization{64, 8};
    tools::writeTestModel(dir, options);
    Turbo t;
    t.model = WhisperModel::load(dir);
    std::filesystem::remove_all(dir);  // the mapping keeps the data
    const ResourceBundle bundle(TOVIK_SPEECH_BUNDLE_DIR);
    t.tokenizer = WhisperTokenizer::multilingual(static_cast<int>(t.model->dims().numLanguages()), bundle);
    t.decoder = std::make_unique<WhisperDecoder>(*t.model, *t.tokenizer, nullptr, TokenSampler(1));
    t.filters = WhisperAudio::melFilters(t.model->dims().nMels, bundle);
    return t;
  }();
  return loaded;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WholeTake(benchmark::State& state) {
  auto& t = turbo();
  const int previousThreads = omp_get_max_threads();
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
  omp_set_num_threads(threads);
  std::vector<float> samples(5 * 16000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = 0.1f * std::sin(static_cast<float>(i) * 0.07f) * std::sin(static_cast<float>(i) * 0.0011f);
  }
  WhisperDecodeOptions options;
  options.language = "ru";
  options.promptTokens.resize(100);
  std::iota(options.promptTokens.begin(), options.promptTokens.end(), 1000);
  options.sampleLength = 20;

  double mel = 0, encode = 0, cross = 0, detect = 0, prompt = 0, decode = 0, total = 0, tokens = 0;
  std::int64_t peak = 0;
  for (auto _ : state) {
    memory::resetPeak();
    const auto start = std::chrono::steady_clock::now();
    auto phase = start;
    const Tensor spectrogram = WhisperAudio::logMelSpectrogram(samples, t.filters, WhisperAudio::nSamples);
    const Tensor window = WhisperAudio::padOrTrim(spectrogram, WhisperAudio::nFrames);
    mel += since(phase);
    phase = std::chrono::steady_clock::now();
    const Tensor features = t.decoder->encode(window);
    encode += since(phase);
    phase = std::chrono::steady_clock::now();
    const WhisperDecoder::Window prepared = t.decoder->window(features);
    cross += since(phase);
    phase = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(t.decoder->detectLanguage(prepared, {"ru", "en"}));
    detect += since(phase);
    phase = std::chrono::steady_clock::now();
    const WhisperDecodeResult result = t.decoder->decode(prepared, options);
    decode += since(phase);
    total += since(start);
    tokens += static_cast<double>(result.tokens.size());
    peak = std::max(peak, memory::peakBytes());
    // The prompt pass alone (the decode's first step), timed outside the take.
    state.PauseTiming();
    phase = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(t.decoder->firstStepLogits(prepared, options));
    prompt += since(phase);
    memory::clearCache();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["threads"] = threads;
  state.counters["mel_s"] = mel / n;
  state.counters["encoder_s"] = encode / n;
  state.counters["cross_s"] = cross / n;
  state.counters["detect_s"] = detect / n;
  state.counters["prompt_pass_s"] = prompt / n;
  state.counters["decode_s"] = decode / n;
  state.counters["step_ms"] = tokens > n ? 1e3 * (decode - prompt) / (tokens - n) : 0;
  state.counters["tokens"] = tokens / n;
  state.counters["take_s"] = total / n;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["weights_MB"] = static_cast<double>(memory::activeBytes()) / 1e6;
  omp_set_num_threads(previousThreads);
}
BENCHMARK(BM_WholeTake)->Arg(0)->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace tovik::speech

int main(int argc, char** argv) { return tovik::bench::runModelBenchmarks(argc, argv); }
