/*
 * Checks the value types and interfaces that the dictation core shares with its subsystems. The
 * first tests cover the length and shared storage of audio buffers, language codes, and equality
 * of states and transcriptions. The rest runs a small dictation coroutine over fake recorders and
 * a fake transcriber. It looks for optional interfaces at run time and carries on without them,
 * and its result string shows which path was taken.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/contracts/Contracts.h"
#include "tests/support/BlockOn.h"

namespace tovik {
namespace {

TEST(AudioBuffer, DurationFollowsTheSampleCount) {
  EXPECT_EQ(AudioBuffer().duration(), 0);
  EXPECT_EQ(AudioBuffer(std::vector<float>()).duration(), 0);
  // 8000 samples at 16000 per second make 0.5 seconds, which a double holds exactly, so plain
  // equality works.
  EXPECT_EQ(AudioBuffer(std::vector<float>(8000)).duration(), 0.5);
  EXPECT_EQ(AudioBuffer(std::vector<float>(16000)).duration(), 1.0);
}

TEST(AudioBuffer, CopiesShareSamplesUntilOneOfThemChangesIts) {
  // Five minutes of audio, 300 * 16000 = 4,800,000 samples, a size at which a copy on every
  // hand-over would be costly.
  AudioBuffer take(std::vector<float>(300 * 16000, 0.25f));
  AudioBuffer kept = take;
  AudioBuffer sent = kept;
  EXPECT_TRUE(kept.sharesStorageWith(take));
  EXPECT_EQ(sent.samples().data(), take.samples().data());

  // Writing through a shared buffer first gives it storage of its own. The other two go on sharing
  // the old samples and must keep 0.25.
  sent.mutableSamples()[0] = 1.0f;
  EXPECT_FALSE(sent.sharesStorageWith(take));
  EXPECT_EQ(sent.samples()[0], 1.0f);
  EXPECT_EQ(take.samples()[0], 0.25f);
  EXPECT_EQ(kept.samples()[0], 0.25f);

  // The only holder changes its storage in place.
  const float* before = sent.samples().data();
  sent.mutableSamples()[1] = 2.0f;
  EXPECT_EQ(sent.samples().data(), before);
}

TEST(DictationLanguage, CodesMatchExactly) {
  // The rejected entries are near misses: wrong case, a leading space, an empty string and a
  // language that is not offered.
  const std::pair<const char*, std::optional<DictationLanguage>> cases[] = {
      {"auto", DictationLanguage::automatic}, {"ru", DictationLanguage::ru}, {"en", DictationLanguage::en},
      {"es", DictationLanguage::es},          {"de", DictationLanguage::de}, {"fr", DictationLanguage::fr},
      {"pt", DictationLanguage::pt},          {"RU", std::nullopt},          {" ru", std::nullopt},
      {"", std::nullopt},                     {"it", std::nullopt},          {"Auto", std::nullopt},
  };
  for (const auto& [text, language] : cases) EXPECT_EQ(dictationLanguage(text), language) << text;
  for (DictationLanguage language : DictationLanguages::allCases) EXPECT_EQ(dictationLanguage(code(language)), language);
  std::vector<std::string> supported;
  for (DictationLanguage language : DictationLanguages::supported) supported.emplace_back(code(language));
  // Pins both the order and the fact that automatic is not among the supported languages, although
  // it has a code.
  EXPECT_EQ(supported, (std::vector<std::string>{"en", "es", "de", "fr", "pt", "ru"}));
}

TEST(DictationLanguage, JsonIsTheCodeAndUnknownCodesFailToDecode) {
  // Without a conversion of its own, the JSON library would write an enum as a number.
  EXPECT_EQ(nlohmann::json(DictationLanguage::automatic).dump(), "\"auto\"");
  EXPECT_EQ(nlohmann::json::parse("[\"pt\",\"ru\"]").get<std::vector<DictationLanguage>>(),
            (std::vector<DictationLanguage>{DictationLanguage::pt, DictationLanguage::ru}));
  // An unknown code and a value that is not a string both throw; neither falls back to automatic.
  EXPECT_THROW(nlohmann::json("it").get<DictationLanguage>(), Error);
  EXPECT_THROW(nlohmann::json(1).get<DictationLanguage>(), Error);
}

TEST(DictationState, EqualityComparesCaseAndPayload) {
  EXPECT_EQ(DictationState(), DictationState::idle());
  EXPECT_EQ(DictationState::recording(true), DictationState::recording(true));
  EXPECT_NE(DictationState::recording(true), DictationState::recording(false));
  EXPECT_EQ(DictationState::error("A"), DictationState::error("A"));
  // The message is compared exactly, so one trailing space makes two errors different.
  EXPECT_NE(DictationState::error("A"), DictationState::error("A "));
  EXPECT_NE(DictationState::transcribing(), DictationState::cleaning());
  EXPECT_NE(DictationState::cancelled(), DictationState::idle());
}

TEST(Transcription, NotesCompareInOrder) {
  Transcription a{"text", "ru", 0.5, {"asr.loopCollapsed", "asr.windowed"}};
  Transcription b = a;
  EXPECT_EQ(a, b);
  // The same two notes in another order make the transcriptions unequal.
  std::swap(b.notes[0], b.notes[1]);
  EXPECT_NE(a, b);
  b = a;
  b.detectedLanguage.reset();
  EXPECT_NE(a, b);
}

// Collaborators the way the subsystems implement them: the core finds optional abilities on
// the same object at run time and awaits the asynchronous operations.
class FakeRecorder final : public AudioRecording, public AudioSnapshotting {
 public:
  // Provides 1600 samples, a tenth of a second, so the results below can be traced by number.
  void start() override { samples_.assign(1600, 0.1f); }
  AudioBuffer stop() override { return AudioBuffer(samples_); }
  void cancel() override { samples_.clear(); }
  std::int64_t capturedSampleCount() const override { return static_cast<std::int64_t>(samples_.size()); }
  AudioBuffer snapshot() override { return AudioBuffer(samples_); }

 private:
  std::vector<float> samples_;
};

// Does not implement AudioSnapshotting, so the cast in dictate() yields null. Its empty buffer
// shows up as a sample count of 0.
class PlainRecorder final : public AudioRecording {
 public:
  void start() override {}
  AudioBuffer stop() override { return {}; }
  void cancel() override {}
};

class FakeTranscriber final : public Transcriber, public IncrementalTranscribing {
 public:
  Task<bool> isReady() override { co_return true; }
  Task<void> prepare(std::function<void(double)> progress) override {
    progress(1.0);
    co_return;
  }
  // The answer repeats the input: the sample count as text and the requested language as the
  // detected one. A test can thus see what was passed in.
  Task<Transcription> transcribe(AudioBuffer audio, DictationContext context) override {
    co_return Transcription{std::to_string(audio.sampleCount()), std::string(code(context.language)), 0, {}};
  }
  Task<std::optional<std::int64_t>> prefetch(AudioBuffer audio, DictationContext, int) override {
    // Answers 8000 samples past the audio it was given, so a prefetch of 1600 samples returns
    // 9600.
    co_return static_cast<std::int64_t>(audio.sampleCount()) + 8000;
  }
  Task<void> discardPrefetch(int) override { co_return; }
};

Task<std::string> dictate(AudioRecording* recorder, Transcriber* transcriber) {
  recorder->start();
  std::optional<std::int64_t> wanted;
  // A cast sideways from one interface to another on the same object. It gives null when the
  // object does not implement the second one, and that is a normal case here.
  auto* snapshots = dynamic_cast<AudioSnapshotting*>(recorder);
  auto* incremental = dynamic_cast<IncrementalTranscribing*>(transcriber);
  // Prefetching needs both abilities. If either is missing, the value stays empty and is written
  // as "none".
  if (snapshots && incremental) {
    wanted = co_await incremental->prefetch(snapshots->snapshot(), DictationContext{}, 1);
  }
  DictationContext context;
  context.language = DictationLanguage::ru;
  Transcription result = co_await transcriber->transcribe(recorder->stop(), context);
  // Reads the detected language without a check, so dictate() needs a transcriber that sets it, as
  // the fake does.
  co_return result.text + "/" + *result.detectedLanguage + "/" + (wanted ? std::to_string(*wanted) : "none");
}

TEST(Contracts, OptionalAbilitiesAreFoundOnTheSameObject) {
  FakeRecorder recorder;
  PlainRecorder plain;
  FakeTranscriber transcriber;
  RunLoopExecutor loop;
  // 1600 samples from stop(), ru from the context, and 1600 + 8000 = 9600 from the prefetch.
  EXPECT_EQ(blockOn(loop, dictate(&recorder, &transcriber)), "1600/ru/9600");
  EXPECT_EQ(blockOn(loop, dictate(&plain, &transcriber)), "0/ru/none");
}

}  // namespace
}  // namespace tovik
