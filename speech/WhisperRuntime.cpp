#include "speech/WhisperRuntime.h"

#include "speech/MLXWhisperError.h"
#include "speech/WhisperAudio.h"
#include "speech/tensor/MemoryAccounting.h"
#include "speech/tensor/Safetensors.h"

namespace tovik::speech {

namespace {

// The runtime decodes 30-second windows only.
constexpr std::int64_t kAudioContext = 1500;

}  // namespace

WhisperRuntime::WhisperRuntime(std::unique_ptr<WhisperModel> model, std::unique_ptr<WhisperTokenizer> tokenizer,
                               Tensor melFilters, const Options& options, GPUWorkGate* gate, const Clock* clock)
    : gate_(gate),
      clock_(clock),
      dims_(model->dims()),
      model_(std::move(model)),
      weightsFile_(model_->weightsFile()),
      tokenizer_(std::move(tokenizer)),
      melFilters_(std::move(melFilters)),
      trimCache_(options.trimCacheAfterTranscribe) {
  // A quit, or a weights file that changed under the computation (whose result is refused
  // then): the decode and the encoding end at their next token or part.
  auto closing = [this, gate] { return gate->isClosing() || weightsFileChanged(); };
  decoder_ = options.samplerSeed
                 ? std::make_unique<WhisperDecoder>(*model_, *tokenizer_, closing, TokenSampler(*options.samplerSeed))
                 : std::make_unique<WhisperDecoder>(*model_, *tokenizer_, closing);
}

std::shared_ptr<WhisperRuntime> WhisperRuntime::loadNow(const std::filesystem::path& directory,
                                                        const Options& options, GPUWorkGate* gate,
                                                        const Clock* clock) {
  if (options.cacheLimit) memory::setCacheLimit(*options.cacheLimit);
  std::unique_ptr<WhisperTokenizer> tokenizer;
  Tensor filters;
  WhisperModel::LoadControl control;
  // What this runtime needs of the configuration, before the weights are read.
  control.configured = [&](const WhisperDimensions& dims) {
    if (dims.nAudioCtx != kAudioContext) {
      throw WhisperModelError(WhisperModelError::Case::badConfig,
                              "n_audio_ctx " + std::to_string(dims.nAudioCtx) + ": only 30-second windows (" +
                                  std::to_string(kAudioContext) + ") can be decoded");
    }
    const int languages = static_cast<int>(dims.numLanguages());
    tokenizer = options.bundle ? WhisperTokenizer::multilingual(languages, *options.bundle)
                               : WhisperTokenizer::multilingual(languages);
    if (dims.nVocab != tokenizer->vocabularySize()) {
      throw WhisperModelError(WhisperModelError::Case::badConfig,
                              "n_vocab " + std::to_string(dims.nVocab) + " differs from the tokenizer's " +
                                  std::to_string(tokenizer->vocabularySize()));
    }
    filters = options.bundle ? WhisperAudio::melFilters(dims.nMels, *options.bundle) : WhisperAudio::melFilters(dims.nMels);
  };
  // A quit closes the gate: the load ends at its next part rather than hold the quit up.
  control.stopRequested = [gate] { return gate->isClosing(); };
  std::unique_ptr<WhisperModel> model;
  try {
    model = WhisperModel::load(directory, options.attention, options.quantizeOnLoad, control);
  } catch (...) {
    // What the failed load took goes back to the system, not only to the heap.
    tokenizer.reset();
    filters = Tensor();
    memory::clearCache();
    throw;
  }
  model->encoder().evalEvery = options.encoderEvalInterval;
  memory::clearCache();
  return std::shared_ptr<WhisperRuntime>(
      new WhisperRuntime(std::move(model), std::move(tokenizer), std::move(filters), options, gate, clock));
}

Task<std::shared_ptr<WhisperRuntime>> WhisperRuntime::load(std::filesystem::path directory, Options options,
                                                           GPUWorkGate* gate, const Clock* clock) {
  // A thread of its own: a load takes seconds and must not wait behind, or hold up, the
  // recognition of a runtime that is still in use.
  SerialQueue loader("app.tovik.whisper.load");
  auto body = [&] { return gate->run([&] { return loadNow(directory, options, gate, clock); }); };
  std::shared_ptr<WhisperRuntime> runtime = co_await loader.run(std::move(body));
  co_return runtime;
}

void WhisperRuntime::requireLoaded() const {
  if (!model_ || !decoder_) throw MLXWhisperError::unloaded();
}

bool WhisperRuntime::weightsFileChanged() const {
  const std::shared_ptr<const MappedFile> file = weightsFile_.lock();
  return file && !file->isIntact();
}

void WhisperRuntime::requireIntactWeights() const {
  if (weightsFileChanged()) throw MLXWhisperError::modelFileChanged();
}

template <class Body>
auto WhisperRuntime::onIntactWeights(Body&& body) {
  requireIntactWeights();
  try {
    auto result = body();
    requireIntactWeights();
    return result;
  } catch (...) {
    // Unless the quit ended it, a computation whose file changed failed of that (or stopped
    // for it).
    if (!gate_->isClosing()) requireIntactWeights();
    throw;
  }
}

Task<WhisperRuntime::Output> WhisperRuntime::transcribe(std::vector<float> samples, Request request) {
  auto body = [&] {
    return gate_->run([&] {
      const bool longTake = samples.size() > 960000;  // 60 s
      try {
        Output output = onIntactWeights([&] { return transcribeNow(samples, request); });
        if (trimCache_ || longTake) memory::clearCache();
        return output;
      } catch (...) {
        if (trimCache_ || longTake) memory::clearCache();
        throw;
      }
    });
  };
  Output output = co_await queue_.run(std::move(body));
  co_return output;
}

Task<WhisperRuntime::WindowOutput> WhisperRuntime::transcribeWindow(std::vector<float> melInput,
                                                                     std::optional<std::string> language,
                                                                     Request request) {
  auto body = [&] {
    return gate_->run([&] {
      try {
        WindowOutput output = onIntactWeights([&] { return transcribeWindowNow(melInput, language, request); });
        if (trimCache_) memory::clearCache();
        return output;
      } catch (...) {
        if (trimCache_) memory::clearCache();
        throw;
      }
    });
  };
  WindowOutput output = co_await queue_.run(std::move(body));
  co_return output;
}

Task<WhisperRuntime::Probe> WhisperRuntime::probe(std::vector<float> samples, std::vector<int> promptTokens,
                                                   std::string language, int top) {
  auto body = [&] {
    return gate_->run([&] { return onIntactWeights([&] { return probeNow(samples, promptTokens, language, top); }); });
  };
  Probe result = co_await queue_.run(std::move(body));
  co_return result;
}

Task<void> WhisperRuntime::unload() {
  auto body = [this] {
    try {
      gate_->run([this] {
        decoder_.reset();
        model_.reset();
        memory::clearCache();
      });
    } catch (...) {
      // After quit the gate refuses the body; there is nothing left to release then.
    }
  };
  co_await queue_.run(std::move(body));
}

}  // namespace tovik::speech
