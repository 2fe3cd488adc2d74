/*
 * Drives the transcriber with a scripted runtime under virtual time, checking what it calls,
 * returns, notes and reports when preparation, loading, transcription, unloading and decoding
 * ahead succeed, fail or are cancelled. A test starts a coroutine, which runs until it waits on
 * the clock; advancing the clock lets the scripted calls end, and a shared outcome then holds the
 * value or the error. The script is the common state: tests write the answers and failures they
 * want into it and read back the calls it recorded. Prefetch tests feed growing pieces of a take
 * under a session number, then transcribe the whole take and tell from the notes and call counts
 * which windows were reused.
 */
#include "speech/MLXWhisperTranscriber.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "core/async/TaskScope.h"
#include "core/async/VirtualClock.h"
#include "core/error/ErrorCode.h"
#include "speech/TokenRanks.h"
#include "speech/TranscriberEngine.h"
#include "speech/WhisperAudio.h"
#include "tests/speech/transcriber/ScriptedRuntime.h"
#include "tests/speech/transcriber/SyntheticSpeech.h"

namespace tovik::speech {
namespace {

using testing::RuntimeScript;

// What a started task left behind. It is shared by the coroutine and the test, so it stays valid
// whichever lets go first. `done` is set last, after either `value` or `error`, and so tells a
// finished task from one still waiting.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
};

// Awaits the task and turns either ending into a filled outcome. An exception is stored and not
// passed on, so a task expected to fail does not fail the scope it was spawned in. The task is
// taken by value and thus lives in this coroutine's own frame while it is awaited.
template <class T>
Task<void> collect(Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
  try {
    T value = co_await std::move(task);
    outcome->value.emplace(std::move(value));
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}

// The same for a task without a result: `std::optional<void>` does not exist, so a normal end is
// recorded as true and the helpers can treat both kinds alike.
Task<void> collectVoid(Task<void> task, std::shared_ptr<Outcome<bool>> outcome) {
  try {
    co_await std::move(task);
    outcome->value = true;
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}

// True if the stored error is an E or derives from it, since the match is made by rethrowing into
// a typed catch. No error at all gives false, just as an error of another type does.
template <class E>
bool failsWith(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
  }
  return false;
}

class TranscriberTest : public ::testing::Test {
 protected:
  // Declared first because the clock and the scope are built on it; members are destroyed in
  // reverse order, so it also outlives them.
  ManualExecutor executor;
  VirtualClock clock{executor};
  // The loader made in `make` gets a pointer to this script, so a test can change answers or
  // failures after the transcriber exists and the next call sees them.
  RuntimeScript script;
  TaskScope scope{executor};

  // A transcriber destroyed off its executor leaves its state to be destroyed there.
  void TearDown() override { executor.runUntilIdle(); }

  // The options are a copy, so a test's own settings are kept while the model directory is set to
  // the scripted one. No file is needed there, as the scripted loader stands in for the real one.
  std::unique_ptr<MLXWhisperTranscriber> make(MLXWhisperTranscriber::Options options = {}) {
    options.modelDirectory = "/models/scripted";
    return std::make_unique<MLXWhisperTranscriber>(options, MLXWhisperModelManager{},
                                                   std::make_shared<testing::ScriptedLoader>(&script, &clock), executor,
                                                   clock);
  }
  // Spawns the task and runs it as far as it gets without time passing. Work that waits for the
  // clock is still under way on return, which lets a test cancel, unload or start something else
  // in the middle of it.
  template <class T>
  std::shared_ptr<Outcome<T>> start(Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    // The handle is kept so that a test can cancel the task it started last through
    // `handles.back()`.
    handles.push_back(scope.spawn(collect<T>(std::move(task), outcome)));
    executor.runUntilIdle();
    return outcome;
  }
  std::shared_ptr<Outcome<bool>> startVoid(Task<void> task) {
    auto outcome = std::make_shared<Outcome<bool>>();
    handles.push_back(scope.spawn(collectVoid(std::move(task), outcome)));
    executor.runUntilIdle();
    return outcome;
  }
  // Lets 1000 virtual seconds pass, far longer than the scripted calls take, then gives the value
  // or rethrows the task's error. Time moves for everything on this clock, so other tasks started
  // earlier get to end as well. Tests that expect an error advance the clock themselves and look
  // at the outcome.
  template <class T>
  T finish(std::shared_ptr<Outcome<T>> outcome) {
    clock.advance(1000);
    EXPECT_TRUE(outcome->done);
    if (outcome->error) std::rethrow_exception(outcome->error);
    return *outcome->value;
  }
  void prepare(MLXWhisperTranscriber& transcriber) { finish(startVoid(transcriber.prepare({}))); }
  std::vector<TaskHandle> handles;
};

DictationContext russian() {
  DictationContext context;
  context.language = DictationLanguage::ru;
  return context;
}

TEST_F(TranscriberTest, ShortAndSilentTakesEndEmptyAfterPreparing) {
  auto transcriber = make();
  // 3199 samples is below 0.2 s: the unprepared transcriber still prepared first.
  const auto short3199 =
      finish(start(transcriber->transcribe(AudioBuffer(std::vector<float>(3199, 0.3f)), russian())));
  // The samples are loud (0.3), so it is the length alone that ends this take: 3199 / 16000 is
  // just under 0.2 s. The peak level stays 0 because the take ends before it is measured.
  EXPECT_EQ(short3199.notes, std::vector<std::string>{"asr.tooShort"});
  EXPECT_EQ(short3199.text, "");
  EXPECT_FALSE(short3199.detectedLanguage);
  EXPECT_EQ(transcriber->lastDiagnostics().peakRMS, 0);
  EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "load scripted"), 1);

