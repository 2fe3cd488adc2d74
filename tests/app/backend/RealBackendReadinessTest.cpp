// The speech model's readiness: the memory of models prepared on this machine, one
// preparation at a time, completions that count only for the recogniser they started with,
// and the idle unload with its reload on demand.
#include <algorithm>

#include "app/backend/PreparedModels.h"
#include "speech/models/MLXWhisperModelError.h"
#include "speech/tensor/TensorError.h"
#include "tests/app/backend/ModelFakes.h"

namespace tovik::app::testing {
namespace {

using Kind = DictationState::Kind;

class RealBackendReadiness : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    useModelFakes(world, side);
  }
  const ASRReadiness& readiness() const { return world.model->asrReadiness.get(); }
  ModelTranscriber& transcriber(std::size_t index) { return modelTranscriber(world, index); }
  ModelTranscriber& current() { return static_cast<ModelTranscriber&>(*world.backend->transcriber()); }
  // Launched with the idle unload switched on and the model prepared at once.
  void launchUnloading() {
    world.launch();
    world.model->settings.edit([](AppSettings& settings) { settings.unloadModelWhenIdle = true; });
    ASSERT_TRUE(world.backend->transcriberPrepared());
    world.takeLines();
    side.events.clear();
  }
  // The idle rule's decision, made exactly 1800 s after the model's last use.
  void decideUnload() {
    world.backend->unloadModelIfIdle(world.clock.continuous() + RealBackend::idleUnloadSeconds, false);
  }
  std::vector<ASRReadiness> readinessChanges;
  Subscription watchReadiness() {
    return world.model->asrReadiness.subscribe([this](const ASRReadiness& r) { readinessChanges.push_back(r); });
  }

  ModelSide side;
};

TEST_F(RealBackendReadiness, TheFirstPreparationOnThisMachineIsAnnouncedOnceAlsoAcrossRelaunches) {
  world.defaults.set(PreparedModels::defaultsKey, Defaults::Json::array({"zz/other"}));
  side.prepareSeconds = 2;
  world.launch();
  EXPECT_EQ(readiness(), ASRReadiness::preparing(true));
  world.clock.advance(2);
  EXPECT_EQ(readiness(), ASRReadiness::ready());
  EXPECT_TRUE(world.logged("I ASR model " + kDefault + " ready in 2.0s (first time on this computer)"));
  EXPECT_EQ(world.defaults.value(PreparedModels::defaultsKey), Defaults::Json::array({kDefault, "zz/other"}))
      << "kept sorted";

  // A relaunch on the same defaults: a new backend, a new recogniser, no longer the first time.
  world.takeLines();
  world.launch();
  EXPECT_EQ(readiness(), ASRReadiness::preparing(false));
  world.clock.advance(2);
  EXPECT_EQ(readiness(), ASRReadiness::ready());
  EXPECT_TRUE(world.logged("I ASR model " + kDefault + " ready in 2.0s"));
}

TEST_F(RealBackendReadiness, RequestsWhileAPreparationRunsStartNoOther) {
  side.prepareSeconds = 3;
  world.launch();
  world.backend->retryModelPreparation();
  world.clock.advance(1);
  world.backend->retryModelPreparation();
  world.clock.advance(3);
  EXPECT_EQ(transcriber(0).preparing.calls, 1);
  EXPECT_EQ(readiness(), ASRReadiness::ready());
  world.backend->retryModelPreparation();
  EXPECT_EQ(transcriber(0).preparing.calls, 1) << "a prepared recogniser is only reported ready";
}

TEST_F(RealBackendReadiness, ACompletionAfterTheRecogniserWasReplacedChangesNothing) {
  world.installModel(kLegacy);
  side.prepareSeconds = 5;
  side.stubbornPrepare = true;
  world.launch();
  world.clock.advance(1);
  // Deleting the model in use gives the dictation a new recogniser of the same model.
  world.backend->deleteModel(kDefault);
  world.executor.runUntilIdle();
  ASSERT_EQ(world.transcribers.size(), 3u) << "the same model again, then the older one once it is gone";
  world.clock.advance(5);
  EXPECT_EQ(side.events.front(), "prepare " + kDefault);
  EXPECT_NE(std::find(side.events.begin(), side.events.end(), "prepared " + kDefault), side.events.end())
      << "the old recogniser did finish";
  EXPECT_FALSE(world.backend->transcriberPrepared());
  EXPECT_FALSE(world.loggedWith("ready in"));
  EXPECT_FALSE(world.defaults.value(PreparedModels::defaultsKey).has_value()) << "nothing remembered";
  EXPECT_EQ(readiness(), ASRReadiness::preparing(true)) << "the readiness waits for the new recogniser";
  EXPECT_EQ(world.backend->transcriberModelID(), kLegacy);

  world.backend->retryModelPreparation();
  world.clock.advance(5);
  EXPECT_EQ(readiness(), ASRReadiness::ready());
  EXPECT_TRUE(world.logged("I ASR model " + kLegacy + " ready in 5.0s (first time on this computer)"));
}

