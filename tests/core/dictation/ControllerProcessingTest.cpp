// Processing a job: recognise, clean, check the target, insert or copy; the record, the
// outcome and the one end line of every ending; cancelling in every phase; pastes that never
// overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "tests/core/dictation/ControllerFixture.h"

namespace tovik::testing {
namespace {

using State = DictationState;
using TStep = Step<Transcription>;
using CStep = Step<std::optional<std::string>>;
using IStep = Step<Nothing>;
constexpr const char* kDot = " \u00b7 ";

// One dictation with a different duration in each phase, so that a number in the wrong field shows
// up. The clock is moved by hand: 3.4 s of recording, then 1 s, which covers the 0.82 + 0.004 +
// 0.15 = 0.974 s of processing. Everything asserted below is therefore final by the time it is
// read.
TEST_F(ControllerTest, TheWholeRoadFromPressToInsertedText) {
  controller->contextProvider = [] {
    DictationContext context;
    context.language = DictationLanguage::ru;
    context.vocabulary = {"Kubernetes"};
    context.targetAppBundleID = "org.example.editor";
    return context;
  };
  int focusChecks = 0;
  // The outer function runs when the target is captured, and the check it returns runs later,
  // before delivery. The increment makes the check answer true and also counts it, so the test can
  // require that a job asks exactly once.
  controller->captureTarget = [&] { return [&] { return ++focusChecks > 0; }; };
  // The spaces and the newline around the text are there to be trimmed: both the cleaner's input
  // and the record's rawText are expected without them. The note in the last field has to come out
  // again in the end line.
  transcriber->script.then(TStep::value(Transcription{"  привет мир \n", "ru", 0.5, {"asr.loopCollapsed"}}, 0.82));
  cleaner->script.then(CStep::value(std::string("Привет, мир."), 0.004));
  inserter->script.then(IStep::value({}, 0.15));

  controller->pressBegan();
  clock.advance(3.4);
  controller->pressEnded();
  clock.advance(1);

  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Dictation #1 start: hold",
                       "Dictation #1 stop: release, audio 3.4s",
                       std::string("Dictation #1 end: inserted") + kDot + "audio 3.4s" + kDot + "asr 0.82s" + kDot +
                           "lang ru" + kDot + "clean 0.004s (-)" + kDot + "asr.loopCollapsed" + kDot + "insert 0.15s",
                   }));
  EXPECT_EQ(outcomes, (std::vector<DictationOutcome>{DictationOutcome::inserted()}));
  ASSERT_EQ(transcriber->calls.size(), 1u);
  // The whole take reaches the recogniser: 3.4 s at 16000 samples per second is 54400.
  EXPECT_EQ(transcriber->calls[0].samples, 54400u);
  EXPECT_EQ(transcriber->calls[0].context.vocabulary, (std::vector<std::string>{"Kubernetes"}));
  EXPECT_EQ(cleaner->inputs, (std::vector<std::string>{"привет мир"})) << "the cleaner gets the trimmed text";
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"Привет, мир."}));
  EXPECT_EQ(focusChecks, 1);
  EXPECT_TRUE(clipboard.empty());

  ASSERT_EQ(records.size(), 1u);
  const DictationRecord& record = records[0];
  EXPECT_EQ(record.rawText, "привет мир");
  EXPECT_EQ(record.cleanedText, "Привет, мир.");
  EXPECT_EQ(record.targetAppBundleID, "org.example.editor");
  EXPECT_DOUBLE_EQ(record.audioDuration, 3.4);
  EXPECT_NEAR(record.transcriptionDuration, 0.82, 1e-9);
  EXPECT_NEAR(record.cleaningDuration, 0.004, 1e-9);
  EXPECT_NEAR(record.insertionDuration, 0.15, 1e-9);
  EXPECT_EQ(record.cleaningPath, std::nullopt);
  EXPECT_TRUE(record.inserted);
  EXPECT_EQ(record.detectedLanguage, "ru");
  // The wall clock stands 4.4 s after the press and the insertion returned at 3.4 + 0.974 = 4.374
  // s, so the record must be 0.026 s old. A date taken at the press or at the release would give
  // 4.4 or 1.
  EXPECT_NEAR(std::chrono::duration<double>(clock.wallNow() - record.date).count(), 4.4 - 3.4 - 0.974, 1e-6)
      << "built when the insertion returned";
  EXPECT_FALSE(controller->resultWasHandsFree());

  // A change is a pair of the old and the new state. The new ones in order are the road as the
  // user sees it, with no phase skipped or repeated.
  std::vector<State> shown;
  for (const auto& change : changes) shown.push_back(change.second);
  EXPECT_EQ(shown, (std::vector<State>{State::recording(false), State::transcribing(), State::cleaning(),
                                       State::inserting(), State::idle()}));
}

// One row of the table below: how to bend an otherwise successful dictation, and what must be seen
// of it afterwards.
struct Ending {
  const char* what;
  // Runs after the common hooks and the fallback transcript are set and before the key is pressed,
  // so a row can override anything the test has prepared.
  std::function<void(ControllerTest&)> arrange;
  std::string endLine;  // after "Dictation #1 end: "
  std::optional<DictationOutcome> outcome;
  // Three cases: absent means no record at all, false a record of text that was not inserted, true
  // a record counted as inserted.
  std::optional<bool> recordInserted;  // absent: no record
  // True expects exactly one copy, and of the whole text "раз два". A row whose clipboard should
  // hold part of the text does not fit here and needs a test of its own.
  bool copied;
  // The message of the last error state, absent when there was none. The notice that the text was
  // copied is shown through that same kind of state, so the clipboard rows fill this in too.
  std::optional<std::string> shown;
};

