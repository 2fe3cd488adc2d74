// The housekeeping: the permission poll, clearing the history with the caches, our crash
// reports and partial downloads, and the shutdown in its order.
#include <fstream>

#include "app/backend/PreparedModels.h"
#include "tests/app/backend/ModelFakes.h"

namespace tovik::app::testing {
namespace {

namespace fs = std::filesystem;
using Kind = DictationState::Kind;

// Makes the missing parent folders and writes one byte. The parents are created first because an
// output stream does not create folders. An existing file is cut to that one byte.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// The fixture's recorder, telling the shared log when a take ends and the engine is torn down.
class LoggingRecorder final : public BackendRecorder {
 public:
  // Takes a share of the wrapped recorder but only a reference to the log, so the log has to
  // outlive this object.
  LoggingRecorder(std::shared_ptr<BackendRecorder> inner, std::vector<std::string>& events)
      : inner_(std::move(inner)), events_(events) {}
  void start() override { inner_->start(); }
  AudioBuffer stop() override {
    // Logged before the call is passed on, so the log shows the order in which the backend called,
    // whatever the inner recorder then does.
    events_.push_back("recording stopped");
    return inner_->stop();
  }
  void cancel() override { inner_->cancel(); }
  std::int64_t capturedSampleCount() const override { return inner_->capturedSampleCount(); }
  AudioBuffer snapshot() override { return inner_->snapshot(); }
  void prepare() override { inner_->prepare(); }
  bool isRecording() const override { return inner_->isRecording(); }
  std::string captureSummary() const override { return inner_->captureSummary(); }
  void selectInputDevice(std::optional<std::uint32_t> device) override { inner_->selectInputDevice(device); }
  void teardownEngine() override {
    events_.push_back("engine torn down");
    inner_->teardownEngine();
  }

 private:
  std::shared_ptr<BackendRecorder> inner_;
  std::vector<std::string>& events_;
};

// Registration succeeds and leaves no entry. Only giving the shortcut up is logged, which keeps
// the expected list of a quit short.
class LoggingHotKeys final : public HotKeyService {
 public:
  explicit LoggingHotKeys(std::vector<std::string>& events) : events_(events) {}
  bool registerHotKey(std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }
  void unregisterHotKey(std::uint32_t) override { events_.push_back("shortcut unregistered"); }

 private:
  std::vector<std::string>& events_;
};

// Stands for the device observation: the entry is written when the object dies, so the log shows
// the moment the backend lets its last share go.
struct DroppedObservation {
  std::vector<std::string>* events;
  ~DroppedObservation() { events->push_back("device observer dropped"); }
};

class RealBackendHousekeeping : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    useModelFakes(world, side);
  }
  // The model fakes, with the recorder, the shortcut and the device observer logging too.
  void useLoggingDesktop() {
    // The present hook is copied before it is replaced. The new hook runs the copy first and then
    // wraps the recorder factory it finds; calling world.adjust from inside instead would make the
    // hook call itself. Because the hook takes effect while the backend is built, this has to be
    // called before launch.
    auto models = world.adjust;
    world.adjust = [this, models](RealBackendDependencies& deps) {
      models(deps);
      auto made = deps.makeRecorder;
      deps.makeRecorder = [this, made](const AudioRecorder::Configuration& configuration) {
        return std::shared_ptr<BackendRecorder>(std::make_shared<LoggingRecorder>(made(configuration), side.events));
      };
      deps.hotKeys = std::make_shared<LoggingHotKeys>(side.events);
      deps.observeMicrophones = [this](std::function<void()>) -> Observation {
        // The temporary given to make_shared is destroyed at the end of this statement and logs an
        // entry of its own. A drop is therefore logged at launch as well, and a test must clear
        // the log before it checks the order of a quit.
        return std::make_shared<DroppedObservation>(DroppedObservation{&side.events});
      };
    };
  }
  fs::path caches() { return TovikPaths::caches(world.dependencies().paths); }
  fs::path reports() { return TovikPaths::diagnosticReports(world.dependencies().paths); }

