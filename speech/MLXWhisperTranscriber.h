#pragma once

// The speech recogniser as the dictation core sees it: it drops takes that are too short or
// silent, builds the vocabulary prompt, trims silence or follows the window plan while
// reusing windows decoded during the recording, runs the runtime, filters invented phrases and
// collapses phrase loops. Its operations run one at a time on its own executor (a worker of
// its own in the program, a ManualExecutor in tests); callers on any executor await them.
// Waits (the preparation, runtime calls, windows decoded ahead) release that executor; no
// model computation runs on it. Destroy it on its executor, or with its executor still
// running: its state is then destroyed there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/Clock.h"
#include "core/contracts/Contracts.h"
#include "speech/RecognitionRuntime.h"
#include "speech/SpeechTrimmer.h"
#include "speech/WhisperModel.h"
#include "speech/models/MLXWhisperModelManager.h"

namespace tovik::speech {

class TranscriberEngine;

class MLXWhisperTranscriber final : public Transcriber, public IncrementalTranscribing, public ModelUnloading {
 public:
  struct Options {
    std::string modelID = "mlx-community/whisper-large-v3-turbo-8bit";
    std::optional<std::filesystem::path> modelDirectory;  // set: loaded from here, the manager is not asked
    bool useVocabularyPrompt = true;
    int maxPromptTokens = 223;
    bool prioritizePromptTerms = true;
    std::optional<std::string> customPrompt;
    bool temperatureFallback = true;
    float compressionRatioThreshold = 2.4f;
    std::optional<float> noSpeechThreshold = 0.6f;
    float logprobThreshold = -1.0f;
    std::optional<float> silenceGateRMS = 0.002f;  // on the take's peak 100-ms RMS
    std::optional<SpeechTrimmer::Parameters> trimSilence = SpeechTrimmer::Parameters{};
    bool stripHallucinations = true;
    WhisperAttentionImplementation attention = WhisperAttentionImplementation::fused;
    std::optional<std::size_t> cacheLimit = 0;
    bool trimCacheAfterTranscribe = true;
    int encoderEvalInterval = 4;
    std::optional<WhisperModel::LoadTimeQuantization> quantizeOnLoad;
    bool transcribeWhileRecording = true;  // decode settled windows ahead; windowed final pass
  };

  struct PrepareReport {
    bool downloaded = false;  // the transcriber never downloads
    double downloadTime = 0;
    double loadTime = 0;
    double warmupTime = 0;
    std::int64_t loadPeakMemory = 0;
    bool operator==(const PrepareReport&) const = default;
  };

  struct Diagnostics {
    std::string rawText;
    std::int64_t promptTokens = 0;
    double melTime = 0, encodeTime = 0, decodeTime = 0;
    std::int64_t tokens = 0;
    std::int64_t candidates = 0;
    std::int64_t windows = 0;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
    float temperature = 0;
    bool silenceGated = false;
    float peakRMS = 0;
    double trimmedLeading = 0, trimmedTrailing = 0;
    std::map<std::string, float> languageProbs;
    std::int64_t mlxPeakMemory = 0;
    std::int64_t prefetchedWindows = 0;
  };

  // `executor` runs the transcriber's operations; `loader`, `executor` and `clock` outlive it.
  MLXWhisperTranscriber(Options options, MLXWhisperModelManager manager, std::shared_ptr<RecognitionRuntimeLoader> loader,
                        Executor& executor, const Clock& clock);
  ~MLXWhisperTranscriber() override;
  MLXWhisperTranscriber(const MLXWhisperTranscriber&) = delete;
  MLXWhisperTranscriber& operator=(const MLXWhisperTranscriber&) = delete;

  Task<bool> isReady() override;
  // Loads and warms up the model, or joins the preparation under way.
  Task<void> prepare(std::function<void(double)> progress) override;
  // Drops every prefetch session and the runtime. A preparation under way goes on and stores
  // its runtime.
  Task<void> unload() override;
  Task<Transcription> transcribe(AudioBuffer audio, DictationContext context) override;
  Task<std::optional<std::int64_t>> prefetch(AudioBuffer audio, DictationContext context, int session) override;
  Task<void> discardPrefetch(int session) override;
  // A diagnostic entry: the runtime's probe of a take.
  Task<WhisperRuntime::Probe> probe(AudioBuffer audio, std::vector<int> promptTokens, std::string language, int top);

  // Read on the transcriber's executor.
  std::optional<PrepareReport> lastPrepare() const;
  Diagnostics lastDiagnostics() const;
  const TranscriberEngine& engine() const { return *engine_; }

  // The largest RMS of consecutive 1600-sample frames (the last may be shorter); 0 for none.
  static float peakFrameRMS(std::span<const float> samples);
  // 1.5 s of low noise (±0.001) from a fixed generator, decoded once before the model is ready.
  static std::vector<float> warmupSamples();

 private:
  Executor* executor_;
  std::unique_ptr<TranscriberEngine> engine_;
};

}  // namespace tovik::speech
