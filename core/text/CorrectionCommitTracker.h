#pragma once

// Decides when a correction the detector reports is final. Fed every reading of the field,
// every key press and every Return press of one watch, it answers each event: commit this
// candidate, read again at a time, keep watching, or stop. A stable candidate alone is never
// committed: only a Return press confirms it, or the inserted words vanishing after the
// candidate held for `settle`.
//
// Times are seconds on one monotonic line the caller picks. A reading counts as showing a key
// press only when it began at least `keyEcho` after it; comparisons with `settle` and the key
// echo allow 1 ns for rounding. A plain value owned by one caller.

#include <limits>
#include <optional>

#include "core/text/CorrectionDetector.h"

namespace tovik {

class CorrectionCommitTracker {
 public:
  struct Decision {
    enum class Kind { commit, readAgain, keepWatching, stop };
    Kind kind = Kind::keepWatching;
    std::optional<CorrectionCandidate> candidate;  // for `commit`
    double at = 0;                                 // for `readAgain`

    static Decision commit(CorrectionCandidate c) { return {Kind::commit, std::move(c), 0}; }
    static Decision readAgain(double at) { return {Kind::readAgain, std::nullopt, at}; }
    static Decision keepWatching() { return {Kind::keepWatching, std::nullopt, 0}; }
    static Decision stop() { return {Kind::stop, std::nullopt, 0}; }
    bool operator==(const Decision&) const = default;
  };

  CorrectionCommitTracker(double settle, double confirmDelay, double keyEcho)
      : settle_(settle), confirmDelay_(confirmDelay), keyEcho_(keyEcho) {}

  // A key press other than Return; a late report only moves the latest press forward.
  void keyDown(double at);
  Decision observe(const CorrectionObservation& observation, double readStartedAt);
  Decision returnPressed(double at);

  const std::optional<CorrectionCandidate>& current() const { return current_; }
  bool isFinished() const { return finished_; }

 private:
  bool settled() const;
  bool seenAfterKeyEcho(double time) const;
  Decision finish(std::optional<CorrectionCandidate> committed);

  double settle_;
  double confirmDelay_;
  double keyEcho_;
  std::optional<CorrectionCandidate> current_;
  double since_ = 0;
  double lastSeen_ = 0;
  double lastKeyDown_ = -std::numeric_limits<double>::infinity();
  std::optional<double> confirmingSince_;
  bool finished_ = false;
};

}  // namespace tovik
