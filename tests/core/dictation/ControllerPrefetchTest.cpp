// Prefetching while recording: when snapshots are sent, how the recogniser's answer paces the
// next one, and when each session's prefetched work is dropped and on which recogniser.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tests/core/dictation/ControllerFixture.h"

namespace tovik::testing {
namespace {

using State = DictationState;
using PStep = Step<std::optional<std::int64_t>>;
using TStep = Step<Transcription>;
using Offered = std::vector<std::pair<int, std::size_t>>;  // session, samples

// Gives the controller a recorder that can take snapshots and a recogniser that can prefetch, the
// pair that prefetching needs.
class ControllerPrefetchTest : public ControllerTest {
 public:
  // The same objects go into the base fixture's pointers; these typed handles give the tests
  // access to the snapshot and prefetch members.
  std::shared_ptr<SnapshottingFakeRecorder> snapshotting = std::make_shared<SnapshottingFakeRecorder>(clock);
  std::shared_ptr<IncrementalScriptedTranscriber> incremental = std::make_shared<IncrementalScriptedTranscriber>(clock);

  // Does not call the base SetUp: the doubles have to be in place before make hands them over, and
  // one build is enough.
  void SetUp() override {
    recorder = snapshotting;
    transcriber = incremental;
    make();
  }
  // Continuous time of each prefetch call, from the start of the first recording.
  std::vector<double> prefetchTimes(double start = 5000) const {
    std::vector<double> times;
    // The clock's continuous time starts at 5000 in these tests, so a call at 5000.5 becomes 0.5.
    for (double at : incremental->prefetchActivity.startedAt) times.push_back(at - start);
    return times;
  }
};

// Polls come every 0.5 s, and at 16000 samples a second the first snapshot holds 8000. Stopping at
// 0.49 s shows that nothing is sent earlier.
TEST_F(ControllerPrefetchTest, TheFirstSnapshotGoesAtTheFirstPoll) {
  // An answer of 0 asks for no particular count, so any growth is enough for the next poll to
  // send.
  incremental->prefetchScript.setFallback(PStep::value(0));
  controller->pressBegan();
  clock.advance(0.49);
  EXPECT_TRUE(incremental->prefetches.empty());
  clock.advance(0.01);
  EXPECT_EQ(incremental->prefetches, (Offered{{1, 8000}}));
  clock.advance(1);
  EXPECT_EQ(incremental->prefetches, (Offered{{1, 8000}, {1, 16000}, {1, 24000}}))
      << "each poll sends the whole take so far once it has grown";
}

// The next snapshot needs at least the answered count and at least one sample more than the last
// one sent. After 8000 samples, an answer of 8000 or 100 means 8001 are needed, and an answer of
// 20000 means exactly 20000.
TEST_F(ControllerPrefetchTest, TheAnswerPacesTheNextSnapshot) {
  // The recogniser's answer, and the count captured at each later poll.
  const struct {
    const char* what;
    std::int64_t answer;
    std::int64_t capturedLater;
    bool sent;
  } cases[] = {
      {"an answer equal to the snapshot's count waits for one more sample", 8000, 8000, false},
      {"one more sample is enough", 8000, 8001, true},
      {"an answer below the snapshot's count waits for one more sample", 100, 8000, false},
      {"an answer above the count waits for it", 20000, 19999, false},
      {"the asked count is reached", 20000, 20000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    incremental->prefetches.clear();
    incremental->prefetchScript.then(PStep::value(c.answer));
    // The absent answer to a second snapshot ends the loop, so a case gives at most two calls
    // however many polls follow.
    incremental->prefetchScript.setFallback(PStep::value(std::nullopt));
    // Fixes the captured count so that it does not follow the clock; the polls then see exactly
    // the numbers in the table.
    snapshotting->captured = 8000;
    controller->pressBegan();
    clock.advance(0.5);
    ASSERT_EQ(incremental->prefetches.size(), 1u);
    snapshotting->captured = c.capturedLater;
    clock.advance(1.5);  // three more polls
    EXPECT_EQ(incremental->prefetches.size(), c.sent ? 2u : 1u);
    if (c.sent) {
      EXPECT_EQ(incremental->prefetches[1].second, static_cast<std::size_t>(c.capturedLater));
    }
    // Ends the recording and runs its job so that the next case starts a new session on the same
    // doubles.
    controller->pressEnded();
    run();
  }
}

// The first call starts at 0.5 s and takes 1.2 s. The next poll counts from its answer at 1.7 s,
// giving 2.2 s and 2.2 × 16000 = 35200 samples.
TEST_F(ControllerPrefetchTest, ASlowPrefetchHoldsThePolls) {
  incremental->prefetchScript.then(PStep::value(0, 1.2));
  incremental->prefetchScript.setFallback(PStep::value(std::nullopt));
  controller->pressBegan();
  clock.advance(3);
  const std::vector<double> times = prefetchTimes();
  ASSERT_EQ(times.size(), 2u);
  EXPECT_NEAR(times[0], 0.5, 1e-9);
  EXPECT_NEAR(times[1], 2.2, 1e-9) << "the next poll comes an interval after the answer";
  EXPECT_EQ(incremental->prefetchActivity.peak, 1);
  EXPECT_EQ(incremental->prefetches[1].second, 35200u);
}

// No prefetch answer is scripted, so the double gives an absent one. The loop then stops taking
// snapshots as well as sending them, while the session itself lasts until the job is done.
TEST_F(ControllerPrefetchTest, AnAbsentAnswerEndsTheLoopButNotTheSession) {
  controller->pressBegan();
  clock.advance(5);
  EXPECT_EQ(incremental->prefetches.size(), 1u);
  EXPECT_EQ(snapshotting->snapshots, 1);
  controller->pressEnded();
  run();
  EXPECT_EQ(incremental->discarded, (std::vector<int>{1})) << "the session is dropped when its job ends";
}

// Polls at 0.5, 1, 1.5 and 2 s give four calls, two of them after the replacement. The session is
// dropped on the recogniser that holds it, although the other one recognises the take.
TEST_F(ControllerPrefetchTest, AReplacedRecogniserLeavesTheSessionWithTheFirst) {
  auto replacement = std::make_shared<IncrementalScriptedTranscriber>(clock);
  incremental->prefetchScript.setFallback(PStep::value(0));
  controller->pressBegan();
  clock.advance(1);
  controller->setTranscriber(replacement);
  clock.advance(1);
  controller->pressEnded();
  run();
  EXPECT_EQ(incremental->prefetches.size(), 4u) << "the loop keeps the recogniser it started with";
  EXPECT_TRUE(replacement->prefetches.empty());
  EXPECT_TRUE(incremental->calls.empty());
  EXPECT_EQ(replacement->calls.size(), 1u) << "the job is recognised by the current one";
  EXPECT_EQ(incremental->discarded, (std::vector<int>{1}));
  EXPECT_TRUE(replacement->discarded.empty());
}

TEST_F(ControllerPrefetchTest, WithoutBothAbilitiesNothingIsPrefetched) {
  // A recorder without snapshots.
  recorder = std::make_shared<FakeRecorder>(clock);
  // The controller keeps the collaborators it was built with, so a changed double takes effect
  // only after a rebuild.
  make();
  hold(2);
  run();
  // A recogniser without the incremental ability.
  recorder = snapshotting;
  transcriber = std::make_shared<ScriptedTranscriber>(clock);
  make();
  hold(2);
  run();
  EXPECT_EQ(snapshotting->snapshots, 0);
  EXPECT_TRUE(incremental->prefetches.empty());
  EXPECT_TRUE(incremental->discarded.empty());
  EXPECT_EQ(inserter->texts.size(), 2u) << "dictation works the same without it";
}

// Four sessions end in different ways. A cancelled or too short take drops its session at once; an
// accepted one keeps it until its job ends, so the order of the drops differs from the order of
// the recordings.
TEST_F(ControllerPrefetchTest, EachSessionIsDroppedWhenItsTakeOrItsJobEnds) {
  incremental->prefetchScript.setFallback(PStep::value(0));
  incremental->script.then(TStep::value(Transcription{"первый", "ru", 0, {}}, 3));

  hold(1);  // 1: accepted; its job is recognised from t = 1 to t = 4
  EXPECT_TRUE(incremental->discarded.empty()) << "the job may still use the session";
  controller->pressBegan();  // 2: cancelled and kept for undo
  clock.advance(1);
  controller->cancel(DictationCancelReason::escape);
  run();
  EXPECT_EQ(incremental->discarded, (std::vector<int>{2})) << "a cancelled take's session goes at once";
  ASSERT_EQ(state(), State::cancelled());

  // The recording lasts 0.6 s, but the take delivered has only 100 samples and is refused as too
  // short.
  snapshotting->takes.push_back(AudioBuffer(std::vector<float>(100, 0.1f)));
  controller->pressBegan();  // 3: too short
  clock.advance(0.6);
  controller->pressEnded();
  run();
  EXPECT_EQ(incremental->discarded, (std::vector<int>{2, 3}));

  controller->pressBegan();  // 4: accepted, but shorter than the poll interval: never offered
  clock.advance(0.4);
  controller->pressEnded();
  clock.advance(5);
  // Session 4 waits behind job 1, which ends at t = 4, so 1 is dropped before 4. It is dropped
  // even though no snapshot of it was sent.
  EXPECT_EQ(incremental->discarded, (std::vector<int>{2, 3, 1, 4}));
  for (const auto& [session, samples] : incremental->prefetches) EXPECT_NE(session, 4);
  // Only jobs 1 and 4 reach recognition.
  EXPECT_EQ(incremental->calls.size(), 2u);
}

// Cancelling drops the prefetched work at once, so the recovered take is recognised without it,
// and its job must not drop the same session again.
TEST_F(ControllerPrefetchTest, ARecoveredTakeHasNoSessionLeft) {
  incremental->prefetchScript.setFallback(PStep::value(0));
  controller->pressBegan();
  clock.advance(2);
  controller->cancel(DictationCancelReason::escape);
  ASSERT_TRUE(controller->recoverCancelled());
  run();
  EXPECT_EQ(incremental->discarded, (std::vector<int>{1})) << "dropped once, at the cancellation";
  EXPECT_EQ(incremental->calls.size(), 1u);
}

TEST_F(ControllerPrefetchTest, TheLoopEndsWithItsRecording) {
  incremental->prefetchScript.setFallback(PStep::value(0));
  hold(1);
  run();
  const auto offered = incremental->prefetches.size();
  // Time for ten more polls, had the loop outlived its recording.
  clock.advance(5);
  EXPECT_EQ(incremental->prefetches.size(), offered);
  // A poll still waiting would show up here as a pending timer, even if it never sent anything.
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace tovik::testing
