// Hotkey events and the recording life cycle: starts, locks, stops, the length and silence
// tests at their edges, the 300 s limit, failed starts and cancelling a take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/dictation/HotkeyRouter.h"
#include "tests/core/dictation/ControllerFixture.h"

namespace tovik::testing {
namespace {

using State = DictationState;
using Cmd = DictationCommand;
using Ev = HotkeyEvent;
using Mode = DictationMode;

// HotkeyRouter is asked directly, without a controller: the answer depends on the event, the mode
// and the shown state passed in, so each row is a complete case.
TEST(HotkeyRouter, MapsEveryEventByModeAndState) {
  const State idle = State::idle(), held = State::recording(false), locked = State::recording(true);
  const struct {
    Ev event;
    Mode mode;
    State state;
    Cmd command;
    // The expected answer of startsRecording, kept apart from the command because the command
    // alone does not settle it: toggleLock starts a take from idle or cancelled, but stops or
    // locks one when a take is already recording.
    bool starts;
  } cases[] = {
      {Ev::pressBegan, Mode::toggle, idle, Cmd::toggleLock, true},
      {Ev::pressBegan, Mode::toggle, locked, Cmd::toggleLock, false},
      {Ev::pressEnded, Mode::toggle, locked, Cmd::ignore, false},
      {Ev::doubleTap, Mode::toggle, idle, Cmd::ignore, false},
      {Ev::cancel, Mode::toggle, locked, Cmd::cancel, false},
      {Ev::pressBegan, Mode::holdToTalk, idle, Cmd::pressBegan, true},
      {Ev::pressBegan, Mode::both, State::error("x"), Cmd::pressBegan, true},
      {Ev::pressBegan, Mode::holdToTalk, held, Cmd::pressBegan, false},
      {Ev::pressEnded, Mode::holdToTalk, held, Cmd::pressEnded, false},
      {Ev::pressEnded, Mode::both, locked, Cmd::stopRecording, false},
      {Ev::pressEnded, Mode::holdToTalk, State::transcribing(), Cmd::pressEnded, false},
      {Ev::doubleTap, Mode::holdToTalk, held, Cmd::toggleLock, false},
      {Ev::doubleTap, Mode::both, State::cancelled(), Cmd::toggleLock, true},
      {Ev::cancel, Mode::holdToTalk, idle, Cmd::cancel, false},
  };
  for (const auto& c : cases) {
    // The rows carry no name, so a failure prints event/mode/state as numbers. auto drops the
    // reference that << returns, which makes where a copy that outlives the temporary Message.
    const auto where = ::testing::Message() << static_cast<int>(c.event) << "/" << static_cast<int>(c.mode) << "/"
                                            << static_cast<int>(c.state.kind());
    EXPECT_EQ(HotkeyRouter::command(c.event, c.mode, c.state), c.command) << where;
    EXPECT_EQ(HotkeyRouter::startsRecording(c.event, c.mode, c.state), c.starts) << where;
  }
}

TEST_F(ControllerTest, ToggleModeStartsHandsFreeAndTheNextPressFinishes) {
  // Events go through handle(), so routing and controller are tested together. The cancel reason
  // is a required argument, but no cancel event is sent here.
  const auto press = [&](Ev event) { controller->handle(event, Mode::toggle, DictationCancelReason::escape); };
  press(Ev::pressBegan);
  EXPECT_EQ(state(), State::recording(true));
  EXPECT_EQ(lines.back(), "Dictation #1 start: hands-free");
  clock.advance(1.2);
  // Neither event moves the clock, so the take is still 1.2 s long when the next press stops it.
  press(Ev::pressEnded);
  press(Ev::doubleTap);
  EXPECT_EQ(state(), State::recording(true)) << "release and double tap do nothing in toggle mode";
  // The same toggleLock command that started the take now ends it, because the take is already
  // locked; the stop line calls this stopTap.
  press(Ev::pressBegan);
  EXPECT_EQ(lines.back(), "Dictation #1 stop: stopTap, audio 1.2s");
  EXPECT_EQ(state(), State::transcribing());
  run();
  EXPECT_TRUE(controller->resultWasHandsFree());
}

TEST_F(ControllerTest, HoldModeReleasesAndADoubleTapLocks) {
  // One controller serves both modes, so dictation numbers keep rising. Each start succeeds here,
  // which is why recorder->starts can stand for the number of the current take.
  for (Mode mode : {Mode::holdToTalk, Mode::both}) {
    const auto press = [&](Ev event) { controller->handle(event, mode, DictationCancelReason::escape); };
    lines.clear();
    press(Ev::pressBegan);
    EXPECT_EQ(lines.back(), "Dictation #" + std::to_string(recorder->starts) + " start: hold");
    clock.advance(2.4);
    press(Ev::pressEnded);
    EXPECT_EQ(lines.back(), "Dictation #" + std::to_string(recorder->starts) + " stop: release, audio 2.4s");
    run();

    // A locked take can be ended by a release or by a new press, and both must give the same stop
    // reason, stopTap, instead of the plain release of a held take.
    for (bool endWithPress : {false, true}) {
      press(Ev::pressBegan);
      // Read before the double tap, so that the later comparison shows that locking did not start
      // the recorder a second time.
      const int n = recorder->starts;
      press(Ev::doubleTap);
      EXPECT_EQ(lines.back(), "Dictation #" + std::to_string(n) + " locked (hands-free)");
      EXPECT_EQ(state(), State::recording(true));
      EXPECT_EQ(recorder->starts, n) << "locking leaves the recorder alone";
      clock.advance(1);
      press(endWithPress ? Ev::pressBegan : Ev::pressEnded);
      EXPECT_EQ(lines.back(), "Dictation #" + std::to_string(n) + " stop: stopTap, audio 1.0s");
      run();
    }
  }
  // Two modes, each with one held take and two locked ones, give 2 * 3 = 6 insertions.
  EXPECT_EQ(inserter->texts.size(), 6u);
}

TEST_F(ControllerTest, PressesThatMeanNothingChangeNothing) {
  // With no take running, a release and a stop request must both end before they reach the
  // recorder, hence 0 stops.
  controller->pressEnded();
  controller->stopRecording(DictationStopReason::button);
  EXPECT_EQ(recorder->stops, 0);
  controller->pressBegan();
  controller->pressBegan();  // an unlocked take ignores a second press
  EXPECT_EQ(recorder->starts, 1);
  EXPECT_EQ(state(), State::recording(false));
}

TEST_F(ControllerTest, StopReasonsReachTheStopLine) {
  // The reason is passed on as given and not checked against the take: lengthCap is accepted here
  // after only 0.5 s, without the limit's timer being involved.
  for (auto reason : {DictationStopReason::button, DictationStopReason::systemSleep, DictationStopReason::lengthCap}) {
    controller->toggleLock();
    clock.advance(0.5);
    controller->stopRecording(reason);
    EXPECT_EQ(lines.back(), "Dictation #" + std::to_string(recorder->starts) + " stop: " +
                                std::string(rawValue(reason)) + ", audio 0.5s");
    run();
  }
}

TEST_F(ControllerTest, TheLengthTestDropsOnlyTakesShorterThanTheMinimum) {
  // At 16000 samples per second, 4799 samples last 0.29994 s and 4800 last exactly 0.3 s. The log
  // rounds to one decimal, so the dropped take is also reported as 0.3s.
  recorder->takes.push_back(AudioBuffer(std::vector<float>(4799, 0.1f)));
  recorder->takes.push_back(AudioBuffer(std::vector<float>(4800, 0.1f)));
  // No time passes during the hold, so the 0.3 s in the lines comes from the sample count of the
  // prepared take and not from the clock.
  hold(0);
  EXPECT_EQ(lines[1], "Dictation #1 stop: release, audio 0.3s");
  EXPECT_EQ(lines[2], "Dictation #1 end: dropped.tooShort \u00b7 audio 0.3s");
  EXPECT_EQ(outcomes.back(), DictationOutcome::tooShort());
  EXPECT_EQ(state(), State::idle());
  hold(0);
  // Checked before run(), while the job is still waiting; afterwards the state would already have
  // moved on.
  EXPECT_EQ(state(), State::transcribing()) << "exactly 0.3 s passes";
  run();
  EXPECT_EQ(transcriber->calls.size(), 1u);
  EXPECT_EQ(transcriber->calls[0].samples, 4800u);
}

// Takes built window by window (1600 samples each) to put the loudness where the test needs it.
AudioBuffer windows(std::initializer_list<std::pair<int, float>> runs) {
  // Within a run each sample has the same value, so the RMS of a window that lies inside one run
  // is simply that run's level.
  std::vector<float> samples;
  for (const auto& [count, level] : runs) samples.insert(samples.end(), static_cast<std::size_t>(count), level);
  return AudioBuffer(std::move(samples));
}

// The threshold itself passes, and the loudest window decides, not the average. For the burst
// across two windows, samples 4000 to 5599 put 800 loud samples in each of two windows: 0.006 *
// sqrt(800 / 1600) is about 0.0042, below 0.005. Aligned with one window, the same burst keeps its
// full 0.006.
TEST_F(ControllerTest, TheSilenceTestLooksAtTheLoudestOfItsFixedWindows) {
  const struct {
    const char* what;
    // The shortest take has 6500 samples, about 0.41 s, so the length test lets each row through
    // and the silence test alone decides.
    AudioBuffer take;
    bool passes;
  } cases[] = {
      {"zeros", windows({{32000, 0.0f}}), false},
      {"exactly the threshold", windows({{8000, 0.005f}}), true},
      {"just below the threshold", windows({{8000, 0.00499f}}), false},
      {"quiet except one window at RMS 0.01", windows({{8000, 0.001f}, {1600, 0.01f}, {8000, 0.001f}}), true},
      // The same burst across a window boundary halves each window's energy: the windows are
      // consecutive from the first sample, not sliding.
      {"a burst at 0.006 on a window", windows({{3200, 0.0f}, {1600, 0.006f}, {3200, 0.0f}}), true},
      {"the same burst across two windows", windows({{4000, 0.0f}, {1600, 0.006f}, {2800, 0.0f}}), false},
      {"a loud short last window", windows({{6400, 0.0f}, {100, 0.01f}}), true},
  };
  // The last row shows that a short final window is divided by its own length: 100 samples at 0.01
  // give 0.01 and pass. Spread over 1600 samples they would give 0.0025 and the take would be
  // dropped.
  for (const auto& c : cases) {
    recorder->takes.push_back(c.take);
    // The recogniser's calls pile up over the rows, so only the difference tells whether this take
    // reached it.
    const auto before = transcriber->calls.size();
    hold(0);
    run();
    EXPECT_EQ(transcriber->calls.size() - before, c.passes ? 1u : 0u) << c.what;
    EXPECT_EQ(outcomes.back(), c.passes ? DictationOutcome::inserted() : DictationOutcome::silent()) << c.what;
  }
}

TEST_F(ControllerTest, ASilentTakeEndsWithItsPeakInDecibels) {
  recorder->takes.push_back(windows({{32000, 0.0f}}));
  // -52 dB is an amplitude of about 0.0025, half the threshold of 0.005, so this take is dropped
  // although it is not empty. 20800 samples are 1.3 s.
  recorder->takes.push_back(windows({{20800, static_cast<float>(std::pow(10.0, -52.0 / 20))}}));
  hold(0);
  // Zeros have no finite decibel value; the line shows -120 for them. The line is there without a
  // run(), because a silent take ends during the release and never becomes a job.
  EXPECT_EQ(lines.back(), "Dictation #1 end: dropped.silent \u00b7 audio 2.0s \u00b7 peak -120 dBFS");
  hold(0);
  EXPECT_EQ(lines.back(), "Dictation #2 end: dropped.silent \u00b7 audio 1.3s \u00b7 peak -52 dBFS");
  EXPECT_EQ(outcomes, (std::vector<DictationOutcome>{DictationOutcome::silent(), DictationOutcome::silent()}));
  EXPECT_EQ(state(), State::idle());
  EXPECT_TRUE(changes.back().second == State::idle());
}

TEST_F(ControllerTest, AFailedStartIsReportedShownAndUsesNoNumber) {
  // The hook shapes only the shown text. The log line and the outcome below are built from the
  // error's domain and code, so they stay the same whatever the hook returns.
  controller->errorMessage = [](const std::exception_ptr& error) { return "Микрофон: " + DictationController::describe(error); };
  recorder->failNextStart = std::make_exception_ptr(collaboratorError("RecorderError", "engineStartFailed", "Не запустился."));
  controller->pressBegan();
  EXPECT_EQ(lines, (std::vector<std::string>{"Dictation start failed: RecorderError.engineStartFailed"}));
  EXPECT_EQ(outcomes, (std::vector<DictationOutcome>{DictationOutcome::failed("RecorderError.engineStartFailed")}));
  EXPECT_EQ(state(), State::error("Микрофон: Не запустился."));
  // The recorder never started, so there is nothing to stop.
  EXPECT_EQ(recorder->stops, 0);

  // The error would be cleared 3 s after the failure. Starting again after 1 s leaves 2 s on that
  // timer, and the 5 s below run past its due time.
  clock.advance(1);
  controller->pressBegan();
  EXPECT_EQ(lines.back(), "Dictation #1 start: hold");
  EXPECT_EQ(state(), State::recording(false));
  clock.advance(5);  // the cancelled error reset never fires into the recording
  EXPECT_EQ(state(), State::recording(false));
}

TEST_F(ControllerTest, TheLengthLimitFinishesATakeAfter300Seconds) {
  // One second of recognition holds the job in transcribing, so the state right after the limit
  // can be observed.
  transcriber->script.then(Step<Transcription>::value(Transcription{"длинный", "ru", 0, {}}, 1));
  controller->toggleLock();
  clock.advance(299.9);
  EXPECT_EQ(state(), State::recording(true));
  clock.advance(0.1);
  EXPECT_EQ(lines[1], "Dictation #1 stop: lengthCap, audio 300.0s");
  EXPECT_EQ(state(), State::transcribing());
  clock.advance(1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes.back(), DictationOutcome::inserted());

  // A take finished before the limit takes its timer with it.
  controller->pressBegan();
  // Take 2's limit would fire 300 s after its start. Take 3 starts at +10 s, and 295 s later the
  // clock is at +305 s: past take 2's limit but 5 s short of take 3's own.
  clock.advance(10);
  controller->pressEnded();
  controller->pressBegan();  // take 3 starts 10 s after take 2 did
  clock.advance(295);
  EXPECT_EQ(state(), State::recording(false)) << "take 2's timer did not finish take 3";
  clock.advance(5);
  EXPECT_TRUE(std::count(lines.begin(), lines.end(), "Dictation #3 stop: lengthCap, audio 300.0s") == 1);
}

// Starting a take does not wait for the queue; the start line merely mentions the job in progress.
TEST_F(ControllerTest, AStartWhileAJobProcessesNamesTheBusyJob) {
  transcriber->script.then(Step<Transcription>::value(Transcription{"первый", "ru", 0, {}}, 5));
  hold(1);
  controller->toggleLock();
  EXPECT_EQ(lines.back(), "Dictation #2 start: hands-free (#1 still processing)");
  EXPECT_EQ(state(), State::recording(true));
  // Job 1 ends here and inserts its text, yet the state must not move to its phases or to idle,
  // since the running take owns the display.
  clock.advance(5);
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"первый"})) << "job 1 went on in the background";
  EXPECT_EQ(state(), State::recording(true));
}