TEST_F(RealBackendReadiness, TheIdleRuleUnloadsAfterThirtyMinutesOnlyWhenAllowed) {
  launchUnloading();
  const double start = world.clock.continuous();
  struct Case {
    const char* what;
    double idle;
    bool settingOn, ignoringSetting;
    bool unloads;
  };
  const Case cases[] = {
      {"1799 s", 1799, true, false, false},
      {"setting off", 5000, false, false, false},
      {"1800 s", 1800, true, false, true},
      {"setting off, ignored", 1800, false, true, true},
  };
  for (const Case& c : cases) {
    world.model->settings.edit([&](AppSettings& settings) { settings.unloadModelWhenIdle = c.settingOn; });
    world.backend->unloadModelIfIdle(start + c.idle, c.ignoringSetting);
    world.executor.runUntilIdle();
    EXPECT_EQ(world.backend->modelUnloadedWhileIdle(), c.unloads) << c.what;
    EXPECT_EQ(current().loaded, !c.unloads) << c.what;
    if (c.unloads) {
      EXPECT_TRUE(world.logged("I Unloading the ASR model after 30 min idle")) << c.what;
      EXPECT_EQ(readiness(), ASRReadiness::ready()) << c.what;
      // Brought back for the next case.
      world.backend->retryModelPreparation();
      world.executor.runUntilIdle();
      ASSERT_TRUE(world.backend->transcriberPrepared());
      world.takeLines();
    }
  }
}

TEST_F(RealBackendReadiness, TheMaintenancePassUnloadsButNeverDuringADictation) {
  launchUnloading();
  world.clock.advance(RealBackend::idleUnloadSeconds - 100);
  world.key(true);
  world.clock.advance(200);
  EXPECT_TRUE(world.backend->transcriberPrepared()) << "a recording is under way";
  world.key(false);
  ASSERT_TRUE(world.runUntil([&] { return world.backend->lastResult().has_value() && world.state() == Kind::idle; }));
  world.clock.advance(RealBackend::idleUnloadSeconds - RealBackend::maintenanceSeconds);
  EXPECT_TRUE(world.backend->transcriberPrepared()) << "the dictation used the model";
  world.clock.advance(2 * RealBackend::maintenanceSeconds);
  EXPECT_TRUE(world.backend->modelUnloadedWhileIdle());
  EXPECT_FALSE(current().loaded);
}

TEST_F(RealBackendReadiness, APressAfterTheUnloadReloadsWithoutWaitingAndStaysReady) {
  launchUnloading();
  decideUnload();
  world.executor.runUntilIdle();
  ASSERT_FALSE(current().loaded);
  auto watch = watchReadiness();
  current().prepareScript.then(Step<Nothing>::value({}, 2));
  world.key(true);
  EXPECT_EQ(world.state(), Kind::recording) << "the take starts while the model loads";
  world.clock.advance(1);
  world.key(false);
  ASSERT_TRUE(world.runUntil([&] { return world.backend->lastResult().has_value(); }));
  world.clock.advance(2);
  EXPECT_TRUE(world.logged("I ASR model reloaded in 2.0s"));
  EXPECT_TRUE(world.backend->transcriberPrepared());
  EXPECT_TRUE(current().loaded);
  EXPECT_TRUE(readinessChanges.empty()) << "ready throughout";
}

// The unload still runs in the recogniser when the key is pressed: the reload's preparation
// would find the model loaded and return, and the unload would then drop it.
TEST_F(RealBackendReadiness, AnUnloadUnderWayReachesTheRecogniserBeforeTheReload) {
  launchUnloading();
  current().unloadScript.then(Step<Nothing>::value({}, 1));
  decideUnload();
  world.key(true);
  world.clock.advance(2);
  const std::vector<std::string> expected = {"unload " + kDefault, "unloaded " + kDefault, "prepare " + kDefault,
                                             "prepared " + kDefault};
  EXPECT_EQ(side.events, expected);
  EXPECT_TRUE(current().loaded);
  EXPECT_TRUE(world.backend->transcriberPrepared());
}

TEST_F(RealBackendReadiness, AFailedReloadShowsItsSentence) {
  launchUnloading();
  decideUnload();
  world.executor.runUntilIdle();
  current().prepareScript.then(Step<Nothing>::fail(MLXWhisperModelError::notInstalled(kDefault)));
  world.key(true);
  world.key(false);
  world.runUntil([&] { return world.state() != Kind::recording && world.state() != Kind::transcribing; });
  EXPECT_TRUE(world.loggedWith("E ASR reload failed: "));
  EXPECT_EQ(readiness().kind, ASRReadiness::Kind::failed);
}