// A case's description as a test name: its letters and digits.
std::string testNameOf(const char* what) {
  // GoogleTest takes parameter names made of letters, digits and underscores and wants them unique
  // within a suite. "focus lost" becomes "focuslost", so two descriptions that differ in spaces or
  // punctuation alone would collide. The cast is needed because isalnum is undefined for a
  // negative char.
  std::string name;
  for (const char* c = what; *c; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

// Joins the fixture with the row as parameter. The rows' arrange functions get the fixture by
// reference and reach into its fakes from outside the class, so the members they use must be
// accessible there.
class ProcessingEndings : public ControllerTest, public ::testing::WithParamInterface<Ending> {};

// Runs one row from a 2 s hold to the cleared display. The 5 s afterwards are enough for the
// slowest row: 0.5 s of recognition, 0.1 s of insertion and 3 s of message make 3.6 s.
TEST_P(ProcessingEndings, EachEndingHasItsLineOutcomeRecordAndMessage) {
  const Ending& ending = GetParam();
  controller->emptyResultMessage = [] { return "Ничего не распознано"; };
  controller->errorMessage = [](const std::exception_ptr& error) { return "Ошибка: " + DictationController::describe(error); };
  // The fallback answers a call for which no step was queued with then(). A row that queues its
  // own recognition step replaces this transcript for the one job; the other rows get "раз два"
  // after 0.5 s.
  transcriber->script.setFallback(TStep::value(Transcription{"раз два", "ru", 0, {"asr.note"}}, 0.5));
  ending.arrange(*this);
  hold(2);
  clock.advance(5);

  EXPECT_EQ(endLines(), (std::vector<std::string>{"Dictation #1 end: " + ending.endLine}));
  ASSERT_EQ(outcomes.size(), 1u);
  // Compares a plain outcome with an optional one: a row that left its outcome empty would fail
  // here, not skip the check.
  EXPECT_EQ(outcomes[0], ending.outcome);
  // The condition asks whether the optional holds a value, not what the value is: a row with false
  // still expects one record. It is an ASSERT because the next lines index into records.
  ASSERT_EQ(records.size(), ending.recordInserted ? 1u : 0u);
  if (ending.recordInserted) {
    EXPECT_EQ(records[0].inserted, *ending.recordInserted);
  }
  EXPECT_EQ(clipboard, ending.copied ? std::vector<std::string>{"раз два"} : std::vector<std::string>{});
  std::optional<std::string> shown;
  // Each error state overwrites the one before, so the last message wins. It has to be collected
  // from the changes, because the state itself is idle again by now.
  for (const auto& [old, now] : changes) {
    if (now.kind() == State::Kind::error) shown = now.message();
  }
  EXPECT_EQ(shown, ending.shown);
  EXPECT_EQ(state(), State::idle()) << "every display is cleared after 3 s";
}

Error insertError() { return collaboratorError("InsertError", "pasteRejected", "Вставка не удалась."); }

const std::string kTimes = std::string(kDot) + "audio 2.0s" + kDot + "asr 0.50s";
// The fields of a job that came as far as delivery. Cleaning takes no time in these rows, hence
// 0.000s, and asr.note comes from the fallback transcript.
const std::string kNotes13 = std::string(kDot) + "lang ru" + kDot + "clean 0.000s (-)" + kDot + "asr.note";

// The rows follow the phases in order, and the line grows with the progress made. A failed
// recognition has the audio length alone; an empty text or a failed cleaning adds the recognition
// time and its note. The language and the cleaning time stand exactly where a record is expected,
// and an insertion time appears only in the lines that say inserted. The last row marks a
// difference: the transcript is trimmed before it is judged empty, while a cleaned text of two
// spaces is still delivered.
INSTANTIATE_TEST_SUITE_P(
    DictationController, ProcessingEndings,
    ::testing::Values(
        Ending{"recognition failed",
               [](ControllerTest& t) {
                 // The three strings end up in different places: type and code, joined by a dot,
                 // in the end line and the outcome, the third in the message on screen.
                 t.transcriber->script.then(TStep::fail(collaboratorError("TranscriberError", "decodeFailed", "Сбой.")));
               },
               "failed(TranscriberError.decodeFailed)" + std::string(kDot) + "audio 2.0s",
               DictationOutcome::failed("TranscriberError.decodeFailed"), std::nullopt, false,
               "Ошибка: Сбой."},
        Ending{"empty transcript",
               [](ControllerTest& t) {
                 // Holds a no-break space (U+00A0) and an em space (U+2003) besides the ASCII
                 // ones. Trimming that knew ASCII alone would leave these two and pass the text on
                 // as if something had been said.
                 t.transcriber->script.then(TStep::value(Transcription{" \n\u00a0\u2003", "ru", 0, {"asr.note"}}, 0.5));
               },
               "dropped.emptyTranscription" + kTimes + kDot + "asr.note", DictationOutcome::emptyTranscription(),
               std::nullopt, false, "Ничего не распознано"},
        Ending{"cleaning failed",
               [](ControllerTest& t) { t.cleaner->script.then(CStep::fail(collaboratorError("CleanerError", "broken", "Очистка."))); },
               "failed(CleanerError.broken)" + kTimes + kDot + "asr.note", DictationOutcome::failed("CleanerError.broken"),
               std::nullopt, false, "Ошибка: Очистка."},
        Ending{"empty after cleaning",
               [](ControllerTest& t) { t.cleaner->script.then(CStep::value(std::string())); },
               "dropped.emptyAfterCleaning" + kTimes + kDot + "asr.note", DictationOutcome::emptyAfterCleaning(),
               std::nullopt, false, "Ничего не распознано"},
        Ending{"focus lost",
               [](ControllerTest& t) { t.controller->captureTarget = [] { return [] { return false; }; }; },
               "clipboard(targetChanged)" + kTimes + kNotes13, DictationOutcome::clipboard("targetChanged"), false, true,
               "Текст скопирован — вставьте Ctrl+V"},
        Ending{"focus lost to a field that must never get the text: nothing is copied",
               [](ControllerTest& t) {
                 // The check captured with the job says the focus is gone, which leads to a look
                 // at what has it now. The refusal set below then turns a clipboard copy into a
                 // failure. The text is still not lost: the row expects a record with inserted
                 // false.
                 t.controller->captureTarget = [] { return [] { return false; }; };
                 t.inserter->focusedRefuses = std::make_exception_ptr(
                     collaboratorError("InsertError", "passwordField", "Не в поле пароля."));
               },
               "failed(InsertError.passwordField)" + kTimes + kNotes13,
               DictationOutcome::failed("InsertError.passwordField"), false, false, "Ошибка: Не в поле пароля."},
        Ending{"focus lost and the new focus could not be looked at: the clipboard",
               [](ControllerTest& t) {
                 t.controller->captureTarget = [] { return [] { return false; }; };
                 // A look that fails is not a refusal. The outcome stays targetChanged and the
                 // text is copied as after any lost focus; the look's own error appears neither in
                 // the line nor in the message.
                 t.inserter->lookFails = std::make_exception_ptr(collaboratorError("AtspiError", "timeout", "Нет ответа."));
               },
               "clipboard(targetChanged)" + kTimes + kNotes13, DictationOutcome::clipboard("targetChanged"), false, true,
               "Текст скопирован — вставьте Ctrl+V"},
        Ending{"focus lost, no focus check on the job",
               [](ControllerTest& t) { t.controller->isTargetStillFocused = [] { return false; }; },
               "clipboard(targetChanged)" + kTimes + kNotes13, DictationOutcome::clipboard("targetChanged"), false, true,
               "Текст скопирован — вставьте Ctrl+V"},
        Ending{"insertion failed",
               [](ControllerTest& t) { t.inserter->script.then(IStep::fail(insertError(), 0.1)); },
               "clipboard(insertFailed.InsertError.pasteRejected)" + kTimes + kNotes13,
               DictationOutcome::clipboard("insertFailed.InsertError.pasteRejected"), false, true,
               "Вставка не удалась. Текст скопирован — вставьте Ctrl+V"},
        Ending{"typed, not pasted: the line says so and why",
               [](ControllerTest& t) { t.inserter->note = "typed (the clipboard could not be saved: a read stalled)"; },
               "inserted" + kTimes + kNotes13 + kDot + "insert 0.00s" + kDot +
                   "typed (the clipboard could not be saved: a read stalled)",
               DictationOutcome::inserted(), true, false, std::nullopt},
        Ending{"typing failed: the line says it was typed",
               [](ControllerTest& t) {
                 // Here the inserter's note is set together with a failure: it still closes the
                 // line, although a failed insertion has no insertion time there.
                 t.inserter->script.then(IStep::fail(insertError(), 0.1));
                 t.inserter->note = "typed";
               },
               "clipboard(insertFailed.InsertError.pasteRejected)" + kTimes + kNotes13 + kDot + "typed",
               DictationOutcome::clipboard("insertFailed.InsertError.pasteRejected"), false, true,
               "Вставка не удалась. Текст скопирован — вставьте Ctrl+V"},
        Ending{"insertion refused: the target must never get the text",
               [](ControllerTest& t) {
                 // The same error type as in the rows above leads to another ending because of
                 // afterFailure: with nowhere the outcome is failed instead of clipboard, nothing
                 // is copied, and the error is shown without the hint to paste.
                 t.inserter->script.then(IStep::fail(
                     collaboratorError("InsertError", "passwordField", "Не в поле пароля."), 0.1));
                 t.inserter->afterFailure = InsertionFallback::nowhere;
               },
               "failed(InsertError.passwordField)" + kTimes + kNotes13,
               DictationOutcome::failed("InsertError.passwordField"), false, false, "Ошибка: Не в поле пароля."},
        Ending{"insertion cancelled by the inserter",
               [](ControllerTest& t) { t.inserter->script.then(IStep::cancellation(0.1)); },
               "cancelledWhileProcessing(other), paste already sent" + kTimes + kNotes13,
               DictationOutcome::cancelledProcessing(DictationCancelReason::other, true), true, false, std::nullopt},
        Ending{"recognition cancelled by the recogniser",
               [](ControllerTest& t) { t.transcriber->script.then(TStep::cancellation(0.5)); },
               "cancelledWhileProcessing(other)" + std::string(kDot) + "audio 2.0s",
               DictationOutcome::cancelledProcessing(DictationCancelReason::other, false), std::nullopt, false,
               std::nullopt},
        Ending{"a cleaned text of spaces is still text",
               [](ControllerTest& t) { t.cleaner->script.then(CStep::value(std::string("  "))); },
               "inserted" + kTimes + kNotes13 + kDot + "insert 0.00s", DictationOutcome::inserted(), true, false,
               std::nullopt}),
    [](const ::testing::TestParamInfo<Ending>& info) { return testNameOf(info.param.what); });

// Cancels one job in recognition, one in cleaning and one in insertion, all on the same
// controller, so each round also shows that the previous cancellation left the queue usable.
TEST_F(ControllerTest, CancellingInEveryPhaseEndsTheJobWithTheReason) {
  transcriber->script.setFallback(TStep::value(Transcription{"текст", "ru", 0, {"asr.note"}}, 1));
  cleaner->script.setFallback(CStep::value(std::nullopt, 1));
  inserter->script.setFallback(IStep::value({}, 1));
  // Each phase takes 1 s, so 0.5, 1.5 and 2.5 s after the release fall in the middle of
  // recognition, cleaning and insertion. Once the insertion has begun the text may already be in
  // the target, so the third job alone keeps a record and says that the paste was sent.
  const struct {
    double after;  // seconds after the release
    const char* line;
    bool recorded;
  } phases[] = {
      {0.5, "cancelledWhileProcessing(escape) \u00b7 audio 1.0s", false},
      {1.5, "cancelledWhileProcessing(escape) \u00b7 audio 1.0s \u00b7 asr 1.00s \u00b7 asr.note", false},
      {2.5,
       "cancelledWhileProcessing(escape), paste already sent \u00b7 audio 1.0s \u00b7 asr 1.00s \u00b7 lang ru \u00b7 "
       "clean 1.000s (-) \u00b7 asr.note",
       true},
  };
  for (const auto& phase : phases) {
    lines.clear();
    records.clear();
    // The outcomes pile up over the rounds while lines and records are cleared, so the new one is
    // counted from here.
    const auto before = outcomes.size();
    hold(1);
    clock.advance(phase.after);
    controller->handle(HotkeyEvent::cancel, DictationMode::holdToTalk, DictationCancelReason::escape);
    // Idle at once, before the clock moves: the display does not wait for the cancelled job to
    // unwind. The second check, after 5 s, catches a job that changes the state late.
    EXPECT_EQ(state(), State::idle()) << phase.after;
    clock.advance(5);
    // Dictation numbers run on through the loop, so the expected one is taken from the number of
    // recordings started.
    const std::string n = std::to_string(recorder->starts);
    EXPECT_EQ(endLines(), (std::vector<std::string>{"Dictation #" + n + " end: " + phase.line})) << phase.after;
    EXPECT_EQ(outcomes.size(), before + 1);
    EXPECT_EQ(records.size(), phase.recorded ? 1u : 0u) << phase.after;
    EXPECT_EQ(state(), State::idle()) << "nothing is shown for a cancellation";
  }
  EXPECT_EQ(inserter->texts.size(), 1u) << "only the third job reached the inserter";
}

// A quit (the menu's Quit, SIGTERM, a logout) ends the program right after it cancels: the
// stores close and the controller goes without its cut jobs ever resuming. A dictation cut in
// its delivery keeps its record all the same, handed over by the quit itself, once.
struct QuitCut {
  const char* what;
  std::function<void(ControllerTest&)> arrange;
  bool inserted;  // some of the text may have reached the target
};

class QuitDuringDelivery : public ControllerTest, public ::testing::WithParamInterface<QuitCut> {};

// Cuts a hands-free dictation 1 s into its delivery by a quit. The clock stands still between the
// quit and the checks of the record, so these pass only if cancelEverything hands the record over
// itself, without waiting for the job to resume.
TEST_P(QuitDuringDelivery, KeepsTheRecordBeforeTheProgramEnds) {
  transcriber->script.setFallback(TStep::value(Transcription{"раз два три", "ru", 0, {}}, 0.5));
  GetParam().arrange(*this);
  controller->pressBegan();
  controller->toggleLock();
  clock.advance(1);
  controller->toggleLock();
  clock.advance(1.5);  // recognised after 0.5 s, delivering for 1 s
  ASSERT_EQ(state(), State::inserting());

  controller->cancelEverything(DictationCancelReason::quit);
  ASSERT_EQ(records.size(), 1u) << "handed over at the quit, before the stores close";
  EXPECT_EQ(records[0].rawText, "раз два три");
  EXPECT_EQ(records[0].cleanedText, "раз два три");
  EXPECT_EQ(records[0].inserted, GetParam().inserted);
  // The insertion is still running, so its time is counted up to the quit: 1.5 s after the stop,
  // less 0.5 s of recognition.
  EXPECT_NEAR(records[0].insertionDuration, 1, 1e-9);
  EXPECT_NEAR(std::chrono::duration<double>(clock.wallNow() - records[0].date).count(), 0, 1e-6);
  EXPECT_TRUE(controller->resultWasHandsFree());
  EXPECT_EQ(lines.back(), "Dictation #1 record kept: quit during delivery");

  // Should the cut job still end before the program does, it reports nothing twice.
  clock.advance(60);
  // The 60 s outlast the 30 s step in each row, so even a delivery that ignores the cancellation
  // has returned by now. It may write its one end line, but neither a second record nor a copy.
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(endLines().size(), 1u);
  EXPECT_TRUE(clipboard.empty());
  // Destroying the controller must not hand the record over again either.
  controller.reset();
  EXPECT_EQ(records.size(), 1u);
}

// A plain step gives way to the cancellation, a stubborn one runs its full time. In the third row
// the job is still looking at the new focus: its state is inserting like the others', but nothing
// was sent, so its record says not inserted.
INSTANTIATE_TEST_SUITE_P(
    DictationController, QuitDuringDelivery,
    ::testing::Values(
        QuitCut{"typing that stops at the cancellation",
                [](ControllerTest& t) { t.inserter->script.then(IStep::value({}, 30)); }, true},
        QuitCut{"typing that runs on to its end", [](ControllerTest& t) { t.inserter->script.then(IStep::value({}, 30).stubborn()); },
                true},
        QuitCut{"focus lost, what has it now looked at",
                [](ControllerTest& t) {
                  // Losing the focus is what makes the job look at all; the 30 s then hold it in
                  // that look when the quit comes.
                  t.controller->captureTarget = [] { return [] { return false; }; };
                  t.inserter->lookSeconds = 30;
                },
                false}),
    [](const ::testing::TestParamInfo<QuitCut>& info) { return testNameOf(info.param.what); });

// Job 1, cancelled with escape, goes on inside its paste for `pasteSeconds` (the keys are
// posted); job 2 reaches its delivery and waits for that paste to end.
void secondJobWaitsForACancelledPaste(ControllerTest& t, double pasteSeconds) {
  // Stubborn, so the paste outlives its cancellation. The order matters: recognition and cleaning
  // take no time by default, so 0.01 s after the release job 1 is already inside its paste when it
  // is cancelled. Job 2 is held for no time and gets its sound from the queued take instead, 8000
  // samples or 0.5 s. The final run() lets it reach its delivery without moving the clock, so job
  // 1's paste is still going on return.
  t.inserter->script.then(IStep::value({}, pasteSeconds).stubborn());
  t.hold(1);
  t.clock.advance(0.01);
  t.controller->cancel(DictationCancelReason::escape);
  t.recorder->takes.push_back(AudioBuffer(std::vector<float>(8000, 0.1f)));
  t.hold(0);
  t.run();
}

// Job 1, cancelled, is still inside its paste and job 2 waits for it: a quit keeps both.
TEST_F(ControllerTest, AQuitKeepsTheRecordOfAJobCancelledInsideItsPasteAndOfTheOneWaitingForIt) {
  secondJobWaitsForACancelledPaste(*this, 60);
  // The state shown is job 2's, since job 1 was cancelled. Neither has a record yet: job 1 gets
  // one when its paste returns, job 2 has not delivered.
  ASSERT_EQ(state(), State::inserting());
  ASSERT_TRUE(records.empty());

  controller->cancelEverything(DictationCancelReason::quit);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].inserted) << "job 1 is inside its paste";
  EXPECT_FALSE(records[1].inserted) << "job 2 sent nothing";
  clock.advance(120);
  EXPECT_EQ(records.size(), 2u);
}