  script.output.text = "Привет";
  script.output.language = "ru";
  // 3200 / 16000 is exactly 0.2 s, so the limit itself is accepted.
  const auto exact = finish(start(transcriber->transcribe(AudioBuffer(std::vector<float>(3200, 0.3f)), russian())));
  EXPECT_EQ(exact.text, "Привет") << "3200 samples pass the length test";

  const auto gated = finish(start(transcriber->transcribe(AudioBuffer(testing::silence(1)), russian())));
  EXPECT_EQ(gated.notes, std::vector<std::string>{"asr.silenceGate"});
  EXPECT_TRUE(transcriber->lastDiagnostics().silenceGated);
  EXPECT_EQ(transcriber->lastDiagnostics().peakRMS, 0);

  // With the gate off the same silent second reaches the runtime. The hallucination filter is
  // switched off too, so the scripted text comes back as it was given.
  MLXWhisperTranscriber::Options ungated;
  ungated.silenceGateRMS = std::nullopt;
  ungated.stripHallucinations = false;
  auto open = make(ungated);
  const auto transcribed = finish(start(open->transcribe(AudioBuffer(testing::silence(1)), russian())));
  EXPECT_EQ(transcribed.text, "Привет");
}

// A model that could not be loaded fails the dictation as the model's fault, whatever part of
// the load failed (the weights, the program's own vocabulary or mel banks, memory, a read), so
// the controller keeps the take; the error keeps its code and its text. Once the load succeeds
// the next dictation is recognised.
TEST_F(TranscriberTest, AFailedLoadIsTheModelsFaultWhateverFailed) {
  // One way for a load to fail, with the code expected to survive once the failure has been marked
  // as the model's fault.
  struct Case {
    const char* what;
    std::exception_ptr failure;
    std::string code;
  };
  const Case cases[] = {
      {"the tokenizer's vocabulary malformed",
       std::make_exception_ptr(WhisperTokenizerError::malformedVocabulary("the file is not UTF-8 text")),
       "WhisperTokenizerError.malformedVocabulary"},
      {"a mel bank malformed",
       std::make_exception_ptr(WhisperAudio::AudioError::malformedResource("mel_filters_80.bin", "12 bytes")),
       "AudioError.malformedResource"},
      {"a resource missing", std::make_exception_ptr(WhisperTokenizerError::missingResource("multilingual.tiktoken")),
       "WhisperTokenizerError.missingResource"},
      {"memory", std::make_exception_ptr(std::bad_alloc()), "bad_alloc"},
      {"a read", std::make_exception_ptr(std::system_error(EIO, std::generic_category(), "mel_filters_80.bin")),
       "generic." + std::to_string(EIO)},
  };
  // Each case has a fresh transcriber, so that its first dictation has to load and meets the
  // failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script.loadFailure = c.failure;
    script.output.text = "Привет";
    auto transcriber = make();
    auto refused = start(transcriber->transcribe(AudioBuffer(testing::speechLike(2, 1)), russian()));
    clock.advance(1000);
    ASSERT_TRUE(refused->done);
    EXPECT_TRUE(isModelFault(refused->error)) << "the take is kept for the model";
    EXPECT_EQ(ErrorCode::code(refused->error), c.code);
    // The description must equal that of the original exception, so marking the fault may not add
    // to or replace its text.
    EXPECT_EQ(describe(refused->error), describe(c.failure));

    // The same transcriber is used again: a failed load must not be remembered, and the next
    // dictation has to try another one.
    script.loadFailure = nullptr;
    EXPECT_EQ(finish(start(transcriber->transcribe(AudioBuffer(testing::speechLike(2, 1)), russian()))).text, "Привет")
        << "loaded once whole again";
  }
}