  ModelSide side;
};

// Four quiet periods give no call, which also shows that subscribing alone does not call. One
// period after the change gives exactly one call, and four more periods with the same denied state
// add none.
TEST_F(RealBackendHousekeeping, APollThatFindsNoChangeNotifiesNoOne) {
  world.launch();
  int notified = 0;
  auto watch = world.model->permissions.subscribe([&](const PermissionsState&) { ++notified; });
  world.clock.advance(RealBackend::permissionPollSeconds * 4);
  EXPECT_EQ(notified, 0);
  world.probes.accessibility = false;
  world.clock.advance(RealBackend::permissionPollSeconds);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(world.model->permissions.get().accessibility, PermissionStatus::denied);
  world.clock.advance(RealBackend::permissionPollSeconds * 4);
  EXPECT_EQ(notified, 1);
}

TEST_F(RealBackendHousekeeping, ClearingTakesTheCachesAndCrashReportsButNoLinkedFilesNorRunningDownloads) {
  const fs::path outside = world.temp / "outside";
  touch(outside / "keep.txt");
  touch(caches() / "a.bin");
  touch(caches() / "nested" / "b.bin");
  // The link stands inside the caches but leads out of them, so a removal that followed links
  // would take keep.txt too.
  fs::create_directory_symlink(outside, caches() / "linked");
  touch(reports() / "Tovik-1.ips");
  touch(reports() / "Retired" / "Tovik-0.ips");
  // This partial download belongs to no model the test downloads. It shows that a running download
  // of one model protects the partial files of the others as well.
  const fs::path partial = world.manager.rootDirectory / "owner" / "model" / "weights.safetensors.download";
  touch(partial);
  world.launch();
  world.backend->downloadModel(kLegacy);
  world.executor.runUntilIdle();

  world.backend->deleteHistoryAndCaches();
  EXPECT_TRUE(fs::is_directory(caches()));
  EXPECT_TRUE(fs::is_empty(caches()));
  EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "a link goes, its target stays";
  EXPECT_TRUE(fs::is_empty(reports())) << "our crash reports, the retired ones too";
  EXPECT_TRUE(fs::exists(partial)) << "a download is running";
  EXPECT_TRUE(fs::exists(world.manager.directory(kDefault) / "weights.safetensors"));

  // With the download cancelled and the executor run dry, the same call now takes the partial
  // file. The installed weights stay both times.
  world.backend->cancelDownload(kLegacy);
  world.executor.runUntilIdle();
  world.backend->deleteHistoryAndCaches();
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(fs::exists(world.manager.directory(kDefault) / "weights.safetensors"));
}

TEST_F(RealBackendHousekeeping, ACachesFolderThatIsALinkOrAHomeOfRootRemovesNothing) {
  const fs::path real = world.temp / "real-caches";
  touch(real / "a.bin");
  // Only the parent is created, since the link itself takes the name of the caches folder and
  // could not be made over an existing one.
  fs::create_directories(caches().parent_path());
  fs::create_directory_symlink(real, caches());
  world.launch();
  world.backend->deleteHistoryAndCaches();
  EXPECT_TRUE(fs::exists(real / "a.bin"));
  world.backend.reset();
  world.model.reset();

  BackendWorld rooted;
  rooted.installModel(kDefault);
  const fs::path cacheHome = rooted.temp / "cache";
  // The home is the root folder while the caches lie in the temporary folder. The caches path
  // alone would be acceptable, so it is the home that has to stop the removal.
  rooted.adjust = [&](RealBackendDependencies& deps) {
    deps.paths.home = "/";
    deps.paths.xdgCacheHome = cacheHome.string();
  };
  touch(cacheHome / Product::bundleIdentifier / "a.bin");
  // No download runs here, so in an ordinary home this file would be removed, as the test above
  // shows.
  const fs::path partial = rooted.manager.rootDirectory / "x.download";
  touch(partial);
  rooted.launch();
  rooted.backend->deleteHistoryAndCaches();
  EXPECT_TRUE(fs::exists(cacheHome / Product::bundleIdentifier / "a.bin"));
  EXPECT_TRUE(fs::exists(partial));
}

