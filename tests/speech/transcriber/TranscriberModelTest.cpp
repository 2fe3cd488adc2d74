// The transcriber on a real runtime and a scripted model installed through the model manager,
// fed with synthesised speech brought to 16 kHz by the project's resampler.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>

#include "audio/AudioResampler.h"
#include "core/async/TaskScope.h"
#include "core/async/VirtualClock.h"
#include "core/error/ErrorCode.h"
#include "speech/MLXWhisperTranscriber.h"
#include "speech/TranscriberEngine.h"
#include "speech/models/ModelFiles.h"
#include "tests/speech/ScriptedModels.h"
#include "tests/speech/WavFile.h"
#include "tests/support/TempFolder.h"

namespace tovik::speech {
namespace {

const std::string modelID = "tovik-tests/scripted-spasibo";

std::vector<float> synthesised(const std::string& text) {
  const tovik::testing::TempFolder folder;
  const auto wav = folder / "speech.wav";
  const std::string command = "espeak-ng -v ru -w '" + wav.string() + "' '" + text + "'";
  if (std::system(command.c_str()) != 0) return {};
  double rate = 0;
  const auto samples = tovik::testing::readWav(tovik::testing::readText(wav), rate);
  if (rate <= 0) return {};
  AudioResampler resampler(rate);
  auto out = resampler.convert(samples);
  const auto tail = resampler.drain();
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

float rms(const std::vector<float>& samples) {
  double sum = 0;
  for (const float s : samples) sum += double{s} * s;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

template <class T>
Task<void> into(Task<T> task, std::optional<T>* value, std::exception_ptr* error, bool* done) {
  try {
    T result = co_await std::move(task);
    value->emplace(std::move(result));
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}

Task<bool> prepared(MLXWhisperTranscriber* transcriber) {
  co_await transcriber->prepare({});
  co_return true;
}

// The test's clock, except that each reading of its uptime first runs the next of `actions`.
// The runtime reads it on its own thread, inside its computations: the first reading of a
// transcription comes after the runtime has looked at the weights file, before the model reads
// the weights.
class ActAtReadings final : public Clock {
 public:
  explicit ActAtReadings(VirtualClock& clock) : clock_(clock) {}
  void then(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(action));
  }
  bool done() const {
    std::lock_guard lock(mutex_);
    return actions_.empty();
  }
  double uptime() const override {
    std::function<void()> action;
    {
      std::lock_guard lock(mutex_);
      if (!actions_.empty()) {
        action = std::move(actions_.front());
        actions_.pop_front();
      }
    }
    if (action) action();
    return clock_.uptime();
  }
  double continuous() const override { return clock_.continuous(); }
  std::chrono::system_clock::time_point wallNow() const override { return clock_.wallNow(); }
  TimerId schedule(double deadline, Executor& executor, Job job) override {
    return clock_.schedule(deadline, executor, std::move(job));
  }
  bool cancel(TimerId id) override { return clock_.cancel(id); }

 private:
  VirtualClock& clock_;
  mutable std::mutex mutex_;
  mutable std::deque<std::function<void()>> actions_;
};

class TranscriberModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new tovik::testing::TempFolder();
    installSpasibo(modelID, "spasibo");
  }
  // The scripted model that says « Спасибо.», installed as `id` in the suite's folder (`name`:
  // of its folder while it is made).
  static void installSpasibo(const std::string& id, const std::string& name) {
    const testing::ScriptedModelFolder model(testing::scripted(testing::bundleTokenizer().encode(" Спасибо.")), name);
    MLXWhisperModelManager manager;
    manager.rootDirectory = root_->path();
    manager.importSnapshot(model.path(), id);
  }
  static void TearDownTestSuite() { delete root_; }

  // A transcriber destroyed off its executor leaves its state to be destroyed there.
  void TearDown() override { executor.runUntilIdle(); }

  template <class T>
  T run(Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    scope.spawn(into<T>(std::move(task), &value, &error, &done));
    EXPECT_TRUE(executor.runUntil([&] { return done; }, std::chrono::minutes(10)));
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }

  // What a dictation of `speech` gives: its text, or its error's code, said to be the model's
  // fault where it is (the controller keeps the take of such a refusal).
  std::string dictate(Transcriber& transcriber, const std::vector<float>& speech) {
    try {
      return run(transcriber.transcribe(AudioBuffer(speech), DictationContext{})).text;
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      return ErrorCode::code(error) + (isModelFault(error) ? " (model fault)" : "");
    }
  }

  // The runtime reads `runtimeClock` (none: the test's clock).
  std::unique_ptr<MLXWhisperTranscriber> make(const Clock* runtimeClock = nullptr, const std::string& id = modelID) {
    MLXWhisperModelManager manager;
    manager.rootDirectory = root_->path();
    EXPECT_TRUE(manager.isInstalled(id));
    return over(manager, id, runtimeClock);
  }
  // A transcriber of model `id` as `manager` finds it.
  std::unique_ptr<MLXWhisperTranscriber> over(const MLXWhisperModelManager& manager, const std::string& id,
                                              const Clock* runtimeClock = nullptr) {
    MLXWhisperTranscriber::Options options;
    options.modelID = id;
    return std::make_unique<MLXWhisperTranscriber>(
        options, manager,
        std::make_shared<WhisperRuntimeLoader>(&gate, runtimeClock ? runtimeClock : &clock,
                                               ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR)),
        executor, clock);
  }

