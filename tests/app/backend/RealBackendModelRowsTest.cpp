// The model rows: built from the catalogue and the disk, live download progress that a
// cancel cuts off, classified failures, and deleting models.
#include <algorithm>

#include "speech/models/MLXWhisperModelError.h"
#include "tests/app/backend/ModelFakes.h"

namespace tovik::app::testing {
namespace {

using Kind = DictationState::Kind;

// Runs against a faked model side: side.downloads records the download calls with their progress
// callbacks and takes scripted ends, so a test decides how far a download gets and how it fails.
// The fakes go in before the launch.
class RealBackendModelRows : public ::testing::Test {
 protected:
  void SetUp() override {
    world.front = FrontmostApp{"Editor", "editor", kEditorPid};
    useModelFakes(world, side);
  }
  void launch() {
    world.launch();
    world.telemetry.setEnabled(true);
    world.takeLines();
  }
  // Looks in the list as it stands now, and throws so that a missing row ends the test with its
  // id. Ask again after a change instead of keeping the reference, since it points into the
  // current list.
  const ModelRow& row(const std::string& id) {
    const auto& rows = world.model->models.get();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const ModelRow& r) { return r.id == id; });
    if (found == rows.end()) throw std::runtime_error("no row " + id);
    return *found;
  }
  // Zero covers both a day that has not been opened and a code without an entry, so callers can
  // compare plain numbers.
  std::int64_t errorsToday(const std::string& code) {
    const auto& today = world.telemetry.store().state().today;
    if (!today) return 0;
    const auto found = today->errors.find(code);
    return found == today->errors.end() ? 0 : found->second;
  }
  const ASRReadiness& readiness() const { return world.model->asrReadiness.get(); }

  BackendWorld world;
  ModelSide side;
};

TEST_F(RealBackendModelRows, OnlyTheOlderModelInstalledItIsPreferredUntilTheRecommendedOneArrives) {
  world.installModel(kLegacy);
  launch();
  EXPECT_EQ(world.backend->transcriberModelID(), kLegacy);
  const auto& rows = world.model->models.get();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, kLegacy) << "the preferred model first";
  // The older model carries the flag because it is the preferred one while it alone is on the
  // disk. Once nothing is installed, the deletion test below expects the flag on the row of
  // kDefault.
  EXPECT_TRUE(rows[0].recommended);
  EXPECT_EQ(rows[0].status, ModelStatus::installed());
  EXPECT_EQ(rows[0].sizeBytes, 8) << "measured on disk: the two files and the marker";
  EXPECT_EQ(rows[1].status, ModelStatus::notInstalled());
  EXPECT_EQ(rows[1].sizeBytes, 1000) << "the catalogue's estimate";
  EXPECT_EQ(readiness(), ASRReadiness::ready());

  world.backend->downloadModel(kDefault);
  world.executor.runUntilIdle();
  EXPECT_EQ(row(kDefault).status, ModelStatus::downloading(0));
  EXPECT_EQ(readiness(), ASRReadiness::ready()) << "not the preferred model's download";
  // Progress goes through the main executor, so the row is read after a drain.
  side.downloads.calls.back().progress(0.25);
  world.executor.runUntilIdle();
  EXPECT_EQ(row(kDefault).status, ModelStatus::downloading(0.25));
  // Time enough for the fake download to end. Its end makes kDefault the preferred model, so the
  // recogniser is switched and prepared without another request.
  world.clock.advance(10);
  EXPECT_TRUE(world.logged("I Model download finished: " + kDefault));
  EXPECT_TRUE(world.logged("I Switching the ASR model " + kLegacy + " \u2192 " + kDefault));
  EXPECT_EQ(world.backend->transcriberModelID(), kDefault);
  EXPECT_TRUE(world.backend->transcriberPrepared());
  EXPECT_EQ(readiness(), ASRReadiness::ready());
  EXPECT_EQ(world.model->models.get()[0].id, kDefault);
  EXPECT_EQ(row(kDefault).status, ModelStatus::installed());
}

TEST_F(RealBackendModelRows, ASecondRequestForARunningDownloadStartsNothing) {
  launch();
  EXPECT_EQ(readiness(), ASRReadiness::notInstalled());
  world.backend->downloadModel(kDefault);
  EXPECT_EQ(readiness(), ASRReadiness::downloading()) << "the preferred model's download";
  // Repeated before the executor has run, and again after 5 s. One call and one log line after 11
  // s in all show that neither request queued another download.
  world.backend->downloadModel(kDefault);
  world.clock.advance(5);
  world.backend->downloadModel(kDefault);
  world.clock.advance(6);
  EXPECT_EQ(side.downloads.calls.size(), 1u);
  EXPECT_EQ(world.count("I Model download started: " + kDefault), 1u);
  EXPECT_EQ(readiness(), ASRReadiness::ready());
}