TEST_F(RealBackendHousekeeping, QuitRunsItsStepsInOrderAndASecondQuitIsHarmless) {
  useLoggingDesktop();
  // The preparation takes 30 s of virtual time, so it is still running when the program quits.
  side.prepareSeconds = 30;
  // The two models swap places: the legacy one is installed and can be prepared, and the default
  // one is removed so that it can be downloaded meanwhile. The quit then meets a recording, a
  // preparation and a download at once.
  world.installModel(kLegacy);
  fs::remove_all(world.manager.directory(kDefault));
  world.defaults.set(PreparedModels::defaultsKey, Defaults::Json::array({kLegacy}));  // no first-time wait
  world.launch();
  world.backend->downloadModel(kDefault);
  world.key(true);
  ASSERT_EQ(world.state(), Kind::recording);
  // Drops what the launch logged, the entry of the temporary observation included.
  side.events.clear();

  world.backend->willTerminate();
  // The take ends before the engine is torn down, and the wait for model work comes last, after
  // the backend has let go of the desktop.
  const std::vector<std::string> expected = {"recording stopped", "shortcut unregistered", "device observer dropped",
                                             "engine torn down", "wait for model work 2 s"};
  EXPECT_EQ(side.events, expected);
  EXPECT_FALSE(world.backend->hotkeyMonitor()->isRunning());
  EXPECT_FALSE(world.backend->isDownloading(kDefault));
  world.executor.runUntilIdle();
  EXPECT_TRUE(world.logged("I Model download cancelled: " + kDefault));
  // Far less than 30 s have passed, so a preparation that has ended can only have been cut short.
  EXPECT_EQ(modelTranscriber(world, 0).preparing.endedAt.size(), 1u) << "the preparation was cancelled";
  EXPECT_FALSE(world.loggedWith("ready in"));
  EXPECT_FALSE(world.logged("I Quit: MLX work still running after the wait"));

  // The timers are gone: a changed permission is no longer polled.
  world.probes.accessibility = false;
  world.clock.advance(RealBackend::permissionPollSeconds * 2);
  EXPECT_EQ(world.model->permissions.get().accessibility, PermissionStatus::granted);

  side.events.clear();
  // This time the wait reports work still running, which has to add the log line that was absent
  // after the first quit. Only the last event is checked, so the other steps may or may not
  // repeat.
  side.workFinishes = false;
  world.backend->willTerminate();
  world.executor.runUntilIdle();
  EXPECT_EQ(side.events.back(), "wait for model work 2 s");
  EXPECT_TRUE(world.logged("I Quit: MLX work still running after the wait"));
}

// A reload left running at quit would start model work while the program ends.
TEST_F(RealBackendHousekeeping, QuitCancelsAReloadSoNoModelWorkStartsAfterIt) {
  world.launch();
  world.model->settings.edit([](AppSettings& settings) { settings.unloadModelWhenIdle = true; });
  auto& recogniser = static_cast<ModelTranscriber&>(*world.backend->transcriber());
  // The unload takes 1 s, which leaves room for a key press and a quit while it is under way.
  recogniser.unloadScript.then(Step<Nothing>::value({}, 1));
  // The time passed in lies a full idle period ahead, so the model counts as idle without moving
  // the clock.
  world.backend->unloadModelIfIdle(world.clock.continuous() + RealBackend::idleUnloadSeconds, false);
  world.key(true);
  side.events.clear();
  world.backend->willTerminate();
  // Three seconds outlast the 1 s unload. A reload that had only been waiting for it would start
  // within this time and show up in the events.
  world.clock.advance(3);
  EXPECT_EQ(side.events, (std::vector<std::string>{"wait for model work 2 s", "unloaded " + kDefault}));
  EXPECT_FALSE(recogniser.loaded);
  EXPECT_FALSE(world.loggedWith("ASR model reloaded"));
}

}  // namespace
}  // namespace tovik::app::testing
