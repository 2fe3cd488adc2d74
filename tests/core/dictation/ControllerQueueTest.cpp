// The job queue and the shown state: jobs strictly one after another while the next take
// records, messages shown or held back, notices dropped, every display cleared after 3 s, and
// cancelled jobs that still end with their line.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/dictation/ControllerFixture.h"

namespace tovik::testing {
namespace {

using State = DictationState;
using TStep = Step<Transcription>;

Transcription said(std::string text) { return Transcription{std::move(text), "ru", 0, {}}; }
Error recognitionError() { return collaboratorError("TranscriberError", "modelMissing", "Модель не загружена."); }

TEST_F(ControllerTest, JobsRunOneAfterAnotherWhileTheNextTakeRecords) {
  transcriber->script.then(TStep::value(said("первый"), 2));
  transcriber->script.then(TStep::value(said("второй"), 2));
  hold(1);  // job 1 recognised from t = 1 to t = 3
  EXPECT_EQ(state(), State::transcribing());
  controller->pressBegan();
  EXPECT_EQ(state(), State::recording(false)) << "a new take may record while job 1 works";
  clock.advance(1);
  controller->pressEnded();  // job 2 queued at t = 2
  EXPECT_EQ(state(), State::transcribing());
  changes.clear();
  clock.advance(10);

  const double t0 = 5000;  // the virtual clock's continuous start
  ASSERT_EQ(transcriber->activity.startedAt.size(), 2u);
  EXPECT_EQ(transcriber->activity.startedAt[0] - t0, 1);
  EXPECT_EQ(transcriber->activity.startedAt[1] - t0, 3) << "job 2 waits until job 1 has ended";
  EXPECT_EQ(transcriber->activity.peak, 1);
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"первый", "второй"}));
  // Job 1's cleaning and insertion never showed: the display belongs to the newest job.
  const std::vector<std::pair<State, State>> expected = {{State::transcribing(), State::cleaning()},
                                                         {State::cleaning(), State::inserting()},
                                                         {State::inserting(), State::idle()}};
  EXPECT_EQ(changes, expected);
}

TEST_F(ControllerTest, AnOlderJobsMessageWaitsForTheNewerJobAndItsNoticeIsDropped) {
  controller->emptyResultMessage = [] { return "Ничего не распознано"; };
  transcriber->script.then(TStep::value(said("   "), 2.5));       // job 1: empty, a notice
  transcriber->script.then(TStep::fail(recognitionError(), 1));  // job 2: fails, a message
  transcriber->script.then(TStep::value(said("третий"), 1));     // job 3: inserted
  hold(1);
  hold(1);
  hold(1);
  clock.advance(1);  // t = 4: job 1 ended empty at 3.5 while jobs 2 and 3 wait
  EXPECT_EQ(state(), State::transcribing());
  clock.advance(1);  // t = 5: job 2 failed at 4.5; its message is held back
  EXPECT_EQ(state(), State::transcribing());
  clock.advance(1);  // t = 6: job 3 was inserted at 5.5, and the message shows since then
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"третий"}));
  EXPECT_EQ(state(), State::error("Модель не загружена."));
  for (const auto& [old, now] : changes) EXPECT_NE(now, State::error("Ничего не распознано"));
  clock.advance(2.4);
  EXPECT_EQ(state(), State::error("Модель не загружена."));
  clock.advance(0.1);
  EXPECT_EQ(state(), State::idle());
}

TEST_F(ControllerTest, AMessageHeldDuringARecordingShowsWhenThatRecordingEndsWithoutAJob) {
  transcriber->script.then(TStep::fail(recognitionError(), 1));
  hold(1);
  controller->pressBegan();
  clock.advance(2);  // job 1 fails at t = 2 while take 2 records
  EXPECT_EQ(state(), State::recording(false));
  recorder->takes.push_back(AudioBuffer(std::vector<float>(100, 0.1f)));
  controller->pressEnded();  // too short
  EXPECT_EQ(state(), State::error("Модель не загружена."));
  clock.advance(3);
  EXPECT_EQ(state(), State::idle());
}

TEST_F(ControllerTest, AMessageHeldDuringARecordingShowsAfterThatRecordingsJob) {
  transcriber->script.then(TStep::fail(recognitionError(), 1));
  transcriber->script.then(TStep::value(said("второй"), 1));
  hold(1);
  controller->pressBegan();
  clock.advance(2);
  controller->pressEnded();
  EXPECT_EQ(state(), State::transcribing());
  clock.advance(1);
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"второй"}));
  EXPECT_EQ(state(), State::error("Модель не загружена."));
}

