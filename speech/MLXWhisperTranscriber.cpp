/*
 * Puts a thin front on `TranscriberEngine`. Each asynchronous call builds the engine's task and
 * passes it to `handOff` with the executor and the engine's scope, so callers elsewhere can await
 * it. `lastPrepare` and `lastDiagnostics` skip that path and read the engine directly, which is
 * why they belong on its executor. The two static helpers share no state with the engine.
 */
#include "speech/MLXWhisperTranscriber.h"

#include <algorithm>
#include <cmath>

#include "core/async/Handoff.h"
#include "speech/TranscriberEngine.h"

namespace tovik::speech {

MLXWhisperTranscriber::MLXWhisperTranscriber(Options options, MLXWhisperModelManager manager,
                                             std::shared_ptr<RecognitionRuntimeLoader> loader, Executor& executor,
                                             const Clock& clock)
    : executor_(&executor),
      engine_(std::make_unique<TranscriberEngine>(std::move(options), std::move(manager), std::move(loader), executor,
                                                  clock)) {}

MLXWhisperTranscriber::~MLXWhisperTranscriber() {
  // On the executor the engine simply dies in place as a member. Elsewhere ownership moves into
  // the posted closure, leaving `engine_` null for the member destruction that follows.
  if (executor_->isCurrent()) return;
  // Its tasks live on the executor: they end there, after the work already posted.
  executor_->post([engine = std::move(engine_)]() mutable { engine.reset(); });
}

Task<bool> MLXWhisperTranscriber::isReady() { return handOff(executor_, &engine_->scope(), engine_->isReady()); }

Task<void> MLXWhisperTranscriber::prepare(std::function<void(double)> progress) {
  return handOff(executor_, &engine_->scope(), engine_->prepare(std::move(progress)));
}

Task<void> MLXWhisperTranscriber::unload() { return handOff(executor_, &engine_->scope(), engine_->unload()); }

Task<Transcription> MLXWhisperTranscriber::transcribe(AudioBuffer audio, DictationContext context) {
  return handOff(executor_, &engine_->scope(), engine_->transcribe(std::move(audio), std::move(context)));
}

Task<std::optional<std::int64_t>> MLXWhisperTranscriber::prefetch(AudioBuffer audio, DictationContext context,
                                                                  int session) {
  return handOff(executor_, &engine_->scope(), engine_->prefetch(std::move(audio), std::move(context), session));
}

Task<void> MLXWhisperTranscriber::discardPrefetch(int session) {
  return handOff(executor_, &engine_->scope(), engine_->discardPrefetch(session));
}

Task<WhisperRuntime::Probe> MLXWhisperTranscriber::probe(AudioBuffer audio, std::vector<int> promptTokens,
                                                         std::string language, int top) {
  return handOff(executor_, &engine_->scope(),
                 engine_->probe(std::move(audio), std::move(promptTokens), std::move(language), top));
}

std::optional<MLXWhisperTranscriber::PrepareReport> MLXWhisperTranscriber::lastPrepare() const {
  return engine_->lastPrepare();
}

MLXWhisperTranscriber::Diagnostics MLXWhisperTranscriber::lastDiagnostics() const {
  return engine_->lastDiagnostics();
}

// Splits 4000 samples into frames of 1600, 1600 and 800. Taking the loudest frame instead of one
// mean keeps a short word in a long quiet take from being averaged away.
float MLXWhisperTranscriber::peakFrameRMS(std::span<const float> samples) {
  constexpr std::size_t frame = 1600;
  float peak = 0;
  for (std::size_t start = 0; start < samples.size(); start += frame) {
    const std::size_t end = std::min(samples.size(), start + frame);
    float sum = 0;
    for (std::size_t i = start; i < end; ++i) sum += samples[i] * samples[i];
    // Divides by the frame's real length: a lone frame of 800 samples at 0.01 gives 0.01, where
    // dividing by 1600 would give about 0.007.
    peak = std::max(peak, std::sqrt(sum / static_cast<float>(end - start)));
  }
  return peak;
}

std::vector<float> MLXWhisperTranscriber::warmupSamples() {
  std::vector<float> samples(24000);
  std::uint32_t state = 0x9E3779B9u;
  for (auto& sample : samples) {
    // Unsigned arithmetic wraps modulo 2^32, so each call yields the same sequence.
    state = state * 1664525u + 1013904223u;
    // The shift leaves 24 bits, which a float holds exactly. A shifted value of 0 gives -0.001 and
    // 8388608 gives 0; +0.001 itself is not reached.
    sample = (static_cast<float>(state >> 8) * 0x1p-24f - 0.5f) * 0.002f;
  }
  return samples;
}

}  // namespace tovik::speech
