/*
 * Checks how CaptureEngine binds a microphone, falls back to the second input path, retries,
 * rebinds during a take and lets its resources go. A test queues begin(), runs the executor, then
 * feeds samples or changes the fake hardware and compares log lines, events and units. takeLines()
 * runs the executor to idle and also empties the collected lines, so each comparison covers only
 * what happened since the previous call. Takes are closed with finish() on the recording first and
 * end() on the engine second.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "CaptureEngineFixture.h"
#include "audio/CaptureErrors.h"

namespace tovik::testing {
namespace {

using Kind = CaptureEngine::Event::Kind;
using Lines = std::vector<std::string>;

// Both devices share one format, so a switch between them is visible by device number and by the
// names virtual and usb in the log, not by rate or channels.
class CaptureEngineTest : public CaptureFixture {
 protected:
  CaptureEngineTest() {
    hardware->devices[1] = {true, 16000, 1, "virtual"};
    hardware->devices[2] = {true, 16000, 1, "usb"};
    hardware->defaultDevice = 1;
  }
  long countEvents(Kind kind) const {
    // Events pile up for the whole test, unlike log lines, which takeLines() empties; a count
    // therefore covers everything since the start or the last clear().
    return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; });
  }
};

TEST_F(CaptureEngineTest, ThePinnedMicrophoneVanishingMidTakeRebindsToTheSystemInputOnce) {
  auto engine = makeEngine(2);
  auto first = makeRecording();
  engine->begin(first);
  EXPECT_EQ(takeLines(), Lines{"I Capture started: direct, chosen microphone, usb 16000 Hz 1 ch, start 0 ms"});
  // 0.5 s is fed as 50 slices of 160 samples, 8000 in all, which is the "kept 0.5s" in the lines
  // below. takeLines() above has already run the queue, so a unit exists to feed.
  feed(hardware->lastUnit(), 0.5);

  hardware->devices[2].alive = false;
  hardware->changeDevice(2);
  // One unplugging reaches the engine as two notices. The first causes the rebind; the second
  // finds the system input already bound and is only logged, so one event results, not two.
  hardware->changeSystem(CaptureChange::devices);
  EXPECT_EQ(takeLines(), (Lines{
                             "I Capture: the chosen microphone is gone, following the system input",
                             "I Capture: microphone changed — rebinding the system input, kept 0.5s",
                             "I Capture resumed after microphone changed: direct, system input, virtual 16000 Hz "
                             "1 ch, kept 0.5s, start 0 ms",
                             "I Capture: device list changed; capture stays on the system input (16000 Hz 1 ch)",
                         }));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::inputChanged);
  // The event names its recording, which lets a receiver tell the current take from an earlier
  // one.
  EXPECT_EQ(events[0].recording, first);
  EXPECT_EQ(hardware->lastUnit()->device, 1u);
  EXPECT_FALSE(hardware->lastUnit()->fallback);

  first->finish();
  engine->end(first);
  takeLines();
  // Losing the device did not clear the pin: once it is alive again, the next take goes back to
  // it.
  hardware->devices[2].alive = true;
  auto second = makeRecording();
  engine->begin(second);
  EXPECT_EQ(takeLines(), Lines{"I Capture started: direct, chosen microphone, usb 16000 Hz 1 ch, start 0 ms"});
  // The tally counts takes, not bindings: two takes give 2, although the first was bound twice.
  EXPECT_EQ(engine->pathSummary(), "direct 2, fallback 0, last direct");
}

TEST_F(CaptureEngineTest, NoInputDeviceAtAllFailsAtOnce) {
  hardware->defaultDevice.reset();
  auto engine = makeEngine();
  auto recording = makeRecording();
  engine->begin(recording);
  // A missing device is final for reporting at the first attempt, with no grace period such as an
  // unreadable rate gets. Retrying goes on all the same.
  EXPECT_EQ(takeLines(), (Lines{"E Capture: no input device, kept 0.0s — retrying",
                                "E Capture: nothing could be recorded (RecorderError.noInputDevice)"}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::failed);
  EXPECT_EQ(events[0].error, RecorderError::noInputDevice());
  // Retries go on quietly; the failure is not reported again.
  clock.advance(5);
  EXPECT_EQ(takeLines(), Lines{});
  EXPECT_EQ(events.size(), 1u);
  // A device that appears is taken by the next retry.
  hardware->defaultDevice = 1;
  // Late retries come one second apart, so one more second is enough to include one.
  clock.advance(1);
  EXPECT_EQ(takeLines(), Lines{"I Capture resumed after retry: direct, system input, virtual 16000 Hz 1 ch, kept "
                               "0.0s, start 0 ms"});
  // A take that gets its first microphone through a retry also reports inputChanged, after the
  // earlier failed event.
  EXPECT_EQ(countEvents(Kind::inputChanged), 1);
}

TEST_F(CaptureEngineTest, ADirectStartFailingWithMinus50UsesTheFallback) {
  hardware->directStartError = std::make_exception_ptr(HALInputUnitError::status("start", -50));
  auto engine = makeEngine();
  auto recording = makeRecording();
  engine->begin(recording);
  EXPECT_EQ(takeLines(),
            (Lines{"E Capture: direct input failed at start (hal.start.-50) on virtual 16000 Hz 1 ch — this "
                   "dictation uses the fallback",
                   "I Capture started: fallback (hal.start.-50), system input, virtual 16000 Hz 1 ch, start 0 ms"}));
  EXPECT_TRUE(hardware->lastUnit()->fallback);
  EXPECT_EQ(hardware->lastUnit()->starts, 1);
  // units.front() is the direct unit that failed to start; it must be disposed before the take
  // carries on with the fallback unit.
  EXPECT_TRUE(hardware->units.front()->disposed);
  EXPECT_EQ(engine->pathSummary(), "direct 0, fallback 1, last fallback (hal.start.-50)");
  EXPECT_TRUE(events.empty());

  // A rebind stays on the fallback path.
  hardware->changeSystem(CaptureChange::defaultInput);
  hardware->devices[1].rate = 48000;
  hardware->changeDevice(1);
  takeLines();
  EXPECT_TRUE(hardware->lastUnit()->fallback);
  // The 48000 Hz format proves that a new unit was built; the fallback flag alone would also hold
  // for the old one. The tally stays at 1, because a rebind within a take is not counted again.
  EXPECT_EQ(hardware->lastUnit()->format, (CaptureFormat{48000, 1}));
  EXPECT_EQ(engine->pathSummary(), "direct 0, fallback 1, last fallback (hal.start.-50)");
}

TEST_F(CaptureEngineTest, BindingFailuresOnTheFirstStart) {
  // A null fallbackMake lets the fallback be built, and an empty failure means that no failed
  // event may arrive.
  struct Case {
    const char* name;
    std::exception_ptr directMake, fallbackMake, fallbackStart;
    Lines lines;
    std::optional<RecorderError> failure;
  };
  const auto status = [](const char* step, int code) {
    return std::make_exception_ptr(HALInputUnitError::status(step, code));
  };
  const auto engineError = std::make_exception_ptr(EngineInputUnitError(EngineInputUnitError::Kind::deviceSelection));
  // Three outcomes are covered: a configure error moves the take to the fallback, a format
  // mismatch only schedules a retry, and an error while building the fallback is reported at once.
  // Codes are formed from the step name, so "client format" with -50 reads hal.client-format.-50.
  const std::vector<Case> cases = {
      {"configure failure falls back",
       status("client format", -50),
       nullptr,
       nullptr,
       {"E Capture: direct input failed at configure (hal.client-format.-50) on virtual 16000 Hz 1 ch — this "
        "dictation uses the fallback",
        "I Capture started: fallback (hal.client-format.-50), system input, virtual 16000 Hz 1 ch, start 0 ms"},
       std::nullopt},
      {"a format mismatch does not fall back and is not final",
       std::make_exception_ptr(HALInputUnitError::formatMismatch()),
       nullptr,
       nullptr,
       {"E Capture: binding failed (hal.formatMismatch), kept 0.0s — retrying"},
       std::nullopt},
      {"a failed fallback build is final",
       status("initialize", -10851),
       engineError,
       nullptr,
       {"E Capture: direct input failed at configure (hal.initialize.-10851) on virtual 16000 Hz 1 ch — this "
        "dictation uses the fallback",
        "E Capture: binding failed (engine.deviceSelection), kept 0.0s — retrying",
        "E Capture: nothing could be recorded (RecorderError.engineStartFailed)"},
       RecorderError::engineStartFailed("engine.deviceSelection")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets new hardware, so units and injected errors do not carry over. It must be
    // replaced before makeEngine(), which hands the current one to the engine.
    hardware = std::make_shared<FakeCaptureHardware>(&clock);
    hardware->devices[1] = {};
    hardware->defaultDevice = 1;
    hardware->directMakeError = c.directMake;
    hardware->fallbackMakeError = c.fallbackMake;
    events.clear();
    auto engine = makeEngine();
    auto recording = makeRecording();
    engine->begin(recording);
    EXPECT_EQ(takeLines(), c.lines);
    if (c.failure) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].error, c.failure);
    } else {
      EXPECT_EQ(countEvents(Kind::failed), 0);
    }
    recording->finish();
    engine->end(recording);
    // Called for its side effects: it completes the queued end and throws its lines away, so that
    // the next case starts with an empty log.
    takeLines();
  }
}

TEST_F(CaptureEngineTest, ABothPathsStartFailureReportsTheDirectCode) {
  hardware->directStartError = std::make_exception_ptr(HALInputUnitError::status("start", -50));
  hardware->fallbackStartError = std::make_exception_ptr(EngineInputUnitError(EngineInputUnitError::Kind::deviceSelection));
  auto engine = makeEngine();
  engine->begin(makeRecording());
  const Lines lines = takeLines();
  ASSERT_EQ(lines.size(), 3u);
  // The log names both errors, while the event below carries only the direct path's code, the one
  // that came first.
  EXPECT_EQ(lines[1], "E Capture: start failed (hal.start.-50; fallback engine.deviceSelection), kept 0.0s — retrying");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].error, RecorderError::engineStartFailed("hal.start.-50"));
}

TEST_F(CaptureEngineTest, AnUnreadableRateFailsAtTheFirstRetryFromTwoSecondsAndSlowsAfterThree) {
  // The device is present but its rate cannot be read, which the engine treats as not ready yet
  // rather than as missing.
  hardware->devices[1].rate.reset();
  auto engine = makeEngine();
  engine->begin(makeRecording());
  EXPECT_EQ(takeLines(), Lines{"E Capture: input not ready (unknown format), kept 0.0s — retrying"});
  EXPECT_TRUE(events.empty());
  // Virtual time stands still while takeLines() runs the queue, so the first attempt falls at 0 on
  // this scale.
  const double began = clock.continuous();
  clock.advance(1.99);
  EXPECT_TRUE(events.empty());
  clock.advance(0.01);
  EXPECT_EQ(takeLines(), Lines{"E Capture: nothing could be recorded (RecorderError.noInputDevice)"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].error, RecorderError::noInputDevice());
  // Together with the 2 s above this reaches 6.5 s, which includes the retry at 6.0 and stops
  // short of one at 7.0.
  clock.advance(4.5);
  std::vector<double> at;
  for (double t : hardware->rateReadTimes) at.push_back(t - began);
  // Attempts are 0.25 s apart up to 3.0 s and 1 s apart from there on. The failure is reported at
  // the 2.0 s attempt, and the schedule runs on past it.
  const std::vector<double> expected = {0,    0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25,
                                        2.5,  2.75, 3.0, 4.0,  5.0, 6.0};
  EXPECT_EQ(at, expected);
  EXPECT_EQ(takeLines(), Lines{});
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(CaptureEngineTest, AStallAfterFramesFlowedRebindsAtMostTwice) {
  auto engine = makeEngine();
  engine->begin(makeRecording());
  takeLines();
  for (int round = 0; round < 4; ++round) {
    // The unit is looked up anew each round, because a rebind replaces it and samples written to
    // the old ring would not reach the take.
    feed(hardware->lastUnit(), 1.0);
    clock.advance(3.0);
  }
  const Lines lines = takeLines();
  // Four silences give only two pairs of lines: the first two cause a rebind, the later two none.
  // Three units result, the first one plus two replacements.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "I Capture: capture stalled — rebinding the system input, kept 1.0s");
  EXPECT_EQ(lines[1], "I Capture resumed after capture stalled: direct, system input, virtual 16000 Hz 1 ch, kept "
                      "1.0s, start 0 ms");
  EXPECT_EQ(lines[2], "I Capture: capture stalled — rebinding the system input, kept 2.0s");
  EXPECT_EQ(hardware->units.size(), 3u);
  EXPECT_EQ(countEvents(Kind::inputChanged), 2);
}

TEST_F(CaptureEngineTest, ChangesThatLeaveTheBindingAloneAreLoggedOnceAndCountedAtTheEnd) {
  auto engine = makeEngine();
  auto recording = makeRecording();
  engine->begin(recording);
  takeLines();
  hardware->changeSystem(CaptureChange::devices);
  hardware->changeSystem(CaptureChange::devices);
  EXPECT_EQ(takeLines(), Lines{"I Capture: device list changed; capture stays on the system input (16000 Hz 1 ch)"});
  recording->finish();
  engine->end(recording);
  // Of two identical notices the first was logged when it came, which leaves 2 - 1 = 1 for the
  // closing line.
  EXPECT_EQ(takeLines(), Lines{"I Capture: 1 more device changes during this recording did not concern it"});
  EXPECT_EQ(hardware->units.size(), 1u);
  // Observations end with the take, even though this engine keeps its unit warm.
  EXPECT_EQ(hardware->liveObservations(), 0);
}

TEST_F(CaptureEngineTest, AKeptWarmUnitIsReusedWithItsRingDiscarded) {
  auto engine = makeEngine();
  engine->prepare();
  executor.runUntilIdle();
  ASSERT_EQ(hardware->units.size(), 1u);
  EXPECT_EQ(engine->boundFormat(), (CaptureFormat{16000, 1}));
  auto unit = hardware->lastUnit();
  std::vector<float> stale(1000, 0.9f);
  // Stands for audio left in the ring between takes. begin() has to discard it, or the next take
  // would open with 1000 old samples.
  unit->ring->write(stale.data(), 1000);

  auto first = makeRecording();
  engine->begin(first);
  executor.runUntilIdle();
  EXPECT_EQ(hardware->units.size(), 1u);
  EXPECT_EQ(unit->ring->unread(), 0);
  clock.advance(0.1);
  EXPECT_EQ(first->sink().sampleCount(), 0);  // the backlog never reaches the take
  first->finish();
  engine->end(first);
  executor.runUntilIdle();
  EXPECT_FALSE(unit->disposed);
  EXPECT_EQ(unit->stops, 1);

  engine->begin(makeRecording());
  executor.runUntilIdle();
  EXPECT_EQ(hardware->units.size(), 1u);
  // Two starts on the same probe, with still one unit in the list, show that the second take
  // reused the unit instead of building another.
  EXPECT_EQ(unit->starts, 2);
}

TEST_F(CaptureEngineTest, WithoutKeepWarmEveryTakeBuildsANewUnit) {
  auto engine = makeEngine(std::nullopt, false);
  for (int i = 0; i < 2; ++i) {
    auto recording = makeRecording();
    engine->begin(recording);
    executor.runUntilIdle();
    recording->finish();
    engine->end(recording);
    executor.runUntilIdle();
  }
  ASSERT_EQ(hardware->units.size(), 2u);
  EXPECT_TRUE(hardware->units[0]->disposed);
  EXPECT_TRUE(hardware->units[1]->disposed);
}

TEST_F(CaptureEngineTest, BeginForAFinishedRecordingDoesNothing) {
  auto engine = makeEngine();
  auto recording = makeRecording();
  recording->finish();
  engine->begin(recording);
  // Three seconds go past the 2 s point at which a take without input is reported as failed, so a
  // retry loop started by mistake would show up.
  clock.advance(3);
  EXPECT_EQ(takeLines(), Lines{});
  EXPECT_TRUE(hardware->units.empty());
  EXPECT_EQ(hardware->liveObservations(), 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(CaptureEngineTest, ARetryPendingAtTheEndDoesNotHoldBackTheNextTake) {
  hardware->devices[1].rate.reset();
  auto engine = makeEngine();
  auto first = makeRecording();
  engine->begin(first);
  first->finish();
  engine->end(first);
  auto second = makeRecording();
  engine->begin(second);
  takeLines();
  // The rate becomes readable only after the second take has begun, so that take can be bound only
  // by a retry of its own, due after 0.25 s. It would miss it if the first take's pending retry
  // still counted as scheduled.
  hardware->devices[1].rate = 16000;
  clock.advance(0.25);
  EXPECT_EQ(takeLines(), Lines{"I Capture resumed after retry: direct, system input, virtual 16000 Hz 1 ch, kept "
                               "0.0s, start 0 ms"});
}

TEST_F(CaptureEngineTest, SetPinnedDuringATakeWaitsForTheNextTake) {
  auto engine = makeEngine();
  auto first = makeRecording();
  engine->begin(first);
  engine->setPinned(2);
  // A device notice makes the engine look at its binding again; even then the running take must
  // stay on device 1 and leave the new pin for the next begin().
  hardware->changeSystem(CaptureChange::devices);
  takeLines();
  EXPECT_EQ(hardware->lastUnit()->device, 1u);
  first->finish();
  engine->end(first);
  engine->begin(makeRecording());
  EXPECT_EQ(takeLines(), Lines{"I Capture started: direct, chosen microphone, usb 16000 Hz 1 ch, start 0 ms"});
}

TEST_F(CaptureEngineTest, TeardownLetsEverythingGoAndPrepareBringsItBack) {
  auto engine = makeEngine();
  engine->prepare();
  engine->begin(makeRecording());
  executor.runUntilIdle();
  // Torn down with the take still open, without finish() or end(), so the teardown itself has to
  // release the unit, the observations and the timers. The engine object stays usable, as the
  // prepare() below shows.
  engine->teardown();
  executor.runUntilIdle();
  EXPECT_EQ(engine->boundFormat(), std::nullopt);
  EXPECT_TRUE(hardware->lastUnit()->disposed);
  EXPECT_EQ(hardware->liveObservations(), 0);
  EXPECT_EQ(clock.pendingTimers(), 0u);
  engine->prepare();
  executor.runUntilIdle();
  EXPECT_EQ(engine->boundFormat(), (CaptureFormat{16000, 1}));
}

}  // namespace
}  // namespace tovik::testing
