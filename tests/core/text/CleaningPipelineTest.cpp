// The cleaning pipeline in virtual time: one result per path, with a scripted model cleaner
// that answers, fails, runs late cooperatively or stubbornly, or is cancelled with its caller.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/SerialQueue.h"
#include "core/text/CleaningPipeline.h"
#include "tests/core/async/RuntimeFixture.h"
#include "tests/core/dictation/doubles/Doubles.h"

namespace tovik::testing {
namespace {

using CStep = Step<std::optional<std::string>>;
using Reason = FidelityGuard::Reason;

// Virtual seconds. The scripted delays depend on it: answers meant to arrive in time take at most
// 1, and those meant to overrun take 7 or 10.
constexpr double kTimeout = 2;
// Inputs below this word count skip the model cleaner: "привет мир" has two words and gets
// rules(short), "мы обсудили план" has three and reaches the model.
constexpr int kMinWords = 3;

DictationContext russian() { return DictationContext{DictationLanguage::ru, {}, {}, std::nullopt}; }

// Filled in by the spawned coroutines below. An empty optional means that the task has not ended
// yet, which is what the tests poll for.
struct Outcome {
  std::optional<CleaningResult> result;
  std::optional<std::string> text;  // through clean()
  double endedAt = -1;
};

// The text is taken by value because the coroutine may still run after the caller's string is
// gone. The pointers are not owned: clock and run are used after the await and must live until the
// task ends, while pipeline is last used here before it.
Task<void> cleanDetailedInto(const CleaningPipeline* pipeline, std::string text, Clock* clock, Outcome* run) {
  Task<CleaningResult> cleaning = pipeline->cleanDetailed(std::move(text), russian());
  CleaningResult result = co_await cleaning;
  run->result = std::move(result);
  run->endedAt = clock->continuous();
}

Task<void> cleanInto(CleaningPipeline* pipeline, std::string text, Outcome* run) {
  Task<std::string> cleaning = pipeline->clean(std::move(text), russian());
  std::string result = co_await cleaning;
  run->text = std::move(result);
}

// Members are built in the order written, and each pipeline takes the ones above it, so worker,
// rules and model must stay ahead of both. The two pipelines differ only in the model cleaner,
// which is null in rulesOnly.
class CleaningPipelineTest : public RuntimeTest {
 protected:
  SerialQueue worker{"app.tovik.test.pipeline"};
  RuleCleaner rules{Vocabulary::empty(), &worker};
  std::shared_ptr<ScriptedCleaner> model = std::make_shared<ScriptedCleaner>(clock);
  CleaningPipeline pipeline{rules, model, FidelityGuard(FidelityGuard::Config(), Vocabulary::empty()), kTimeout,
                            kMinWords, clock};
  CleaningPipeline rulesOnly{rules, nullptr, FidelityGuard(FidelityGuard::Config(), Vocabulary::empty()), kTimeout,
                             kMinWords, clock};
  Outcome run;
  TaskHandle handle;

