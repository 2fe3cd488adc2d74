#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/async/Clock.h"
#include "core/async/SerialQueue.h"
#include "core/async/Task.h"
#include "speech/GPUWorkGate.h"
#include "speech/ResourceBundle.h"
#include "speech/WhisperDecoder.h"
#include "speech/WhisperRequest.h"
#include "speech/WindowDecision.h"

namespace tovik::speech {

// One loaded Whisper model ready to recognise speech: the model, its decoder, tokenizer and
// mel filter bank, and the serial queue "app.tovik.whisper" on which all of its model work
// runs inside the work gate, one body at a time in submission order. Callers suspend until
// their body has run. The runtime writes no log lines; it reports timings, counts and
// decisions in its results. The owner keeps it alive until its operations have finished.
class WhisperRuntime {
 public:
  using Request = WhisperRequest;
  using LanguageProbs = std::map<std::string, float>;

  // What the runtime takes of the transcriber's options.
  struct Options {
    WhisperAttentionImplementation attention = WhisperAttentionImplementation::fused;
    std::optional<WhisperModel::LoadTimeQuantization> quantizeOnLoad;
    std::optional<std::size_t> cacheLimit;  // bytes; process-wide
    bool trimCacheAfterTranscribe = true;
    int encoderEvalInterval = 4;
    // The resources (token ranks, filter banks); none: the bundle beside the program.
    std::optional<ResourceBundle> bundle;
    // The sampler's seed; none: seeded from the system's entropy.
    std::optional<std::uint64_t> samplerSeed;
  };

  struct Output {
    std::string text;
    std::string language;
    LanguageProbs languageProbs;
    double melTime = 0, encodeTime = 0, decodeTime = 0;  // seconds
    std::int64_t tokens = 0;
    std::int64_t candidates = 0;
    std::int64_t windows = 0;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
    float temperature = 0;
    std::int64_t mlxPeakMemory = 0;
    std::vector<std::int64_t> skippedWindows;  // numbered from 1
    std::vector<std::int64_t> budgetWindows;
    std::vector<std::string> windowTexts;
  };

  struct WindowOutput {
    std::string text;
    std::string language;
    LanguageProbs languageProbs;
    double encodeTime = 0, decodeTime = 0, melTime = 0;
    std::int64_t tokens = 0;
    std::int64_t candidates = 0;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
    float temperature = 0;
    bool hitTokenBudget = false;
    bool isSilence = false;
    std::int64_t mlxPeakMemory = 0;
  };

  struct Probe {
    std::vector<float> features;
    std::vector<int> initialTokens;
    std::vector<std::pair<int, float>> topLogits;  // highest first
  };

  // Loads on a worker thread of its own, inside `gate`. Errors of the model, the tokenizer
  // and the filter bank pass unchanged; a model this runtime cannot run (audio context other
  // than 1500, vocabulary other than the tokenizer's) is WhisperModelError.badConfig, found
  // before the weights are read. Once the gate closes, before or during the load (at its next
  // part): CancellationError. A failed load gives back the memory it took. `gate` and `clock`
  // outlive the runtime.
  static Task<std::shared_ptr<WhisperRuntime>> load(std::filesystem::path directory, Options options,
                                                    GPUWorkGate* gate, const Clock* clock);

  // Each fails with MLXWhisperError.unloaded after `unload`, and with CancellationError once
  // the gate has closed.
  Task<Output> transcribe(std::vector<float> samples, Request request);
  Task<WindowOutput> transcribeWindow(std::vector<float> melInput, std::optional<std::string> language,
                                      Request request);
  Task<Probe> probe(std::vector<float> samples, std::vector<int> promptTokens, std::string language, int top);
  // Drops the model and the decoder; the tokenizer stays. Never fails.
  Task<void> unload();

  const WhisperTokenizer& tokenizer() const { return *tokenizer_; }
  const WhisperDimensions& dimensions() const { return dims_; }
  // Whether the model's weights file changed on disk since the load (MappedFile::isIntact):
  // the model is to be loaded again before it is used. Work asked meanwhile, and work during
  // which it changes, fails with MLXWhisperError.modelFileChanged. False once unloaded; safe
  // on any thread.
  bool weightsFileChanged() const;

  WhisperRuntime(const WhisperRuntime&) = delete;
  WhisperRuntime& operator=(const WhisperRuntime&) = delete;

 private:
  WhisperRuntime(std::unique_ptr<WhisperModel> model, std::unique_ptr<WhisperTokenizer> tokenizer, Tensor melFilters,
                 const Options& options, GPUWorkGate* gate, const Clock* clock);
  static std::shared_ptr<WhisperRuntime> loadNow(const std::filesystem::path& directory, const Options& options,
                                                 GPUWorkGate* gate, const Clock* clock);

  struct Decided {
    WindowDecision::Choice choice;
    bool isSilence = false;
    std::string language;
    LanguageProbs languageProbs;
    double decodeTime = 0;
  };
  Decided decideWindow(const Tensor& features, const std::optional<std::string>& language, const Request& request,
                       std::span<const float> audio, double durationSeconds);
  void requireLoaded() const;
  void requireIntactWeights() const;
  // Runs a model computation on weights that are the file's: refused before it when the file
  // changed since the load, and its result (or its failure, which the changed weights may have
  // caused) refused after it when the file changed meanwhile. The quit's cancellation passes
  // unchanged.
  template <class Body>
  auto onIntactWeights(Body&& body);
  Output transcribeNow(const std::vector<float>& samples, const Request& request);
  WindowOutput transcribeWindowNow(const std::vector<float>& melInput, const std::optional<std::string>& language,
                                   const Request& request);
  Probe probeNow(const std::vector<float>& samples, const std::vector<int>& promptTokens, const std::string& language,
                 int top);
  Tensor encodeTimed(const Tensor& mel, double& seconds);
  double now() const { return clock_->uptime(); }

  GPUWorkGate* gate_;
  const Clock* clock_;
  WhisperDimensions dims_;
  std::unique_ptr<WhisperModel> model_;
  std::weak_ptr<const MappedFile> weightsFile_;  // the model's, as it was loaded
  std::unique_ptr<WhisperTokenizer> tokenizer_;
  std::unique_ptr<WhisperDecoder> decoder_;
  Tensor melFilters_;
  bool trimCache_;
  // Last, so that it stops (after running what is queued) before the model goes.
  SerialQueue queue_{"app.tovik.whisper"};
};

}  // namespace tovik::speech