TEST_F(TranscriberTest, PeakFrameRMSAndWarmUpSignal) {
  // 1600 samples at 0.001 are followed by 1600 at 0.003. The loudest frame gives 0.003, while the
  // level over the whole take would be about 0.0022, so an average would fail here.
  std::vector<float> samples(1600, 0.001f);
  samples.resize(3200, 0.003f);
  EXPECT_NEAR(MLXWhisperTranscriber::peakFrameRMS(samples), 0.003f, 1e-7f);
  std::vector<float> odd(1601, 0.0f);
  // The single sample left over is divided by its own count of one: sqrt(0.25 / 1) = 0.5. Divided
  // by 1600 samples it would come out as 0.0125.
  odd.back() = 0.5f;
  EXPECT_FLOAT_EQ(MLXWhisperTranscriber::peakFrameRMS(odd), 0.5f) << "the last frame holds one sample";
  const auto warmup = MLXWhisperTranscriber::warmupSamples();
  // 24000 samples are 1.5 s at 16 kHz, above the 0.2 s minimum, and their amplitude stays within
  // 0.001.
  ASSERT_EQ(warmup.size(), 24000u);
  EXPECT_TRUE(std::all_of(warmup.begin(), warmup.end(), [](float s) { return s >= -0.001f && s < 0.001f; }));
}

TEST_F(TranscriberTest, TwoPreparesLoadOnceAndBothReportTheEnd) {
  auto transcriber = make();
  std::vector<double> first, second;
  auto a = startVoid(transcriber->prepare([&](double p) { first.push_back(p); }));
  auto b = startVoid(transcriber->prepare([&](double p) { second.push_back(p); }));
  // One second in, the load is still running, so the second call has arrived during the first
  // one's work.
  clock.advance(1);
  EXPECT_FALSE(a->done);
  finish(a);
  finish(b);
  // The caller that began the load hears its stages; the one that joined it hears only the end.
  EXPECT_EQ(first, (std::vector<double>{0.7, 0.9, 1.0}));
  EXPECT_EQ(second, (std::vector<double>{1.0}));
  // One load and one transcription, the warm-up, serve both callers.
  EXPECT_EQ(script.calls, (std::vector<std::string>{"load scripted", "transcribe ru"}));
  ASSERT_TRUE(transcriber->lastPrepare());
  EXPECT_EQ(transcriber->lastPrepare()->loadPeakMemory, script.loadPeak);
  EXPECT_EQ(finish(start(transcriber->isReady())), true);

  std::vector<double> again;
  finish(startVoid(transcriber->prepare([&](double p) { again.push_back(p); })));
  EXPECT_EQ(again, std::vector<double>{1.0});
  EXPECT_EQ(script.calls.size(), 2u) << "a ready transcriber loads nothing";
}