  // Gets the expected rule text straight from the cleaner, without a pipeline, so the tests need
  // not spell out what the rules do to each input.
  std::string ruleClean(const std::string& text) const {
    return rules.cleanSync(text, DictationLanguages::candidates(russian()));
  }
  // Starts a cleaning and waits (in real time, for the worker) until it has ended or has
  // called the model cleaner; virtual time stands still meanwhile.
  void begin(const CleaningPipeline& which, const std::string& text) {
    // Read before the spawn, so that only a call made by this cleaning ends the wait. run.result
    // must still be empty here, or the wait would end at once.
    const int calls = model->activity.calls;
    handle = scope.spawn(cleanDetailedInto(&which, text, &clock, &run));
    // Two ways out are needed: paths that skip the model end with a result and no call, whereas a
    // delayed model answer gives a call but no result until the test advances the clock.
    ASSERT_TRUE(executor.runUntil([&] { return run.result || model->activity.calls > calls; }));
  }
};

struct PathCase {
  const char* what;
  std::string input;
  // Also picks the pipeline: without an answer the case runs on rulesOnly.
  std::optional<CStep> answer;  // absent: no model cleaner
  std::string label;
  // A function, because the rule text it may refer to is known only once the test runs.
  std::function<std::string(const std::string& ruleText)> text;
  std::optional<std::string> llmText;
  // Doubles as the sign that the model is expected to be called. A case with an answer but no
  // duration expects the model to be left alone.
  std::optional<double> llmDuration;
};

const auto keepsRuleText = [](const std::string& ruleText) { return ruleText; };
const std::string kPlan = "мы обсудили план на завтра";

class CleaningPipelinePaths : public CleaningPipelineTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(CleaningPipelinePaths, EachPathHasItsTextLabelAndTimes) {
  const PathCase& c = GetParam();
  if (c.answer) model->script.then(*c.answer);
  begin(c.answer ? pipeline : rulesOnly, c.input);
  // The longest scripted delay is 0.5 and the limit is 2, so one second finishes each case without
  // causing a timeout.
  clock.advance(1);
  ASSERT_TRUE(run.result);
  const CleaningResult& result = *run.result;
  const std::string ruleText = ruleClean(c.input);