// The look takes 1 s and the cancellation comes after 0.5 s, while the job is in its insertion
// phase but has sent nothing. The line therefore ends as it does for a cancellation before
// delivery, without language and cleaning time.
TEST_F(ControllerTest, ACancellationWhileTheNewFocusIsLookedAtCopiesNothing) {
  controller->captureTarget = [] { return [] { return false; }; };
  inserter->lookSeconds = 1;
  hold(1);
  clock.advance(0.5);
  ASSERT_EQ(inserter->looks, 1);
  controller->handle(HotkeyEvent::cancel, DictationMode::holdToTalk, DictationCancelReason::escape);
  clock.advance(5);
  EXPECT_EQ(endLines(), (std::vector<std::string>{"Dictation #1 end: cancelledWhileProcessing(escape)" + std::string(kDot) +
                                                  "audio 1.0s" + kDot + "asr 0.00s"}))
      << "not \"paste already sent\": nothing was";
  EXPECT_TRUE(clipboard.empty());
  EXPECT_TRUE(inserter->texts.empty());
}

// Two jobs, two ends of the insertion time. The first fails after 0.1 s and then copies for 0.5 s:
// 0.1 is recorded. The second finds the focus lost, so the copy is its whole delivery: 0.5 is
// recorded.
TEST_F(ControllerTest, TheInsertionTimeEndsWhenTheInsertionFailsOrTheCopyIsDone) {
  // A slow clipboard: the copy takes 0.5 s of the insertion phase.
  controller->copyToClipboard = [this](const std::string& text, InsertionFallback) {
    clipboard.push_back(text);
    // Moving the clock inside the hook is what makes the copy take time.
    clock.advance(0.5);
  };
  inserter->script.then(IStep::fail(insertError(), 0.1));
  hold(1);
  clock.advance(2);
  // Set only now, so that the first job still finds its target and gets as far as the failing
  // insertion.
  controller->isTargetStillFocused = [] { return false; };
  hold(1);
  clock.advance(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NEAR(records[0].insertionDuration, 0.1, 1e-9) << "a failed insertion: until it failed, not the copy";
  EXPECT_NEAR(records[1].insertionDuration, 0.5, 1e-9) << "focus lost: until the copy was done";
}

// For each place the inserter can name, both the copy and the notice must get it. If they
// disagreed, the user would be told to paste from where the text is not.
TEST_F(ControllerTest, AFailedInsertionsTextGoesWhereTheInserterSaysAndTheNoticeIsTold) {
  std::vector<InsertionFallback> told;
  controller->fallbackMessage = [&](const DictationController::DeliveryFallback& fallback) {
    told.push_back(fallback.where);
    return std::string("x");
  };
  const std::vector<InsertionFallback> places{InsertionFallback::clipboard, InsertionFallback::terminalClipboard,
                                              InsertionFallback::primarySelection};
  for (const InsertionFallback where : places) {
    inserter->afterFailure = where;
    inserter->script.then(IStep::fail(insertError(), 0.1));
    hold(1);
    clock.advance(5);
  }
  EXPECT_EQ(copiedTo, places);
  EXPECT_EQ(told, places);
}

// The focus moved on (to a terminal, to xterm) before the delivery: the text goes where the paste
// of what has the focus now finds it, and the notice names that paste; the target the
// previous insertion failed in has no say.
TEST_F(ControllerTest, AfterALostFocusTheTextGoesWhereThePasteOfWhatHasTheFocusFindsIt) {
  std::vector<DictationController::DeliveryFallback::Kind> kinds;
  std::vector<InsertionFallback> told;
  controller->fallbackMessage = [&](const DictationController::DeliveryFallback& fallback) {
    kinds.push_back(fallback.kind);
    told.push_back(fallback.where);
    return std::string("x");
  };
  // The first job fails with primarySelection as its place, while the loop below starts with
  // clipboard. An answer kept from this insertion would thus show in the first round.
  inserter->afterFailure = InsertionFallback::primarySelection;
  inserter->script.then(IStep::fail(insertError(), 0.1));
  hold(1);
  clock.advance(5);
  ASSERT_EQ(told, std::vector<InsertionFallback>{InsertionFallback::primarySelection});
  told.clear();
  kinds.clear();
  copiedTo.clear();

  controller->captureTarget = [] { return [] { return false; }; };
  const std::vector<InsertionFallback> places{InsertionFallback::clipboard, InsertionFallback::terminalClipboard,
                                              InsertionFallback::primarySelection};
  for (const InsertionFallback where : places) {
    // What the look at the present focus reports; afterFailure still says primarySelection
    // throughout the loop.
    inserter->focusedPaste = where;
    hold(1);
    clock.advance(5);
  }
  EXPECT_EQ(copiedTo, places);
  EXPECT_EQ(told, places);
  EXPECT_EQ(kinds, std::vector<DictationController::DeliveryFallback::Kind>(
                       3, DictationController::DeliveryFallback::Kind::targetChanged));
}

// Typing that stopped part-way: what the target got stays there, so the clipboard holds only
// the part never sent (a paste completes the text without repeating its start), while the
// record keeps the whole text (pasting the last dictation again gives all of it).
TEST_F(ControllerTest, AnInsertionStoppedPartWayLeavesOnlyTheUnsentRestOnTheClipboard) {
  transcriber->script.setFallback(TStep::value(Transcription{"раз два три", "ru", 0, {}}, 0.5));
  inserter->script.then(IStep::fail(insertError(), 0.1));
  // The part of "раз два три" that the target did not get. The copy must take this instead of the
  // whole text.
  inserter->unsent = "два три";
  hold(1);
  clock.advance(5);
  EXPECT_EQ(clipboard, std::vector<std::string>{"два три"});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].cleanedText, "раз два три");
  EXPECT_FALSE(records[0].inserted);
  EXPECT_EQ(endLines(), (std::vector<std::string>{"Dictation #1 end: clipboard(insertFailed.InsertError.pasteRejected)" +
                                                  std::string(kDot) + "audio 1.0s" + kDot + "asr 0.50s" + kDot +
                                                  "lang ru" + kDot + "clean 0.000s (-)"}));
}