TEST_F(TranscriberTest, APreparationCancelledDuringTheLoadUnloadsItsRuntime) {
  auto transcriber = make();
  auto preparing = startVoid(transcriber->prepare({}));
  // Half a second falls inside the scripted load, so the cancellation comes before there is a
  // runtime to keep.
  clock.advance(0.5);
  handles.back().cancel();
  clock.advance(1000);
  ASSERT_TRUE(preparing->done);
  EXPECT_TRUE(failsWith<CancellationError>(preparing->error));
  // The load still runs to its end, and its runtime is then unloaded. No "transcribe" between the
  // two shows that the warm-up was skipped.
  EXPECT_EQ(script.calls, (std::vector<std::string>{"load scripted", "unload"}));
  EXPECT_EQ(finish(start(transcriber->isReady())), false);
  EXPECT_FALSE(transcriber->lastPrepare());
}

TEST_F(TranscriberTest, UnloadDuringAWaitingTranscriptionFailsItWithUnloaded) {
  auto transcriber = make();
  prepare(*transcriber);
  auto running = start(transcriber->transcribe(AudioBuffer(testing::speechLike(3, 2)), russian()));
  clock.advance(0.5);
  // `finish` advances the shared clock, so the waiting transcription ends here as well, and its
  // outcome can be read next.
  finish(startVoid(transcriber->unload()));
  ASSERT_TRUE(running->done);
  try {
    std::rethrow_exception(running->error);
  } catch (const MLXWhisperError& error) {
    EXPECT_EQ(error.errorCase(), MLXWhisperError::Case::unloaded);
  } catch (...) {
    ADD_FAILURE() << "another error";
  }
  EXPECT_EQ(finish(start(transcriber->isReady())), false);
}

TEST_F(TranscriberTest, NotesComeInOrderAndAnEmptyTextIsNoted) {
  auto transcriber = make();
  prepare(*transcriber);
  script.output.text = "раз два три";
  script.output.language = "ru";
  script.output.windows = 3;
  // Windows are numbered from 1 here, as in the notes: the 2 becomes "asr.window2.noSpeech". That
  // window has no speech, which is why three windows have only two texts.
  script.output.skippedWindows = {2};
  script.output.budgetWindows = {3};
  script.output.windowTexts = {"раз два", "три"};
  // The leading second of silence gives the trimming something to cut. The note is matched only up
  // to "0.", since less than the full second is removed and the exact amount is not the point.
  auto take = testing::silence(1);
  const auto speech = testing::speechLike(3, 5);
  take.insert(take.end(), speech.begin(), speech.end());
  const auto result = finish(start(transcriber->transcribe(AudioBuffer(take), russian())));
  ASSERT_GE(result.notes.size(), 4u);
  EXPECT_EQ(result.notes[0].rfind("asr.trimmed lead 0.", 0), 0u) << result.notes[0];
  EXPECT_EQ(result.notes[1], "windows 3");
  EXPECT_EQ(result.notes[2], "asr.window2.noSpeech");
  EXPECT_EQ(result.notes[3], "asr.window3.tokenBudget");
  EXPECT_EQ(result.detectedLanguage, "ru");

  // Clears the window lists of the first take too. A text of nothing but spaces must count as
  // empty.
  script.output = {};
  script.output.text = "   ";
  const auto empty = finish(start(transcriber->transcribe(AudioBuffer(speech), russian())));
  EXPECT_EQ(empty.notes.back(), "asr.empty");
}

