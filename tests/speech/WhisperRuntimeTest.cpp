/*
 * Runs the speech runtime end to end on small scripted models, so that windows, text, language,
 * retries, errors and memory can be checked against exact values. A test loads a model through the
 * fixture's load(), feeds it a synthetic buzz from take(), and waits in await() or awaitVoid().
 * Those wrap the task in a capture coroutine, spawn it on the fixture's scope, drive the executor
 * until it is done, and rethrow what the task threw, so a test can treat an asynchronous call as a
 * plain one. The model folders are written once and shared by the suite, while the gate belongs to
 * a single test.
 */
#include "speech/WhisperRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "speech/MLXWhisperError.h"
#include "speech/tensor/Half.h"
#include "speech/tensor/Safetensors.h"
#include "speech/tensor/MemoryAccounting.h"
#include "ScriptedModels.h"
#include "tests/core/async/RuntimeFixture.h"
#include "tools/whisper/TestModel.h"

namespace tovik::speech {
namespace {

using testing::bundleTokenizer;
using testing::scripted;
using testing::ScriptedModelFolder;
using testing::scriptTokens;
using Variant = tools::ScriptedModelOptions::Variant;
using Output = WhisperRuntime::Output;

// One scripted window decodes to this text; a take cut into two such windows gives it twice,
// joined by a space.
const std::string kText = "Hello world, this is a test.";

// The outcome is written through pointers into the waiter's frame, so that frame must outlive the
// coroutine. `done` is set last and on both paths: whoever sees it true finds either the value or
// the error already in place.
template <class T>
Task<void> capture(Task<T> task, std::optional<T>* value, std::exception_ptr* error, bool* done) {
  try {
    value->emplace(co_await std::move(task));
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}

// A separate version because std::optional<void> does not exist; success is simply a null error
// once `done` is set.
Task<void> captureVoid(Task<void> task, std::exception_ptr* error, bool* done) {
  try {
    co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}

// Samples: a 150 Hz voice-like buzz where `voiced` says so, silence elsewhere.
std::vector<float> take(double seconds, const std::vector<std::pair<double, double>>& voiced = {{0, 1e9}}) {
  // Rounded rather than truncated, since window counts hang on single samples. 30.01 s must give
  // 480160 samples, one hop of 160 over 30 s, even if the product lands a hair below the whole
  // number.
  std::vector<float> s(static_cast<std::size_t>(std::llround(seconds * 16000)));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / 16000;
    bool on = false;
    // Intervals are half open: with {0, 22} the sample at exactly 22 s is silent. The default
    // interval voices a take of any length used here.
    for (const auto& [from, to] : voiced) on = on || (t >= from && t < to);
    if (!on) continue;
    double v = 0;
    for (int k = 1; k <= 10; ++k) v += std::sin(2 * std::numbers::pi * 150 * k * t) / k;
    // The ten harmonics sum to at most 1 + 1/2 + … + 1/10 ≈ 2.93, so the factor 0.2 keeps every
    // sample within about ±0.59.
    s[i] = static_cast<float>(0.2 * v);
  }
  return s;
}

// Takes the executor, scope and clock from the base fixture and adds the gate, the model folders
// and blocking wrappers around tasks.
class WhisperRuntimeTest : public tovik::testing::RuntimeTest {
 protected:
  static void SetUpTestSuite() {
    // Tests only read these folders. The one that needs damaged weights writes a folder of its
    // own, so the order of tests does not matter.
    ending_ = new ScriptedModelFolder(scripted(scriptTokens()), "runtime");
    endless_ = new ScriptedModelFolder(scripted(scriptTokens(), Variant::endless), "runtime-endless");
    doubtful_ = new ScriptedModelFolder(scripted(scriptTokens(), Variant::doubtful), "runtime-doubtful");
  }
  static void TearDownTestSuite() {
    delete ending_;
    delete endless_;
    delete doubtful_;
  }

  // The optional lets T be a type without a default constructor. It is dereferenced only after the
  // error check, because capture fills exactly one of the two.
  template <class T>
  T await(Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    scope.spawn(capture(std::move(task), &value, &error, &done));
    finish(done);
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
  void awaitVoid(Task<void> task) {
    std::exception_ptr error;
    bool done = false;
    scope.spawn(captureVoid(std::move(task), &error, &done));
    finish(done);
    if (error) std::rethrow_exception(error);
  }
  // Runs the executor until the work on the runtime's thread has come back. A call slower
  // than the limit is a failure, but the task still writes into this frame when it ends,
  // so the wait goes on rather than leave it dangling.
  void finish(const bool& done) {
    if (executor.runUntil([&] { return done; }, std::chrono::seconds(300))) return;
    ADD_FAILURE() << "the runtime took longer than 300 s";
    while (!executor.runUntil([&] { return done; }, std::chrono::seconds(60))) {
    }
  }

  std::shared_ptr<WhisperRuntime> load(const std::filesystem::path& folder) {
    WhisperRuntime::Options options;
    options.bundle = ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR);
    options.samplerSeed = 5;
    // The runtime gets the addresses of the fixture's gate and clock. Both outlive it here because
    // tests hold the runtime in a local of the test body.
    return await(WhisperRuntime::load(folder, options, &gate, &clock));
  }

  // Passing std::nullopt leaves the language open, which is how tests ask for detection; the
  // default names Russian, so no detection takes place.
  static WhisperRequest request(std::optional<std::string> language = "ru") {
    WhisperRequest r;
    r.language = std::move(language);
    return r;
  }

  // GoogleTest builds a new fixture object for each test, so closing the gate in one test leaves
  // the others with an open one.
  GPUWorkGate gate;
  static inline ScriptedModelFolder* ending_ = nullptr;
  static inline ScriptedModelFolder* endless_ = nullptr;
  static inline ScriptedModelFolder* doubtful_ = nullptr;
};

TEST_F(WhisperRuntimeTest, ATakeUnderOneHopDecodesNoWindow) {
  const auto runtime = load(ending_->path());
  struct Case {
    std::optional<std::string> language;
    std::vector<std::string> candidates;
    std::string expected;
  };
  // With nothing to decode there is nothing to detect from, so the language falls back in order:
  // the requested one even if it is not a candidate, then the first candidate, then "en".
  for (const auto& c : {Case{"de", {"es"}, "de"}, Case{std::nullopt, {"es", "ru"}, "es"}, Case{std::nullopt, {}, "en"}}) {
    WhisperRequest r = request(c.language);
    r.candidates = c.candidates;
    // 159 samples, one short of a 160-sample hop.
    const Output out = await(runtime->transcribe(take(159.0 / 16000), r));
    EXPECT_EQ(out.windows, 0);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(out.avgLogprob, 0.0f);
    EXPECT_EQ(out.language, c.expected);
    EXPECT_TRUE(out.languageProbs.empty());
  }
}

TEST_F(WhisperRuntimeTest, ThirtySecondsIsOneWindowAndOneHopMoreIsTwo) {
  const auto runtime = load(ending_->path());
  // 30 s is 480000 samples, or 3000 hops, which exactly fills one window.
  const Output one = await(runtime->transcribe(take(30.0), request()));
  EXPECT_EQ(one.windows, 1);
  EXPECT_EQ(one.text, kText);
  EXPECT_EQ(one.tokens, static_cast<std::int64_t>(scriptTokens().size()));
  EXPECT_EQ(one.candidates, 1);
  EXPECT_EQ(one.language, "ru");

  // The 160 extra samples make hop 3001, which no longer fits and forces a second window.
  const Output two = await(runtime->transcribe(take(30.01), request()));
  EXPECT_EQ(two.windows, 2);
  EXPECT_EQ(two.text, kText + " " + kText);
  EXPECT_EQ(two.windowTexts.size(), 2u);
}

// The doubtful model's windows are silent exactly when they hold no voice (its no-speech
// probability stays under the threshold of 0.9), which shows where the cuts fell.
TEST_F(WhisperRuntimeTest, TheCutOfALongTakeFallsIntoThePauseBetweenTwentyAndThirtySeconds) {
  const auto runtime = load(doubtful_->path());
  WhisperRequest r = request();
  r.noSpeechThreshold = 0.9f;
  // A pause at 22–23 s: cut there, the second window holds the voice after it.
  const Output paused = await(runtime->transcribe(take(30.01, {{0, 22}, {23, 31}}), r));
  EXPECT_EQ(paused.windows, 2);
  EXPECT_TRUE(paused.skippedWindows.empty()) << "a cut at 30 s would leave 0.01 s of silence";
  // Voice, 25 s of silence, voice: the middle window is the silent one, numbered from 1.
  const Output gap = await(runtime->transcribe(take(70.0, {{0, 25}, {50, 70}}), r));
  EXPECT_EQ(gap.windows, 3);
  // This result needs the first cut to fall at about 25 s or later and the second at about 50 s or
  // earlier; otherwise voice would leak into the middle window and it would be kept.
  EXPECT_EQ(gap.skippedWindows, (std::vector<std::int64_t>{2}));
  // A skipped window still counts in `windows` but adds no text, hence three windows and two
  // texts.
  EXPECT_EQ(gap.windowTexts.size(), 2u);
  // Shows that the decodes really are doubtful. A confident decode at a plausible token rate is
  // kept even without voice, so the checks above would then say nothing about the cuts.
  EXPECT_LT(gap.avgLogprob, -1.0f);
}

TEST_F(WhisperRuntimeTest, BudgetWindowsAreNumberedAndTheLanguageIsDetectedOnTheFirstWindow) {
  const auto runtime = load(endless_->path());
  WhisperRequest r = request(std::nullopt);
  r.candidates = {"en", "ru"};
  // Without fallback each window is decoded once, which is why three windows give three candidates
  // below.
  r.temperatureFallback = false;
  r.sampleLength = 40;  // the chain never ends; a short budget keeps the test quick
  const Output out = await(runtime->transcribe(take(70.0), r));
  EXPECT_EQ(out.windows, 3);
  EXPECT_EQ(out.budgetWindows, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_TRUE(out.skippedWindows.empty()) << "40 tokens in 20–30 s is a plausible rate";
  // Every window spends its whole budget: 3 × 40 = 120 tokens.
  EXPECT_EQ(out.tokens, 3 * 40);
  EXPECT_EQ(out.candidates, 3);
  EXPECT_EQ(out.language, "ru");
  // Probabilities are reported for the two candidates only, not for all languages.
  ASSERT_EQ(out.languageProbs.size(), 2u);
  EXPECT_GT(out.languageProbs.at("ru"), 0.9f);
  // The decode must exceed the repetition threshold of 2.4 here, or the fallback part below would
  // not be failing on the ratio as well as on the budget.
  EXPECT_GT(out.compressionRatio, 2.4f);

  // With fallback every attempt fails the same way: five attempts per window, and the
  // chosen decode keeps its own budget flag. The chain is so sure that every temperature
  // repeats it, so the ratios tie and the first decode stays.
  r.temperatureFallback = true;
  // 20 s is a single window, so the five candidates are the attempts at 0, 0.2, 0.4, 0.6 and 0.8.
  const Output retried = await(runtime->transcribe(take(20.0), r));
  EXPECT_EQ(retried.candidates, 5);
  EXPECT_EQ(retried.budgetWindows, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(retried.temperature, 0.0f);
}

TEST_F(WhisperRuntimeTest, APreparedWindowDetectsItsOwnLanguage) {
  const auto runtime = load(ending_->path());
  WhisperRequest r = request(std::nullopt);
  r.candidates = {"ru", "en"};
  // 320400 samples are 2002.5 hops, so the window ends in the middle of a hop.
  const auto out = await(runtime->transcribeWindow(take(20.0 + 400.0 / 16000), std::nullopt, r));
  EXPECT_EQ(out.text, kText);
  EXPECT_EQ(out.language, "ru");
  EXPECT_EQ(out.languageProbs.size(), 2u);
  EXPECT_EQ(out.candidates, 1);
  EXPECT_FALSE(out.isSilence);
  EXPECT_FALSE(out.hitTokenBudget);
  // The language argument settles the matter although the request names none and lists candidates,
  // so detection is skipped and no probabilities come back.
  const auto given = await(runtime->transcribeWindow(take(5.0), "en", r));
  EXPECT_EQ(given.language, "en");
  EXPECT_TRUE(given.languageProbs.empty());
}

TEST_F(WhisperRuntimeTest, TheProbeGivesTheTopFirstStepLogitsInOrder) {
  const auto runtime = load(ending_->path());
  const auto probe = await(runtime->probe(take(3.0), {}, "ru", 5));
  ASSERT_EQ(probe.topLogits.size(), 5u);
  EXPECT_EQ(probe.topLogits.front().first, scriptTokens().front());
  for (std::size_t i = 1; i < probe.topLogits.size(); ++i) {
    const auto& [a, x] = probe.topLogits[i - 1];
    const auto& [b, y] = probe.topLogits[i];
    // Logits must fall from entry to entry, and equal logits are ordered by the lower token id,
    // which makes the list deterministic.
    EXPECT_TRUE(x > y || (x == y && a < b)) << i;
  }
  // Passing true ends the start sequence with the no-timestamps token, so the probe's first step
  // is one of plain text.
  EXPECT_EQ(probe.initialTokens, bundleTokenizer().sotSequence("ru", true));
  // A 3 s take still fills all 1500 audio positions of 64 values each.
  EXPECT_EQ(probe.features.size(), 1500u * 64u);
}

TEST_F(WhisperRuntimeTest, AfterUnloadModelWorkFailsButTheTokenizerStays) {
  const auto runtime = load(ending_->path());
  awaitVoid(runtime->unload());
  const auto isUnloaded = [](const MLXWhisperError& e) {
    EXPECT_EQ(e.errorCase(), MLXWhisperError::Case::unloaded);
    EXPECT_STREQ(e.what(), "Модель выгружена.");
  };
  // Caught by hand rather than with EXPECT_THROW so that the error case and the exact message can
  // be checked too.
  try {
    await(runtime->transcribe(take(1.0), request()));
    ADD_FAILURE() << "transcribe after unload";
  } catch (const MLXWhisperError& e) {
    isUnloaded(e);
  }
  EXPECT_THROW(await(runtime->transcribeWindow(take(2.0), "ru", request())), MLXWhisperError);
  EXPECT_THROW(await(runtime->probe(take(1.0), {}, "ru", 5)), MLXWhisperError);
  // Unloading twice is allowed and does nothing visible the second time.
  EXPECT_NO_THROW(awaitVoid(runtime->unload()));
  EXPECT_EQ(runtime->tokenizer().encode(" Hello"), bundleTokenizer().encode(" Hello"));
}

// A model with a NaN weight: every call fails with the recogniser's error instead of decoding
// tokens from NaN (the take fails as any failed recognition does), call after call, and a
// sound model recognises the next take.
TEST_F(WhisperRuntimeTest, ANaNWeightFailsEveryCallWithTheRecognisersError) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("tovik-runtime-nan-" + std::to_string(::getpid()));
  tools::writeScriptedModel(folder, scripted(scriptTokens()));
  auto weights = readSafetensors(folder / "weights.safetensors");
  // Cloned so that the write below lands in a fresh buffer and not in the loaded tensor's storage.
  Tensor poisoned = weights.at("encoder.blocks.0.mlp1.weight").clone();
  // The weights are half floats, so the NaN is converted and stored as a 16-bit pattern. A single
  // bad element is enough for the test.
  poisoned.mutableData<std::uint16_t>()[7] = floatToHalf(std::numeric_limits<float>::quiet_NaN());
  weights["encoder.blocks.0.mlp1.weight"] = poisoned;
  // The new weights go to a second file that is then renamed over the first, because `weights`
  // still holds tensors read from the original while this is written.
  writeSafetensors(folder / "next.safetensors", weights);
  std::filesystem::rename(folder / "next.safetensors", folder / "weights.safetensors");

  const auto broken = load(folder);
  const auto isNonFinite = [](const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const MLXWhisperError& e) {
      return e.errorCase() == MLXWhisperError::Case::nonFinite &&
             std::string(e.what()) == "Распознавание не удалось: модель выдала недопустимые числа.";
    } catch (...) {
      return false;
    }
  };
  const auto failure = [&](auto call) {
    try {
      call();
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_TRUE(isNonFinite(failure([&] { await(broken->transcribe(take(2.0), request())); }))) << attempt;
    EXPECT_TRUE(isNonFinite(failure([&] { await(broken->transcribeWindow(take(2.0), "ru", request())); }))) << attempt;
    EXPECT_TRUE(isNonFinite(failure([&] { await(broken->probe(take(1.0), {}, "ru", 5)); }))) << attempt;
  }
  awaitVoid(broken->unload());
  std::filesystem::remove_all(folder);
  // The temporary runtime lives until the end of the full expression, and so through the whole
  // wait in await().
  EXPECT_EQ(await(load(ending_->path())->transcribe(take(2.0), request())).text, kText);
}

TEST_F(WhisperRuntimeTest, AClosedGateRefusesWorkAndLoadsWithCancellation) {
  const auto runtime = load(ending_->path());
  // The runtime was loaded while the gate was open, so the refusals below show that it consults
  // the gate on each call and not just at load.
  gate.close(0);
  EXPECT_THROW(await(runtime->transcribe(take(1.0), request())), CancellationError);
  EXPECT_THROW(await(runtime->transcribeWindow(take(2.0), "ru", request())), CancellationError);
  // Unloading has to work behind a closed gate, or the model could not be released at that point;
  // a new load is refused like any other work.
  EXPECT_NO_THROW(awaitVoid(runtime->unload()));
  EXPECT_THROW(load(ending_->path()), CancellationError);
}

TEST_F(WhisperRuntimeTest, AModelItCannotRunFailsToLoad) {
  const auto root = std::filesystem::temp_directory_path() / ("tovik-runtime-bad-" + std::to_string(::getpid()));
  tools::TestModelOptions shortContext;
  shortContext.dims = tools::smallTestDimensions();  // 24 audio positions
  tools::writeTestModel(root / "context", shortContext);
  tools::TestModelOptions englishOnly;
  englishOnly.dims = tools::smallTestDimensions();
  // The audio context is set to the expected 1500 so that the vocabulary is the mismatch under
  // test, not the context again.
  englishOnly.dims.nAudioCtx = 1500;
  englishOnly.dims.nVocab = 51864;  // one token fewer than the multilingual tokenizer with 99 languages
  tools::writeTestModel(root / "vocabulary", englishOnly);
  for (const char* name : {"context", "vocabulary"}) {
    try {
      load(root / name);
      // A non-fatal failure, so the second model is still tried and the folder is still removed.
      ADD_FAILURE() << name << " loaded";
    } catch (const WhisperModelError& e) {
      EXPECT_EQ(e.errorCase(), WhisperModelError::Case::badConfig) << name;
    }
  }
  std::filesystem::remove_all(root);
}

TEST_F(WhisperRuntimeTest, EachCallReportsItsPeakAndGivesItsMemoryBack) {
  const auto runtime = load(ending_->path());
  const std::vector<float> samples = take(5.0);
  // The whole take's spectrogram is the largest buffer of the call: (500 + 3000) × 80 floats.
  const std::int64_t spectrogram = (80000 / 160 + 3000) * 80 * 4;
  // Taken after the load, so the model's weights are part of the baseline and only what a call
  // adds is measured.
  const std::int64_t before = memory::activeBytes();
  for (int i = 0; i < 50; ++i) {
    const Output out = await(runtime->transcribe(samples, request()));
    ASSERT_EQ(out.text, kText);
    EXPECT_GE(out.mlxPeakMemory, before + spectrogram) << i;
    // Exact equality on each of 50 calls: even a few bytes kept by one call stop the test at that
    // call.
    ASSERT_EQ(memory::activeBytes(), before) << "call " << i << " kept memory";
  }
  const auto window = await(runtime->transcribeWindow(take(20.0), "ru", request()));
  // A prepared window needs only its own 3000 frames, 960,000 bytes, without the extra frames of a
  // whole take.
  EXPECT_GE(window.mlxPeakMemory, before + 3000 * 80 * 4);
  EXPECT_EQ(memory::activeBytes(), before);
}

}  // namespace
}  // namespace tovik::speech