  static tovik::testing::TempFolder* root_;
  ManualExecutor executor;
  VirtualClock clock{executor};
  GPUWorkGate gate;
  TaskScope scope{executor};
};

tovik::testing::TempFolder* TranscriberModelTest::root_ = nullptr;

TEST_F(TranscriberModelTest, SpeechKeepsTheScriptAndNoiseOfTheSameLevelDropsIt) {
  const auto speech = synthesised("Спасибо, что пришли вовремя");
  ASSERT_GT(speech.size(), 16000u) << "espeak-ng gave no speech";
  auto transcriber = make();
  Transcriber& contract = *transcriber;

  const Transcription kept = run(contract.transcribe(AudioBuffer(speech), DictationContext{}));
  EXPECT_EQ(kept.text, "Спасибо.");
  EXPECT_EQ(kept.detectedLanguage, "ru");
  EXPECT_NE(std::find(kept.notes.begin(), kept.notes.end(), "filter.keptVoiced"), kept.notes.end());

  std::mt19937 random(5);
  std::normal_distribution<float> gauss(0.0f, rms(speech));
  std::vector<float> noise(speech.size());
  for (float& s : noise) s = gauss(random);
  const Transcription dropped = run(contract.transcribe(AudioBuffer(noise), DictationContext{}));
  EXPECT_EQ(dropped.text, "");
  EXPECT_NE(std::find(dropped.notes.begin(), dropped.notes.end(), "filter.all.exact.noVoice"), dropped.notes.end());
  EXPECT_EQ(dropped.notes.back(), "asr.empty");
}

TEST_F(TranscriberModelTest, ALongTakeFedWhileRecordingGetsItsFirstWindowFromPrefetch) {
  const auto phrase = synthesised("Мы проверяем длинную запись с паузами между фразами");
  ASSERT_GT(phrase.size(), 16000u);
  std::vector<float> take;
  while (take.size() < 50 * 16000) {
    take.insert(take.end(), phrase.begin(), phrase.end());
    take.resize(take.size() + 8000, 0.0f);
  }
  take.resize(50 * 16000);
  auto transcriber = make();
  EXPECT_TRUE(run(prepared(transcriber.get())));
  IncrementalTranscribing& incremental = *transcriber;
  DictationContext context;
  context.language = DictationLanguage::ru;
  std::int64_t next = 0;
  for (std::size_t count = 8000; count <= take.size(); count += 8000) {
    if (static_cast<std::int64_t>(count) < next) continue;
    const auto asked = run(incremental.prefetch(
        AudioBuffer(std::vector<float>(take.begin(), take.begin() + static_cast<long>(count))), context, 1));
    ASSERT_TRUE(asked.has_value());
    next = *asked;
  }
  const Transcription result = run(transcriber->transcribe(AudioBuffer(take), context));
  EXPECT_NE(std::find(result.notes.begin(), result.notes.end(), "windows 2 (ready at release 1)"), result.notes.end())
      << ::testing::PrintToString(result.notes);
  EXPECT_EQ(transcriber->lastDiagnostics().prefetchedWindows, 1);
  EXPECT_EQ(result.detectedLanguage, "ru");
}

// A quit while the model is warmed up ends the warm-up as it ends a load: its encoding stops
// at the next block with the cancellation, which the preparation passes on, no runtime is kept
// and nothing stays inside the gate. Before, the warm-up ran its whole window first (15-40 s on
// a busy machine with the large model).
TEST_F(TranscriberModelTest, AQuitDuringTheWarmUpEndsIt) {
  // The runtime reads its clock first as its first transcription starts, inside the gate: a
  // quit (the gate closed) at that reading comes into the warm-up.
  ActAtReadings quitting(clock);
  std::atomic<bool> quit{false};
  quitting.then([this, &quit] {
    gate.close(0);
    quit = true;
  });
  auto transcriber = make(&quitting);
  std::exception_ptr error;
  try {
    run(prepared(transcriber.get()));
  } catch (...) {
    error = std::current_exception();
  }
  EXPECT_TRUE(quit) << "the warm-up ran";
  EXPECT_TRUE(isCancellation(error)) << "the warm-up ran to its end";
  EXPECT_EQ(gate.activeJobs(), 0);
  EXPECT_FALSE(run(transcriber->isReady()));
}

// The installed weights cut in place (a copy over the file, a restore, a sync client truncate
// it first) while the model is loaded from them: never a crash. Between two dictations, the
// next one loads the model again from the file: refused with the load's error while the file is
// cut, transcribed once it is whole again. During a dictation (after the runtime looked at the
// file, before the model read its weights), the reads past the cut read zeros and the result is
// refused: the model is loaded again, so the dictation ends with the load's error, or with its
// text when the file was whole again by its end. Before, the next read of the weights ended the
// process with SIGBUS.
TEST_F(TranscriberModelTest, WeightsCutInPlaceAreLoadedAgainOrRefusedNeverACrash) {
  const auto speech = synthesised("Спасибо, что пришли вовремя");
  ASSERT_GT(speech.size(), 16000u) << "espeak-ng gave no speech";
  const std::string id = "tovik-tests/scripted-spasibo-cut";
  installSpasibo(id, "cut");
  MLXWhisperModelManager manager;
  manager.rootDirectory = root_->path();
  const std::filesystem::path weights = manager.directory(id) / "weights.safetensors";
  const std::string whole = tovik::testing::readText(weights);
  const auto cutTo = [&](std::size_t size) {
    return [&weights, size] { ASSERT_EQ(::truncate(weights.c_str(), static_cast<off_t>(size)), 0); };
  };
  // In place, as a copy over the file writes it: the same file, cut to nothing first.
  const auto mend = [&] { std::ofstream(weights, std::ios::binary | std::ios::trunc) << whole; };
  ActAtReadings readings(clock);
  auto transcriber = make(&readings, id);
  const auto dictation = [&] { return dictate(*transcriber, speech); };
  EXPECT_EQ(dictation(), "Спасибо.");

  for (const std::size_t size : {whole.size() / 2, std::size_t{0}}) {
    SCOPED_TRACE(size);
    cutTo(size)();
    EXPECT_EQ(dictation(), "SafetensorsError.truncated (model fault)") << "between dictations";
    mend();
    EXPECT_EQ(dictation(), "Спасибо.") << "whole again";

    readings.then(cutTo(size));
    EXPECT_EQ(dictation(), "SafetensorsError.truncated (model fault)") << "during a dictation";
    EXPECT_TRUE(readings.done());
    mend();
    EXPECT_EQ(dictation(), "Спасибо.");

    readings.then(cutTo(size));
    readings.then(mend);
    EXPECT_EQ(dictation(), "Спасибо.") << "during a dictation, whole again by its end";
    EXPECT_TRUE(readings.done());
  }
  EXPECT_EQ(gate.activeJobs(), 0);
}

// The weights of a catalogue model (whose sizes the install checks) cut or grown in place since
// the install: the next dictation is refused as the model's file damaged, the model's fault, so
// the take is kept; never as a model that was not downloaded. Whole again, it is recognised.
TEST_F(TranscriberModelTest, WeightsCutOrGrownSinceTheInstallAreADamagedModelFile) {
  const auto speech = synthesised("Спасибо, что пришли вовремя");
  ASSERT_GT(speech.size(), 16000u) << "espeak-ng gave no speech";
  const std::string id = "tovik-tests/scripted-spasibo-sized";
  installSpasibo(id, "sized");
  MLXWhisperModelManager manager;
  manager.rootDirectory = root_->path();
  const std::filesystem::path folder = manager.directory(id);
  const std::string whole = tovik::testing::readText(folder / "weights.safetensors");
  const auto size = [](std::uint64_t bytes) { return static_cast<std::int64_t>(bytes); };
  manager.catalogOverride = {MLXWhisperModelInfo{
      id, "Scripted", size(whole.size()), "", "local",
      {MLXWhisperModelFile("config.json", size(std::filesystem::file_size(folder / "config.json")), ""),
       MLXWhisperModelFile("weights.safetensors", size(whole.size()), "")}}};
  ASSERT_TRUE(manager.isInstalled(id));
  const std::unique_ptr<MLXWhisperTranscriber> transcriber = over(manager, id);
  const auto dictation = [&] { return dictate(*transcriber, speech); };
  EXPECT_EQ(dictation(), "Спасибо.");

  const std::filesystem::path weights = folder / "weights.safetensors";
  const auto cut = [&] { ASSERT_EQ(::truncate(weights.c_str(), static_cast<off_t>(whole.size() / 2)), 0); };
  const auto grow = [&] { std::ofstream(weights, std::ios::binary | std::ios::app) << std::string(4096, '\0'); };
  const auto mend = [&] { std::ofstream(weights, std::ios::binary | std::ios::trunc) << whole; };
  for (const auto& [what, change] : {std::pair<const char*, std::function<void()>>{"cut", cut}, {"grown", grow}}) {
    SCOPED_TRACE(what);
    change();
    EXPECT_EQ(dictation(), "WhisperModelError.resized (model fault)");
    EXPECT_EQ(dictation(), "WhisperModelError.resized (model fault)") << "again, until it is mended";
    mend();
    EXPECT_EQ(dictation(), "Спасибо.") << "whole again";
  }
  EXPECT_EQ(gate.activeJobs(), 0);
}

// The weights of an installed catalogue model written in place since the install with other
// bytes of the same size: the next dictation is refused as a damaged model file (its digest no
// longer holds), the model's fault, so the take is kept; never recognised with the other
// weights. Written back as installed, it is recognised again. A file whose digest holds is
// hashed once, then known by its status.
TEST_F(TranscriberModelTest, WeightsWrittenInPlaceSinceTheInstallAreRefusedByTheirDigest) {
  const auto speech = synthesised("Спасибо, что пришли вовремя");
  ASSERT_GT(speech.size(), 16000u) << "espeak-ng gave no speech";
  const std::string id = "tovik-tests/scripted-spasibo-digest";
  installSpasibo(id, "digest");
  MLXWhisperModelManager manager;
  manager.rootDirectory = root_->path();
  const std::filesystem::path folder = manager.directory(id);
  const std::filesystem::path weights = folder / "weights.safetensors";
  const std::string whole = tovik::testing::readText(weights);
  // As a download leaves it: the digests it verified in the marker.
  manager.writeMarker(folder, id, "local", {"config.json", "weights.safetensors"}, {},
                      {{"config.json", ModelFiles::sha256(folder / "config.json")},
                       {"weights.safetensors", ModelFiles::sha256(weights)}});
  const std::unique_ptr<MLXWhisperTranscriber> transcriber = over(manager, id);
  const auto dictation = [&] { return dictate(*transcriber, speech); };
  EXPECT_EQ(dictation(), "Спасибо.");
  EXPECT_TRUE(manager.uncheckedFiles(id).empty()) << "hashed once at the first load, then recorded";

  // One byte near the end of the file changed in place: the digest sees it, whatever it is.
  std::string changed = whole;
  changed[changed.size() - 3] = static_cast<char>(changed[changed.size() - 3] ^ 0x20);
  std::ofstream(weights, std::ios::binary | std::ios::in | std::ios::out) << changed;
  ASSERT_EQ(std::filesystem::file_size(weights), whole.size());
  EXPECT_EQ(dictation(), "WhisperModelError.changed (model fault)");
  EXPECT_EQ(dictation(), "WhisperModelError.changed (model fault)") << "again, until it is mended";

  std::ofstream(weights, std::ios::binary | std::ios::trunc) << whole;
  EXPECT_EQ(dictation(), "Спасибо.") << "whole again";
  EXPECT_TRUE(manager.uncheckedFiles(id).empty());
  EXPECT_EQ(gate.activeJobs(), 0);
}

}  // namespace
}  // namespace tovik::speech
