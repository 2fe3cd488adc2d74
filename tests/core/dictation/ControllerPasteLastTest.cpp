// Pasting the last dictation again: what the request means in each state, and the re-delivery
// job: its lines, its target, its place in the queue and among pastes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/dictation/ControllerFixture.h"

namespace tovik::testing {
namespace {

using State = DictationState;
using Outcome = DictationController::PasteLastOutcome;
using TStep = Step<Transcription>;
using IStep = Step<Nothing>;

// One row of the table below: how to bring the controller into a state, the text offered with the
// request, and the answer, state and insertions expected from it.
struct Request {
  const char* what;
  std::function<void(ControllerTest&)> arrange;
  std::optional<std::string> lastText;
  Outcome outcome;
  State stateAfter;  // right after the request
  std::vector<std::string> delivered;  // every text inserted once all has run
};

// Runs the table of states against pasteLast. While recording or processing it refuses; an undo
// offer wins over a supplied text; from idle or a shown error it inserts the text again. An empty
// text counts as none.
TEST_F(ControllerTest, PasteLastAnswersByState) {
  const auto recording = [](ControllerTest& t) { t.controller->pressBegan(); };
  const auto processing = [](ControllerTest& t) {
    // The 5 s recognition keeps the job running when the request comes and still ends within the
    // 10 s the loop advances afterwards.
    t.transcriber->script.then(TStep::value(Transcription{"долго", "ru", 0, {}}, 5));
    t.hold(1);
  };
  // Cancelling a two-second recording leaves it on offer for undo, which is what the request then
  // recovers.
  const auto offering = [](ControllerTest& t) {
    t.controller->pressBegan();
    t.clock.advance(2);
    t.controller->cancel(DictationCancelReason::escape);
  };
  const auto showingError = [](ControllerTest& t) {
    // Makes the next start of the recorder fail, so the key press ends in an error state instead
    // of a recording.
    t.recorder->failNextStart = std::make_exception_ptr(collaboratorError("RecorderError", "busy", "Занят."));
    t.controller->pressBegan();
  };
  const auto idle = [](ControllerTest&) {};
  const Request requests[] = {
      {"recording", recording, "текст", Outcome::busy, State::recording(false), {}},
      {"a locked recording", [](ControllerTest& t) { t.controller->toggleLock(); }, "текст", Outcome::busy,
       State::recording(true), {}},
      {"processing", processing, "текст", Outcome::busy, State::transcribing(), {"долго"}},
      {"the undo offer, with a text", offering, "текст", Outcome::recovering, State::transcribing(), {"привет мир"}},
      {"the undo offer, without a text", offering, std::nullopt, Outcome::recovering, State::transcribing(),
       {"привет мир"}},
      {"idle with a text", idle, "текст", Outcome::reinserting, State::inserting(), {"текст"}},
      {"an error shown, with a text", showingError, "текст", Outcome::reinserting, State::inserting(), {"текст"}},
      {"idle without a text", idle, std::nullopt, Outcome::nothing, State::idle(), {}},
      {"idle with an empty text", idle, "", Outcome::nothing, State::idle(), {}},
      {"an error shown, without a text", showingError, std::nullopt, Outcome::nothing, State::error("Занят."), {}},
  };
  for (const Request& request : requests) {
    SCOPED_TRACE(request.what);
    // A new controller for each row keeps one row's state out of the next. The doubles are shared
    // by the rows, so the script and inserted texts are reset as well.
    make();
    transcriber->script = Script<Transcription>(TStep::value(Transcription{"привет мир", "ru", 0, {}}));
    inserter->texts.clear();
    request.arrange(*this);
    // Cleared after the arrangement, so what remains was logged by the request itself.
    lines.clear();
    EXPECT_EQ(controller->pasteLast(request.lastText), request.outcome);
    EXPECT_EQ(state(), request.stateAfter);
    if (request.outcome == Outcome::busy || request.outcome == Outcome::nothing) {
      EXPECT_TRUE(lines.empty()) << "nothing was done";
    }
    // Lets accepted jobs and the slow recognition finish. In the recording rows the recording just
    // goes on, so nothing is inserted.
    clock.advance(10);
    EXPECT_EQ(inserter->texts, request.delivered);
  }
}

// A re-delivery takes the next job number, skips recognition and cleaning, and so has no audio or
// asr field in its end line.
TEST_F(ControllerTest, AReDeliveryIsAJobWithItsOwnNumberAndNoRecord) {
  hold(1);
  run();
  const auto recordsBefore = records.size();
  lines.clear();
  EXPECT_EQ(controller->pasteLast("Привет, мир."), Outcome::reinserting);
  run();
  EXPECT_EQ(lines, (std::vector<std::string>{"Dictation #2 start: paste last again", "Dictation #2 end: inserted"}));
  EXPECT_EQ(outcomes.back(), DictationOutcome::inserted());
  EXPECT_EQ(records.size(), recordsBefore) << "a re-delivery builds no record";
  EXPECT_EQ(inserter->texts.back(), "Привет, мир.");
  EXPECT_EQ(state(), State::idle());
  // The text has to come with each request: even straight after an insertion, a request without
  // one finds nothing.
  EXPECT_EQ(controller->pasteLast(std::nullopt), Outcome::nothing);
  controller->pressBegan();
  EXPECT_EQ(lines.back(), "Dictation #3 start: hold") << "a refused request uses no number";
}

// The error appears at t = 0 and the 5 s paste starts at t = 1. At t = 5 the error's display time
// is over, yet the state is still inserting; it turns idle at t = 6, when the paste ends.
TEST_F(ControllerTest, AReDeliveryReplacesAShownErrorWhoseResetNeverFires) {
  inserter->script.then(IStep::value({}, 5));
  recorder->failNextStart = std::make_exception_ptr(collaboratorError("RecorderError", "busy", "Занят."));
  controller->pressBegan();
  clock.advance(1);
  ASSERT_EQ(state(), State::error("Занят."));
  EXPECT_TRUE(controller->insertAgain("текст"));
  EXPECT_EQ(state(), State::inserting());
  clock.advance(4);  // past the error's display time
  EXPECT_EQ(state(), State::inserting());
  clock.advance(1);
  EXPECT_EQ(state(), State::idle());
  // The failed start took no number, so the re-delivery is job 1.
  EXPECT_EQ(lines.back(), "Dictation #1 end: inserted");
}

TEST_F(ControllerTest, TheTargetOfAReDeliveryIsTakenAtTheRequest) {
  std::string frontmost = "org.example.editor";
  // Called at the request; the function it returns is asked later whether that target is still in
  // front. It holds the name by value and frontmost by reference, so it compares the old target
  // with the current one.
  controller->captureTarget = [&] {
    const std::string target = frontmost;
    return [&frontmost, target] { return frontmost == target; };
  };
  controller->fallbackMessage = [](const DictationController::DeliveryFallback&) { return "Скопировано"; };
  ASSERT_EQ(controller->pasteLast("текст"), Outcome::reinserting);
  // Changed before the executor runs, so the job finds another application in front and copies the
  // text instead of inserting it.
  frontmost = "org.example.terminal";  // the user switches before the job runs
  run();
  EXPECT_EQ(lines.back(), "Dictation #1 end: clipboard(targetChanged)");
  EXPECT_EQ(outcomes.back(), DictationOutcome::clipboard("targetChanged"));
  EXPECT_EQ(clipboard, (std::vector<std::string>{"текст"}));
  EXPECT_TRUE(inserter->texts.empty());
  EXPECT_EQ(state(), State::error("Скопировано"));

  frontmost = "org.example.terminal";
  ASSERT_EQ(controller->pasteLast("ещё"), Outcome::reinserting);
  run();
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"ещё"})) << "the application in front at the request";
}