// Typing that stopped because its keys would have reached another window (the focus left the
// target, or the target went): the target keeps the start it got, and the rest is a lost
// focus's text: on the clipboard with that notice, or nowhere when a password field has the
// focus now. Never told inserted; the record keeps the whole text.
TEST_F(ControllerTest, ATypingThatLostItsWindowLeavesItsRestWhereALostFocusPutsIt) {
  controller->errorMessage = [](const std::exception_ptr& error) { return "Ошибка: " + DictationController::describe(error); };
  transcriber->script.setFallback(TStep::value(Transcription{"раз два три", "ru", 0, {}}, 0.5));
  const auto refusal = std::make_exception_ptr(collaboratorError("InsertError", "passwordField", "Не в поле пароля."));
  const struct {
    const char* what;
    std::exception_ptr focusedRefuses;
    bool cancelWhileLooking;
    std::vector<std::string> copied;
    std::string end;  // the end line's outcome
    DictationOutcome outcome;
    std::optional<std::string> shown;
  } cases[] = {
      {"the rest on the clipboard", nullptr, false, {"два три"}, "clipboard(targetChanged)",
       DictationOutcome::clipboard("targetChanged"), "Текст скопирован — вставьте Ctrl+V"},
      {"a password field has the focus now", refusal, false, {}, "failed(InsertError.passwordField)",
       DictationOutcome::failed("InsertError.passwordField"), "Ошибка: Не в поле пароля."},
      {"cancelled while the focus is looked at: the start was sent", nullptr, true, {},
       "cancelledWhileProcessing(escape), paste already sent",
       DictationOutcome::cancelledProcessing(DictationCancelReason::escape, true), std::nullopt},
  };
  // The controller is kept over the cases, so the dictation numbers go on: 1, 2, 3.
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clipboard.clear();
    changes.clear();
    records.clear();
    inserter->script.then(IStep::fail(collaboratorError("KeyEventPostingError", "targetLost", "Фокус ушёл."), 0.1));
    inserter->unsent = "два три";
    // Marks the failure as a lost window. Without it the same failed step would end as
    // insertFailed, as in the test above; with it the job goes on to look at the present focus and
    // ends as targetChanged.
    inserter->lost = true;
    inserter->note = "typed";
    inserter->focusedRefuses = c.focusedRefuses;
    inserter->lookSeconds = c.cancelWhileLooking ? 1 : 0;
    hold(1);
    // Recognition takes 0.5 s and the typing stops 0.1 s later, so the look begins at 0.6 s. At
    // 1.2 s the third case is in the middle of its 1 s look and can be cancelled there; in the
    // other two the look takes no time and the job has ended.
    clock.advance(1.2);  // recognised, typed and stopped: looking at the focus
    if (c.cancelWhileLooking) controller->cancel(DictationCancelReason::escape);
    clock.advance(5);
    EXPECT_EQ(clipboard, c.copied);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].cleanedText, "раз два три");
    EXPECT_EQ(records[0].inserted, c.cancelWhileLooking) << "counted as sent only as a cancelled paste is";
    EXPECT_EQ(outcomes.back(), c.outcome);
    EXPECT_EQ(endLines().back(), "Dictation #" + std::to_string(++id) + " end: " + c.end + kDot + "audio 1.0s" + kDot +
                                     "asr 0.50s" + kDot + "lang ru" + kDot + "clean 0.000s (-)" + kDot + "typed");
    std::optional<std::string> shown;
    for (const auto& [old, now] : changes) {
      if (now.kind() == State::Kind::error) shown = now.message();
    }
    EXPECT_EQ(shown, c.shown);
  }
}

