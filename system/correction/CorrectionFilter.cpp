#include "system/correction/CorrectionFilter.h"

namespace tovik {

bool CorrectionFilter::skipLineDue() {
  if (skipLogged_) return false;
  skipLogged_ = true;
  return true;
}

bool CorrectionFilter::returnPressed() {
  if (!rejected_) {
    returnSinceReading_ = true;
    return false;
  }
  return skipLineDue();
}

bool CorrectionFilter::passesGate(const CorrectionCandidate& candidate) {
  if (gateCache_ && gateCache_->first == candidate) return gateCache_->second;
  // Without a dictionary every word counts as known: learning less is the safe side.
  const auto known = [this](const std::string& word) { return !isKnownWord_ || isKnownWord_(word); };
  const bool passes = CorrectionDetector::passesSpellingGate(candidate.oldText, candidate.newText,
                                                             candidate.atSentenceStart, known);
  gateCache_.emplace(candidate, passes);
  return passes;
}

CorrectionFilter::Filtered CorrectionFilter::filter(CorrectionObservation observation) {
  if (observation.kind != CorrectionObservation::Kind::candidate) {
    rejected_ = false;
    return {std::move(observation), false};
  }
  const CorrectionCandidate& candidate = *observation.candidate;
  if (isKnownPair_ && isKnownPair_(candidate.oldText, candidate.newText)) {
    rejected_ = false;
    return {CorrectionObservation::noCandidate(), false};
  }
  if (passesGate(candidate)) {
    rejected_ = false;
    return {std::move(observation), false};
  }
  rejected_ = true;
  const bool due = returnSinceReading_ && skipLineDue();
  return {CorrectionObservation::noCandidate(), due};
}

}  // namespace tovik
