#pragma once

// What of a watch's observations may be reported: a fix the user's vocabulary already knows
// (or that the user undid) is no candidate; any other fix must pass the spelling gate, whose
// answer is kept for the last distinct fix. Also decides when the one "skipped" line of a
// watch is due: a fix the gate rejected and a Return press, in either order. A plain value
// owned by one watch.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/text/CorrectionDetector.h"

namespace tovik {

class CorrectionFilter {
 public:
  using KnownPair = std::function<bool(const std::string& oldText, const std::string& newText)>;

  struct Filtered {
    CorrectionObservation observation;
    bool skipLineDue = false;
  };

  CorrectionFilter(KnownPair isKnownPair, CorrectionDetector::KnownWord isKnownWord)
      : isKnownPair_(std::move(isKnownPair)), isKnownWord_(std::move(isKnownWord)) {}

  // A Return press; true when the skip line is due now.
  bool returnPressed();
  Filtered filter(CorrectionObservation observation);
  // A reading with text has been handled: a later rejection no longer follows a Return.
  void readingHandled() { returnSinceReading_ = false; }

 private:
  bool passesGate(const CorrectionCandidate& candidate);
  bool skipLineDue();

  KnownPair isKnownPair_;
  CorrectionDetector::KnownWord isKnownWord_;
  std::optional<std::pair<CorrectionCandidate, bool>> gateCache_;
  bool rejected_ = false;            // the latest reading showed a fix the gate rejected
  bool skipLogged_ = false;          // the skip line was written in this watch
  bool returnSinceReading_ = false;  // a Return press came while no rejected fix was showing
};

}  // namespace tovik