TEST_F(RealBackendModelRows, ACancelShowsTheRowNotInstalledAtOnceWithoutNoticeOrCount) {
  launch();
  world.backend->downloadModel(kDefault);
  world.clock.advance(1);
  // A copy of the callback, so it can still be called after the cancel, like a worker that has not
  // noticed it yet.
  const auto report = side.downloads.calls.back().progress;
  report(0.4);
  world.executor.runUntilIdle();
  ASSERT_EQ(row(kDefault).status, ModelStatus::downloading(0.4));
  report(0.5);  // from the worker, still on its way to the main executor
  world.backend->cancelDownload(kDefault);
  // Read before any drain, so the cancel has to change the row inside the call. The drain that
  // follows delivers the 0.5 posted earlier, which must not bring the download back.
  EXPECT_EQ(row(kDefault).status, ModelStatus::notInstalled());
  EXPECT_FALSE(world.backend->isDownloading(kDefault));
  world.executor.runUntilIdle();
  report(0.6);  // late: the download has ended
  world.clock.advance(1);
  EXPECT_EQ(row(kDefault).status, ModelStatus::notInstalled()) << "late progress brings nothing back";
  EXPECT_EQ(side.downloads.cancelled, 1);
  EXPECT_TRUE(world.logged("I Model download cancelled: " + kDefault));
  // A cancel is not a failure: no code on the row, no notice and no error counted. A day not yet
  // opened counts as one without errors.
  EXPECT_FALSE(row(kDefault).downloadFailure.has_value());
  EXPECT_EQ(world.model->dictationState.get(), DictationState::idle()) << "no notice";
  EXPECT_EQ(readiness(), ASRReadiness::notInstalled());
  EXPECT_TRUE(world.telemetry.store().state().today ? world.telemetry.store().state().today->errors.empty() : true);
}

TEST_F(RealBackendModelRows, AChecksumMismatchShowsItsCodeOnTheRowInTheLogAndTheStatistics) {
  world.installModel(kDefault);
  launch();
  // The scripted failure comes after 1 s, so the 2 s below pass it. With kDefault installed, the
  // failing model is not the preferred one and readiness stays as it was.
  side.downloads.script.then(Step<Nothing>::fail(MLXWhisperModelError::integrityCheckFailed("weights.safetensors"), 1));
  world.backend->downloadModel(kLegacy);
  world.clock.advance(2);
  EXPECT_EQ(row(kLegacy).downloadFailure, ModelDownloadFailure::checksumMismatch());
  EXPECT_EQ(row(kLegacy).status, ModelStatus::notInstalled());
  EXPECT_TRUE(world.loggedWith("E Model download failed: " + kLegacy + ": download.checksumMismatch ("))
      << ::testing::PrintToString(world.lines);
  EXPECT_EQ(errorsToday("download.checksumMismatch"), 1);
  EXPECT_EQ(world.model->dictationState.get(), DictationState::error("Не удалось скачать модель"));
  EXPECT_EQ(readiness(), ASRReadiness::ready()) << "not the preferred model";

  // The next download clears the failure; a failure during a recording shows no notice.
  world.clock.advance(5);
  side.downloads.script.then(Step<Nothing>::fail(MLXWhisperModelError::integrityCheckFailed("weights.safetensors"), 1));
  world.backend->downloadModel(kLegacy);
  world.executor.runUntilIdle();
  // The old failure is gone once the new download has started, before it ends. The key then goes
  // down ahead of the second failure, due at 1 s, which still reaches the row and the count but
  // leaves the recording on show.
  EXPECT_FALSE(row(kLegacy).downloadFailure.has_value());
  world.key(true);
  world.clock.advance(2);
  EXPECT_EQ(world.model->dictationState.get(), DictationState::recording(false));
  EXPECT_EQ(row(kLegacy).downloadFailure, ModelDownloadFailure::checksumMismatch());
  EXPECT_EQ(errorsToday("download.checksumMismatch"), 2);
  world.key(false);
}

TEST_F(RealBackendModelRows, DeletingEveryModelLeavesTheRecommendedRowFirstAndNothingInstalled) {
  world.installModel(kDefault);
  world.installModel(kLegacy);
  launch();
  // With the preferred model deleted first, the backend falls back to the remaining one and
  // switches the recogniser. Deleting that one too puts the row of kDefault first again.
  world.backend->deleteModel(kDefault);
  world.executor.runUntilIdle();
  EXPECT_EQ(world.model->models.get()[0].id, kLegacy) << "the older model is now the preferred one";
  EXPECT_EQ(world.backend->transcriberModelID(), kLegacy);
  world.backend->deleteModel(kLegacy);
  world.executor.runUntilIdle();
  const auto& rows = world.model->models.get();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, kDefault);
  EXPECT_TRUE(rows[0].recommended);
  EXPECT_EQ(rows[0].status, ModelStatus::notInstalled());
  EXPECT_EQ(rows[1].status, ModelStatus::notInstalled());
  EXPECT_EQ(readiness(), ASRReadiness::notInstalled());
  EXPECT_FALSE(std::filesystem::exists(world.manager.directory(kDefault)));
}

TEST_F(RealBackendModelRows, DeletingTheUnusedModelKeepsARecordingTheUsedOneCancelsIt) {
  world.installModel(kDefault);
  world.installModel(kLegacy);
  launch();
  world.key(true);
  world.backend->deleteModel(kLegacy);
  world.executor.runUntilIdle();
  EXPECT_EQ(world.state(), Kind::recording);
  EXPECT_FALSE(std::filesystem::exists(world.manager.directory(kLegacy)));
  // A second recogniser would mean the backend had built a new one because of a model the take
  // does not use.
  EXPECT_EQ(world.transcribers.size(), 1u) << "the recogniser in use stays";
  EXPECT_TRUE(world.backend->transcriberPrepared());

  world.clock.advance(1);
  world.backend->deleteModel(kDefault);
  // Checked before the executor runs: deleting the model in use cancels the take inside the call,
  // without waiting for queued work.
  EXPECT_EQ(world.state(), Kind::cancelled) << "the take is kept for undoing the cancel";
  EXPECT_TRUE(world.loggedWith("modelChanged")) << ::testing::PrintToString(world.lines);
  world.executor.runUntilIdle();
  world.key(false);
  EXPECT_EQ(readiness(), ASRReadiness::notInstalled());
}

}  // namespace
}  // namespace tovik::app::testing
