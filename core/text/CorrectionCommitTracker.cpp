/*
 * Decides when a correction seen in successive readings counts as committed. Readings come in
 * through observe(), key times through keyDown() and returnPressed(), all on one time scale. A
 * candidate is committed when the reading vanishes after it has settled, or on Return; after
 * finish(), further readings and Return presses get only a stop.
 */
#include "core/text/CorrectionCommitTracker.h"

#include <algorithm>

namespace tovik {

namespace {

// Absorbs floating-point error: 0.3 - 0.1 comes out just below 0.2 and must still reach a bound of
// 0.2.
constexpr double tolerance = 1e-9;

bool atLeast(double value, double bound) { return value >= bound - tolerance; }

}  // namespace

void CorrectionCommitTracker::keyDown(double at) { lastKeyDown_ = std::max(lastKeyDown_, at); }

// Spans the first to the latest reading of the same candidate; time after the latest one does not
// count.
bool CorrectionCommitTracker::settled() const { return atLeast(lastSeen_ - since_, settle_); }

bool CorrectionCommitTracker::seenAfterKeyEcho(double time) const { return atLeast(time, lastKeyDown_ + keyEcho_); }

CorrectionCommitTracker::Decision CorrectionCommitTracker::finish(std::optional<CorrectionCandidate> committed) {
  finished_ = true;
  return committed ? Decision::commit(std::move(*committed)) : Decision::stop();
}

CorrectionCommitTracker::Decision CorrectionCommitTracker::observe(const CorrectionObservation& observation,
                                                                   double readStartedAt) {
  using Kind = CorrectionObservation::Kind;
  if (finished_) return Decision::stop();
  const double t = readStartedAt;
  if (observation.kind == Kind::candidate) {
    if (current_ && *current_ == *observation.candidate) {
      lastSeen_ = t;
    } else {
      // A different candidate starts its settling time anew.
      current_ = observation.candidate;
      since_ = t;
      lastSeen_ = t;
    }
  }

  if (!confirmingSince_) {
    switch (observation.kind) {
      case Kind::unchanged:
      case Kind::noCandidate:
        current_.reset();
        return Decision::keepWatching();
      case Kind::vanished:
        // A vanished reading brings no candidate, so the last one seen is judged, by the time of
        // its own reading.
        if (current_ && settled() && seenAfterKeyEcho(lastSeen_)) return finish(current_);
        return finish(std::nullopt);
      case Kind::candidate:
        break;
    }
    return Decision::keepWatching();
  }

  const double returnAt = *confirmingSince_;
  if (t < returnAt) {
    // The reading began before the Return press and says nothing about the text after it.
    if (observation.kind != Kind::candidate) current_.reset();
    return Decision::readAgain(returnAt + confirmDelay_);
  }
  // Cleared before the outcome is known: one reading answers a Return, and a candidate read too
  // soon after a key goes back to ordinary watching.
  confirmingSince_.reset();
  switch (observation.kind) {
    case Kind::unchanged:
    case Kind::noCandidate:
      current_.reset();
      return Decision::keepWatching();
    case Kind::vanished:
      return finish(std::nullopt);
    case Kind::candidate:
      if (seenAfterKeyEcho(t)) return finish(observation.candidate);
      return Decision::keepWatching();
  }
  return Decision::keepWatching();
}

CorrectionCommitTracker::Decision CorrectionCommitTracker::returnPressed(double at) {
  if (finished_) return Decision::stop();
  // Return needs no settling time, only a candidate read late enough after the last key. Otherwise
  // a new reading is requested, and a repeated Return moves its time later.
  if (!confirmingSince_ && current_ && seenAfterKeyEcho(lastSeen_)) return finish(current_);
  confirmingSince_ = at;
  return Decision::readAgain(at + confirmDelay_);
}

}  // namespace tovik