// Shows that a cancelled job still holds back the next one for as long as its paste runs, though
// the display has long moved on.
TEST_F(ControllerTest, AfterACancellationPastesNeverOverlap) {
  // Job 1's paste keeps going after its cancellation (the keys are posted, the clipboard is
  // restored later); job 2 reaches its insertion while that paste still runs.
  inserter->script.then(IStep::cancellation(0.6).stubborn());
  inserter->script.then(IStep::value({}, 0.1));
  hold(1);
  clock.advance(0.01);
  ASSERT_EQ(state(), State::inserting());
  controller->cancel(DictationCancelReason::escape);
  recorder->takes.push_back(AudioBuffer(std::vector<float>(8000, 0.1f)));
  hold(0);  // job 2: recognised and cleaned at once
  run();
  EXPECT_EQ(inserter->activity.active, 1) << "job 2 waits for job 1's paste";
  EXPECT_EQ(inserter->texts.size(), 1u);
  // Long enough for both: job 1's paste has 0.59 s left and job 2's takes 0.1 s.
  clock.advance(1);
  ASSERT_EQ(inserter->activity.startedAt.size(), 2u);
  // The peak is the largest number of insertions active at once; it catches an overlap that was
  // over before this check.
  EXPECT_EQ(inserter->activity.peak, 1);
  EXPECT_GE(inserter->activity.startedAt[1], inserter->activity.endedAt[0]);
  EXPECT_EQ(endLines(), (std::vector<std::string>{
                            "Dictation #1 end: cancelledWhileProcessing(escape), paste already sent \u00b7 audio 1.0s "
                            "\u00b7 asr 0.00s \u00b7 lang ru \u00b7 clean 0.000s (-)",
                            "Dictation #2 end: inserted \u00b7 audio 0.5s \u00b7 asr 0.00s \u00b7 lang ru \u00b7 clean "
                            "0.000s (-) \u00b7 insert 0.69s"}));
  ASSERT_EQ(records.size(), 2u);
  // Job 2 is ready 0.01 s into job 1's paste of 0.6 s, waits 0.59 s and inserts for 0.1 s: 0.69 s.
  EXPECT_NEAR(records[1].insertionDuration, 0.69, 1e-9) << "the wait for the other paste counts as insertion time";
}