// A rejected paste ends as a clipboard delivery, not as a failure. The end line names the error by
// type and code, and the state shows its message followed by the hint to paste by hand.
TEST_F(ControllerTest, AFailedReDeliveryGoesToTheClipboard) {
  inserter->script.then(IStep::fail(collaboratorError("InsertError", "pasteRejected", "Вставка не удалась.")));
  ASSERT_TRUE(controller->insertAgain("текст"));
  run();
  EXPECT_EQ(lines.back(), "Dictation #1 end: clipboard(insertFailed.InsertError.pasteRejected)");
  EXPECT_EQ(clipboard, (std::vector<std::string>{"текст"}));
  EXPECT_EQ(state(), State::error("Вставка не удалась. Текст скопирован — вставьте Ctrl+V"));
  EXPECT_TRUE(records.empty());
}

TEST_F(ControllerTest, AReDeliveryWaitsForACancelledJobsPaste) {
  // A stubborn step does not stop on cancellation: the paste stays active for its 0.6 s although
  // its job has been cancelled.
  inserter->script.then(IStep::cancellation(0.6).stubborn());
  hold(1);
  clock.advance(0.01);
  ASSERT_EQ(state(), State::inserting());
  controller->cancel(DictationCancelReason::escape);
  ASSERT_EQ(controller->pasteLast("ещё раз"), Outcome::reinserting);
  // Runs ready work without moving the clock, so the first paste is still active and the new job
  // has to wait.
  run();
  EXPECT_EQ(inserter->activity.active, 1) << "the re-delivery waits for job 1's paste";
  clock.advance(1);
  ASSERT_EQ(inserter->activity.startedAt.size(), 2u);
  // A peak of one shows that the two pastes did not overlap at any moment.
  EXPECT_EQ(inserter->activity.peak, 1);
  EXPECT_GE(inserter->activity.startedAt[1], inserter->activity.endedAt[0]);
  EXPECT_EQ(inserter->texts.back(), "ещё раз");
  EXPECT_EQ(lines.back(), "Dictation #2 end: inserted");
}