  EXPECT_EQ(result.ruleText, ruleText);
  EXPECT_EQ(result.text, c.text(ruleText));
  EXPECT_EQ(result.pathLabel(), c.label);
  EXPECT_EQ(result.llmText, c.llmText);
  EXPECT_EQ(result.llmDuration, c.llmDuration);
  EXPECT_EQ(result.ruleDuration, 0) << "the rule stage takes no virtual time";
  if (c.answer && c.llmDuration) {
    EXPECT_EQ(model->inputs, std::vector<std::string>{ruleText}) << "the model gets the rule-cleaned text";
  } else {
    EXPECT_EQ(model->activity.calls, 0);
  }
}

// A refused answer still shows up in llmText exactly as the model gave it, white space included,
// whereas a failure leaves llmText empty and keeps only the duration. The "three words" step
// scripts no text of its own, and there the model's answer and the final text both equal the
// rule-cleaned text.
INSTANTIATE_TEST_SUITE_P(
    Paths, CleaningPipelinePaths,
    ::testing::Values(
        PathCase{"no model cleaner", "ну, " + kPlan, std::nullopt, "rules", keepsRuleText, std::nullopt, std::nullopt},
        PathCase{"rules empty the text", "… , эээ", CStep::value(std::string("что-то")), "rules",
                 [](const std::string& ruleText) {
                   // Without this check the case would compare the rule text with itself and pass
                   // even if the rules had left something for the model to clean.
                   EXPECT_EQ(ruleText, "");
                   return ruleText;
                 },
                 std::nullopt, std::nullopt},
        PathCase{"two words", "привет мир", CStep::value(std::string("Привет, мир!")), "rules(short)", keepsRuleText,
                 std::nullopt, std::nullopt},
        PathCase{"three words", "мы обсудили план", CStep::value(std::nullopt, 0.25), "llm", keepsRuleText,
                 "Мы обсудили план.", 0.25},
        PathCase{"accepted, trimmed", kPlan, CStep::value(std::string("  Мы обсудили план на завтра.\n"), 0.125), "llm",
                 [](const std::string&) { return std::string("Мы обсудили план на завтра."); },
                 "  Мы обсудили план на завтра.\n", 0.125},
        PathCase{"the model fails", kPlan,
                 CStep::fail(collaboratorError("ModelError", "crashed", "Модель упала."), 0.5),
                 "fallback(error: Модель упала.)", keepsRuleText, std::nullopt, 0.5},
        PathCase{"an assistant's answer", kPlan,
                 CStep::value(std::string("Конечно! Вот исправленный текст: Мы обсудили план на завтра.")),
                 "fallback(rejected: looks like an assistant answer)", keepsRuleText,
                 "Конечно! Вот исправленный текст: Мы обсудили план на завтра.", 0.0},
        PathCase{"white space", kPlan, CStep::value(std::string(" \n ")), "fallback(rejected: empty output)",
                 keepsRuleText, " \n ", 0.0},
        PathCase{"new words", "мы вчера обсудили план работы на завтра",
                 CStep::value(std::string("Мы вчера снова обсудили весь план работы на завтра.")),
                 "fallback(rejected: new content words: снова, весь)", keepsRuleText,
                 "Мы вчера снова обсудили весь план работы на завтра.", 0.0}),
    [](const ::testing::TestParamInfo<PathCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, and they must be
      // unique. "accepted, trimmed" becomes accepted__trimmed, so two descriptions that differ
      // only in punctuation would clash. The cast matters because isalnum is undefined for
      // negative char values.
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(CleaningPipelineTest, ACooperativeModelCleanerPastTheLimitFallsBackAtTheLimit) {
  model->script.then(CStep::value(std::string("Мы обсудили план на завтра."), 10));
  begin(pipeline, kPlan);
  // Stops at 1.5 s, then the next step reaches exactly 2 s. The answer would need 10 s, so only
  // the limit can produce the result.
  clock.advance(kTimeout - 0.5);
  EXPECT_FALSE(run.result) << "still within the limit";
  clock.advance(0.5);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.result->pathLabel(), "fallback(timeout)");
  EXPECT_EQ(run.result->text, run.result->ruleText);
  EXPECT_EQ(run.result->llmText, std::nullopt);
  EXPECT_EQ(run.result->llmDuration, kTimeout);
  EXPECT_EQ(model->activity.endedAt, std::vector<double>{model->activity.startedAt[0] + kTimeout})
      << "the model cleaner was stopped at the limit";
}

TEST_F(CleaningPipelineTest, AModelCleanerThatIgnoresCancellationKeepsTheCallerWaitingUntilItEnds) {
  model->script.then(CStep::value(std::string("Мы обсудили план на завтра."), 7).stubborn());
  begin(pipeline, kPlan);
  const double start = clock.continuous();
  clock.advance(kTimeout);
  EXPECT_FALSE(run.result) << "the time limit has passed, but the model cleaner still runs";
  // The steps add up to the scripted run: 2 + 4.5 + 0.5 = 7. The check at 6.5 s shows that the
  // caller is held right up to the model's end, not just somewhat beyond the limit.
  clock.advance(7 - kTimeout - 0.5);
  EXPECT_FALSE(run.result);
  clock.advance(0.5);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.result->pathLabel(), "fallback(timeout)") << "its late answer is not used";
  EXPECT_EQ(run.result->text, run.result->ruleText);
  EXPECT_EQ(run.result->llmText, std::nullopt);
  EXPECT_DOUBLE_EQ(*run.result->llmDuration, 7) << "the whole wait";
  EXPECT_DOUBLE_EQ(run.endedAt - start, 7);
}

TEST_F(CleaningPipelineTest, TheCallersCancellationEndsTheModelStageAsAFallback) {
  model->script.then(CStep::value(std::string("Мы обсудили план на завтра."), 5));
  begin(pipeline, kPlan);
  clock.advance(0.5);
  handle.cancel();
  // The clock stays at 0.5 s, short of both the 5 s answer and the 2 s limit, so the cancellation
  // alone must bring the result.
  executor.runUntilIdle();
  ASSERT_TRUE(run.result) << "the result arrives although the caller was cancelled";
  // The full label carries the error's message, the log label only its type.
  EXPECT_EQ(run.result->pathLabel(), "fallback(error: Операция отменена.)");
  EXPECT_EQ(run.result->logLabel(), "fallback(error: CancellationError)");
  EXPECT_EQ(run.result->text, run.result->ruleText);
  EXPECT_EQ(run.result->llmText, std::nullopt);
  EXPECT_DOUBLE_EQ(*run.result->llmDuration, 0.5);
}

TEST_F(CleaningPipelineTest, ACallerCancelledBeforeItStartsStillGetsTheRuleCleanedText) {
  model->script.then(CStep::value(std::string("Мы обсудили план на завтра."), 1));
  // Spawned directly, since begin() would run the executor until the model is called or a result
  // exists, and the cancellation has to come before the task's first step. Virtual time does not
  // move here either, so the one-second answer cannot be what ends the run.
  handle = scope.spawn(cleanDetailedInto(&pipeline, "ну, " + kPlan, &clock, &run));
  handle.cancel();
  executor.runUntilIdle();
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.result->ruleText, ruleClean("ну, " + kPlan));
  EXPECT_EQ(run.result->text, run.result->ruleText);
  EXPECT_EQ(run.result->logLabel(), "fallback(error: CancellationError)");
}

TEST_F(CleaningPipelineTest, CleanGivesTheTextOfCleanDetailed) {
  for (const std::string& answer : {std::string(" Мы обсудили план на завтра.\n"), std::string("Конечно! Вот.")}) {
    SCOPED_TRACE(answer);
    // Two cleanings run side by side and each takes one step from the script. Both steps are the
    // same, so it does not matter which cleaning calls the model first.
    model->script.then(CStep::value(answer));
    model->script.then(CStep::value(answer));
    Outcome detailed;
    Outcome plain;
    scope.spawn(cleanDetailedInto(&pipeline, kPlan, &clock, &detailed));
    scope.spawn(cleanInto(&pipeline, kPlan, &plain));
    // Both outcomes are locals of this round, so the wait covers both tasks.
    ASSERT_TRUE(executor.runUntil([&] { return detailed.result && plain.text; }));
    EXPECT_EQ(*plain.text, detailed.result->text);
  }
}

TEST_F(CleaningPipelineTest, APipelineMayGoAwayWhileACallIsUnderWay) {
  // Built on the heap so that it can be destroyed in the middle of a call. The rules and the model
  // belong to the fixture and outlive it.
  auto shortLived = std::make_unique<CleaningPipeline>(rules, model, FidelityGuard({}, Vocabulary::empty()), kTimeout,
                                                       kMinWords, clock);
  model->script.then(CStep::value(std::nullopt, 1));
  begin(*shortLived, kPlan);
  // The model is inside its one-second step at this point, as virtual time has not moved since
  // begin(). Whatever the cleaning does after the model answers must therefore work without the
  // pipeline object.
  shortLived.reset();
  clock.advance(1);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.result->pathLabel(), "llm");
}

