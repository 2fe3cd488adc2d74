// The undo offer of a cancelled take and its recovery: which takes are kept, the countdown
// through pauses and resumes, the end of the offer and of the keeping, and recovery against
// the recording and the queue.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "tests/core/dictation/ControllerFixture.h"

namespace tovik::testing {
namespace {

using State = DictationState;
using Reason = DictationCancelReason;
using TStep = Step<Transcription>;
using CStep = Step<std::optional<std::string>>;

// What the controller shows at one moment of a timeline.
struct Moment {
  // Measured from the cancellation and not from the previous moment.
  double at;  // seconds after the cancellation
  std::function<void(DictationController&)> act;  // done at that moment, before the checks
  State state;
  bool recoverable;
  std::optional<double> remaining;  // the countdown's time left; absent: no countdown
};

struct Timeline {
  const char* what;
  double takeSeconds;
  // The constant loudness of the take; 0 makes it silent.
  float level;
  // Whether the take is long and loud enough to be kept, which is the flag expected in the
  // cancellation's outcome.
  bool kept;
  // Must be in ascending order of time, because the clock is only moved forward from one moment to
  // the next.
  std::vector<Moment> moments;
};

// Plain functions with Moment::act's signature, so the table rows can name an action directly.
void pause(DictationController& c) { c.pauseUndoOffer(); }
void resume(DictationController& c) { c.resumeUndoOffer(); }
void discard(DictationController& c) { c.discardRecoverableAudio(); }

// Two times run side by side. The 4 s offer can be paused: stopped at +1 s with 3 s left and
// resumed at +11 s, it ends at +14 s. The 120 s keeping time is not paused, so a paused offer that
// is never resumed still ends at +120 s, together with its take.
TEST_F(ControllerTest, TheUndoOfferFollowsItsTimelines) {
  const State offered = State::cancelled(), idle = State::idle();
  const Timeline timelines[] = {
      {"a 2 s take cancelled with escape: offered for 4 s, recoverable for 120 s", 2, 0.1f, true,
       {{0, {}, offered, true, 4},
        {3.9, {}, offered, true, 0.1},
        {4, {}, idle, true, std::nullopt},
        {119.9, {}, idle, true, std::nullopt},
        {120, {}, idle, false, std::nullopt}}},
      {"a 0.25 s take is not kept", 0.25, 0.1f, false, {{0, {}, idle, false, std::nullopt}}},
      {"a 2 s silent take is not kept", 2, 0.0f, false, {{0, {}, idle, false, std::nullopt}}},
      {"paused at +1 s and resumed at +11 s, the offer ends at +14 s", 2, 0.1f, true,
       {{0.5, resume, offered, true, 3.5},  // resuming a running countdown changes nothing
        {1, pause, offered, true, 3},
        {2, pause, offered, true, 3},  // a second pause changes nothing
        {10.9, {}, offered, true, 3},
        {11, resume, offered, true, 3},
        {13.9, {}, offered, true, 0.1},
        {14, {}, idle, true, std::nullopt}}},
      {"a paused offer never resumed ends with its take at 120 s", 2, 0.1f, true,
       {{1, pause, offered, true, 3},
        {119.9, {}, offered, true, 3},
        {120, {}, idle, false, std::nullopt}}},
      {"pausing after the offer ended changes nothing", 2, 0.1f, true,
       {{5, pause, idle, true, std::nullopt}, {6, resume, idle, true, std::nullopt}}},
      {"the application discards the take during the offer: the offer ends with it", 2, 0.1f, true,
       {{1, discard, idle, false, std::nullopt}, {4, {}, idle, false, std::nullopt}}},
      {"the application discards the take during a paused offer", 2, 0.1f, true,
       {{1, pause, offered, true, 3}, {2, discard, idle, false, std::nullopt}, {130, {}, idle, false, std::nullopt}}},
  };
  for (const Timeline& timeline : timelines) {
    SCOPED_TRACE(timeline.what);
    // Each timeline gets a fresh start, and the lists are emptied so that the counts at the end of
    // the loop cover one timeline only.
    make();
    lines.clear();
    outcomes.clear();
    recorder->level = timeline.level;
    controller->pressBegan();
    clock.advance(timeline.takeSeconds);
    controller->cancel(Reason::escape);
    const double cancelledAt = clock.continuous();
    EXPECT_EQ(outcomes, (std::vector<DictationOutcome>{DictationOutcome::cancelledRecording(Reason::escape, timeline.kept)}));
    for (const Moment& moment : timeline.moments) {
      // Advances by the distance to an absolute time, so the moments stay tied to the cancellation
      // and do not depend on how far earlier steps moved the clock.
      clock.advance(cancelledAt + moment.at - clock.continuous());
      // Rows with {} hold an empty std::function; calling one would throw, so it is tested first.
      if (moment.act) moment.act(*controller);
      run();
      SCOPED_TRACE(::testing::Message() << "at +" << moment.at << " s");
      EXPECT_EQ(state(), moment.state);
      EXPECT_EQ(controller->hasRecoverableAudio(), moment.recoverable);
      const auto& countdown = controller->undoCountdown();
      // Must be an ASSERT: if the controller has a countdown where none is expected, the code
      // below would dereference an empty optional.
      ASSERT_EQ(countdown.has_value(), moment.remaining.has_value());
      if (countdown) {
        // The time left is worked out on the wall clock, and values such as 4 - 3.9 are not exact
        // in floating point, hence the small tolerance.
        EXPECT_NEAR(countdown->remaining(clock.wallNow()), *moment.remaining, 1e-6);
      }
    }
    // 10 s after the keeping time has ended, even for the timelines whose last moment comes much
    // earlier.
    clock.advance(cancelledAt + 130 - clock.continuous());
    EXPECT_EQ(state(), State::idle());
    EXPECT_FALSE(controller->hasRecoverableAudio());
    EXPECT_EQ(clock.pendingTimers(), 0u) << "no timer outlives the keeping";
    EXPECT_EQ(endLines().size(), 1u) << "nothing but the cancellation ended";
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(transcriber->calls.empty());
  }
}

TEST_F(ControllerTest, AKeptTakeEndsWithItsLineAndTheOfferStartsNow) {
  std::vector<std::optional<UndoCountdown>> countdowns;
  auto sub = controller->observeUndoCountdown([&](const std::optional<UndoCountdown>& c) { countdowns.push_back(c); });
  controller->pressBegan();
  clock.advance(2);
  controller->cancel(Reason::escape);
  EXPECT_EQ(lines.back(), "Dictation #1 end: cancelled(escape), kept for undo \u00b7 audio 2.0s");
  EXPECT_EQ(recorder->stops, 1);
  EXPECT_EQ(recorder->cancels, 0);
  EXPECT_EQ(changes.back(), std::make_pair(State::recording(false), State::cancelled()));
  ASSERT_EQ(countdowns.size(), 1u);
  // The clock has not moved since cancel(), so wallNow() is still the instant at which the
  // countdown began.
  EXPECT_EQ(countdowns[0], UndoCountdown(4, clock.wallNow())) << "running from the cancellation, on the wall clock";
  clock.advance(4);
  // One notification for the start of the offer and one for its end; nothing is announced while
  // the time runs down.
  EXPECT_EQ(countdowns.size(), 2u);
  EXPECT_FALSE(countdowns.back()) << "leaving the offer removes the countdown";
}

TEST_F(ControllerTest, RecoveryQueuesTheKeptTakeUnderItsOwnNumber) {
  controller->contextProvider = [] {
    DictationContext context;
    context.vocabulary = {"Kubernetes"};
    return context;
  };
  int targetsCaptured = 0;
  controller->captureTarget = [&] {
    ++targetsCaptured;
    return [] { return true; };
  };
  // The test holds on to this buffer so it can later compare storage with the audio that reaches
  // the recogniser.
  const AudioBuffer take = steadyTake(2, 0.1f);
  recorder->takes.push_back(take);
  // Makes the take hands-free, which the job must still know after the recovery. No time passes
  // before the cancellation; the 2 s come from the prepared buffer.
  controller->toggleLock();
  controller->cancel(Reason::escape);
  // The 4 s offer is over but the 120 s are not, so the take can be recovered from idle, without
  // an offer on screen.
  clock.advance(30);
  ASSERT_EQ(state(), State::idle());

  EXPECT_TRUE(controller->recoverCancelled());
  EXPECT_EQ(lines.back(), "Dictation #1 recovered (undo)");
  EXPECT_EQ(state(), State::transcribing());
  EXPECT_FALSE(controller->hasRecoverableAudio());
  // The first call moved the take into a job, so a second one finds nothing and cannot queue it
  // twice.
  EXPECT_FALSE(controller->recoverCancelled()) << "the take is no longer kept";
  run();

  ASSERT_EQ(transcriber->calls.size(), 1u);
  EXPECT_TRUE(transcriber->calls[0].audio.sharesStorageWith(take)) << "the kept audio is never copied";
  EXPECT_EQ(transcriber->calls[0].context.vocabulary, (std::vector<std::string>{"Kubernetes"}));
  EXPECT_EQ(targetsCaptured, 1) << "the job keeps the focus check of its recording";
  EXPECT_EQ(endLines(), (std::vector<std::string>{
                            "Dictation #1 end: cancelled(escape), kept for undo \u00b7 audio 2.0s",
                            "Dictation #1 end: inserted \u00b7 audio 2.0s \u00b7 asr 0.00s \u00b7 lang ru \u00b7 clean "
                            "0.000s (-) \u00b7 insert 0.00s"}));
  // A recovered take ends twice under the same number: first as a kept cancellation, then as the
  // result of its job.
  EXPECT_EQ(outcomes, (std::vector<DictationOutcome>{DictationOutcome::cancelledRecording(Reason::escape, true),
                                                     DictationOutcome::inserted()}));
  EXPECT_TRUE(controller->resultWasHandsFree()) << "the job is the hands-free recording's";
  controller->pressBegan();
  EXPECT_EQ(lines.back(), "Dictation #2 start: hold") << "recovery uses no new number";
}

TEST_F(ControllerTest, RecoveryDuringTheOfferEndsIt) {
  controller->pressBegan();
  clock.advance(2);
  controller->cancel(Reason::escape);
  clock.advance(1);
  EXPECT_TRUE(controller->recoverCancelled());
  EXPECT_EQ(state(), State::transcribing());
  EXPECT_FALSE(controller->undoCountdown());
  run();
  // Covers both the end of the offer and the end of the keeping time. A timer left over from
  // either could otherwise change the state after the job has finished.
  clock.advance(200);
  EXPECT_EQ(inserter->texts.size(), 1u);
  EXPECT_EQ(state(), State::idle()) << "neither of the take's timers fires afterwards";
}

TEST_F(ControllerTest, RecoveryAfterTheLifetimeFindsNothing) {
  controller->pressBegan();
  clock.advance(2);
  controller->cancel(Reason::escape);
  // One second beyond the 120 s for which a take is kept.
  clock.advance(121);
  EXPECT_FALSE(controller->recoverCancelled());
  EXPECT_EQ(state(), State::idle());
  EXPECT_TRUE(transcriber->calls.empty());
}

TEST_F(ControllerTest, RecoveryWaitsUntilNoJobIsProcessed) {
  // The 8 s of cleaning keep job 1 busy for longer than take 2's offer lasts, so the recovery can
  // be tried while a job is running but no offer is shown.
  cleaner->script.then(CStep::value(std::nullopt, 8));
  hold(1);  // job 1 cleans from t = 1 to t = 9
  controller->pressBegan();
  clock.advance(2);
  controller->cancel(Reason::escape);  // take 2 kept at t = 3 while job 1 runs in the background
  EXPECT_EQ(state(), State::cancelled());
  clock.advance(4);  // the offer ends at t = 7 and settles on job 1's phase
  ASSERT_EQ(state(), State::cleaning());
  EXPECT_FALSE(controller->recoverCancelled());
  EXPECT_TRUE(controller->hasRecoverableAudio()) << "a refused recovery leaves the take kept";
  clock.advance(2);  // job 1 ended
  ASSERT_EQ(state(), State::idle());
  EXPECT_TRUE(controller->recoverCancelled());
  run();
  EXPECT_EQ(inserter->texts.size(), 2u);
  // rfind with position 0 can match only at the start, so this checks the prefix and ignores the
  // timings that follow.
  EXPECT_EQ(endLines().back().rfind("Dictation #2 end: inserted", 0), 0u) << endLines().back();
}

TEST_F(ControllerTest, RecoveryIsRefusedWhileRecording) {
  controller->pressBegan();
  clock.advance(2);
  controller->cancel(Reason::escape);
  // Starts while the first take's offer is still open.
  controller->pressBegan();
  EXPECT_FALSE(controller->hasRecoverableAudio()) << "a new recording forgets the kept take";
  EXPECT_FALSE(controller->recoverCancelled());
  EXPECT_EQ(state(), State::recording(false));
  // 0.1 s is under the minimum, so this cancellation keeps nothing itself, and it must not bring
  // back the take that was forgotten before.
  clock.advance(0.1);
  controller->cancel(Reason::escape);  // too short to keep
  EXPECT_FALSE(controller->recoverCancelled()) << "the first take is gone for good";
}

TEST_F(ControllerTest, OnlyTheLastKeptTakeCanBeRecovered) {
  recorder->takes.push_back(steadyTake(2, 0.1f));
  recorder->takes.push_back(steadyTake(3, 0.1f));
  controller->pressBegan();
  controller->cancel(Reason::escape);
  controller->pressBegan();
  controller->cancel(Reason::otherKey);
  EXPECT_EQ(lines.back(), "Dictation #2 end: cancelled(otherKey), kept for undo \u00b7 audio 3.0s");
  EXPECT_TRUE(controller->recoverCancelled());
  EXPECT_EQ(lines.back(), "Dictation #2 recovered (undo)");
  run();
  ASSERT_EQ(transcriber->calls.size(), 1u);
  // 48000 samples are 3 s at 16000 per second, so the recovered take is the second one and not the
  // 2 s take before it.
  EXPECT_EQ(transcriber->calls[0].samples, 48000u);
  EXPECT_FALSE(controller->recoverCancelled());
}

TEST_F(ControllerTest, CancellingDuringTheOfferForgetsTheTake) {
  controller->pressBegan();
  clock.advance(2);
  controller->cancel(Reason::escape);
  // The first cancel ends the recording and opens the offer; the second meets the offer and drops
  // the kept take with its countdown, without reporting another outcome.
  controller->cancel(Reason::escape);
  EXPECT_EQ(state(), State::idle());
  EXPECT_FALSE(controller->undoCountdown());
  EXPECT_FALSE(controller->hasRecoverableAudio());
  EXPECT_EQ(outcomes.size(), 1u) << "the kept take already ended";
}

TEST_F(ControllerTest, QuittingWhileRecordingKeepsTheTakeUntilTheApplicationDiscardsIt) {
  controller->pressBegan();
  clock.advance(2);
  // Even a quit keeps a long enough take and opens the offer; it is the separate discard below
  // that lets go of the audio and ends the offer.
  controller->cancelEverything(Reason::quit);
  EXPECT_EQ(state(), State::cancelled());
  EXPECT_TRUE(controller->hasRecoverableAudio());
  EXPECT_EQ(lines.back(), "Dictation #1 end: cancelled(quit), kept for undo \u00b7 audio 2.0s");
  controller->discardRecoverableAudio();
  EXPECT_EQ(state(), State::idle());
  EXPECT_FALSE(controller->undoCountdown());
  run();
  // Discarding must also remove the 120 s timer, not just the offer's.
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(ControllerTest, DiscardingOutsideTheOfferLeavesTheStateAlone) {
  // Recognition runs from t = 1 to t = 11. The take is cancelled at t = 3 and its offer ends at t
  // = 7, so job 1 is still at work when the audio is discarded.
  transcriber->script.then(TStep::value(Transcription{"первый", "ru", 0, {}}, 10));
  hold(1);
  controller->pressBegan();
  clock.advance(2);
  controller->cancel(Reason::escape);
  clock.advance(4);
  ASSERT_EQ(state(), State::transcribing()) << "the offer ended on job 1's phase";
  ASSERT_TRUE(controller->hasRecoverableAudio());
  controller->discardRecoverableAudio();
  // Discarding changes the state only while the offer is what is shown; here the display belongs
  // to job 1 and must stay on its phase.
  EXPECT_EQ(state(), State::transcribing());
  EXPECT_FALSE(controller->hasRecoverableAudio());
}

}  // namespace
}  // namespace tovik::testing