TEST_F(ControllerTest, CancellingATakeStopsTheRecorderAndDropsTheTake) {
  controller->pressBegan();
  // Gives the level a value other than 0, so that the check for 0 after the cancellation proves a
  // reset.
  recorder->reportLevel(0.3f);
  // 0.2 s is below the 0.3 s minimum, so the take is not kept: the outcome's flag is false and the
  // state goes to idle instead of cancelled.
  clock.advance(0.2);
  controller->handle(Ev::cancel, Mode::holdToTalk, DictationCancelReason::escape);
  EXPECT_EQ(recorder->stops, 1);
  EXPECT_EQ(recorder->cancels, 0) << "the controller never calls cancel()";
  EXPECT_EQ(lines.back(), "Dictation #1 end: cancelled(escape) \u00b7 audio 0.2s");
  EXPECT_EQ(outcomes.back(), DictationOutcome::cancelledRecording(DictationCancelReason::escape, false));
  EXPECT_EQ(controller->audioLevel(), 0);
  EXPECT_EQ(state(), State::idle());

  // A spoken take is kept for undo, not processed (no stop line, no job).
  controller->pressBegan();
  clock.advance(2);
  controller->cancel(DictationCancelReason::otherKey);
  // Lets any queued work run first; without it, the empty call list below would prove little.
  run();
  EXPECT_EQ(outcomes.back(), DictationOutcome::cancelledRecording(DictationCancelReason::otherKey, true));
  EXPECT_EQ(state(), State::cancelled());
  EXPECT_TRUE(controller->hasRecoverableAudio());
  EXPECT_TRUE(transcriber->calls.empty());
  for (const auto& line : lines) EXPECT_EQ(line.find(" stop: "), std::string::npos) << line;
  // 400 s is beyond both the 300 s limit and the 120 s keeping time, and neither may report a
  // further outcome.
  clock.advance(400);
  EXPECT_EQ(outcomes.size(), 2u) << "the cancelled take's timer is gone";
}

