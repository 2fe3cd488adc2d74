/*
 * Checks that sound cues are handed to a queue one at a time and that a cue asked for in the
 * meantime is dropped, not kept for later. The manual queue runs nothing until runUntilIdle, so a
 * test can look at the state between accepting a cue and playing it. The player is a callback that
 * records the cue and its volume.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/async/Executor.h"
#include "system/sound/SoundCues.h"

namespace tovik {
namespace {

using Cue = SoundCues::Cue;

struct Played {
  Cue cue;
  float volume;
  bool operator==(const Played&) const = default;
};

class SoundCuesTest : public ::testing::Test {
 protected:
  // Declared before cues, which takes it in its initialiser.
  std::shared_ptr<ManualExecutor> queue = std::make_shared<ManualExecutor>();
  std::vector<Played> played;
  SoundCues cues{true, 0.15f, [this](Cue cue, float volume) { played.push_back({cue, volume}); }, queue};
};

TEST_F(SoundCuesTest, AcceptedCueRunsOnTheQueueNotInline) {
  cues.play(Cue::start);
  EXPECT_TRUE(played.empty());
  EXPECT_TRUE(cues.isBusy());
  queue->runUntilIdle();
  EXPECT_EQ(played, (std::vector<Played>{{Cue::start, 0.15f}}));
  EXPECT_FALSE(cues.isBusy());
}

TEST_F(SoundCuesTest, DisabledCuesSubmitNothing) {
  cues.setEnabled(false);
  cues.play(Cue::start);
  EXPECT_FALSE(cues.isBusy());
  EXPECT_FALSE(queue->hasPendingJobs());
  cues.setEnabled(true);
  cues.play(Cue::cancel);
  queue->runUntilIdle();
  EXPECT_EQ(played, (std::vector<Played>{{Cue::cancel, 0.15f}}));
}

TEST_F(SoundCuesTest, ACueAskedForWhileTheLastIsHandedOverIsDropped) {
  cues.play(Cue::start);
  cues.play(Cue::stop);
  queue->runUntilIdle();
  EXPECT_EQ(played, (std::vector<Played>{{Cue::start, 0.15f}}));
  // Once the player has returned, the same cue is accepted again (and restarts the sound).
  cues.play(Cue::start);
  queue->runUntilIdle();
  EXPECT_EQ(played.size(), 2u);
}

// The volume is fixed when a cue is accepted: the first plays at 0.15 although 0.8 was set before
// the queue ran.
TEST_F(SoundCuesTest, AVolumeChangeReachesTheNextAcceptedCueOnly) {
  cues.play(Cue::start);
  cues.setVolume(0.8f);
  queue->runUntilIdle();
  cues.play(Cue::stop);
  queue->runUntilIdle();
  EXPECT_EQ(played, (std::vector<Played>{{Cue::start, 0.15f}, {Cue::stop, 0.8f}}));
}

// The player calls play while its own cue is still being handed over, so the busy state must last
// until the player returns. Otherwise each run would queue another cue and runUntilIdle would not
// end.
TEST_F(SoundCuesTest, ACueFromInsideThePlayerIsDroppedAsBusy) {
  std::vector<Cue> heard;
  std::unique_ptr<SoundCues> reentrant;
  reentrant = std::make_unique<SoundCues>(true, 1.0f, [&](Cue cue, float) {
    heard.push_back(cue);
    reentrant->play(Cue::cancel);
  }, queue);
  reentrant->play(Cue::start);
  queue->runUntilIdle();
  EXPECT_EQ(heard, std::vector{Cue::start});
}

TEST(SoundCueNames, RawValuesAreTheCaseNames) {
  for (auto cue : {Cue::start, Cue::stop, Cue::cancel}) EXPECT_EQ(cueFromString(toString(cue)), cue);
  EXPECT_STREQ(toString(Cue::cancel), "cancel");
  // Names are matched with their case, so "Start" is not "start".
  EXPECT_FALSE(cueFromString("Start").has_value());
}

}  // namespace
}  // namespace tovik