TEST_F(ControllerTest, AfterACancellationTheClipboardFallbackWaitsForTheOtherPaste) {
  // Job 1's paste still owns the clipboard after its cancellation and restores it at its end:
  // job 2, whose target lost focus, must neither ask for focus nor copy before that end.
  inserter->script.then(IStep::cancellation(0.6).stubborn());
  hold(1);
  clock.advance(0.01);
  ASSERT_EQ(state(), State::inserting());
  controller->cancel(DictationCancelReason::escape);
  std::vector<double> askedAt, copiedAt;
  // Installed after job 1 has passed its own focus check, so the one time noted is job 2's.
  controller->isTargetStillFocused = [&] {
    askedAt.push_back(clock.continuous());
    return false;
  };
  controller->copyToClipboard = [&](const std::string& text, InsertionFallback) {
    clipboard.push_back(text);
    copiedAt.push_back(clock.continuous());
  };
  recorder->takes.push_back(AudioBuffer(std::vector<float>(8000, 0.1f)));
  hold(0);
  clock.advance(1);
  ASSERT_EQ(inserter->activity.endedAt.size(), 1u);
  ASSERT_EQ(askedAt.size(), 1u);
  ASSERT_EQ(copiedAt.size(), 1u);
  EXPECT_GE(askedAt[0], inserter->activity.endedAt[0]) << "focus is asked once the other paste has ended";
  EXPECT_GE(copiedAt[0], inserter->activity.endedAt[0]) << "the copy is not undone by the other paste's restore";
  EXPECT_EQ(clipboard, (std::vector<std::string>{"привет мир"}));
  EXPECT_EQ(outcomes.back(), DictationOutcome::clipboard("targetChanged"));
}

