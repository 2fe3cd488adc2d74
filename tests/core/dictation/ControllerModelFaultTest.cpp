// A take whose recognition failed because the model could not be used (its file changed or
// could not be loaded) is kept, recoverable like a cancelled take, so it can be recognised again
// once the model is fixed; any other failure keeps nothing.
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/core/dictation/ControllerFixture.h"

namespace tovik::testing {
namespace {

using State = DictationState;
using Reason = DictationCancelReason;
using TStep = Step<Transcription>;
using PasteLast = DictationController::PasteLastOutcome;

// As the recogniser throws it for a model file that changed under it or could not be loaded.
class ModelFault : public Error {
 public:
  // The constructor sets the mark itself, so the tests throw an error that already counts as a
  // model fault.
  ModelFault() : Error("ModelError", "fileChanged", "Файл модели изменился.") { markModelFault(); }
};

// One way for recognition to fail and what should follow: code appears in the end line and the
// outcome, message in the error state, and kept says whether the audio stays recoverable.
struct RecognitionFailure {
  const char* what;
  // An exception_ptr lets one field hold both the project's errors and a plain std::runtime_error
  // without losing the thrown type.
  std::exception_ptr error;
  std::string code;
  std::string message;
  bool kept;
};

// Prints the case by its description; GoogleTest would otherwise dump the bytes of the struct.
void PrintTo(const RecognitionFailure& failure, std::ostream* out) { *out << failure.what; }

// ControllerTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RecognitionFailures : public ControllerTest, public ::testing::WithParamInterface<RecognitionFailure> {};

// Fails one recognition, lets the error display run out, then asks for the last text with none
// supplied. A kept take is recognised again and inserted; otherwise the request finds nothing and
// the recogniser is not called twice.
TEST_P(RecognitionFailures, KeepTheTakeOnlyWhenTheModelWasAtFault) {
  const RecognitionFailure& failure = GetParam();
  transcriber->script.then(TStep::error(failure.error, 0.5));
  hold(2);
  clock.advance(0.5);

  EXPECT_EQ(endLines(), std::vector<std::string>{"Dictation #1 end: failed(" + failure.code + ") \u00b7 audio 2.0s"});
  EXPECT_EQ(outcomes, std::vector<DictationOutcome>{DictationOutcome::failed(failure.code)});
  EXPECT_EQ(state(), State::error(failure.message)) << "no undo offer";
  EXPECT_FALSE(controller->undoCountdown());
  EXPECT_EQ(controller->hasRecoverableAudio(), failure.kept);

  // Long enough for the error to give way to idle, yet within the 120 s for which a failed take is
  // kept.
  clock.advance(60);
  ASSERT_EQ(state(), State::idle());
  EXPECT_EQ(controller->pasteLast(std::nullopt), failure.kept ? PasteLast::recovering : PasteLast::nothing);
  run();
  if (!failure.kept) {
    EXPECT_EQ(transcriber->calls.size(), 1u);
    EXPECT_TRUE(inserter->texts.empty());
    return;
  }
  // The job's end line comes last, so the recovery line is the one before it.
  EXPECT_EQ(lines[lines.size() - 2], "Dictation #1 recovered (undo)");
  ASSERT_EQ(transcriber->calls.size(), 2u);
  // The second attempt gets the very same audio storage, which shows that the kept take is reused
  // and not copied.
  EXPECT_TRUE(transcriber->calls[1].audio.sharesStorageWith(transcriber->calls[0].audio));
  EXPECT_EQ(inserter->texts, std::vector<std::string>{"привет мир"});
  EXPECT_EQ(outcomes.back(), DictationOutcome::inserted());
  EXPECT_FALSE(controller->hasRecoverableAudio());
}

// The second case is a project error without the mark, the third comes from outside the project:
// its code is the bare type name and its message the what() text.
INSTANTIATE_TEST_SUITE_P(
    DictationController, RecognitionFailures,
    ::testing::Values(
        RecognitionFailure{"the model's file changed or could not be loaded", std::make_exception_ptr(ModelFault()),
                           "ModelError.fileChanged", "Файл модели изменился.", true},
        RecognitionFailure{"a recognition error of another kind",
                           std::make_exception_ptr(collaboratorError("TranscriberError", "decodeFailed", "Сбой.")),
                           "TranscriberError.decodeFailed", "Сбой.", false},
        RecognitionFailure{"a foreign exception", std::make_exception_ptr(std::runtime_error("broken")),
                           "runtime_error", "broken", false}),
    [](const ::testing::TestParamInfo<RecognitionFailure>& info) {
      // Test names allow only letters, digits and underscores, so the index stands in for the
      // descriptions, which contain spaces.
      return std::to_string(info.index);
    });

// The first failure comes right after the hold, the second 100 s later. At 119.9 s after the
// second, 219.9 s have passed since the first, so the audio can only be there because the lifetime
// began anew. It ends at exactly 120 s.
TEST_F(ControllerTest, ATakeTheModelFailedIsForgottenAfterItsLifetime) {
  transcriber->script.then(TStep::fail(ModelFault()));
  transcriber->script.then(TStep::fail(ModelFault()));
  hold(2);
  run();
  clock.advance(100);
  EXPECT_TRUE(controller->recoverCancelled());
  run();
  ASSERT_EQ(transcriber->calls.size(), 2u);
  EXPECT_TRUE(controller->hasRecoverableAudio()) << "failed again for the model: kept again, for a new lifetime";
  clock.advance(119.9);
  EXPECT_TRUE(controller->hasRecoverableAudio());
  clock.advance(0.1);
  EXPECT_FALSE(controller->hasRecoverableAudio());
  EXPECT_EQ(controller->pasteLast(std::nullopt), PasteLast::nothing);
  EXPECT_FALSE(controller->recoverCancelled());
  EXPECT_EQ(transcriber->calls.size(), 2u);
}

// Two takes compete for the single recoverable place: the cancelled take 2 is on offer when job 1
// fails. The failure at t = 6 comes a second before the offer would have ended by itself, so the
// change of state is due to the failure.
TEST_F(ControllerTest, ATakeTheModelFailedEndsTheOfferOfTheTakeItReplaces) {
  // The takes differ in length so that the sample count of the second recognition tells which one
  // was kept: 16000 belongs to the one-second take.
  recorder->takes.push_back(steadyTake(1, 0.1f));
  recorder->takes.push_back(steadyTake(3, 0.1f));
  transcriber->script.then(TStep::fail(ModelFault(), 5));
  hold(1);  // job 1 recognises from t = 1 and fails at t = 6
  controller->pressBegan();
  clock.advance(2);
  controller->cancel(Reason::escape);  // take 2 offered from t = 3 to t = 7
  ASSERT_EQ(state(), State::cancelled());
  clock.advance(3);

  EXPECT_EQ(state(), State::error("Файл модели изменился.")) << "the offer ended with the take it offered";
  EXPECT_FALSE(controller->undoCountdown());
  // Recovery works from the error state too, although no undo offer is shown.
  EXPECT_TRUE(controller->recoverCancelled());
  run();
  ASSERT_EQ(transcriber->calls.size(), 2u);
  EXPECT_EQ(transcriber->calls[1].samples, 16000u) << "the failed take is the one kept";
  EXPECT_EQ(inserter->texts, std::vector<std::string>{"привет мир"});
}

}  // namespace
}  // namespace tovik::testing
