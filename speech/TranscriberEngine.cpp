/*
 * Turns a recorded take into text with a model that it loads when first needed and keeps until it
 * is unloaded. Callers of prepare share one loading task, which picks the model folder, loads a
 * runtime, warms it up and only then publishes it in runtime_. transcribe ensures there is a
 * runtime, answers short or quiet takes with empty text, and sends the others through a windowed
 * or a single pass; the single pass ends in finish, which filters the text and collects the notes.
 * Other calls can run during a co_await, so methods hold their own copy of runtime_ and test
 * shared state again afterwards.
 */
#include "speech/TranscriberEngine.h"

#include <cmath>

#include "core/async/SerialQueue.h"
#include "core/contracts/DictationLanguage.h"
#include "core/support/LogLine.h"
#include "core/text/PhraseLoopCollapser.h"
#include "core/unicode/Unicode.h"
#include "speech/MLXWhisperError.h"
#include "speech/VoicingDetector.h"
#include "speech/WhisperModel.h"
#include "speech/WhisperOutputFilter.h"
#include "speech/models/MLXWhisperModelError.h"

namespace tovik::speech {

namespace {

constexpr double sampleRate = 16000;
constexpr std::size_t shortestTake = 3200;  // 0.2 s

void report(const std::function<void(double)>& progress, double fraction) {
  if (progress) progress(fraction);
}

// A file of the installed model whose content is no longer what its install verified. Only a
// file written, replaced or copied since its last check is hashed, on a thread of its own (the
// weights take seconds); the load's cancellation ends the digest.
Task<std::optional<std::string>> changedSinceInstall(MLXWhisperModelManager manager, std::string id) {
  std::vector<ModelIntegrity::Unchecked> files = manager.uncheckedFiles(id);
  if (files.empty()) co_return std::nullopt;
  std::stop_token stop = co_await currentStopToken;
  SerialQueue worker("app.tovik.model-check");
  // Pointers only: g++ 12 may destroy the hop's function twice.
  const MLXWhisperModelManager* owner = &manager;
  const std::string* model = &id;
  const std::vector<ModelIntegrity::Unchecked>* unchecked = &files;
  const std::stop_token* token = &stop;
  std::optional<std::string> changed = co_await worker.run(
      [owner, model, unchecked, token] { return owner->changedFile(*model, *unchecked, *token); });
  co_return changed;
}

}  // namespace

std::string TranscriberEngine::trimNote(double leading, double trailing) {
  // A full stop whatever the C locale says: the note is a stable code.
  return "asr.trimmed lead " + logline::fixed(leading, 2) + " s trail " + logline::fixed(trailing, 2) + " s";
}

// prompts_ is built from options_, not from the parameter, which has been moved from by then;
// options_ must therefore stay declared before prompts_. The executor and the clock are kept as
// plain pointers, so both must outlive the engine.
TranscriberEngine::TranscriberEngine(Options options, MLXWhisperModelManager manager,
                                     std::shared_ptr<RecognitionRuntimeLoader> loader, Executor& executor,
                                     const Clock& clock)
    : options_(std::move(options)),
      manager_(std::move(manager)),
      loader_(std::move(loader)),
      executor_(&executor),
      clock_(&clock),
      prompts_({options_.useVocabularyPrompt, options_.maxPromptTokens, options_.prioritizePromptTerms,
                options_.customPrompt}),
      scope_(executor) {}

// A copy of the keys, so that unload can call discard for each session without iterating over
// sessions_ itself.
std::vector<int> TranscriberEngine::sessionNumbers() const {
  std::vector<int> numbers;
  for (const auto& [number, session] : sessions_) numbers.push_back(number);
  return numbers;
}

TranscriberEngine::Languages TranscriberEngine::languagesOf(const DictationContext& context) {
  Languages languages{DictationLanguages::candidates(context), std::nullopt};
  // A language is requested only when there is no choice: one candidate "ru" sets it, while "ru"
  // and "en" leave it empty and pass on both candidates.
  if (languages.candidates.size() == 1) languages.requested = languages.candidates.front();
  return languages;
}

WhisperRequest TranscriberEngine::request(const Languages& languages, const PromptBuilder::Prompts& prompts) const {
  WhisperRequest request;
  request.language = languages.requested;
  request.candidates = languages.candidates;
  request.promptTokens = prompts.fallback;
  request.promptsByLanguage = prompts.byLanguage;
  request.sampleLength = 224;
  request.temperatureFallback = options_.temperatureFallback;
  request.compressionRatioThreshold = options_.compressionRatioThreshold;
  request.noSpeechThreshold = options_.noSpeechThreshold;
  request.logprobThreshold = options_.logprobThreshold;
  return request;
}

WhisperRuntime::Options TranscriberEngine::runtimeOptions() const {
  WhisperRuntime::Options runtime;
  runtime.attention = options_.attention;
  runtime.quantizeOnLoad = options_.quantizeOnLoad;
  runtime.cacheLimit = options_.cacheLimit;
  runtime.trimCacheAfterTranscribe = options_.trimCacheAfterTranscribe;
  runtime.encoderEvalInterval = options_.encoderEvalInterval;
  return runtime;
}

Task<bool> TranscriberEngine::isReady() { co_return runtime_ != nullptr; }

Task<void> TranscriberEngine::prepare(std::function<void(double)> progress) {
  if (runtime_) {
    report(progress, 1.0);
    co_return;
  }
  // A joiner sees only the final 1.0, since the steps in between go to the progress function of
  // the caller that started the load.
  if (preparing_) {
    // Joining: the starter clears `preparing_`; a cancelled joiner cancels the shared task.
    const SharedTask<void> running = preparing_;
    co_await running.wait(WaitCancellation::forward);
    report(progress, 1.0);
    co_return;
  }
  // Nothing is awaited between the tests above and this assignment, so two callers on the executor
  // cannot both start a load.
  preparing_ = SharedTask<void>(scope_, *executor_, prepareUncached(progress));
  const SharedTask<void> running = preparing_;
  std::exception_ptr error;
  try {
    co_await running.wait(WaitCancellation::forward);
  } catch (...) {
    // The error is held back so that preparing_ is cleared on failure too. Otherwise later callers
    // would join the failed task instead of starting a new load.
    error = std::current_exception();
  }
  preparing_ = {};
  if (error) std::rethrow_exception(error);
}

// A model that could not be loaded is the model's fault, whatever part of the load failed (its
// files, the program's own resources, memory): a dictation refused for it keeps its take, to be
// recognised once the load succeeds.
Task<void> TranscriberEngine::prepareUncached(std::function<void(double)> progress) {
  std::exception_ptr failure;
  try {
    co_await loadAndWarmUp(std::move(progress));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(asModelFault(failure));
}

Task<void> TranscriberEngine::loadAndWarmUp(std::function<void(double)> progress) {
  std::filesystem::path folder;
  // An explicit folder wins and skips both the installation test and the check for changed files.
  // Without one, an installed model is checked before loading, and a model that is not installed
  // is reported as resized if the manager names such a file, else as not installed.
  if (options_.modelDirectory) {
    folder = *options_.modelDirectory;
  } else if (manager_.isInstalled(options_.modelID)) {
    folder = manager_.directory(options_.modelID);
    const std::optional<std::string> changed = co_await changedSinceInstall(manager_, options_.modelID);
    if (changed) throw WhisperModelError(WhisperModelError::Case::changed, *changed);
  } else if (const std::optional<std::string> resized = manager_.resizedFile(options_.modelID)) {
    throw WhisperModelError(WhisperModelError::Case::resized, *resized);
  } else {
    throw MLXWhisperModelError::notInstalled(options_.modelID);
  }
  report(progress, 0.7);
  co_await checkCancellation;

  const double loadStart = now();
  // Reset just before the load and read just after it, so that the reported peak leaves out the
  // warm-up.
  loader_->resetPeakMemory();
  std::shared_ptr<RecognitionRuntime> runtime = co_await loader_->load(folder, runtimeOptions());
  const double loadTime = now() - loadStart;
  const std::int64_t loadPeakMemory = loader_->peakMemory();
  // So far only this coroutine holds the runtime. On cancellation it is unloaded here, before the
  // error ends the preparation, because unload() works on runtime_ and would not find it.
  if (co_await isCancelled) {
    co_await unloadWhatever(runtime);
    throw CancellationError();
  }

  report(progress, 0.9);
  const double warmupStart = now();
  WhisperRequest warmup;
  warmup.language = "ru";
  warmup.candidates = {"ru"};
  warmup.sampleLength = 8;
  warmup.temperatureFallback = false;
  warmup.compressionRatioThreshold = 2.4f;
  warmup.noSpeechThreshold = std::nullopt;
  warmup.logprobThreshold = -1.0f;
  // The decoded text is thrown away; the run serves to warm the runtime and to time it. If it
  // throws, runtime_ stays unset and the engine is not ready.
  co_await runtime->transcribe(MLXWhisperTranscriber::warmupSamples(), warmup);
  const double warmupTime = now() - warmupStart;
  if (co_await isCancelled) {
    co_await unloadWhatever(runtime);
    throw CancellationError();
  }

  // Published only after the last cancellation test and with no await in between, so isReady never
  // answers true for a runtime that is not warmed up.
  runtime_ = std::move(runtime);
  lastPrepare_ = MLXWhisperTranscriber::PrepareReport{false, 0, loadTime, warmupTime, loadPeakMemory};
  report(progress, 1.0);
}

// An unload that a cancelled preparation still owes: it runs as a task of its own, which the
// preparation's cancellation does not reach.
Task<void> TranscriberEngine::unloadWhatever(std::shared_ptr<RecognitionRuntime> runtime) {
  const SharedTask<void> unloading(scope_, *executor_, runtime->unload());
  // prepare waits with forward, which passes a cancellation on to the task. Here it is ignored, so
  // a caller that is already cancelled still waits for the unload to end.
  co_await unloading.wait(WaitCancellation::ignore);
}

Task<void> TranscriberEngine::ensurePrepared() {
  // A model whose weights file was written since the load would read other weights, or zeros
  // where the file was cut: it is loaded again from the file as it is now.
  if (runtime_ && runtime_->modelFileChanged() && !preparing_) co_await unload();
  if (!runtime_) co_await prepare({});
  // Tested again because another caller may have unloaded the model between the end of the
  // preparation and this point.
  if (!runtime_) throw MLXWhisperError::notPrepared();
}

Task<void> TranscriberEngine::unload() {
  // Sessions are discarded even when no runtime is loaded, and before the unload is awaited.
  for (const int session : sessionNumbers()) discard(session);
  if (!runtime_) co_return;
  const std::shared_ptr<RecognitionRuntime> runtime = runtime_;
  co_await runtime->unload();
  // Two unloads can overlap: the first clears runtime_, a new model is loaded, then the second
  // resumes. The comparison keeps the second from dropping the new runtime.
  if (runtime_ == runtime) runtime_.reset();
}

Task<WhisperRuntime::Probe> TranscriberEngine::probe(AudioBuffer audio, std::vector<int> promptTokens,
                                                     std::string language, int top) {
  co_await ensurePrepared();
  const std::shared_ptr<RecognitionRuntime> runtime = runtime_;
  std::vector<float> samples(audio.samples().begin(), audio.samples().end());
  WhisperRuntime::Probe result = co_await runtime->probe(std::move(samples), std::move(promptTokens),
                                                         std::move(language), top);
  co_return result;
}

Task<Transcription> TranscriberEngine::transcribe(AudioBuffer audio, DictationContext context) {
  try {
    // Audio and context are passed as copies, since a second attempt may need them; that attempt
    // can move them.
    Transcription transcription = co_await transcribeOnce(audio, context);
    co_return transcription;
  } catch (const MLXWhisperError& e) {
    // Only a changed model file leads to a second attempt, and there is just one: its own errors
    // go to the caller. It stands after the handler because C++ allows no co_await inside a catch
    // block.
    if (e.errorCase() != MLXWhisperError::Case::modelFileChanged) throw;
  }
  // The weights file changed while the take was recognised: once more on the model loaded
  // again from the file (whose load fails with the model's error when the file is no model).
  co_await unload();
  Transcription transcription = co_await transcribeOnce(std::move(audio), std::move(context));
  co_return transcription;
}

Task<Transcription> TranscriberEngine::transcribeOnce(AudioBuffer audio, DictationContext context) {
  co_await ensurePrepared();
  const std::shared_ptr<RecognitionRuntime> runtime = runtime_;
  // Taken after the preparation, so the reported duration leaves out the time spent loading the
  // model.
  const double start = now();
  Diagnostics diagnostics;
  const auto samples = audio.samples();
  if (samples.size() < shortestTake) co_return finishEmpty(start, std::move(diagnostics), {"asr.tooShort"});
  diagnostics.peakRMS = MLXWhisperTranscriber::peakFrameRMS(samples);
  // Without a gate value the test is off. The comparison is strict, so a take exactly at the gate
  // is recognised. The check comes before the prompts and the decoding, which a silent take thus
  // never reaches.
  if (options_.silenceGateRMS && diagnostics.peakRMS < *options_.silenceGateRMS) {
    diagnostics.silenceGated = true;
    co_return finishEmpty(start, std::move(diagnostics), {"asr.silenceGate"});
  }

  const Languages languages = languagesOf(context);
  PromptBuilder::Prompts prompts =
      prompts_.prompts(context.vocabulary, languages.requested, languages.candidates, runtime->tokenizer());
  diagnostics.promptTokens = static_cast<std::int64_t>(prompts.fallback.size());

  if (options_.transcribeWhileRecording) {
    // samples is a view of audio, so the plan is made from it before audio is moved into either
    // pass. When final gives no plan, the single pass below takes over.
    if (auto plan = WindowPlan::final(samples, options_.trimSilence)) {
      Transcription windowed = co_await windowedPass(std::move(audio), std::move(*plan), languages,
                                                     std::move(prompts), runtime, start, std::move(diagnostics));
      co_return windowed;
    }
  }
  Transcription single =
      co_await singlePass(std::move(audio), languages, std::move(prompts), runtime, start, std::move(diagnostics));
  co_return single;
}

Task<Transcription> TranscriberEngine::singlePass(AudioBuffer audio, Languages languages,
                                                  PromptBuilder::Prompts prompts,
                                                  std::shared_ptr<RecognitionRuntime> runtime, double start,
                                                  Diagnostics diagnostics) {
  std::vector<std::string> notes;
  auto samples = audio.samples();
  if (options_.trimSilence) {
    const auto range = SpeechTrimmer::speechRange(samples, sampleRate, *options_.trimSilence);
    if (range.isTrimmed()) {
      // Only the view shrinks; audio, held by this coroutine, still owns the data. For 160000
      // samples with a range of 14400 to 120000, 105600 samples are decoded and the note reads
      // "asr.trimmed lead 0.90 s trail 2.50 s".
      samples = samples.subspan(static_cast<std::size_t>(range.start),
                                static_cast<std::size_t>(range.end - range.start));
      diagnostics.trimmedLeading = range.leadingSeconds;
      diagnostics.trimmedTrailing = range.trailingSeconds;
      notes.push_back(trimNote(range.leadingSeconds, range.trailingSeconds));
    }
  }
  WhisperRuntime::Output output;
  try {
    WhisperRuntime::Output decoded =
        co_await runtime->transcribe(std::vector<float>(samples.begin(), samples.end()), request(languages, prompts));
    output = std::move(decoded);
  } catch (...) {
    // A failed decode still leaves the peak level, the prompt size and the trimmed seconds to look
    // at; the fields filled in below keep their defaults.
    lastDiagnostics_ = diagnostics;
    throw;
  }
  // The text as decoded, kept before finish filters it, so the two can be compared.
  diagnostics.rawText = output.text;
  diagnostics.melTime = output.melTime;
  diagnostics.encodeTime = output.encodeTime;
  diagnostics.decodeTime = output.decodeTime;
  diagnostics.tokens = output.tokens;
  diagnostics.candidates = output.candidates;
  diagnostics.windows = output.windows;
  diagnostics.avgLogprob = output.avgLogprob;
  diagnostics.compressionRatio = output.compressionRatio;
  diagnostics.noSpeechProb = output.noSpeechProb;
  diagnostics.temperature = output.temperature;
  diagnostics.languageProbs = output.languageProbs;
  diagnostics.mlxPeakMemory = output.mlxPeakMemory;

  if (output.windows > 1) notes.push_back("windows " + std::to_string(output.windows));
  for (const auto n : output.skippedWindows) notes.push_back("asr.window" + std::to_string(n) + ".noSpeech");
  for (const auto n : output.budgetWindows) notes.push_back("asr.window" + std::to_string(n) + ".tokenBudget");
  // samples is the trimmed view by now, so the voice check in finish hears only what the model was
  // given.
  co_return finish(output.text, output.windowTexts, samples, output.language, std::move(notes), start,
                   std::move(diagnostics));
}

// The common end for takes that are never decoded: empty text, no language, and a note that gives
// the reason. The diagnostics replace those of the previous take.
Transcription TranscriberEngine::finishEmpty(double start, Diagnostics diagnostics, std::vector<std::string> notes) {
  lastDiagnostics_ = std::move(diagnostics);
  return Transcription{"", std::nullopt, now() - start, std::move(notes)};
}

Transcription TranscriberEngine::finish(std::string text, const std::vector<std::string>& windowTexts,
                                        std::span<const float> samples, std::optional<std::string> language,
                                        std::vector<std::string> notes, double start, Diagnostics diagnostics) {
  if (options_.stripHallucinations) {
    // One window needs no joining, so its text stays as passed in. From two on, the text joined
    // from the windows replaces it, and the rules that were applied become notes.
    if (windowTexts.size() >= 2) {
      auto joined = WhisperOutputFilter::joinWindows(windowTexts);
      text = std::move(joined.text);
      notes.insert(notes.end(), joined.rules.begin(), joined.rules.end());
    }
    // Passed as a function, so the detector runs only if cleanDetailed calls it. A run of 5 is
    // enough and a run of 4 is not. The lambda holds just a view, so the samples must live until
    // cleaning is done.
    const auto hasVoice = [samples] {
      return VoicingDetector::longestVoicedRun(samples, sampleRate, {}, 5) > 4;
    };
    auto cleaned = WhisperOutputFilter::cleanDetailed(text, hasVoice);
    text = std::move(cleaned.text);
    notes.insert(notes.end(), cleaned.rules.begin(), cleaned.rules.end());
    // Runs on the cleaned text, so loops are looked for in what the filters have left.
    auto collapsed = PhraseLoopCollapser::collapse(text);
    if (collapsed.collapsed) {
      text = std::move(collapsed.text);
      notes.emplace_back("asr.loopCollapsed");
    }
  }
  // Checked after the filters and whether or not they ran, so text that they removed entirely gets
  // the note too. Trimming serves the test alone; the returned text keeps its outer spaces.
  if (unicode::trimmed(unicode::fromUtf8(text)).isEmpty()) notes.emplace_back("asr.empty");
  lastDiagnostics_ = std::move(diagnostics);
  // An empty language name is returned as no language, so callers have one case to handle.
  if (language && language->empty()) language.reset();
  return Transcription{std::move(text), std::move(language), now() - start, std::move(notes)};
}

}  // namespace tovik::speech