// The full label may quote words the user dictated, through an error message or the list of new
// words. The log label puts the error type or a count in their place, so "снова, весь" turns into
// ×2. Similarity and length ratio are plain numbers and read the same in both.
TEST(CleaningPathTest, LogLabelsHoldNoDictatedText) {
  struct Case {
    CleaningPath path;
    std::string label;
    std::string logLabel;
  } cases[] = {
      {CleaningPath::rules(), "rules", "rules"},
      {CleaningPath::rulesShortInput(), "rules(short)", "rules(short)"},
      {CleaningPath::llm(), "llm", "llm"},
      {CleaningPath::fallbackTimeout(), "fallback(timeout)", "fallback(timeout)"},
      {CleaningPath::fallbackError("не понял «план на завтра»", "ModelError.confused"),
       "fallback(error: не понял «план на завтра»)", "fallback(error: ModelError.confused)"},
      {CleaningPath::fallbackRejected(Reason::newWords({"снова", "весь"})),
       "fallback(rejected: new content words: снова, весь)", "fallback(rejected: new content words \u00d72)"},
      {CleaningPath::fallbackRejected(Reason::lowSimilarity(0.42)), "fallback(rejected: word similarity 0.42 too low)",
       "fallback(rejected: word similarity 0.42 too low)"},
      {CleaningPath::fallbackRejected(Reason::lengthRatio(1.5)), "fallback(rejected: length ratio 1.50 out of range)",
       "fallback(rejected: length ratio 1.50 out of range)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.path.label(), c.label);
    EXPECT_EQ(c.path.logLabel(), c.logLabel);
  }
}

}  // namespace
}  // namespace tovik::testing
