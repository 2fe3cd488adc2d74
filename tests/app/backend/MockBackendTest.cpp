/*
 * Drives the demo backend through its public calls on virtual time and checks what it writes into
 * the attached view model: sample data, permissions, the undo offer, dictation cycles, downloads
 * and history. attach() has to come first in a test that uses the fixture's backend or view model;
 * readiness alone is tested on unattached backends. Delays are mostly checked by stopping the
 * clock just before and just after the moment a change is due. Tests that compare a sequence of
 * states call recordStates() first and clear the list between parts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/backend/MockBackend.h"
#include "core/async/TaskScope.h"
#include "speech/models/ModelCatalog.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/model/ViewModelHarness.h"

namespace tovik::app {
namespace {

using testing::ViewModelHarness;
using namespace std::chrono_literals;

constexpr PermissionStatus granted = PermissionStatus::granted;
constexpr PermissionStatus denied = PermissionStatus::denied;
constexpr PermissionStatus unknown = PermissionStatus::unknown;

// The demo backend attached to a state on virtual time.
class MockBackendTest : public ::testing::Test {
 protected:
  std::shared_ptr<MockBackend> makeBackend(std::vector<std::string> arguments = {"tovik"}, bool qaBuild = true,
                                           std::uint64_t seed = 7) {
    // The fixed default seed makes the random choices repeatable, and log messages go to the
    // harness so that tests can count them.
    return std::make_shared<MockBackend>(MockBackend::Environment{
        .executor = harness.executor,
        .clock = harness.clock,
        .arguments = std::move(arguments),
        .qaBuild = qaBuild,
        .seed = seed,
        .log = [this](TovikLog::Level, const std::string& message) { harness.logLines.push_back(message); }});
  }
  void attach() {
    backend = makeBackend();
    vm = harness.launch(nullptr, backend);
    // Discards what launching recorded, so a later take() lists only what the test itself caused.
    harness.take();
  }
  PermissionsState permissions(PermissionStatus microphone, PermissionStatus accessibility, PermissionStatus input) {
    return PermissionsState{microphone, accessibility, input};
  }
  // The dictation states shown, each with the virtual time it was set at.
  void recordStates() {
    // Only changes from here on are recorded, so the position of a state in the list depends on
    // when this is called.
    stateWatch = vm->dictationState.subscribe(
        [this](const DictationState& state) { states.emplace_back(state.kind(), harness.clock.continuous() - start); });
  }

  ViewModelHarness harness;
  std::shared_ptr<MockBackend> backend;
  std::shared_ptr<AppViewModel> vm;
  // Initialised from `harness`, which must stay declared above it.
  double start = harness.clock.continuous();
  std::vector<std::pair<DictationState::Kind, double>> states;
  Subscription stateWatch;
};

TEST_F(MockBackendTest, ReadinessComesFromTheSwitchInQABuildsOnly) {
  const std::string failed = "Файлы модели неполные — удалите и загрузите заново.";
  struct Case {
    std::vector<std::string> arguments;
    bool qaBuild;
    ASRReadiness readiness;
  };
  // Builds the argument list with the switch and its value as two separate arguments.
  const auto with = [](const char* value) { return std::vector<std::string>{"tovik", "-TovikMockReadiness", value}; };
  const Case cases[] = {
      {{"tovik"}, true, ASRReadiness::ready()},
      {with("preparing"), true, ASRReadiness::preparing(false)},
      {with("firstTime"), true, ASRReadiness::preparing(true)},
      {with("notInstalled"), true, ASRReadiness::notInstalled()},
      {with("downloading"), true, ASRReadiness::downloading()},
      {with("failed"), true, ASRReadiness::failed(failed)},
      {with("FAILED"), true, ASRReadiness::ready()},
      {with("failed"), false, ASRReadiness::ready()},
      {with(""), true, ASRReadiness::ready()},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(makeBackend(test.arguments, test.qaBuild)->mockReadiness(), test.readiness)
        << ::testing::PrintToString(test.arguments) << " qa " << test.qaBuild;
  }
  // The failure message follows the interface language, so the backend made under this guard gives
  // the English text.
  testing::LanguageGuard english(UiLanguage::en);
  EXPECT_EQ(makeBackend(with("failed"))->mockReadiness().message,
            "The model files are incomplete — delete and download them again.");
}

TEST_F(MockBackendTest, AttachingFillsTheSampleState) {
  attach();
  const ModelRow& model = vm->models.get().at(0);
  EXPECT_EQ(vm->models.get().size(), 1u);
  EXPECT_EQ(model.id, ModelCatalog::defaultModelID);
  EXPECT_EQ(model.title, "Whisper Turbo");
  EXPECT_EQ(model.sizeBytes, ModelCatalog::find(ModelCatalog::builtIn(), ModelCatalog::defaultModelID)->approximateSize);
  // Without this a catalogue size of zero would satisfy the comparison above.
  EXPECT_GT(model.sizeBytes, 0);
  EXPECT_EQ(model.status, ModelStatus::installed());
  EXPECT_TRUE(model.recommended);
  EXPECT_EQ(vm->asrReadiness.get(), ASRReadiness::ready());

  const std::vector<HistoryRow>& history = vm->history.get();
  // Stops the test here when the count is wrong, since the lines below index up to row 3.
  ASSERT_EQ(history.size(), 4u);
  const Date now = harness.clock.wallNow();
  EXPECT_EQ(history[0].text, MockBackend::sampleTextsRussian[0]);
  EXPECT_EQ(history[0].date, now - 180s);
  // 103680 s is 28.8 hours, which puts the oldest sample on an earlier day.
  EXPECT_EQ(history[3].date, now - 103680s);
  EXPECT_EQ(history[1].appName, "Cursor");
  EXPECT_EQ(history[2].duration, 5.8);
  EXPECT_EQ(history[3].rawText, std::nullopt);
  EXPECT_NE(history[0].id, history[1].id);

  const std::vector<VocabularyRow>& vocabulary = vm->vocabulary.get();
  ASSERT_EQ(vocabulary.size(), 4u);
  EXPECT_EQ(vocabulary[0].canonical, "Kubernetes");
  EXPECT_EQ(vocabulary[0].spokenForms, (std::vector<std::string>{"кубернетис", "кубер"}));
  EXPECT_EQ(vocabulary[3].spokenForms, (std::vector<std::string>{"постгрес", "постгре"}));
  {
    // The samples are asked for anew here, so they come in English; the guard's scope ends with
    // the block.
    testing::LanguageGuard english(UiLanguage::en);
    EXPECT_EQ(MockBackend::sampleVocabulary()[1].spokenForms, std::vector<std::string>{"use effect"});
    EXPECT_EQ(backend->sampleHistory()[3].text, "Check why the Kubernetes pod restarts after a deploy.");
  }
}

TEST_F(MockBackendTest, Permissions) {
  attach();
  EXPECT_EQ(vm->permissions.get(), permissions(granted, denied, unknown));
  // 1.19 s and then 1.21 s straddle the 1.2 s at which the status changes.
  harness.clock.advance(1.19);
  EXPECT_EQ(vm->permissions.get(), permissions(granted, denied, unknown));
  harness.clock.advance(0.02);
  EXPECT_EQ(vm->permissions.get(), permissions(granted, denied, denied)) << "input monitoring is denied at 1.2 s";

  // A refresh right after attaching turns the unknown status into denied at once, once.
  ViewModelHarness other;
  auto otherBackend = std::make_shared<MockBackend>(MockBackend::Environment{.executor = other.executor, .clock = other.clock});
  auto otherState = other.launch(nullptr, otherBackend);
  other.take();
  otherBackend->refreshPermissions();
  otherBackend->refreshPermissions();
  // Two refreshes but one recorded change: the second finds nothing unknown left to turn into
  // denied.
  EXPECT_EQ(other.take(), std::vector<std::string>{"permissions"});
  EXPECT_EQ(otherState->permissions.get(), permissions(granted, denied, denied));

  // A request grants 0.8 s later; a refresh in between does not undo it.
  backend->requestPermission(PermissionKind::accessibility);
  harness.clock.advance(0.5);
  backend->refreshPermissions();
  // 0.79 s after the request it is still denied, and 0.81 s after it is granted. The refresh at
  // 0.5 s neither speeds this up nor cancels it.
  harness.clock.advance(0.29);
  EXPECT_EQ(vm->permissions.get().accessibility, denied);
  harness.clock.advance(0.02);
  EXPECT_EQ(vm->permissions.get(), permissions(granted, granted, denied));

  // There are no settings panes here: the opening is logged and granted the same way.
  backend->openPermissionSettings(PermissionKind::inputMonitoring);
  EXPECT_EQ(harness.logLines.size(), 1u);
  harness.clock.advance(0.8);
  EXPECT_EQ(vm->permissions.get(), permissions(granted, granted, granted));
}

TEST_F(MockBackendTest, UndoOffer) {
  attach();
  backend->cancelDictation();
  EXPECT_EQ(vm->dictationState.get(), DictationState::idle()) << "nothing to cancel";

  // Untouched, the offer ends 4 s after the cancel and leaves its countdown behind.
  vm->dictationState.set(DictationState::recording(false));
  // Set by hand to show that a cancel also clears this flag.
  backend->setScenarioRecording(true);
  backend->cancelDictation();
  EXPECT_FALSE(backend->scenarioRecording());
  EXPECT_EQ(vm->dictationState.get(), DictationState::cancelled());
  EXPECT_EQ(vm->audioLevel.get(), 0);
  ASSERT_TRUE(vm->undoCountdown.get());
  // The deadline is wall-clock time, unlike the continuous time used for the recorded states.
  EXPECT_EQ(vm->undoCountdown.get()->deadline, harness.clock.wallNow() + 4s);
  harness.clock.advance(3.99);
  EXPECT_EQ(vm->dictationState.get(), DictationState::cancelled());
  harness.clock.advance(0.02);
  EXPECT_EQ(vm->dictationState.get(), DictationState::idle());
  // So a countdown being present does not mean an offer is open; the dictation state tells that.
  EXPECT_TRUE(vm->undoCountdown.get());

  // Paused 1 s after the cancel and resumed 5 s later: idle 3 s after that.
  vm->dictationState.set(DictationState::recording(true));
  backend->cancelDictation();
  // One of the four seconds is used up before the pause, so 3 s remain on resuming, however long
  // the pause lasts. Here idle comes 9 s after the cancel.
  harness.clock.advance(1);
  backend->setUndoOfferPaused(true);
  EXPECT_TRUE(vm->undoCountdown.get()->isPaused());
  harness.clock.advance(5);
  EXPECT_EQ(vm->dictationState.get(), DictationState::cancelled());
  backend->setUndoOfferPaused(false);
  harness.clock.advance(2.99);
  EXPECT_EQ(vm->dictationState.get(), DictationState::cancelled());
  harness.clock.advance(0.02);
  EXPECT_EQ(vm->dictationState.get(), DictationState::idle());

  // A recovery plays transcribing, inserting and idle.
  recordStates();
  vm->dictationState.set(DictationState::recording(false));
  backend->cancelDictation();
  backend->recoverCancelledDictation();
  // 5 s also takes in the moment the offer would have expired, and the exact count of five shows
  // that nothing was published then.
  harness.clock.advance(5);
  using K = DictationState::Kind;
  ASSERT_EQ(states.size(), 5u);
  // Entries 0 and 1 are the recording set by hand and its cancel.
  EXPECT_EQ(states[2].first, K::transcribing);
  EXPECT_EQ(states[3].first, K::inserting);
  EXPECT_EQ(states[4].first, K::idle);
  EXPECT_NEAR(states[3].second - states[2].second, 0.7, 1e-9);
  EXPECT_NEAR(states[4].second - states[3].second, 0.2, 1e-9);
}

TEST_F(MockBackendTest, ADictationCycle) {
  attach();
  recordStates();
  int levels = 0;
  Subscription levelWatch = vm->audioLevelHistory.subscribe([&](const std::vector<float>&) { ++levels; });
  TaskScope scope(harness.executor);
  scope.spawn(backend->runDictationCycle(false, 3.2, std::nullopt));
  harness.clock.advance(10);

  // 96 frames of 0.033 s take 3.168 s; a 97th would end at 3.201, past the requested 3.2 s.
  EXPECT_EQ(levels, 96 + 1) << "96 frames, then the level goes back to 0";
  EXPECT_EQ(vm->audioLevel.get(), 0);
  using K = DictationState::Kind;
  ASSERT_EQ(states.size(), 5u);
  const K kinds[] = {K::recording, K::transcribing, K::cleaning, K::inserting, K::idle};
  for (std::size_t i = 0; i < states.size(); ++i) EXPECT_EQ(states[i].first, kinds[i]) << i;
  // Transcribing starts when the last frame ends, at 3.168 s, and not at 3.2. With 0.9, 0.65 and
  // 0.22 s for the later steps, idle comes at 4.938 s.
  EXPECT_NEAR(states[1].second, 96 * 0.033, 1e-6);
  EXPECT_NEAR(states[2].second - states[1].second, 0.9, 1e-6);
  EXPECT_NEAR(states[3].second - states[2].second, 0.65, 1e-6);
  EXPECT_NEAR(states[4].second - states[3].second, 0.22, 1e-6);

  // The four sample rows plus the new one, which goes to the front.
  ASSERT_EQ(vm->history.get().size(), 5u);
  const HistoryRow& row = vm->history.get()[0];
  EXPECT_EQ(row.appName, "Claude Code");
  // The row keeps the duration asked for, not the 3.168 s the frames took.
  EXPECT_EQ(row.duration, 3.2);
  // The row is dated at the end of the cycle, when the state goes back to idle, and not at the
  // start of the recording.
  EXPECT_NEAR(std::chrono::duration<double>(row.date - VirtualClock::defaultWallStart()).count(), states[4].second, 1e-6);
  // The text is a random pick, so only its membership in the samples is checked.
  EXPECT_NE(std::ranges::find(MockBackend::sampleTextsRussian, row.text), MockBackend::sampleTextsRussian.end());
  for (float level : vm->audioLevelHistory.get()) {
    EXPECT_GE(level, 0);
    EXPECT_LE(level, 1);
  }
}

TEST_F(MockBackendTest, RetentionOffKeepsNoRowsAndAFailureShowsItsNotice) {
  attach();
  // Turning retention off removes the sample rows at once, so any row found after the cycle would
  // have come from it.
  vm->settings.edit([](AppSettings& settings) { settings.historyRetention = HistoryRetention::off; });
  EXPECT_TRUE(vm->history.get().empty()) << "the settings change empties the history";
  recordStates();
  TaskScope scope(harness.executor);
  scope.spawn(backend->runDictationCycle(true, 1, std::nullopt));
  harness.clock.advance(5);
  EXPECT_TRUE(vm->history.get().empty());
  EXPECT_EQ(states.front().first, DictationState::Kind::recording);
  EXPECT_EQ(states.back().first, DictationState::Kind::idle);

  states.clear();
  // The third argument is the failure notice. The cycle then shows an error as its third state and
  // goes to idle 2.4 s later, without cleaning or inserting.
  scope.spawn(backend->runDictationCycle(false, 0.5, std::string("Нет сети")));
  harness.clock.advance(5);
  using K = DictationState::Kind;
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[2].first, K::error);
  EXPECT_EQ(states[3].first, K::idle);
  EXPECT_NEAR(states[3].second - states[2].second, 2.4, 1e-6);

  // Cancelled while it records, a cycle ends there.
  states.clear();
  TaskHandle cycle = scope.spawn(backend->runDictationCycle(false, 3, std::nullopt));
  harness.clock.advance(1);
  cycle.cancel();
  harness.clock.advance(5);
  EXPECT_TRUE(cycle.isDone());
  // Cancelling the task leaves the last state in place, so whoever cancels a cycle has to set the
  // next state itself.
  EXPECT_EQ(vm->dictationState.get(), DictationState::recording(false));
}

TEST_F(MockBackendTest, SimulatedDownloads) {
  attach();
  const std::string id = ModelCatalog::defaultModelID;
  // Reads the row again at each call, since the download keeps changing it.
  const auto status = [&] { return vm->models.get().at(0).status; };

  // Restarted from 0 on an installed row; rising in steps every 0.12 s until installed.
  backend->downloadModel(id);
  EXPECT_EQ(status(), ModelStatus::downloading(0));
  double last = 0;
  int steps = 0;
  // The limit of 200 steps keeps a download that never finishes from hanging the test.
  while (status().kind == ModelStatus::Kind::downloading && steps < 200) {
    harness.clock.advance(0.12);
    ++steps;
    // The step that completes the download changes the kind, so it must not reach the progress
    // comparison.
    if (status().kind != ModelStatus::Kind::downloading) break;
    EXPECT_GT(status().progress, last);
    last = status().progress;
  }
  EXPECT_EQ(status(), ModelStatus::installed());
  // 1 / 0.035 is 28.6, so at least 29 steps are needed. At 0.01 a step it takes 100, and the bound
  // of 101 leaves one more for floating-point rounding.
  EXPECT_GE(steps, 29);  // at most 0.035 a step
  EXPECT_LE(steps, 101);  // at least 0.01 a step

  // The same seed gives the same download.
  ViewModelHarness other;
  // The twin has the fixture's default seed and, like the first backend, has only been attached,
  // so both downloads start from the same point in the random sequence.
  auto twin = std::make_shared<MockBackend>(MockBackend::Environment{.executor = other.executor, .clock = other.clock, .seed = 7});
  auto twinState = other.launch(nullptr, twin);
  twin->downloadModel(id);
  int twinSteps = 0;
  while (twinState->models.get().at(0).status.kind == ModelStatus::Kind::downloading && twinSteps < 200) {
    other.clock.advance(0.12);
    ++twinSteps;
  }
  EXPECT_EQ(twinSteps, steps);

  // A cancel leaves the row not installed, for good.
  backend->downloadModel(id);
  // Eight steps of at most 0.035 reach 0.28, so the download cannot have finished yet.
  harness.clock.advance(1);
  EXPECT_EQ(status().kind, ModelStatus::Kind::downloading);
  backend->cancelDownload(id);
  EXPECT_EQ(status(), ModelStatus::notInstalled());
  // Ten seconds is over 80 steps, so a download that survived the cancel would show up in the row.
  harness.clock.advance(10);
  EXPECT_EQ(status(), ModelStatus::notInstalled());

  // A restart while running replaces the running download; an unknown id does nothing.
  backend->downloadModel(id);
  harness.clock.advance(0.5);
  backend->downloadModel(id);
  EXPECT_EQ(status(), ModelStatus::downloading(0));
  harness.clock.advance(0.06);
  EXPECT_EQ(status(), ModelStatus::downloading(0)) << "the replaced download writes nothing more";
  // The slowest download takes about 101 steps of 0.12 s, or some 12 s, so 20 s is enough whatever
  // the random steps are.
  harness.clock.advance(20);
  EXPECT_EQ(status(), ModelStatus::installed());
  backend->downloadModel("someone/else");
  backend->setStatus("someone/else", ModelStatus::installed());
  EXPECT_EQ(vm->models.get().size(), 1u);

  backend->deleteModel(id);
  EXPECT_EQ(status(), ModelStatus::notInstalled());
  // Any failure will do here; a retry goes straight to ready with no time passing.
  vm->asrReadiness.set(ASRReadiness::failed("x"));
  backend->retryModelPreparation();
  EXPECT_EQ(vm->asrReadiness.get(), ASRReadiness::ready());
}

TEST_F(MockBackendTest, HistoryPasteAndNotices) {
  attach();
  recordStates();
  backend->pasteLastDictation(true);
  // 0.24 s and then 0.26 s: the inserting state ends between the two.
  harness.clock.advance(0.24);
  EXPECT_EQ(vm->dictationState.get(), DictationState::inserting());
  harness.clock.advance(0.02);
  EXPECT_EQ(vm->dictationState.get(), DictationState::idle());

  // Copied out because the deletion changes the list the id was read from.
  const Uuid second = vm->history.get()[1].id;
  vm->deleteHistoryItem(second);
  EXPECT_EQ(vm->history.get().size(), 3u);
  vm->clearHistory();
  EXPECT_TRUE(vm->history.get().empty());
  states.clear();
  backend->pasteLastDictation(false);
  harness.clock.advance(1);
  // With an empty history the state is never touched, not even briefly.
  EXPECT_TRUE(states.empty()) << "nothing to paste";

  // The notice's action dismisses the notice; the word stays learned.
  const auto vocabulary = vm->vocabulary.get();
  vm->dictationState.set(DictationState::error("Kubernetes добавлено в словарь"));
  vm->hudNoticeAction.set(HUDNoticeAction::undo(
      LearnedWord{CorrectionCandidate("кубер", "Kubernetes", false), VocabularyLearnChange::createdEntry(Uuid::random())}));
  vm->performHUDNoticeAction();
  EXPECT_EQ(vm->dictationState.get(), DictationState::idle());
  EXPECT_EQ(vm->hudNoticeAction.get(), std::nullopt);
  EXPECT_EQ(vm->vocabulary.get(), vocabulary);
  // Dismissing again with no notice showing leaves the state idle.
  backend->dismissHUDNotice();
  EXPECT_EQ(vm->dictationState.get(), DictationState::idle());
}

// Once the state is gone the backend's pending work writes nothing and ends with it.
TEST_F(MockBackendTest, NothingOutlivesTheState) {
  attach();
  backend->requestPermission(PermissionKind::accessibility);
  backend->downloadModel(ModelCatalog::defaultModelID);
  // Lets the started work run up to its first timers without moving the clock.
  harness.executor.runUntilIdle();
  // Proves there is pending work to clean up; otherwise the zero at the end would mean nothing.
  EXPECT_GT(harness.clock.pendingTimers(), 0u);
  std::weak_ptr<MockBackend> weakBackend = backend;
  backend.reset();
  vm.reset();
  // The harness holds a reference to the view model too, so all three have to go before the
  // backend can be destroyed.
  harness.viewModel.reset();
  // The pending work must not keep the backend alive: a task holding a strong reference to it
  // would fail here.
  EXPECT_TRUE(weakBackend.expired());
  EXPECT_EQ(harness.clock.pendingTimers(), 0u);
  // Any callback left behind would run now, against objects that no longer exist.
  harness.clock.advance(10);
}

}  // namespace
}  // namespace tovik::app
