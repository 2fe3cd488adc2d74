// Processing with the cleaning pipeline as the cleaner: the end line shows how the text was
// cleaned without quoting any of it, and the record keeps the full path label.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/text/CleaningPipeline.h"
#include "tests/core/dictation/ControllerFixture.h"

namespace tovik::testing {
namespace {

using TStep = Step<Transcription>;
using CStep = Step<std::optional<std::string>>;
// Middle dot written as UTF-8 bytes, the separator the expected end lines put between their
// fields.
constexpr const char* kDot = " \u00b7 ";

// Runs the controller with a real CleaningPipeline whose model stage alone is scripted, so rules,
// fidelity guard and fallback take part in each result.
class ControllerCleaningPathTest : public ControllerTest {
 protected:
  // Kept apart from the base fixture's cleaner, which the controller is built with and which
  // setCleaner then replaces.
  std::shared_ptr<ScriptedCleaner> model = std::make_shared<ScriptedCleaner>(clock);

  // The base SetUp has to come first: it creates the controller, and until then the pointer used
  // below is null.
  void SetUp() override {
    ControllerTest::SetUp();
    controller->setCleaner(std::make_shared<CleaningPipeline>(RuleCleaner(Vocabulary::empty()), model,
                                                              FidelityGuard({}, Vocabulary::empty()), 2.0, 3, clock));
  }
  // One dictation of `transcript` whose model cleaner answers with `answer`.
  void dictate(const std::string& transcript, CStep answer, double modelSeconds) {
    // Recognition lasts 0.5 s of virtual time, which the advance after the hold covers exactly; it
    // is the "asr 0.50s" of the end line.
    transcriber->script.then(TStep::value(Transcription{transcript, "ru", 0, {}}, 0.5));
    model->script.then(std::move(answer));
    hold(2);
    clock.advance(0.5);
    // The rule stage runs on its worker thread; virtual time waits for it.
    ASSERT_TRUE(executor.runUntil([&] { return model->activity.calls == 1; }));
    // Callers pass the same duration here as in the model's step, so the clock stops just as the
    // answer is due and the measured cleaning time is exact.
    clock.advance(modelSeconds);
    ASSERT_TRUE(executor.runUntil([&] { return !endLines().empty(); }));
  }
  // Searches all log lines, not only the end line, for plain byte substrings. The match is
  // case-sensitive, so a capitalised form would need its own entry.
  void expectNoLineQuotes(const std::vector<std::string>& dictatedWords) {
    for (const std::string& line : lines) {
      for (const std::string& word : dictatedWords) {
        EXPECT_EQ(line.find(word), std::string::npos) << "«" << word << "» in the log line: " << line;
      }
    }
  }
};

// The accepted path: rules, then model, then guard. The model changes only the final mark, so the
// guard lets its text through and the path is "llm". The duration 0.125 has an exact binary form
// and prints fully in three decimals.
TEST_F(ControllerCleaningPathTest, TheEndLineShowsThePathOfTheCleaning) {
  dictate("мы обсудили план на завтра", CStep::value(std::string("Мы обсудили план на завтра!"), 0.125), 0.125);

  EXPECT_EQ(endLines(), (std::vector<std::string>{std::string("Dictation #1 end: inserted") + kDot + "audio 2.0s" + kDot +
                                                  "asr 0.50s" + kDot + "lang ru" + kDot + "clean 0.125s (llm)" + kDot +
                                                  "insert 0.00s"}));
  EXPECT_EQ(inserter->texts, std::vector<std::string>{"Мы обсудили план на завтра!"});
  // The rule stage has already added the capital and the full stop, so the model gets the rule
  // text while the record's rawText keeps what was recognised.
  EXPECT_EQ(model->inputs, std::vector<std::string>{"Мы обсудили план на завтра."}) << "after the rules";
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].cleaningPath, "llm");
  EXPECT_EQ(records[0].rawText, "мы обсудили план на завтра");
  EXPECT_EQ(records[0].cleanedText, "Мы обсудили план на завтра!");
  EXPECT_DOUBLE_EQ(records[0].cleaningDuration, 0.125);
}

// The model adds two words the dictation lacks, so its answer is rejected and the rule text is
// inserted. The log gives only their number, ×2, while the record names them.
TEST_F(ControllerCleaningPathTest, ARejectionForNewWordsQuotesThemOnlyInTheRecord) {
  const std::string transcript = "мы вчера обсудили план работы на завтра";
  dictate(transcript, CStep::value(std::string("Мы вчера снова обсудили весь план работы на завтра.")), 0);

  ASSERT_EQ(endLines().size(), 1u);
  EXPECT_NE(endLines()[0].find("clean 0.000s (fallback(rejected: new content words \u00d72))"), std::string::npos)
      << endLines()[0];
  expectNoLineQuotes({"мы", "вчера", "снова", "обсудили", "весь", "план", "работы", "завтра"});
  EXPECT_EQ(inserter->texts, std::vector<std::string>{"Мы вчера обсудили план работы на завтра."}) << "the rule text";
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].cleaningPath, "fallback(rejected: new content words: снова, весь)");
}

// The error message repeats dictated words, so the log uses type and code, ModelError.confused,
// and only the record carries the message.
TEST_F(ControllerCleaningPathTest, AModelErrorQuotingTheDictationIsLoggedByItsCode) {
  dictate("мы обсудили план на завтра",
          CStep::fail(collaboratorError("ModelError", "confused", "Не понял: «обсудили план на завтра»."), 0.25), 0.25);

  ASSERT_EQ(endLines().size(), 1u);
  EXPECT_NE(endLines()[0].find("clean 0.250s (fallback(error: ModelError.confused))"), std::string::npos)
      << endLines()[0];
  expectNoLineQuotes({"обсудили", "план", "завтра", "Не понял"});
  // A model failure is absorbed by falling back to the rule text, so the dictation still counts as
  // inserted.
  EXPECT_EQ(outcomes, std::vector<DictationOutcome>{DictationOutcome::inserted()}) << "the pipeline never fails";
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].cleaningPath, "fallback(error: Не понял: «обсудили план на завтра».)");
}

// Does not use dictate, which would wait for a normal end; the cancel has to fall between the
// model's start and its answer.
TEST_F(ControllerCleaningPathTest, CancellingWhileTheModelCleansEndsAsCancelledWithoutARecord) {
  transcriber->script.then(TStep::value(Transcription{"мы обсудили план на завтра", "ru", 0, {}}, 0.5));
  // The answer is due after 1 s and only 0.25 s pass after the cancel, so the end line cannot come
  // from the model finishing.
  model->script.then(CStep::value(std::nullopt, 1));
  hold(2);
  clock.advance(0.5);
  ASSERT_TRUE(executor.runUntil([&] { return model->activity.calls == 1; }));
  controller->cancel(DictationCancelReason::escape);
  clock.advance(0.25);

  // Only finished stages have fields: audio and asr are there, clean and insert are not.
  EXPECT_EQ(endLines(), (std::vector<std::string>{std::string("Dictation #1 end: cancelledWhileProcessing(escape)") +
                                                  kDot + "audio 2.0s" + kDot + "asr 0.50s"}));
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(inserter->texts.empty());
  // Equal start and end times show that the call ended before virtual time moved; waiting for the
  // next advance would have put 0.25 s between them.
  EXPECT_EQ(model->activity.endedAt, std::vector<double>{model->activity.startedAt[0]}) << "stopped at once";
}

}  // namespace
}  // namespace tovik::testing
