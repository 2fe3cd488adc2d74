// A whole 5-s take through the recogniser's stages on the large-v3-turbo shape with generated
// 8-bit weights (groups of 64): the log-mel spectrogram, the encoder, the decoder's
// cross-attention projection (once per window), language detection, the prompt pass with 100
// prompt tokens and 20 greedy tokens (sample length 20, no fallback). Each stage's wall time
// per take is a counter (seconds), beside the take's total and the tensor layer's peak memory.
// A token's cost in the take (`token_ms`) is the decode of 20 tokens less the decode of one
// (the prompt pass and the first token), per token between them; `step_ms` is an isolated
// decoder step (the model's step with its logits, as tovik_whisper_bench times it) in the same
// process, and `token_over_step` the one over the other. One take runs untimed first: the
// first take after a load is tovik_whisper_first_window_bench's. Run at the machine's thread
// count (threads:0) and at 2 threads.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numeric>

#include "bench/BenchModelShape.h"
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
    options.dims = bench::benchModelDimensions();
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

  const auto takeOnce = [&](double& mel, double& encode, double& cross, double& detect, double& decode, double& tokens) {
    auto phase = std::chrono::steady_clock::now();
    const Tensor spectrogram = WhisperAudio::logMelSpectrogram(samples, t.filters, WhisperAudio::nSamples);
    const Tensor window = WhisperAudio::padOrTrim(spectrogram, WhisperAudio::nFrames);
    mel += since(phase);
    phase = std::chrono::steady_clock::now();
    const Tensor features = t.decoder->encode(window);
    encode += since(phase);
    phase = std::chrono::steady_clock::now();
    WhisperDecoder::Window prepared = t.decoder->window(features);
    cross += since(phase);
    phase = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(t.decoder->detectLanguage(prepared, {"ru", "en"}));
    detect += since(phase);
    phase = std::chrono::steady_clock::now();
    const WhisperDecodeResult result = t.decoder->decode(prepared, options);
    decode += since(phase);
    tokens += static_cast<double>(result.tokens.size());
    return prepared;
  };
  double ignored[6] = {};
  takeOnce(ignored[0], ignored[1], ignored[2], ignored[3], ignored[4], ignored[5]);
  memory::clearCache();

  double mel = 0, encode = 0, cross = 0, detect = 0, prompt = 0, decode = 0, total = 0, tokens = 0;
  double oneToken = 0, stepTime = 0, steps = 0;
  std::int64_t peak = 0;
  for (auto _ : state) {
    memory::resetPeak();
    const auto start = std::chrono::steady_clock::now();
    const WhisperDecoder::Window prepared = takeOnce(mel, encode, cross, detect, decode, tokens);
    total += since(start);
    peak = std::max(peak, memory::peakBytes());
    state.PauseTiming();
    // The prompt pass alone (the decode's first step), and the decode of one token.
    auto phase = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(t.decoder->firstStepLogits(prepared, options));
    prompt += since(phase);
    WhisperDecodeOptions first = options;
    first.sampleLength = 1;
    phase = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(t.decoder->decode(prepared, first));
    oneToken += since(phase);
    // Isolated steps after the same prompt, each at the same position (the cache rewound).
    auto warm = prepared.cross;
    const auto initial = t.decoder->initialTokens(options).tokens;
    Tensor ids = Tensor::empty({1, static_cast<std::int64_t>(initial.size())}, DType::int32);
    std::copy(initial.begin(), initial.end(), ids.mutableData<std::int32_t>());
    t.model->decoder()(ids, prepared.features, warm);
    Tensor token = Tensor::empty({1, 1}, DType::int32);
    token.mutableData<std::int32_t>()[0] = 440;
    const std::int64_t at[] = {0};
    for (int i = 0; i < 20; ++i) {
      auto cache = warm;
      phase = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(t.model->decoder().logits(token, prepared.features, cache, at).bytes());
      if (i >= 2) {  // past the first two, as a warm benchmark's iterations
        stepTime += since(phase);
        ++steps;
      }
    }
    memory::clearCache();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  const double tokenMs = tokens > n ? 1e3 * (decode - oneToken) / (tokens - n) : 0, stepMs = steps > 0 ? 1e3 * stepTime / steps : 0;
  state.counters["threads"] = threads;
  state.counters["mel_s"] = mel / n;
  state.counters["encoder_s"] = encode / n;
  state.counters["cross_s"] = cross / n;
  state.counters["detect_s"] = detect / n;
  state.counters["prompt_pass_s"] = prompt / n;
  state.counters["decode_s"] = decode / n;
  state.counters["token_ms"] = tokenMs;
  state.counters["step_ms"] = stepMs;
  state.counters["token_over_step"] = stepMs > 0 ? tokenMs / stepMs : 0;
  state.counters["tokens"] = tokens / n;
  state.counters["take_s"] = total / n;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["weights_MB"] = static_cast<double>(memory::activeBytes()) / 1e6;
  omp_set_num_threads(previousThreads);
}
BENCHMARK(BM_WholeTake)->Arg(0)->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(bench::briefOr(3, 1));

}  // namespace
}  // namespace tovik::speech

int main(int argc, char** argv) { return tovik::bench::runModelBenchmarks(argc, argv); }