TEST_F(ControllerTest, ANoticeGivesWayToAHeldBackMessage) {
  controller->emptyResultMessage = [] { return "Ничего не распознано"; };
  transcriber->script.then(TStep::fail(recognitionError(), 1));
  transcriber->script.then(TStep::value(said(""), 1));
  hold(1);
  hold(1);
  clock.advance(3);
  EXPECT_EQ(state(), State::error("Модель не загружена."));
  for (const auto& [old, now] : changes) EXPECT_NE(now, State::error("Ничего не распознано"));
}

TEST_F(ControllerTest, ANoticeShowsWhenNothingElseIsGoingOn) {
  controller->emptyResultMessage = [] { return "Ничего не распознано"; };
  transcriber->script.then(TStep::value(said(" \n\t"), 1));
  hold(1);
  clock.advance(1);
  EXPECT_EQ(state(), State::error("Ничего не распознано"));
  clock.advance(3);
  EXPECT_EQ(state(), State::idle());

  controller->emptyResultMessage = nullptr;  // no notice hook: the job just ends
  transcriber->script.then(TStep::value(said(""), 1));
  hold(1);
  clock.advance(1);
  EXPECT_EQ(state(), State::idle());
}

TEST_F(ControllerTest, ASecondErrorRestartsTheDisplayTime) {
  recorder->failNextStart = std::make_exception_ptr(collaboratorError("RecorderError", "busy", "Первая."));
  controller->pressBegan();
  clock.advance(1);
  recorder->failNextStart = std::make_exception_ptr(collaboratorError("RecorderError", "busy", "Вторая."));
  controller->pressBegan();
  clock.advance(2.5);  // the first display would have ended at t = 3
  EXPECT_EQ(state(), State::error("Вторая."));
  clock.advance(0.5);
  EXPECT_EQ(state(), State::idle());
}

TEST_F(ControllerTest, CancellingDuringAnErrorDropsTheHeldBackMessage) {
  transcriber->script.then(TStep::fail(recognitionError(), 2));
  hold(1);  // job 1 fails at t = 3
  recorder->failNextStart = std::make_exception_ptr(collaboratorError("RecorderError", "busy", "Микрофон занят."));
  controller->pressBegan();  // the start failure shows while job 1 works
  clock.advance(2);
  EXPECT_EQ(state(), State::error("Микрофон занят.")) << "job 1's message waits behind the shown error";
  controller->cancel(DictationCancelReason::escape);
  EXPECT_EQ(state(), State::idle());
  clock.advance(10);
  EXPECT_EQ(state(), State::idle()) << "the held-back message is gone";
}

TEST_F(ControllerTest, ACancelledJobStillEndsWithItsLineButLeavesTheStateAlone) {
  // A recogniser that finishes its current window before it notices the cancellation.
  transcriber->script.then(TStep::value(said("первый"), 4).stubborn());
  transcriber->script.then(TStep::value(said("второй"), 1));
  hold(1);
  clock.advance(1);
  controller->cancel(DictationCancelReason::settingsChanged);
  EXPECT_EQ(state(), State::idle());
  EXPECT_TRUE(endLines().empty());
  hold(1);  // job 2 does not wait for the cancelled job 1
  clock.advance(1);
  EXPECT_EQ(transcriber->activity.startedAt[1] - 5000, 3);
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"второй"}));
  EXPECT_EQ(state(), State::idle());
  clock.advance(5);
  EXPECT_EQ(endLines(), (std::vector<std::string>{
                            "Dictation #2 end: inserted \u00b7 audio 1.0s \u00b7 asr 1.00s \u00b7 lang ru \u00b7 clean 0.000s (-) \u00b7 insert 0.00s",
                            "Dictation #1 end: cancelledWhileProcessing(settingsChanged) \u00b7 audio 1.0s"}));
  EXPECT_EQ(outcomes.front(), DictationOutcome::inserted());
  EXPECT_EQ(outcomes.back(), DictationOutcome::cancelledProcessing(DictationCancelReason::settingsChanged, false));
  EXPECT_EQ(state(), State::idle());
  EXPECT_EQ(inserter->texts.size(), 1u) << "the cancelled job delivered nothing";
}

TEST_F(ControllerTest, CancellingTakesEveryQueuedJobOffTheQueue) {
  transcriber->script.then(TStep::value(said("первый"), 3));
  hold(1);
  hold(1);
  hold(1);
  controller->cancel(DictationCancelReason::escape);
  clock.advance(5);
  EXPECT_EQ(transcriber->activity.calls, 1) << "waiting jobs never reach recognition";
  EXPECT_TRUE(inserter->texts.empty());
  ASSERT_EQ(endLines().size(), 3u);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Dictation #" + std::to_string(n) + " end: cancelledWhileProcessing(escape) \u00b7 audio 1.0s"),
              1)
        << n;
  }
  EXPECT_EQ(state(), State::idle());
}

}  // namespace
}  // namespace tovik::testing