TEST_F(ControllerTest, CancellingARecordingLeavesBackgroundJobsAlone) {
  transcriber->script.then(Step<Transcription>::value(Transcription{"первый", "ru", 0, {}}, 3));
  hold(1);
  controller->pressBegan();
  // Too short to be kept for undo, so no offer comes between the cancellation and job 1's phase.
  clock.advance(0.1);
  controller->cancel(DictationCancelReason::escape);
  EXPECT_EQ(state(), State::transcribing()) << "settles on the job still running";
  clock.advance(3);
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"первый"}));
  EXPECT_EQ(state(), State::idle());
}

TEST_F(ControllerTest, CancelEverythingEndsTheTakeAndEveryJob) {
  transcriber->script.then(Step<Transcription>::value(Transcription{"первый", "ru", 0, {}}, 3));
  hold(1);
  controller->pressBegan();
  clock.advance(0.1);
  // Unlike cancel() during a recording, this reaches the queue too. The take's end line comes
  // first and the job's second, so the numbers appear as #2, then #1.
  controller->cancelEverything(DictationCancelReason::quit);
  run();
  // One stop came from releasing take 1, the other from cancelling take 2.
  EXPECT_EQ(recorder->stops, 2);
  EXPECT_EQ(state(), State::idle());
  EXPECT_EQ(endLines(), (std::vector<std::string>{"Dictation #2 end: cancelled(quit) \u00b7 audio 0.1s",
                                                  "Dictation #1 end: cancelledWhileProcessing(quit) \u00b7 audio 1.0s"}));
  EXPECT_TRUE(inserter->texts.empty());
  EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace tovik::testing
