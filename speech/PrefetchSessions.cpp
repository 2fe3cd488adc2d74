// The transcriber's work ahead: prefetch sessions, whose settled windows are decoded while
// the user still speaks, and the windowed final pass that reuses them.

#include <cmath>
#include <limits>

#include "speech/TranscriberEngine.h"

namespace tovik::speech {

namespace {

// One window decoded ahead. Without a requested language it waits for the window before it
// and takes the language detected there, so a session's windows form a chain.
Task<WhisperRuntime::WindowOutput> windowJob(TranscriberEngine::WindowTask previous,
                                             std::shared_ptr<RecognitionRuntime> runtime, std::vector<float> melInput,
                                             std::optional<std::string> requested, WhisperRequest request) {
  std::optional<std::string> language = requested;
  // The first window of a session has no predecessor and goes out without a language. With a
  // requested language no window waits for another.
  if (!requested && previous) {
    const WhisperRuntime::WindowOutput before = co_await previous.wait(WaitCancellation::leave);
    language = before.language;
  }
  // A job cancelled while it waited for its predecessor stops here, before asking the runtime for
  // model work.
  co_await checkCancellation;
  WhisperRuntime::WindowOutput output =
      co_await runtime->transcribeWindow(std::move(melInput), std::move(language), std::move(request));
  co_return output;
}

// The space depends on what is already joined, so an empty text after a non-empty one would leave
// a stray space; `windowedPass` collects non-empty texts only.
std::string joinedWithSpace(const std::vector<std::string>& texts) {
  std::string joined;
  for (const auto& text : texts) {
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  return joined;
}

}  // namespace

// Both `prefetch` and `windowedPass` must build their keys here. A window decoded ahead is found
// again only if its bounds, its samples' fingerprint, the languages and the prompts all match; a
// vocabulary change that alters the prompts therefore leads to a fresh decode.
WindowKey TranscriberEngine::keyOf(std::span<const float> samples, const WindowPlan::Window& window,
                                   const Languages& languages, const PromptBuilder::Prompts& prompts) const {
  return WindowKey{window,           WindowPlan::fingerprint(samples, window), languages.requested,
                   languages.candidates, prompts.fallback, prompts.byLanguage};
}

Task<std::optional<std::int64_t>> TranscriberEngine::prefetch(AudioBuffer audio, DictationContext context,
                                                              int session) {
  if (!options_.transcribeWhileRecording || co_await isCancelled) co_return std::nullopt;
  const auto samples = audio.samples();
  // With no runtime loaded nothing is started, and the next check is put one second of 16 kHz
  // audio later: 48000 samples give 64000.
  if (!runtime_) co_return static_cast<std::int64_t>(samples.size()) + 16000;

  // The settled windows are worked out from the whole take on every call, and the number of keys
  // held tells how many were already started. With 2 keys and 3 settled windows only index 2 is
  // new, which relies on settled windows keeping their place as the take grows.
  const auto settled = WindowPlan::settled(samples, options_.trimSilence);
  const auto held = sessions_.find(session);
  const std::size_t started = held == sessions_.end() ? 0 : held->second.keys.size();
  if (started < settled.windows.size()) {
    const Languages languages = languagesOf(context);
    const auto prompts =
        prompts_.prompts(context.vocabulary, languages.requested, languages.candidates, runtime_->tokenizer());
    // From the lookup of `held` to the store below nothing suspends, so no other operation on the
    // executor sees the session half updated or invalidates the iterator.
    Session state = held == sessions_.end() ? Session{} : held->second;
    const WhisperRequest windowRequest = request(languages, prompts);
    for (std::size_t i = started; i < settled.windows.size(); ++i) {
      const auto& window = settled.windows[i];
      WindowKey key = keyOf(samples, window, languages, prompts);
      // `state.last` links this job to the one before it. The job holds its own shared pointer to
      // the runtime, so replacing `runtime_` does not destroy the runtime under it.
      WindowTask job(scope_, *executor_,
                     windowJob(state.last, runtime_, WindowPlan::melInput(samples, window), languages.requested,
                               windowRequest));
      // The map copies the key, which must happen before the next line moves it into the session.
      prefetched_[key] = job;
      state.keys.push_back(std::move(key));
      state.last = job;
    }
    // Stored before the limit is applied, so the new session counts towards `maxSessions`.
    sessions_[session] = std::move(state);
    while (sessions_.size() > maxSessions) discard(sessions_.begin()->first);
  }
  co_return settled.nextCheck;
}

Task<void> TranscriberEngine::discardPrefetch(int session) {
  discard(session);
  co_return;
}

void TranscriberEngine::discard(int session) {
  const auto held = sessions_.find(session);
  if (held == sessions_.end()) return;
  // Taken out first, because erasing the session destroys its list.
  const std::vector<WindowKey> keys = std::move(held->second.keys);
  sessions_.erase(held);
  for (const auto& key : keys) {
    const auto found = prefetched_.find(key);
    // Normal after a final pass: `windowedPass` removes the entries it takes but leaves the
    // session's keys.
    if (found == prefetched_.end()) continue;
    found->second.cancel();
    prefetched_.erase(found);
  }
}

// Decodes the plan in order, since the first window may settle the language for the rest. `plan`
// must not be empty: its front and back are read for the trim times.
Task<Transcription> TranscriberEngine::windowedPass(AudioBuffer audio, std::vector<WindowPlan::Window> plan,
                                                    Languages languages, PromptBuilder::Prompts prompts,
                                                    std::shared_ptr<RecognitionRuntime> runtime, double start,
                                                    Diagnostics diagnostics) {
  const auto samples = audio.samples();
  const WhisperRequest windowRequest = request(languages, prompts);
  std::optional<std::string> locked = languages.requested;
  float smallestLogprob = std::numeric_limits<float>::infinity();
  std::vector<std::string> texts;
  std::vector<std::string> windowNotes;

  for (std::size_t i = 0; i < plan.size(); ++i) {
    // Checked before each window; the figures of the windows finished so far are stored before the
    // pass ends.
    if (co_await isCancelled) {
      lastDiagnostics_ = diagnostics;
      throw CancellationError();
    }
    const auto& window = plan[i];
    std::optional<WhisperRuntime::WindowOutput> output;
    if (const auto found = prefetched_.find(keyOf(samples, window, languages, prompts)); found != prefetched_.end()) {
      // The job is copied and its entry erased before the wait suspends. A `discard` running
      // meanwhile can then neither invalidate the iterator in use nor find this job to cancel it.
      const WindowTask job = found->second;
      prefetched_.erase(found);
      try {
        WhisperRuntime::WindowOutput ahead = co_await job.wait(WaitCancellation::forward);
        // A result in another language than the locked one is dropped: with "en" locked, a window
        // decoded ahead as "ru" is decoded again as "en".
        if (!locked || *locked == ahead.language) {
          output = std::move(ahead);
          ++diagnostics.prefetchedWindows;
        }
      } catch (...) {
        // Failed or cancelled ahead: decoded again below.
      }
    }
    if (!output) {
      try {
        WhisperRuntime::WindowOutput decoded =
            co_await runtime->transcribeWindow(WindowPlan::melInput(samples, window), locked, windowRequest);
        output = std::move(decoded);
      } catch (...) {
        // Unlike a failure ahead, this one has no second try and ends the whole pass.
        lastDiagnostics_ = diagnostics;
        throw;
      }
    }
    // Comes before the silence check, so even a silent first window fixes the language and
    // supplies the reported probabilities.
    if (!locked) {
      locked = output->language;
      diagnostics.languageProbs = output->languageProbs;
    }
    diagnostics.melTime += output->melTime;
    diagnostics.encodeTime += output->encodeTime;
    diagnostics.decodeTime += output->decodeTime;
    diagnostics.candidates += output->candidates;
    diagnostics.windows += 1;
    // Times are summed, but quality figures keep the worst window: average log probabilities of
    // -0.2 and -0.7 report -0.7. Silent windows count here, though not in the tokens or the text.
    diagnostics.compressionRatio = std::max(diagnostics.compressionRatio, output->compressionRatio);
    diagnostics.noSpeechProb = std::max(diagnostics.noSpeechProb, output->noSpeechProb);
    diagnostics.temperature = std::max(diagnostics.temperature, output->temperature);
    diagnostics.mlxPeakMemory = std::max(diagnostics.mlxPeakMemory, output->mlxPeakMemory);
    smallestLogprob = std::min(smallestLogprob, output->avgLogprob);
    const std::string number = std::to_string(i + 1);
    if (output->isSilence) {
      windowNotes.push_back("asr.window" + number + ".noSpeech");
      continue;
    }
    if (output->hitTokenBudget) windowNotes.push_back("asr.window" + number + ".tokenBudget");
    diagnostics.tokens += output->tokens;
    if (!output->text.empty()) texts.push_back(output->text);
  }

  // The starting infinity, if no window lowered it, is reported as 0.
  diagnostics.avgLogprob = std::isfinite(smallestLogprob) ? smallestLogprob : 0;
  diagnostics.trimmedLeading = static_cast<double>(plan.front().begin) / 16000;
  // The size is cast to signed before subtracting. With 80000 samples and a plan ending at 72000,
  // 0.5 s was trimmed.
  diagnostics.trimmedTrailing = static_cast<double>(static_cast<std::int64_t>(samples.size()) - plan.back().end) / 16000;
  diagnostics.rawText = joinedWithSpace(texts);

  std::vector<std::string> notes;
  if (diagnostics.trimmedLeading > 0 || diagnostics.trimmedTrailing > 0) {
    notes.push_back(trimNote(diagnostics.trimmedLeading, diagnostics.trimmedTrailing));
  }
  notes.push_back("windows " + std::to_string(plan.size()) + " (ready at release " +
                  std::to_string(diagnostics.prefetchedWindows) + ")");
  notes.insert(notes.end(), windowNotes.begin(), windowNotes.end());
  // Copied ahead of the call, whose arguments also move `diagnostics` away.
  std::string text = diagnostics.rawText;
  co_return finish(std::move(text), texts, samples, locked, std::move(notes), start, std::move(diagnostics));
}

}  // namespace tovik::speech
