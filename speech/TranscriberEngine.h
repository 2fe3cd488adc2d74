#pragma once

// The state and operations of MLXWhisperTranscriber, on its executor: the preparation shared
// by every caller, the single and the windowed pass, and the prefetch sessions whose windows
// are decoded while the user still speaks. Every field is touched on that executor only.

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/SharedTask.h"
#include "core/async/TaskScope.h"
#include "speech/MLXWhisperTranscriber.h"
#include "speech/PromptBuilder.h"
#include "speech/WindowPlan.h"

namespace tovik::speech {

// A window decoded ahead is reused only for the same samples, geometry, languages and prompts.
struct WindowKey {
  WindowPlan::Window window;
  std::uint64_t fingerprint = 0;
  std::optional<std::string> requestedLanguage;
  std::vector<std::string> candidates;
  std::vector<int> promptTokens;
  std::map<std::string, std::vector<int>> promptsByLanguage;
  auto operator<=>(const WindowKey&) const = default;
};

class TranscriberEngine {
 public:
  using Options = MLXWhisperTranscriber::Options;
  using Diagnostics = MLXWhisperTranscriber::Diagnostics;
  using WindowTask = SharedTask<WhisperRuntime::WindowOutput>;
  // At most this many prefetch sessions are held; a new one evicts the smallest number.
  static constexpr std::size_t maxSessions = 4;

  struct Session {
    std::vector<WindowKey> keys;  // in window order
    WindowTask last;
  };

  TranscriberEngine(Options options, MLXWhisperModelManager manager, std::shared_ptr<RecognitionRuntimeLoader> loader,
                    Executor& executor, const Clock& clock);

  TaskScope& scope() { return scope_; }

  Task<bool> isReady();
  Task<void> prepare(std::function<void(double)> progress);
  Task<void> unload();
  Task<Transcription> transcribe(AudioBuffer audio, DictationContext context);
  Task<std::optional<std::int64_t>> prefetch(AudioBuffer audio, DictationContext context, int session);
  Task<void> discardPrefetch(int session);
  Task<WhisperRuntime::Probe> probe(AudioBuffer audio, std::vector<int> promptTokens, std::string language, int top);

  const std::optional<MLXWhisperTranscriber::PrepareReport>& lastPrepare() const { return lastPrepare_; }
  const Diagnostics& lastDiagnostics() const { return lastDiagnostics_; }
  const PromptBuilder& promptBuilder() const { return prompts_; }
  // For tests of the bookkeeping.
  std::size_t prefetchedCount() const { return prefetched_.size(); }
  std::vector<int> sessionNumbers() const;
  bool isPreparing() const { return static_cast<bool>(preparing_); }

 private:
  struct Languages {
    std::vector<std::string> candidates;
    std::optional<std::string> requested;  // the single candidate
  };
  static Languages languagesOf(const DictationContext& context);
  WhisperRequest request(const Languages& languages, const PromptBuilder::Prompts& prompts) const;
  WhisperRuntime::Options runtimeOptions() const;
  double now() const { return clock_->continuous(); }
  // "asr.trimmed lead %.2f s trail %.2f s"
  static std::string trimNote(double leading, double trailing);

  Task<void> prepareUncached(std::function<void(double)> progress);
  Task<void> loadAndWarmUp(std::function<void(double)> progress);
  Task<void> unloadWhatever(std::shared_ptr<RecognitionRuntime> runtime);
  Task<void> ensurePrepared();
  Task<Transcription> transcribeOnce(AudioBuffer audio, DictationContext context);
  Task<Transcription> singlePass(AudioBuffer audio, Languages languages, PromptBuilder::Prompts prompts,
                                 std::shared_ptr<RecognitionRuntime> runtime, double start, Diagnostics diagnostics);
  Task<Transcription> windowedPass(AudioBuffer audio, std::vector<WindowPlan::Window> plan, Languages languages,
                                   PromptBuilder::Prompts prompts, std::shared_ptr<RecognitionRuntime> runtime,
                                   double start, Diagnostics diagnostics);
  WindowKey keyOf(std::span<const float> samples, const WindowPlan::Window& window, const Languages& languages,
                  const PromptBuilder::Prompts& prompts) const;
  void discard(int session);

  Transcription finishEmpty(double start, Diagnostics diagnostics, std::vector<std::string> notes);
  Transcription finish(std::string text, const std::vector<std::string>& windowTexts, std::span<const float> samples,
                       std::optional<std::string> language, std::vector<std::string> notes, double start,
                       Diagnostics diagnostics);

  Options options_;
  MLXWhisperModelManager manager_;
  std::shared_ptr<RecognitionRuntimeLoader> loader_;
  Executor* executor_;
  const Clock* clock_;
  std::optional<MLXWhisperTranscriber::PrepareReport> lastPrepare_;
  Diagnostics lastDiagnostics_;
  std::shared_ptr<RecognitionRuntime> runtime_;
  SharedTask<void> preparing_;
  PromptBuilder prompts_;
  std::map<WindowKey, WindowTask> prefetched_;
  std::map<int, Session> sessions_;
  // Last: destroyed first, so no task outlives the state it uses.
  TaskScope scope_;
};

}  // namespace tovik::speech
