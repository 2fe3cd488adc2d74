#pragma once

// The outcome of one run of the cleaning pipeline: the final text, both stages' outputs and
// times, and the path by which the text was reached, with its labels.

#include <optional>
#include <string>

#include "core/text/FidelityGuard.h"

namespace tovik {

// How the final text was reached. The full label (label()) may quote dictated text: the words
// the guard found new, or a model error's own description. It is kept beside the text in the
// dictation's record. logLabel() never holds dictated text and is what log lines show.
class CleaningPath {
 public:
  enum class Kind { fallback, rules, rulesShortInput, llm };
  // Why the rule-cleaned text was kept although the model cleaner was called.
  enum class Fallback { error, rejected, timeout };

  static CleaningPath rules() { return CleaningPath(Kind::rules); }
  static CleaningPath rulesShortInput() { return CleaningPath(Kind::rulesShortInput); }
  static CleaningPath llm() { return CleaningPath(Kind::llm); }
  // `description` is the error's own text, `code` its ErrorCode.
  static CleaningPath fallbackError(std::string description, std::string code);
  static CleaningPath fallbackRejected(FidelityGuard::Reason reason);
  static CleaningPath fallbackTimeout();

  Kind kind() const { return kind_; }
  std::optional<Fallback> fallback() const { return fallback_; }
  const std::optional<FidelityGuard::Reason>& rejection() const { return rejection_; }
  const std::string& errorDescription() const { return errorDescription_; }
  const std::string& errorCode() const { return errorCode_; }

  // "rules", "rules(short)", "llm", "fallback(timeout)", "fallback(error: " + description +
  // ")", "fallback(rejected: " + the reason's description + ")".
  std::string label() const;
  // The label with the error's code in place of its description and new words by their
  // count only: "fallback(error: TimeoutError)", "fallback(rejected: new content words ×2)".
  std::string logLabel() const;

  bool operator==(const CleaningPath&) const = default;

 private:
  explicit CleaningPath(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::optional<Fallback> fallback_;
  std::optional<FidelityGuard::Reason> rejection_;
  std::string errorDescription_;
  std::string errorCode_;
};

struct CleaningResult {
  using Path = CleaningPath;

  std::string text;                   // the final text
  std::string ruleText;               // the rule cleaner's output
  std::optional<std::string> llmText;  // the model cleaner's output as returned, when it returned one
  Path path = Path::rules();
  double ruleDuration = 0;                 // seconds
  std::optional<double> llmDuration;  // seconds, time limit included; present when the model cleaner was called

  std::string pathLabel() const { return path.label(); }
  std::string logLabel() const { return path.logLabel(); }
  bool operator==(const CleaningResult&) const = default;
};

}  // namespace tovik