TEST_F(ControllerTest, AJobCancelledWhileWaitingForAnotherPasteSendsNothing) {
  secondJobWaitsForACancelledPaste(*this, 0.6);
  ASSERT_EQ(state(), State::inserting());
  // Job 1 has already been cancelled with escape, so this one is for job 2, which is still waiting
  // for its turn.
  controller->cancel(DictationCancelReason::otherKey);
  clock.advance(1);
  EXPECT_EQ(inserter->texts.size(), 1u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Dictation #2 end: cancelledWhileProcessing(otherKey) \u00b7 audio 0.5s \u00b7 asr 0.00s"),
            1);
  // Job 2 comes first: it ends while it waits, job 1 only when its paste returns. Job 1's step
  // gives a value, not a cancellation, and the result of the paste decides its outcome.
  EXPECT_EQ(outcomes, (std::vector<DictationOutcome>{
                          DictationOutcome::cancelledProcessing(DictationCancelReason::otherKey, false),
                          DictationOutcome::inserted()}))
      << "job 1's paste returned successfully, so it counts as inserted despite its cancellation";
  ASSERT_EQ(records.size(), 1u) << "job 2 sent nothing";
  EXPECT_EQ(records[0].cleanedText, "привет мир");
}

// Mixes the ways a dictation can end in one run and counts lines and outcomes. The recogniser's
// steps are used up in the order of its calls; jobs 4 and 5 are dropped before it, so the fourth
// step belongs to job 6.
TEST_F(ControllerTest, EveryDictationEndsWithExactlyOneLineAndOneOutcome) {
  controller->emptyResultMessage = [] { return "Ничего не распознано"; };
  transcriber->script.then(TStep::value(Transcription{"раз", "ru", 0, {}}, 2));            // 1 inserted
  transcriber->script.then(TStep::fail(collaboratorError("TranscriberError", "x", "Сбой."), 1));  // 2 failed
  transcriber->script.then(TStep::value(Transcription{"", "ru", 0, {}}, 1));               // 3 empty
  transcriber->script.then(TStep::value(Transcription{"два", "ru", 0, {}}, 3));            // 6 cancelled
  // Three holds in a row: jobs 2 and 3 are recorded while job 1 is in its 2 s of recognition, so
  // they have to queue.
  hold(1);
  hold(1);
  hold(1);
  recorder->takes.push_back(AudioBuffer(std::vector<float>(100, 0.1f)));
  hold(0);  // 4 too short
  // A full second, so it is not dropped for its length; all samples are zero, so it counts as
  // silence.
  recorder->takes.push_back(AudioBuffer(std::vector<float>(16000, 0.0f)));
  hold(0);  // 5 silent
  clock.advance(10);
  hold(1);  // 6, cancelled while recognised
  clock.advance(1);
  controller->cancel(DictationCancelReason::escape);
  controller->pressBegan();  // 7, cancelled while recording
  clock.advance(0.1);
  controller->cancel(DictationCancelReason::escape);
  recorder->failNextStart = std::make_exception_ptr(collaboratorError("RecorderError", "busy", "Занят."));
  controller->pressBegan();  // a failed start: an outcome and a line, but no number
  clock.advance(10);

  for (int n = 1; n <= 7; ++n) {
    const std::string prefix = "Dictation #" + std::to_string(n) + " end: ";
    // rfind with position 0 tests whether the line starts with the prefix.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }), 1)
        << n;
  }
  EXPECT_EQ(endLines().size(), 7u);
  // One more than the end lines: the failed start reports an outcome too.
  EXPECT_EQ(outcomes.size(), 8u);
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(state(), State::idle());
}