// A weights file that cannot be read, or does not fit the model: what the user reads is the
// damaged-model sentence, wherever it shows (the readiness after a reload or a preparation, a
// dictation's notice); the log keeps the detail.
TEST_F(RealBackendReadiness, DamagedWeightsAreToldAsDamagedAndTheirDetailIsLogged) {
  const std::string damaged = "Файлы модели повреждены. Удалите модель и скачайте заново.";
  const std::string header = "header length 17213509941841362798 exceeds the file size 863659156";
  launchUnloading();
  decideUnload();
  world.executor.runUntilIdle();
  current().prepareScript.then(Step<Nothing>::fail(speech::SafetensorsError("truncated", header)));
  world.key(true);
  world.key(false);
  world.runUntil([&] { return world.state() != Kind::recording && world.state() != Kind::transcribing; });
  EXPECT_TRUE(world.logged("E ASR reload failed: SafetensorsError.truncated (" + header + ")"))
      << ::testing::PrintToString(world.lines);
  EXPECT_EQ(readiness(), ASRReadiness::failed(damaged));

  const std::string shape = "decoder.token_embedding.weight: shape [51866, 1280], the file has [51865, 1280]";
  current().prepareScript.then(Step<Nothing>::fail(speech::ParameterUpdateError("shapeMismatch", shape)));
  world.backend->retryModelPreparation();
  world.executor.runUntilIdle();
  EXPECT_TRUE(world.logged("E ASR prepare failed: ParameterUpdateError.shapeMismatch (" + shape + ")"))
      << ::testing::PrintToString(world.lines);
  EXPECT_EQ(readiness(), ASRReadiness::failed(damaged));

  // A dictation whose recognition reads the damaged file: the notice says so, the log keeps why.
  world.backend->retryModelPreparation();
  world.executor.runUntilIdle();
  ASSERT_EQ(readiness(), ASRReadiness::ready());
  ASSERT_TRUE(world.runUntil([&] { return world.state() == Kind::idle; })) << ::testing::PrintToString(world.lines);
  current().script.then(Step<Transcription>::fail(speech::SafetensorsError("truncated", header)));
  world.takeLines();
  world.key(true);
  world.clock.advance(1);
  world.key(false);
  ASSERT_TRUE(world.runUntil([&] { return world.state() == Kind::error; })) << ::testing::PrintToString(world.lines);
  EXPECT_EQ(world.backend->controller().state(), DictationState::error(damaged));
  EXPECT_TRUE(world.logged("E Recognition failed on the model's weights: " + header))
      << ::testing::PrintToString(world.lines);
}

}  // namespace
}  // namespace tovik::app::testing

namespace tovik::app::testing {
namespace {

// A start after the weights were cut or grown since the install: the readiness is the
// damaged-model sentence the running program gives when it finds them, and the row is the
// install with its deletion, never a model to download. The recogniser is the real one; it
// refuses the file before anything is loaded.
TEST(RealBackendStartReadiness, WeightsCutOrGrownSinceTheInstallAreToldAsDamagedAtTheStart) {
  const std::string damaged = "Файлы модели повреждены. Удалите модель и скачайте заново.";
  struct Case {
    const char* what;
    std::int64_t change;
  };
  for (const Case& c : {Case{"cut", -1}, Case{"grown", 4096}}) {
    SCOPED_TRACE(c.what);
    BackendWorld world;
    world.adjust = [&world](RealBackendDependencies& deps) {
      deps.makeTranscriber = [&world](const speech::MLXWhisperTranscriber::Options& options) {
        return std::make_shared<speech::MLXWhisperTranscriber>(options, world.manager, nullptr, world.executor,
                                                               world.clock);
      };
    };
    world.installModel(kDefault);
    const std::filesystem::path weights = world.manager.directory(kDefault) / "weights.safetensors";
    std::filesystem::resize_file(weights, static_cast<std::uintmax_t>(
                                              static_cast<std::int64_t>(std::filesystem::file_size(weights)) + c.change));
    world.launch();
    world.executor.runUntilIdle();
    EXPECT_EQ(world.model->asrReadiness.get(), ASRReadiness::failed(damaged));
    EXPECT_TRUE(world.logged("E ASR prepare failed: WhisperModelError.resized (weights.safetensors)"))
        << ::testing::PrintToString(world.lines);
    const std::vector<ModelRow>& rows = world.model->models.get();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const ModelRow& r) { return r.id == kDefault; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->status.kind, ModelStatus::Kind::installed) << "offers the deletion, not a download";

    // A later look at the disk (a cancel refreshes the rows) and a retry keep the sentence.
    world.backend->cancelDownload(kDefault);
    world.executor.runUntilIdle();
    EXPECT_EQ(world.model->asrReadiness.get(), ASRReadiness::failed(damaged));
    world.backend->retryModelPreparation();
    world.executor.runUntilIdle();
    EXPECT_EQ(world.model->asrReadiness.get(), ASRReadiness::failed(damaged));
  }
}

}  // namespace
}  // namespace tovik::app::testing
