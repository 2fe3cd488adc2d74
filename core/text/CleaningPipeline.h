#pragma once

// A TextCleaner in two stages: the rule cleaner always runs first; an optional model cleaner
// (any TextCleaner) may then rewrite the rule-cleaned text under a time limit, and its output
// is used only when the fidelity guard accepts it. Never fails: whenever the model cleaner is
// absent, not worth calling, fails, runs out of time or is rejected, the rule-cleaned text is
// the result, and the path says which.
//
// The rule stage runs on the rule cleaner's worker queue; the model stage is raced against a
// sleep on the injected clock. A model cleaner that ignores cancellation keeps the caller
// waiting until it ends. Immutable; one pipeline may serve concurrent calls, and a call keeps
// what it uses alive, so the pipeline may go away while a call is under way (the clock must
// not). A new vocabulary needs a new pipeline.

#include <memory>
#include <string>

#include "core/async/Clock.h"
#include "core/async/Task.h"
#include "core/contracts/Contracts.h"
#include "core/text/CleaningResult.h"
#include "core/text/FidelityGuard.h"
#include "core/text/RuleCleaner.h"

namespace tovik {

class CleaningPipeline final : public TextCleaner {
 public:
  // `llm` may be null (rules only). The model cleaner is called only for a rule-cleaned text
  // of at least `minWordsForLLM` words, and for at most `timeout` seconds of `clock`'s
  // continuous time.
  CleaningPipeline(RuleCleaner rules, std::shared_ptr<TextCleaner> llm, FidelityGuard fidelityGuard, double timeout,
                   int minWordsForLLM, Clock& clock);

  // Never throws; the caller's cancellation during the model stage ends that stage as a
  // fallback, so the caller checks for cancellation itself afterwards.
  Task<CleaningResult> cleanDetailed(std::string text, DictationContext context) const;
  // cleanDetailed()'s text.
  Task<std::string> clean(std::string text, DictationContext context) override;

  const RuleCleaner& rules() const { return state_->rules; }
  const std::shared_ptr<TextCleaner>& llm() const { return state_->llm; }
  const FidelityGuard& fidelityGuard() const { return state_->fidelityGuard; }
  double timeout() const { return state_->timeout; }
  int minWordsForLLM() const { return state_->minWordsForLLM; }

 private:
  struct State {
    RuleCleaner rules;
    std::shared_ptr<TextCleaner> llm;
    FidelityGuard fidelityGuard;
    double timeout;
    int minWordsForLLM;
    Clock* clock;
  };
  static Task<CleaningResult> run(std::shared_ptr<const State> state, std::string text, DictationContext context);
  static Task<std::string> runForText(std::shared_ptr<const State> state, std::string text, DictationContext context);
  static Task<std::string> ruleStage(std::shared_ptr<const State> state, std::string text,
                                     std::vector<std::string> languages);
  static Task<void> modelStage(std::shared_ptr<const State> state, DictationContext context, CleaningResult* result);

  std::shared_ptr<const State> state_;
};

}  // namespace tovik
