/*
 * Builds the fallback paths, each carrying only the details of its own cause, and renders paths as
 * text. Both labels come from labelOf(), whose flag changes nothing but the detail inside the
 * brackets.
 */
#include "core/text/CleaningResult.h"

namespace tovik {

CleaningPath CleaningPath::fallbackError(std::string description, std::string code) {
  CleaningPath path(Kind::fallback);
  path.fallback_ = Fallback::error;
  path.errorDescription_ = std::move(description);
  path.errorCode_ = std::move(code);
  return path;
}

CleaningPath CleaningPath::fallbackRejected(FidelityGuard::Reason reason) {
  CleaningPath path(Kind::fallback);
  path.fallback_ = Fallback::rejected;
  path.rejection_ = std::move(reason);
  return path;
}

CleaningPath CleaningPath::fallbackTimeout() {
  CleaningPath path(Kind::fallback);
  path.fallback_ = Fallback::timeout;
  return path;
}

namespace {

std::string labelOf(const CleaningPath& path, bool forLog) {
  switch (path.kind()) {
    case CleaningPath::Kind::rules:
      return "rules";
    case CleaningPath::Kind::rulesShortInput:
      return "rules(short)";
    case CleaningPath::Kind::llm:
      return "llm";
    case CleaningPath::Kind::fallback:
      break;
  }
  // Only the fallback kind gets here, and the three factories that make it each set the cause, so
  // the optional holds a value. The same goes for rejection() below, filled whenever the cause is
  // `rejected`.
  switch (*path.fallback()) {
    case CleaningPath::Fallback::error:
      return "fallback(error: " + (forLog ? path.errorCode() : path.errorDescription()) + ")";
    case CleaningPath::Fallback::rejected:
      return "fallback(rejected: " +
             (forLog ? path.rejection()->logDescription() : path.rejection()->description()) + ")";
    case CleaningPath::Fallback::timeout:
      return "fallback(timeout)";
  }
  // Each cause has returned above; this only gives the function a value at its end.
  return {};
}

}  // namespace

std::string CleaningPath::label() const { return labelOf(*this, false); }

std::string CleaningPath::logLabel() const { return labelOf(*this, true); }

}  // namespace tovik
