/*
 * Runs a cleaning call as a chain of coroutines: run() awaits ruleStage(), returns at once when
 * the model has no part to play, and otherwise awaits modelStage(), which fills in the same
 * CleaningResult. The coroutines are static and take the shared state by value, so a suspended
 * call does not depend on the pipeline object. The rule text is stored as the final text before
 * the model starts, so a failing branch has only to record its path.
 */
#include "core/text/CleaningPipeline.h"

#include <cstddef>
#include <exception>
#include <utility>

#include "core/async/WithTimeout.h"
#include "core/error/ErrorCode.h"
#include "core/text/TextFormatter.h"
#include "core/unicode/Unicode.h"

namespace tovik {

namespace {

// The rule cleaner's work on its worker; owns copies of everything it reads, so it never
// touches the awaiting frame.
struct RuleJob {
  RuleCleaner rules;
  std::string text;
  std::vector<std::string> languages;
  std::string operator()() const { return rules.cleanSync(text, languages); }
};

}  // namespace

CleaningPipeline::CleaningPipeline(RuleCleaner rules, std::shared_ptr<TextCleaner> llm, FidelityGuard fidelityGuard,
                                   double timeout, int minWordsForLLM, Clock& clock)
    : state_(std::make_shared<const State>(
          State{std::move(rules), std::move(llm), std::move(fidelityGuard), timeout, minWordsForLLM, &clock})) {}

Task<CleaningResult> CleaningPipeline::cleanDetailed(std::string text, DictationContext context) const {
  return run(state_, std::move(text), std::move(context));
}

Task<std::string> CleaningPipeline::clean(std::string text, DictationContext context) {
  return runForText(state_, std::move(text), std::move(context));
}

Task<std::string> CleaningPipeline::runForText(std::shared_ptr<const State> state, std::string text,
                                               DictationContext context) {
  CleaningResult result = co_await run(std::move(state), std::move(text), std::move(context));
  // A member of a local is not moved implicitly on return, hence the explicit move.
  co_return std::move(result.text);
}

Task<std::string> CleaningPipeline::ruleStage(std::shared_ptr<const State> state, std::string text,
                                              std::vector<std::string> languages) {
  // Passed to the worker without a move, so the same job can still run below after a cancellation.
  const RuleJob job{state->rules, std::move(text), std::move(languages)};
  try {
    std::string cleaned = co_await state->rules.worker().run(job);
    co_return cleaned;
  } catch (const CancellationError&) {
    // A cancelled task does not hop; the caller still gets its text, cleaned here.
  }
  co_return job();
}

// `result` points into run()'s frame; it stays valid because run() awaits this task before
// returning.
Task<void> CleaningPipeline::modelStage(std::shared_ptr<const State> state, DictationContext context,
                                        CleaningResult* result) {
  Clock& clock = *state->clock;
  const double start = clock.continuous();
  std::optional<std::string> output;
  std::exception_ptr failure;
  bool timedOut = false;
  try {
    Task<std::string> call = state->llm->clean(result->ruleText, context);
    Task<std::string> limited = withTimeout(clock, state->timeout, std::move(call));
    std::string answer = co_await limited;
    output = std::move(answer);
  } catch (const TimeoutError&) {
    // This handler has to precede the catch-all, which would otherwise record the time limit as an
    // error.
    timedOut = true;
  } catch (...) {
    // The caller's cancellation included: it ends the model stage, not the cleaning.
    failure = std::current_exception();
  }
  // Measured before the outcome is judged, so timeouts and errors get a duration too and the
  // guard's own work is left out.
  result->llmDuration = clock.continuous() - start;
  if (timedOut) {
    result->path = CleaningPath::fallbackTimeout();
  } else if (failure) {
    result->path = CleaningPath::fallbackError(describe(failure), ErrorCode::code(failure));
  } else {
    // The guard compares against the rule-cleaned text because that is what the model was given,
    // not the raw dictation.
    const FidelityGuard::Verdict verdict = state->fidelityGuard.evaluate(result->ruleText, *output);
    if (verdict.isAccepted()) {
      result->text = unicode::toUtf8(unicode::trimmed(unicode::fromUtf8(*output)));
      result->path = CleaningPath::llm();
    } else {
      result->path = CleaningPath::fallbackRejected(*verdict.rejection());
    }
    // Moved last, since the guard and the trimming read it first. A rejected answer is kept as
    // well, untrimmed.
    result->llmText = std::move(output);
  }
}

Task<CleaningResult> CleaningPipeline::run(std::shared_ptr<const State> state, std::string text,
                                           DictationContext context) {
  Clock& clock = *state->clock;
  const double ruleStart = clock.continuous();
  CleaningResult result;
  Task<std::string> rules = ruleStage(state, std::move(text), DictationLanguages::candidates(context));
  std::string ruleText = co_await rules;
  result.ruleText = std::move(ruleText);
  result.ruleDuration = clock.continuous() - ruleStart;
  result.text = result.ruleText;
  result.path = CleaningPath::rules();
  // An empty rule text keeps the path "rules"; it is not reported as short input.
  if (!state->llm || result.ruleText.empty()) co_return result;
  // The count is made signed so that a zero or negative minimum lets any non-empty text through.
  // With a minimum of 5, four words stop here and five go on to the model.
  if (static_cast<std::ptrdiff_t>(text::words(result.ruleText).size()) < state->minWordsForLLM) {
    result.path = CleaningPath::rulesShortInput();
    co_return result;
  }
  Task<void> model = modelStage(state, std::move(context), &result);
  co_await model;
  co_return result;
}

}  // namespace tovik
