// The real backend's live behaviour, case by case: the sound cues of each change of state,
// cancelling from the HUD, the level shown while recording, HUD notices, the start gates and a
// permission revoked under a running key monitor.
#include "tests/app/backend/RealBackendFixture.h"

#include "app/backend/LevelMeter.h"

namespace tovik::app::testing {
namespace {

using Kind = DictationState::Kind;
using Cue = SoundCues::Cue;

// Where a cancel is tried from: a held recording, and a take being transcribed.
void reachRecording(BackendWorld& w) {
  // A second is well past the 0.3 s of a tap, so the press counts as a hold.
  w.key(true);
  w.clock.advance(1);
}
void reachTranscribing(BackendWorld& w) {
  // Needs a launched world, since the transcriber is taken from the list. The scripted answer
  // comes late, so the take is still being transcribed when the hold returns.
  w.transcribers.back()->script.then(Step<Transcription>::value({"привет", "ru", 0, {}}, 5));
  w.hold(1);
}

// A world with the model installed, an editor in front and the statistics shared (the
// composition root switches them from the settings), brought to a state by `reach`.
void launchCounting(BackendWorld& w, const std::function<void(BackendWorld&)>& reach) {
  // The model and the application in front are in place before the launch. The statistics are
  // switched on after it and before `reach`, so they are already counting when the dictation
  // begins.
  w.installModel(ModelCatalog::defaultModelID);
  w.front = FrontmostApp{"Editor", "editor", kEditorPid};
  w.launch();
  w.telemetry.setEnabled(true);
  reach(w);
}

int cancelsToday(BackendWorld& w) {
  // A day without any record has no entry yet, which reads as zero cancels.
  const auto& today = w.telemetry.store().state().today;
  return today ? today->cancels : 0;
}

// Tells apart two views of a dictation: world.state() is the engine's own state, while display()
// is what the interface shows, which can be a notice over an idle engine. The tests mostly call
// the callbacks that the backend installed on the fakes and on the monitor, then compare both
// views with the log.
class RealBackendTables : public BackendTest {
 protected:
  // Drops the launch's log lines, so that later checks see only what the test caused.
  void launch(const std::function<void(AppSettings&)>& edit = {}) {
    world.launch(edit);
    world.takeLines();
  }
  // The states the interface was shown, from now on.
  std::vector<DictationState> shown;
  // Nothing is reported for the state at the time of the call, only for changes after it. The
  // caller must hold on to the returned Subscription, as the recording into `shown` lasts no
  // longer than that.
  Subscription watchShown() {
    return world.model->dictationState.subscribe([this](const DictationState& state) { shown.push_back(state); });
  }
  const DictationState& display() const { return world.model->dictationState.get(); }
  // The decider of the key: idle after a refused press.
  HotkeyDecider::State::Kind keySession() { return world.backend->hotkeyMonitor()->decider().state().kind; }
};

// The callback is given pairs of states directly; the controller itself does not move. The cue
// depends on both ends of the pair: entering a recording plays start, leaving it for transcribing
// plays stop, leaving it for idle or cancelled plays cancel, and ending in an error is silent
// because the notice tells it.
TEST_F(RealBackendTables, EachChangeOfStatePlaysItsCue) {
  launch();
  const auto recording = DictationState::recording(false);
  struct Case {
    DictationState old, now;
    std::vector<Cue> cues;
  };
  const Case cases[] = {
      {DictationState::idle(), recording, {Cue::start}},
      {DictationState::transcribing(), DictationState::recording(true), {Cue::start}},
      {recording, DictationState::recording(true), {}},
      {recording, DictationState::transcribing(), {Cue::stop}},
      {recording, DictationState::cancelled(), {Cue::cancel}},
      {recording, DictationState::idle(), {Cue::cancel}},
      {recording, DictationState::error("Микрофон не найден."), {}},
      {DictationState::transcribing(), DictationState::idle(), {}},
      {DictationState::idle(), DictationState::error("x"), {}},
  };
  for (const Case& test : cases) {
    world.cues.clear();
    world.controller().onStateChange(test.old, test.now);
    // The cue and the shown state are looked at only after the executor has run, since they may be
    // posted.
    world.executor.runUntilIdle();
    EXPECT_EQ(world.cues, test.cues) << static_cast<int>(test.old.kind()) << " → " << static_cast<int>(test.now.kind());
    EXPECT_EQ(display(), test.now) << "the state shown follows the controller";
  }

  world.cues.clear();
  world.model->settings.edit([](AppSettings& settings) { settings.soundsEnabled = false; });
  // The same change that played start in the first case, now with the sounds off.
  world.controller().onStateChange(DictationState::idle(), recording);
  world.executor.runUntilIdle();
  EXPECT_TRUE(world.cues.empty()) << "sounds off";
}

// The HUD's cancel applies to a recording, held or hands-free, and to nothing later. Each case is
// brought to its state in a world of its own, cancelled once, and must then either be cancelled
// and counted as 1 or be exactly as it was, with a count of 0.
TEST_F(RealBackendTables, CancellingFromTheHUDActsOnlyOnARecordingAndCountsEachOnce) {
  struct Case {
    const char* name;
    std::function<void(BackendWorld&)> reach;
    Kind state;
    bool cancels;
  };
  const Case cases[] = {
      {"held", reachRecording, Kind::recording, true},
      {"hands-free",
       [](BackendWorld& w) {
         // Two taps of 0.1 s with 0.1 s between them: under the 0.3 s of a tap and the 0.35 s of
         // the double-tap window. The recording goes on with the key up.
         w.key(true);
         w.clock.advance(0.1);
         w.key(false);
         w.clock.advance(0.1);
         w.key(true);
         w.key(false);
         w.clock.advance(1);
       },
       Kind::recording, true},
      {"transcribing", reachTranscribing, Kind::transcribing, false},
      {"inserting",
       [](BackendWorld& w) {
         w.model->settings.edit([](AppSettings& settings) { settings.cleanupEnabled = false; });
         // A target that does not take the paste holds the dictation in the inserting state long
         // enough for the cancel to be tried there.
         w.targetTakesPaste = false;
         w.hold(1);
         w.runUntil([&] { return w.state() == Kind::inserting; });
       },
       Kind::inserting, false},
      {"showing a notice",
       [](BackendWorld& w) {
         // The refused start leaves a notice on the screen while the engine stays idle, so there
         // is nothing to cancel.
         w.probes.sound = false;
         w.key(true);
       },
       Kind::idle, false},
      {"idle", [](BackendWorld&) {}, Kind::idle, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld fresh;
    launchCounting(fresh, test.reach);
    ASSERT_EQ(fresh.state(), test.state);
    // A copy of the whole state, not just its kind, so that a change inside the same kind would
    // show too.
    const DictationState before = fresh.controller().state();
    fresh.backend->cancelDictation();
    fresh.executor.runUntilIdle();
    EXPECT_EQ(cancelsToday(fresh), test.cancels ? 1 : 0);
    if (test.cancels) {
      EXPECT_EQ(fresh.state(), Kind::cancelled);
      EXPECT_TRUE(fresh.controller().hasRecoverableAudio()) << "offered for undo";
      EXPECT_TRUE(fresh.loggedWith("Dictation #1 end: cancelled(escape)")) << ::testing::PrintToString(fresh.lines);
    } else {
      EXPECT_EQ(fresh.controller().state(), before);
    }
  }
}

// Unlike the HUD's cancel, Escape also ends a dictation being transcribed: it counts as a cancel
// but goes to idle, not to cancelled. An ignored chord keeps the recording and the count, and
// Escape on an idle engine does nothing.
TEST_F(RealBackendTables, TheKeysCancelsCountOnlyWhileBusyAndAnIgnoredChordOnlyLogs) {
  struct Case {
    const char* name;
    std::function<void(BackendWorld&)> reach;
    HotkeyAction action;
    int cancels;
    Kind after;
    const char* line;  // a log line the action leaves, if any
  };
  const auto recording = reachRecording;
  const auto transcribing = reachTranscribing;
  const Case cases[] = {
      {"an ignored chord while recording", recording, HotkeyAction::chordIgnored, 0, Kind::recording,
       "Hotkey: another key while the trigger is held \u2014 recording kept"},
      {"a cancelled chord while recording", recording, HotkeyAction::chordCancelled, 1, Kind::cancelled,
       "end: cancelled(otherKey)"},
      {"Escape while recording", recording, HotkeyAction::cancel, 1, Kind::cancelled, "end: cancelled(escape)"},
      {"Escape while transcribing", transcribing, HotkeyAction::cancel, 1, Kind::idle, "(escape)"},
      {"Escape while idle", [](BackendWorld&) {}, HotkeyAction::cancel, 0, Kind::idle, nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld fresh;
    launchCounting(fresh, test.reach);
    // The lines of reaching the state are dropped, so the line looked for is the action's own.
    fresh.takeLines();
    fresh.backend->hotkeyMonitor()->onAction(test.action);
    fresh.executor.runUntilIdle();
    EXPECT_EQ(cancelsToday(fresh), test.cancels);
    EXPECT_EQ(fresh.state(), test.after);
    // A case without a line makes no claim about the log.
    if (test.line) {
      EXPECT_TRUE(fresh.loggedWith(test.line)) << ::testing::PrintToString(fresh.lines);
    }
  }
}

// Bands come in faster than the level is shown. The meter gathers the readings and gives a step at
// most each 1/12 s, rising by 0.7 of the gap and falling by 0.55 of it.
TEST_F(RealBackendTables, TheLevelFollowsTheBandsAtMostTwelveTimesASecondAndSilenceFadesItToZero) {
  launch();
  world.key(true);
  std::vector<float> levels;
  const Subscription watch = world.model->audioLevel.subscribe([&](const float& level) { levels.push_back(level); });

  // 30 readings a second for a second: at most 12 steps reach the state.
  for (int tick = 0; tick < 30; ++tick) {
    world.recorder->onBands({0.5f, 0.5f});
    world.clock.advance(1.0 / 30);
  }
  EXPECT_GE(levels.size(), 10u);
  EXPECT_LE(levels.size(), 12u);
  // From 0 towards 0.5 the steps are 0.35, 0.455, 0.4865 and 0.496, so the fourth is already
  // within 0.01.
  EXPECT_NEAR(levels.back(), 0.5f, 0.01f);

  // Silence: each step keeps 0.45 of the level until it falls below 0.01, then exactly 0.
  levels.clear();
  for (int tick = 0; tick < 120; ++tick) {
    world.recorder->onBands({0.0f, 0.0f, 0.0f});
    world.clock.advance(1.0 / 12);
  }
  ASSERT_GE(levels.size(), 6u);
  // Starts at the second level, because the first silent step still averages in readings of 0.5
  // left from the loud second. After it the levels go roughly 0.41, 0.18, 0.083, 0.037, 0.017, and
  // the next would be 0.0075, which is shown as 0.
  for (std::size_t i = 1; i < levels.size() && levels[i] != 0; ++i) {
    EXPECT_FLOAT_EQ(levels[i], levels[i - 1] * 0.45f) << i;
  }
  EXPECT_EQ(levels.back(), 0.0f);
  const auto firstZero = std::find(levels.begin(), levels.end(), 0.0f);
  ASSERT_NE(firstZero, levels.end());
  // The two checks pin the threshold from both sides: the last level shown was still at least
  // 0.01, and one more step would have taken it below.
  EXPECT_LT(*(firstZero - 1) * 0.45f, 0.01f);
  EXPECT_GE(*(firstZero - 1), 0.01f);

  // Outside a recording bands change nothing; leaving it shows 0.
  world.key(false);
  levels.clear();
  world.recorder->onBands({0.9f});
  world.clock.advance(0.2);
  // An empty list passes as well: showing nothing new and showing 0 are both right here.
  EXPECT_TRUE(std::all_of(levels.begin(), levels.end(), [](float level) { return level == 0; }));
}

// The meter takes the time as an argument, so no clock is needed. A reading is the mean of its
// bands, and a result is present only when a step was made: {1, 0} reads as 0.5, and rising from 0
// gives 0.5 * 0.7 = 0.35.
TEST(LevelMeter, RisesByPointSevenFallsByPointFiftyFiveAndAveragesTheReadingsOfAStep) {
  LevelMeter meter;
  EXPECT_FLOAT_EQ(*meter.add({1.0f, 0.0f}, 0.0), 0.35f);  // the first reading is a step
  EXPECT_FALSE(meter.add({1.0f}, 0.05));                   // within 1/12 s: only summed
  // This step averages the reading of 1.0 held back before it with its own 0.0, so it aims at 0.5:
  // 0.35 + 0.15 * 0.7 = 0.455.
  EXPECT_FLOAT_EQ(*meter.add({0.0f}, 0.1), 0.35f + (0.5f - 0.35f) * 0.7f);
  const float risen = meter.shown();
  // Now the target is lower and the slower rate applies: 0.455 - 0.355 * 0.55 is about 0.26.
  EXPECT_FLOAT_EQ(*meter.add({0.1f}, 0.2), risen + (0.1f - risen) * 0.55f);
  // Enough time has passed for a step, so it is the empty list alone that holds it back.
  EXPECT_FALSE(meter.add({}, 0.3)) << "no bands, no reading";
  meter.reset();
  EXPECT_EQ(meter.shown(), 0.0f);
}

// A missed press is used as the source of notices, since its callback can be called at any moment
// without starting a dictation. The parts run one after another on the same clock, and each ends
// with the display back at idle for the next.
TEST_F(RealBackendTables, NoticesWaitForAnIdleEngineOutliveTheHoverAndEachRunsItsWholeTime) {
  launch();
  auto missed = [this] { world.backend->hotkeyMonitor()->onPressMissed(HotkeyMonitor::MissedPress::tapRebuilt); };
  const auto notice = DictationState::error("Клавиша не сработала. Нажмите ещё раз");

  // While recording the notice is dropped, not queued.
  world.key(true);
  missed();
  EXPECT_EQ(display(), DictationState::recording(false));
  world.backend->cancelDictation();
  world.key(false);
  world.runUntil([&] { return world.state() == Kind::idle; });
  world.clock.advance(10);
  EXPECT_NE(display(), notice);

  // Hovered, it stays past its 4 s; once the pointer leaves it ends within 0.3 s.
  missed();
  EXPECT_EQ(display(), notice);
  world.model->hudNoticeHovered.set(true);
  // Six seconds is past the notice's normal end, so only the pointer keeps it there.
  world.clock.advance(6);
  EXPECT_EQ(display(), notice);
  world.model->hudNoticeHovered.set(false);
  world.clock.advance(0.3);
  EXPECT_EQ(display(), DictationState::idle());

  // The same text twice: the second runs its own 4 s, untouched by the first one's end.
  missed();
  world.clock.advance(3);
  missed();
  // 4.5 s after the first notice and 1.5 s after the second. If the first one's end were not tied
  // to its own showing, it would clear the second here, as the texts are equal.
  world.clock.advance(1.5);
  EXPECT_EQ(display(), notice) << "the first notice's time is over, the second's is not";
  // 3.9 s into the second notice, just before its end.
  world.clock.advance(2.4);
  EXPECT_EQ(display(), notice);
  // 4.1 s into the second notice, just after its end.
  world.clock.advance(0.2);
  EXPECT_EQ(display(), DictationState::idle());

  // Another text replaces it; dismissing shows the engine's own state at once.
  missed();
  // Without key posting the press is refused, which brings up a different notice over the one
  // still showing.
  world.probes.posting = false;
  world.key(true);
  world.key(false);
  EXPECT_EQ(display(), DictationState::error("Включите «Специальные возможности»"));
  world.backend->dismissHUDNotice();
  EXPECT_EQ(display(), DictationState::idle());
  // The ends still due for the notices replaced or dismissed pass by without changing the display.
  world.clock.advance(5);
  EXPECT_EQ(display(), DictationState::idle());
}

// One reason for a start to be refused or let through, with what the user and the log are told
// about it.
struct GateCase {
  const char* name;
  // Run after the launch and right before the press, so it replaces what the launch had set.
  std::function<void(BackendWorld&)> arrange;
  std::optional<std::string> notice;  // none: the start goes through
  std::string line;
};

// Permissions and the model's readiness are looked at before the controller hears of the press.
// Only a model in a later preparation lets the start through, since the transcription can wait for
// it; a first preparation takes minutes and is refused.
TEST_F(RealBackendTables, TheGatesRefuseWithALineAndANoticeAndTheControllerNeverSeesTheirPress) {
  const GateCase cases[] = {
      {"microphone", [](BackendWorld& w) { w.probes.sound = false; }, "Нужен доступ к микрофону",
       "I Dictation start refused: microphone"},
      {"key posting", [](BackendWorld& w) { w.probes.posting = false; }, "Включите «Специальные возможности»",
       "I Dictation start refused: accessibility"},
      {"no model", [](BackendWorld& w) { w.model->asrReadiness.set(ASRReadiness::notInstalled()); },
       "Сначала скачайте модель в настройках", "I Dictation start refused: model notInstalled"},
      {"downloading", [](BackendWorld& w) { w.model->asrReadiness.set(ASRReadiness::downloading()); },
       "Модель ещё скачивается…", "I Dictation start refused: model downloading"},
      {"first preparation", [](BackendWorld& w) { w.model->asrReadiness.set(ASRReadiness::preparing(true)); },
       "Модель ещё готовится (первый раз — несколько минут)…", "I Dictation start refused: model preparing"},
      {"a later preparation", [](BackendWorld& w) { w.model->asrReadiness.set(ASRReadiness::preparing(false)); },
       std::nullopt, "I Dictation start while the model is loading \u2014 transcription will wait for it"},
  };
  for (const GateCase& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld fresh;
    fresh.installModel(ModelCatalog::defaultModelID);
    fresh.launch();
    test.arrange(fresh);
    fresh.takeLines();
    fresh.key(true);
    EXPECT_TRUE(fresh.logged(test.line)) << ::testing::PrintToString(fresh.lines);
    if (test.notice) {
      EXPECT_EQ(fresh.model->dictationState.get(), DictationState::error(*test.notice));
      EXPECT_EQ(fresh.recorder->starts, 0) << "no recording";
      // Checked while the key is still down: the refusal itself has to reset the decider, or the
      // release and the next press would be read as part of a session that never began.
      EXPECT_EQ(fresh.backend->hotkeyMonitor()->decider().state().kind, HotkeyDecider::State::Kind::idle)
          << "the key's session starts afresh";
      // The release of a refused press must do nothing.
      fresh.key(false);
      EXPECT_EQ(fresh.state(), Kind::idle);
    } else {
      EXPECT_EQ(fresh.state(), Kind::recording);
    }
  }
}

// The refused press also sets off a new preparation. The notice is checked before the executor
// runs, because that run already brings the model to ready.
TEST_F(RealBackendTables, AFailedModelRefusesAndIsPreparedAgain) {
  launch();
  world.model->asrReadiness.set(ASRReadiness::failed("Модель не загрузилась"));
  world.key(true);
  EXPECT_TRUE(world.logged("I Dictation start refused: model failed"));
  EXPECT_EQ(display(), DictationState::error("Модель не загрузилась — см. настройки"));
  world.executor.runUntilIdle();
  EXPECT_EQ(world.model->asrReadiness.get(), ASRReadiness::ready()) << "prepared again";
}

// A double tap passes the start gates in the modes hold and both, but not in toggle. With the
// microphone refused, the gate's log line shows whether it was asked.
TEST_F(RealBackendTables, DoubleTapsInToggleModeGoStraightToTheController) {
  struct Case {
    ActivationMode mode;
    bool gated;
  };
  for (const Case test : {Case{ActivationMode::toggle, false}, Case{ActivationMode::hold, true},
                          Case{ActivationMode::both, true}}) {
    SCOPED_TRACE(rawValue(test.mode));
    BackendWorld fresh;
    fresh.installModel(ModelCatalog::defaultModelID);
    fresh.launch([&](AppSettings& settings) { settings.mode = test.mode; });
    // Taken away after the launch, so that the gate has something to refuse.
    fresh.probes.sound = false;
    fresh.takeLines();
    // Fed in by hand, because the monitor's configuration turns double taps on only in the mode
    // both.
    fresh.backend->hotkeyMonitor()->onAction(HotkeyAction::doubleTap);
    EXPECT_EQ(fresh.logged("I Dictation start refused: microphone"), test.gated);
  }
}

// The gate still refuses and logs, but the display belongs to the take being transcribed, so no
// state may be shown for the refusal.
TEST_F(RealBackendTables, APressWhileTranscribingIsRefusedWithoutANotice) {
  launch();
  world.transcribers.back()->script.then(Step<Transcription>::value({"привет", "ru", 0, {}}, 5));
  world.hold(1);
  ASSERT_EQ(world.state(), Kind::transcribing);
  world.probes.sound = false;
  world.takeLines();
  // Subscribed only now, so the changes that led to transcribing are not in `shown`.
  const auto watch = watchShown();
  world.key(true);
  EXPECT_TRUE(world.logged("I Dictation start refused: microphone"));
  EXPECT_TRUE(shown.empty()) << "a notice never covers a dictation being processed";
  EXPECT_EQ(keySession(), HotkeyDecider::State::Kind::idle);
}

// Nothing tells the backend that the lid has moved; the press compares it with the lid at the last
// resolution and lists the devices again only if it differs.
TEST_F(RealBackendTables, ALidClosedSinceTheLastResolutionReResolvesTheMicrophoneAtThePress) {
  launch();
  const int listings = world.listings;
  world.key(true);
  world.key(false);
  EXPECT_EQ(world.listings, listings) << "same lid, nothing to do";
  // The first dictation has to be over, so that the next press begins a new one.
  world.runUntil([&] { return world.state() == Kind::idle; });
  world.lidClosed = true;
  world.key(true);
  EXPECT_EQ(world.listings, listings + 1);
  EXPECT_EQ(world.state(), Kind::recording) << "the lid never refuses";
}

// Counts the attempts: one at launch, one at the next poll, one at the press, and one more that
// succeeds.
TEST_F(RealBackendTables, ARecorderThatCannotBePreparedIsTriedAgainUntilItIsAndTheStartGoesOnMeanwhile) {
  // Set on the world before the launch, because the first attempt is made during it. Later the
  // flag of the recorder itself is changed.
  world.recorderFailsPrepare = true;
  world.launch();
  EXPECT_EQ(world.recorder->prepares, 1) << "at attach's permission poll";
  world.clock.advance(RealBackend::permissionPollSeconds);
  EXPECT_EQ(world.recorder->prepares, 2);
  EXPECT_EQ(world.count("E Recorder prepare failed: RecorderError.noInputDevice"), 2u);
  world.key(true);
  EXPECT_EQ(world.recorder->prepares, 3) << "the start tries too";
  EXPECT_EQ(world.state(), Kind::recording) << "and goes on";
  world.recorder->failPrepare = false;
  world.backend->cancelDictation();
  world.key(false);
  // Three polls pass but the count rises by one only: the first succeeds and the other two find
  // the recorder prepared.
  world.clock.advance(RealBackend::permissionPollSeconds * 3);
  EXPECT_EQ(world.recorder->prepares, 4) << "prepared once, then never again";
}

// The permission poll is what notices the loss. In one pass it cancels the recording, stops the
// monitor and takes hotkeyActive down; the polls after it find the monitor stopped and log nothing
// more.
TEST_F(RealBackendTables, ARevokedPermissionCancelsTheDictationStopsTheMonitorAndSaysSoOnce) {
  launch();
  ASSERT_TRUE(world.backend->hotkeyRunning());
  ASSERT_TRUE(world.model->hotkeyActive.get());
  world.key(true);
  ASSERT_EQ(world.state(), Kind::recording);
  world.probes.keys = false;
  world.probes.accessibility = false;
  world.clock.advance(RealBackend::permissionPollSeconds);
  EXPECT_EQ(world.state(), Kind::cancelled);
  EXPECT_FALSE(world.backend->hotkeyMonitor()->isRunning());
  EXPECT_FALSE(world.model->hotkeyActive.get());
  world.clock.advance(RealBackend::permissionPollSeconds * 4);
  EXPECT_EQ(world.count("I Hotkey monitor stopped: permission revoked"), 1u);

  // Granted again: the next poll starts it.
  world.probes.keys = true;
  world.clock.advance(RealBackend::permissionPollSeconds);
  EXPECT_TRUE(world.backend->hotkeyRunning());
  EXPECT_TRUE(world.logged("I Hotkey monitor running (input monitoring: granted, accessibility: no)"));
}

// The permissions are there but the tap is refused. The poll at launch is the first failure and
// asks for nothing yet; the next poll makes it the second and raises the flag.
TEST_F(RealBackendTables, AMonitorThatCannotStartAfterAGrantAsksForARestartOnTheSecondPoll) {
  // Set before the launch, as the monitor is first tried there.
  world.keyboard.refuseTap = true;
  launch();
  EXPECT_FALSE(world.backend->hotkeyRunning());
  world.clock.advance(RealBackend::permissionPollSeconds);
  EXPECT_TRUE(world.model->hotkeyNeedsRestart.get());
  world.probes.keys = false;
  world.probes.accessibility = false;
  world.clock.advance(RealBackend::permissionPollSeconds);
  // With the permissions gone a restart would not help, so the request is withdrawn.
  EXPECT_FALSE(world.model->hotkeyNeedsRestart.get());
}

// A microphone that fails in the middle of a recording ends it with the error's own sentence on
// the display.
TEST_F(RealBackendTables, AFailedCaptureCancelsWithItsSentence) {
  launch();
  world.key(true);
  world.recorder->onCaptureFailed(RecorderError::noInputDevice());
  world.executor.runUntilIdle();
  EXPECT_TRUE(world.logged("I Dictation ended: microphone failed (RecorderError.noInputDevice)"));
  EXPECT_EQ(display(), DictationState::error("Микрофон не найден."));
  // With the recording over, the same failure is reported once more, and must leave no line.
  world.key(false);
  world.takeLines();
  world.recorder->onCaptureFailed(RecorderError::noInputDevice());
  EXPECT_TRUE(world.lines.empty()) << "outside a recording it is not ours to report";
}

// The lock leaves the recording running, while sleep stops it as a finished take, not as a cancel:
// a result still arrives.
TEST_F(RealBackendTables, SleepStopsTheRecordingTheLockOnlyLogsAndOtherApplicationsAreRemembered) {
  launch();
  world.key(true);
  world.system.screenLockChanged(true);
  EXPECT_EQ(world.state(), Kind::recording);
  EXPECT_TRUE(world.logged("I System: screen locked (dictation recording)"));
  world.system.willSleep();
  EXPECT_TRUE(world.logged("I System: going to sleep (dictation recording)"));
  EXPECT_NE(world.state(), Kind::recording);
  // The result comes after the transcription, so the world has to run on until it is there.
  world.runUntil([&] { return world.backend->lastResult().has_value(); });
  EXPECT_TRUE(world.loggedWith("Dictation #1 stop: systemSleep")) << ::testing::PrintToString(world.lines);
  world.system.didWake();
  EXPECT_TRUE(world.logged("I System: woke up"));

  world.activate(FrontmostApp{"Other", "other", 5151});
  // The name and the process are kept, while the second field, "other", is left out of what is
  // remembered.
  EXPECT_EQ(world.backend->lastExternalApp(), (FrontmostApp{"Other", std::nullopt, 5151}));
  world.activate(FrontmostApp{"Tovik", "tovik", kOwnPid});
  EXPECT_EQ(world.backend->lastExternalApp()->processID, 5151) << "this program itself is never the last other one";
}

}  // namespace
}  // namespace tovik::app::testing