// Covers a cancel at two points: while the re-delivery waits in the queue, where nothing is
// inserted, and during its paste, where the text has gone out and the outcome says so.
TEST_F(ControllerTest, ACancelledReDeliveryShowsNothing) {
  transcriber->script.then(TStep::value(Transcription{"первый", "ru", 0, {}}, 5));
  inserter->script.setFallback(IStep::value({}, 1));
  hold(1);  // job 1 is recognised until t = 6
  // The failed start puts an error on show while job 1 is still being recognised, a state in which
  // a re-delivery can be queued behind it.
  recorder->failNextStart = std::make_exception_ptr(collaboratorError("RecorderError", "busy", "Занят."));
  controller->pressBegan();
  ASSERT_EQ(state(), State::error("Занят."));
  ASSERT_TRUE(controller->insertAgain("второй"));  // queued behind job 1
  controller->cancel(DictationCancelReason::escape);
  clock.advance(10);
  // Counted over the whole log because job 1 is cancelled by the same call and logs lines of its
  // own.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Dictation #2 end: cancelledWhileProcessing(escape)"), 1);

  ASSERT_TRUE(controller->insertAgain("третий"));
  // The fallback step makes each paste last 1 s, so this stops halfway through.
  clock.advance(0.5);  // inside its paste
  // Drops the changes that led up to the paste, leaving those the cancel causes.
  changes.clear();
  controller->cancel(DictationCancelReason::otherKey);
  clock.advance(5);
  EXPECT_EQ(lines.back(), "Dictation #3 end: cancelledWhileProcessing(otherKey), paste already sent");
  EXPECT_EQ(outcomes.back(), DictationOutcome::cancelledProcessing(DictationCancelReason::otherKey, true));
  EXPECT_EQ(changes, (std::vector<std::pair<State, State>>{{State::inserting(), State::idle()}})) << "nothing is shown";
  // Neither the first nor the second text arrives: the earlier cancel stopped both jobs before
  // their pastes.
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"третий"}));
  EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace tovik::testing