// Windows decoded ahead, and the final pass that reuses them.
class PrefetchTest : public TranscriberTest {
 protected:
  // The tests work out their own window plans with `std::nullopt` for trimming; the transcriber
  // gets the same setting so that both cut the take alike.
  MLXWhisperTranscriber::Options untrimmed() {
    MLXWhisperTranscriber::Options options;
    options.trimSilence = std::nullopt;
    return options;
  }
  // Returns the sample count at which asking again is worthwhile, or nothing when decoding ahead
  // is off. Going through `finish` gives a window started by this call time to be decoded before
  // the next step.
  std::optional<std::int64_t> prefetch(MLXWhisperTranscriber& t, const std::vector<float>& audio,
                                       DictationContext context, int session) {
    return finish(start(t.prefetch(AudioBuffer(audio), std::move(context), session)));
  }
};

TEST_F(PrefetchTest, OffUnpreparedAndRepeatedCallsStartNothingNew) {
  auto options = untrimmed();
  options.transcribeWhileRecording = false;
  auto off = make(options);
  const auto take = testing::speechLike(35, 3);
  EXPECT_EQ(prefetch(*off, take, russian(), 1), std::nullopt);

  auto transcriber = make(untrimmed());
  // 5 s are too short to settle a window, so the answer is to ask again one second later: 80000 +
  // 16000 = 96000.
  EXPECT_EQ(prefetch(*transcriber, std::vector<float>(80000, 0.1f), russian(), 1), 96000);
  EXPECT_TRUE(script.calls.empty()) << "prefetch never prepares";

  prepare(*transcriber);
  const auto next = prefetch(*transcriber, take, russian(), 1);
  EXPECT_EQ(next, WindowPlan::settled(take, std::nullopt).nextCheck);
  prefetch(*transcriber, take, russian(), 1);
  EXPECT_EQ(script.windowCalls, 1) << "the same audio twice starts its settled window once";
  EXPECT_EQ(transcriber->engine().prefetchedCount(), 1u);
}

