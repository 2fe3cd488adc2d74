/*
 * Drives the tracker that decides when a correction seen in a text counts as finished. Each step
 * hands it a reading, a key press or a Return with an explicit time in seconds, so the tests need
 * no real clock. A candidate is committed when the text vanishes after it has held long enough, or
 * on Return, at once or after a confirming reading. Once the tracker has stopped or committed,
 * later events get only stop, so each scenario needs a fresh one.
 */
#include "core/text/CorrectionCommitTracker.h"

#include <gtest/gtest.h>

#include <variant>

namespace tovik {
namespace {

using Decision = CorrectionCommitTracker::Decision;

// Both replace the same old text and differ only in the new one, which is enough to make them
// different candidates.
const CorrectionCandidate github{"гитхаб", "GitHub", false};
const CorrectionCandidate gitlab{"гитхаб", "GitLab", false};

// One event of a watch and the decision it must get (none for a key press).
struct Event {
  enum class Type { seen, unchanged, noCandidate, vanished, key, returnKey };
  Type type;
  double at;
  std::optional<Decision> expected;
  // Set only for seen, where feed() dereferences it.
  std::optional<CorrectionCandidate> candidate = std::nullopt;
};

Event seen(double at, Decision expected, const CorrectionCandidate& c = github) {
  return {Event::Type::seen, at, expected, c};
}
Event unchanged(double at, Decision expected) { return {Event::Type::unchanged, at, expected}; }
Event noCandidate(double at, Decision expected) { return {Event::Type::noCandidate, at, expected}; }
Event vanished(double at, Decision expected) { return {Event::Type::vanished, at, expected}; }
Event key(double at) { return {Event::Type::key, at, std::nullopt}; }
Event returnKey(double at, Decision expected) { return {Event::Type::returnKey, at, expected}; }

const Decision keep = Decision::keepWatching();
const Decision stop = Decision::stop();
Decision commit(const CorrectionCandidate& c = github) { return Decision::commit(c); }
Decision readAgain(double at) { return Decision::readAgain(at); }

// Passes one event to the tracker. A key press yields no decision, which matches the empty
// expected value that key() sets.
std::optional<Decision> feed(CorrectionCommitTracker& tracker, const Event& e) {
  switch (e.type) {
    case Event::Type::seen: return tracker.observe(CorrectionObservation::found(*e.candidate), e.at);
    case Event::Type::unchanged: return tracker.observe(CorrectionObservation::unchanged(), e.at);
    case Event::Type::noCandidate: return tracker.observe(CorrectionObservation::noCandidate(), e.at);
    case Event::Type::vanished: return tracker.observe(CorrectionObservation::vanished(), e.at);
    case Event::Type::key: tracker.keyDown(e.at); return std::nullopt;
    case Event::Type::returnKey: return tracker.returnPressed(e.at);
  }
  return std::nullopt;
}

TEST(CorrectionCommitTrackerTest, TimedScenarios) {
  struct Scenario {
    const char* name;
    std::vector<Event> events;
  };
  // Holding is measured between sightings, not up to the vanishing: seen at 1.0 and 1.2 counts as
  // 0.2 s even if the text vanishes at 1.6. Return needs no settle time, only a last sighting
  // clear of key presses. A reading timed before the latest Return cannot confirm it, so after a
  // Return at 2.05 the sighting at 2.03 still gets readAgain. Those times are written as sums
  // because they are compared for equality, and a rounded literal could differ in the last bit.
  const std::vector<Scenario> scenarios = {
      {"vanished at once stops, and so does everything after",
       {vanished(1.0, stop), seen(1.1, stop), returnKey(1.2, stop), vanished(1.3, stop)}},
      {"held 0.4 s, then vanished: commit", {seen(1.0, keep), seen(1.4, keep), vanished(1.6, commit())}},
      {"held only 0.2 s: stop", {seen(1.0, keep), seen(1.2, keep), vanished(1.6, stop)}},
      {"held exactly 0.3 s: settled", {seen(1.0, keep), seen(1.3, keep), vanished(1.5, commit())}},
      {"a key at 1.38 is too close to the last sighting",
       {seen(1.0, keep), key(1.38), seen(1.4, keep), vanished(1.6, stop)}},
      {"a key reported late only moves the latest press forward",
       {seen(1.0, keep), key(1.38), key(0.5), seen(1.4, keep), vanished(1.6, stop)}},
      {"a different new text restarts the settle time",
       {seen(1.0, keep), seen(1.2, keep, gitlab), seen(1.4, keep, gitlab), vanished(1.6, stop)}},
      {"an only-sentence-start change does not restart it",
       {seen(1.0, keep), seen(1.3, keep, CorrectionCandidate{"гитхаб", "GitHub", true}), vanished(1.5, commit())}},
      {"an unchanged reading in between clears the candidate",
       {seen(1.0, keep), unchanged(1.2, keep), seen(1.4, keep), seen(1.6, keep), vanished(1.8, stop)}},
      {"Return after a clean sighting commits at once",
       {key(1.5), seen(1.9, keep), returnKey(2.0, commit()), seen(2.1, stop)}},
      {"Return too close to a key press waits for a confirming reading, which commits",
       {key(1.88), seen(1.9, keep), returnKey(2.0, readAgain(2.0 + 0.1)), seen(1.95, readAgain(2.0 + 0.1)),
        seen(2.1, commit())}},
      {"the confirming reading shows the words vanished",
       {key(1.88), seen(1.9, keep), returnKey(2.0, readAgain(2.0 + 0.1)), vanished(2.1, stop)}},
      {"the confirming reading shows no candidate",
       {key(1.88), seen(1.9, keep), returnKey(2.0, readAgain(2.0 + 0.1)), noCandidate(2.1, keep),
        returnKey(2.5, readAgain(2.5 + 0.1))}},
      {"Return without a candidate, then a second Return moves the confirmation",
       {returnKey(2.0, readAgain(2.0 + 0.1)), returnKey(2.05, readAgain(2.05 + 0.1)),
        seen(2.03, readAgain(2.05 + 0.1)), seen(2.15, commit())}},
      {"a confirming reading too soon after a key press ends the confirmation",
       {returnKey(2.0, readAgain(2.0 + 0.1)), key(2.08), seen(2.1, keep), seen(2.2, keep), returnKey(2.3, commit())}},
      {"Return flows: a stable candidate alone never commits",
       {seen(1.0, keep), seen(2.0, keep), seen(3.0, keep), seen(9.0, keep), returnKey(9.5, commit())}},
  };
  for (const Scenario& s : scenarios) {
    // Settle time, delay before the confirming reading, and the gap a sighting needs after a key
    // press. With the key at 1.38 and the sighting at 1.4 the gap is 0.02, under 0.05, so the
    // candidate is not settled although it held for 0.4 s.
    CorrectionCommitTracker tracker(0.3, 0.1, 0.05);
    for (std::size_t i = 0; i < s.events.size(); ++i) {
      // Events must be fed in the order listed, which is not always the order of their times: some
      // readings and key presses arrive late on purpose.
      const std::optional<Decision> decision = feed(tracker, s.events[i]);
      EXPECT_EQ(decision, s.events[i].expected) << s.name << ", event " << i;
    }
  }
}

TEST(CorrectionCommitTrackerTest, TheFirstSightingsSentenceStartIsKept) {
  CorrectionCommitTracker tracker(0.3, 0.1, 0.05);
  // The flag is true first and false later. The two sightings still count as one candidate held
  // for 0.4 s, and the commit must carry the first flag.
  tracker.observe(CorrectionObservation::found({"гитхаб", "GitHub", true}), 1.0);
  tracker.observe(CorrectionObservation::found({"гитхаб", "GitHub", false}), 1.4);
  const Decision decision = tracker.observe(CorrectionObservation::vanished(), 1.5);
  ASSERT_EQ(decision.kind, Decision::Kind::commit);
  EXPECT_TRUE(decision.candidate->atSentenceStart);
  EXPECT_TRUE(tracker.isFinished());
}

TEST(CorrectionCommitTrackerTest, AReadingFromBeforeTheReturnWithoutTheCandidateClearsIt) {
  CorrectionCommitTracker tracker(0.3, 0.1, 0.05);
  tracker.keyDown(1.88);
  tracker.observe(CorrectionObservation::found(github), 1.9);
  // The sighting at 1.9 came 0.02 s after the key, too close to commit on, so the tracker asks for
  // a reading at 2.1. The readings that follow are timed before this Return and leave that request
  // in place.
  EXPECT_EQ(tracker.returnPressed(2.0), readAgain(2.0 + 0.1));
  EXPECT_EQ(tracker.observe(CorrectionObservation::found(github), 1.92), readAgain(2.0 + 0.1));
  EXPECT_EQ(tracker.current(), github) << "a sighting keeps it";
  // An older reading cannot end the confirmation, but it can still drop the candidate. The tracker
  // goes on waiting for the reading at 2.1, so it is not finished.
  EXPECT_EQ(tracker.observe(CorrectionObservation::unchanged(), 1.95), readAgain(2.0 + 0.1));
  EXPECT_FALSE(tracker.current());
  EXPECT_FALSE(tracker.isFinished());
}

}  // namespace
}  // namespace tovik