// A locked dictation followed by a held one: the second value shows that the mark is set anew for
// each result and does not stick.
TEST_F(ControllerTest, AHandsFreeDictationIsMarkedSoInItsResult) {
  std::vector<bool> seen;
  auto sub = controller->observeResultWasHandsFree([&](bool value) { seen.push_back(value); });
  controller->toggleLock();
  clock.advance(1);
  controller->toggleLock();
  run();
  hold(1);
  run();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(ControllerTest, ARecorderWithSnapshotsAndAnIncrementalRecogniserServeTheSameRoad) {
  auto snapshotting = std::make_shared<SnapshottingFakeRecorder>(clock);
  auto incremental = std::make_shared<IncrementalScriptedTranscriber>(clock);
  recorder = snapshotting;
  transcriber = incremental;
  // Builds the controller again with the replaced fakes; the one made by the fixture would go on
  // using the old ones.
  make();
  hold(2);
  run();
  EXPECT_EQ(inserter->texts, (std::vector<std::string>{"привет мир"}));
  EXPECT_EQ(incremental->calls.size(), 1u);
  // The full 2 s at 16000 samples per second, in a single call: the final recognition gets the
  // whole take.
  EXPECT_EQ(incremental->calls[0].samples, 32000u);
  EXPECT_EQ(outcomes, (std::vector<DictationOutcome>{DictationOutcome::inserted()}));
}

// The exception leaves a hook the controller calls in the middle of a job. It must end that job as
// failed, named after the exception's type, and leave the queue able to run the next one.
TEST_F(ControllerTest, AHookThatThrowsCannotWedgeTheQueue) {
  controller->onResult = [](const DictationRecord&) { throw std::runtime_error("backend bug"); };
  hold(1);
  run();
  EXPECT_EQ(outcomes.back(), DictationOutcome::failed("runtime_error"));
  EXPECT_EQ(state(), State::error("backend bug"));
  // The error is shown for 3 s; run() did not move the clock, so the full time is still ahead.
  clock.advance(3);
  EXPECT_EQ(state(), State::idle());
  controller->onResult = nullptr;
  hold(1);
  run();
  EXPECT_EQ(outcomes.back(), DictationOutcome::inserted()) << "the next dictation runs normally";
}

}  // namespace
}  // namespace tovik::testing