TEST_F(PrefetchTest, AFifthSessionEvictsTheSmallestAndCancelsItsTasks) {
  // The loop below uses `start` and never advances the clock, so each session's window is still
  // being decoded when the fifth session arrives. Through the `prefetch` helper they would have
  // ended, and there would be nothing to cancel.
  script.callSeconds = 100;
  auto transcriber = make(untrimmed());
  prepare(*transcriber);
  for (int session = 1; session <= 5; ++session) {
    const auto take = testing::speechLike(35, static_cast<unsigned>(10 + session));
    executor.runUntilIdle();
    auto outcome = start(transcriber->prefetch(AudioBuffer(take), russian(), session));
    executor.runUntilIdle();
    ASSERT_TRUE(outcome->done);
  }
  // Four sessions are kept. Session 1, the lowest number, makes room for session 5, and its one
  // unfinished window is the one counted as cancelled.
  EXPECT_EQ(transcriber->engine().sessionNumbers(), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(transcriber->engine().prefetchedCount(), 4u);
  EXPECT_EQ(script.cancelledWindows, 1);
}

TEST_F(PrefetchTest, TheFinalPassTakesPrefetchedWindowsAndDecodesChangedOnesAgain) {
  auto transcriber = make(untrimmed());
  prepare(*transcriber);
  const auto take = testing::speechLike(50, 21);
  DictationContext context = russian();
  context.vocabulary = {"Kubernetes"};
  // Grows the take by half a second at a time, as a recording would. The 50 s make two windows,
  // and only the first settles before the end.
  for (std::size_t count = 8000; count <= take.size(); count += 8000) {
    prefetch(*transcriber, std::vector<float>(take.begin(), take.begin() + static_cast<long>(count)), context, 1);
  }
  EXPECT_EQ(script.windowCalls, 1);
  const auto reused = finish(start(transcriber->transcribe(AudioBuffer(take), context)));
  EXPECT_EQ(reused.notes.front(), "windows 2 (ready at release 1)");
  // The number in each text is that of the window call: w0 was decoded ahead and w1 by the final
  // pass. A second decoding of the first window would show as a higher number.
  EXPECT_EQ(reused.text, "w0 w1");
  EXPECT_EQ(transcriber->lastDiagnostics().prefetchedWindows, 1);
  // The final pass uses up the window it took.
  EXPECT_EQ(transcriber->engine().prefetchedCount(), 0u);

  // A difference between what was decoded ahead and what is finally asked for; either the audio or
  // the context is enough to rule out reuse.
  struct Change {
    std::string name;
    std::vector<float> finalTake;
    DictationContext finalContext;
  };
  auto changedSample = take;
  // 10 s into the take, inside the first window, so the window decoded ahead no longer matches the
  // audio.
  changedSample[16000 * 10] += 0.01f;
  DictationContext otherVocabulary = context;
  otherVocabulary.vocabulary = {"Kubernetes", "Grafana"};
  for (const auto& change : {Change{"one sample", changedSample, context}, Change{"the vocabulary", take, otherVocabulary}}) {
    // 481600 samples are 30.1 s: a full 30 s window and more than the 200 samples of right context
    // that settling needs.
    prefetch(*transcriber, std::vector<float>(take.begin(), take.begin() + 481600), context, 2);
    const auto result = finish(start(transcriber->transcribe(AudioBuffer(change.finalTake), change.finalContext)));
    EXPECT_EQ(result.notes.front(), "windows 2 (ready at release 0)") << change.name;
    // Drops what session 2 still holds, so the next change starts with nothing decoded ahead.
    finish(startVoid(transcriber->discardPrefetch(2)));
    EXPECT_EQ(transcriber->engine().prefetchedCount(), 0u) << change.name;
  }
}

// Every window but the plan's last settles while recording: the last reaches the end of the
// take, so its right context is never the full 200 samples a settled window has.
TEST_F(PrefetchTest, ALongTakeReusesEverySettledWindow) {
  auto transcriber = make(untrimmed());
  prepare(*transcriber);
  const auto take = testing::speechLike(95, 23);
  const auto plan = WindowPlan::final(take, std::nullopt);
  // At least four windows, so that reuse is shown for several settled ones and not just for the
  // first.
  ASSERT_TRUE(plan && plan->size() >= 4);
  for (std::size_t count = 8000; count <= take.size(); count += 8000) {
    prefetch(*transcriber, std::vector<float>(take.begin(), take.begin() + static_cast<long>(count)), russian(), 7);
  }
  const auto n = std::to_string(plan->size());
  const auto ready = std::to_string(plan->size() - 1);
  const auto result = finish(start(transcriber->transcribe(AudioBuffer(take), russian())));
  EXPECT_EQ(result.notes.front(), "windows " + n + " (ready at release " + ready + ")");
  // As many calls as windows: the settled ones were decoded once while recording, the last one in
  // the final pass, and none twice.
  EXPECT_EQ(script.windowCalls, static_cast<int>(plan->size()));
}

TEST_F(PrefetchTest, AnEnglishWindowUnderARussianLockIsDecodedAgain) {
  auto transcriber = make(untrimmed());
  prepare(*transcriber);
  // The window decoded ahead comes back English although Russian was asked for.
  script.window = [](int call, const std::optional<std::string>& language) {
    WhisperRuntime::WindowOutput output;
    output.text = "w" + std::to_string(call);
    // Only call 0, the one made ahead, ignores the language asked for; later calls answer in it.
    output.language = call == 0 ? "en" : language.value_or("ru");
    return output;
  };
  const auto take = testing::speechLike(50, 22);
  prefetch(*transcriber, std::vector<float>(take.begin(), take.begin() + 481600), russian(), 1);
  const auto result = finish(start(transcriber->transcribe(AudioBuffer(take), russian())));
  EXPECT_EQ(result.notes.front(), "windows 2 (ready at release 0)");
  EXPECT_EQ(result.detectedLanguage, "ru");
  // w0 is missing because the English window was thrown away. The final pass decoded both windows
  // itself, as calls 1 and 2.
  EXPECT_EQ(result.text, "w1 w2");
  EXPECT_EQ(script.calls.back(), "window ru");
}

}  // namespace
}  // namespace tovik::speech
