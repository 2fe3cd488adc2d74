// Processing a job: recognise, clean, deliver; the record and the one ending of every job.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "core/dictation/DictationController.h"
#include "core/support/LogLine.h"
#include "core/support/Uuid.h"
#include "core/error/ErrorCode.h"
#include "core/text/CleaningPipeline.h"

namespace tovik {

using logline::fixed;

namespace {

// Leading and trailing white space and line breaks, by the Unicode White_Space property.
std::string trimmed(std::string_view text) {
  // Works on code points, not bytes, since some white space takes several bytes in UTF-8. An
  // ill-formed sequence yields a negative c and stops the trimming there. For "  hi\n" begin ends
  // at 2 and end at 4, which leaves "hi"; text of white space alone moves begin to the end and
  // gives an empty string.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// The cleaned text and, from the cleaning pipeline, its path: the full label for the record
// and the one without dictated text for the end line.
struct Cleaned {
  std::string text;
  std::optional<std::string> recordPath;
  std::optional<std::string> logPath;
};

// Only the pipeline can report its path; another cleaner leaves both labels absent. The cleaner is
// taken by value so that the coroutine keeps it alive while suspended.
Task<Cleaned> cleanWith(std::shared_ptr<TextCleaner> cleaner, std::string text, DictationContext context) {
  if (const auto* pipeline = dynamic_cast<const CleaningPipeline*>(cleaner.get())) {
    Task<CleaningResult> detailed = pipeline->cleanDetailed(std::move(text), std::move(context));
    CleaningResult result = co_await detailed;
    co_return Cleaned{std::move(result.text), result.pathLabel(), result.logLabel()};
  }
  Task<std::string> plain = cleaner->clean(std::move(text), std::move(context));
  std::string cleaned = co_await plain;
  co_return Cleaned{std::move(cleaned), std::nullopt, std::nullopt};
}

}  // namespace

void DictationController::beginProcessing(AudioBuffer audio, Job job) {
  // The job is copied here because the next line moves it into the queue; the two lines cannot
  // change places.
  Task<void> work = process(std::move(audio), job);
  enqueue(std::move(job), DictationState::transcribing(), std::move(work));
}

// Wraps processSteps so that the prefetch session is dropped on success, on an early end and on an
// exception alike. The exception is held back until after the drop and then thrown on.
Task<void> DictationController::process(AudioBuffer audio, Job job) {
  const int id = job.id;
  std::exception_ptr escaped;
  try {
    co_await processSteps(std::move(audio), std::move(job));
  } catch (...) {
    escaped = std::current_exception();
  }
  // Whichever way the job ended, the recogniser's prefetched work of its take goes last.
  prefetcher_.drop(id);
  if (escaped) std::rethrow_exception(escaped);
}

Task<void> DictationController::processSteps(AudioBuffer audio, Job job) {
  // The number and duration are copied first because job and audio may be moved into
  // keepForRecovery before the ending is reported; the two lambdas below capture these copies for
  // the same reason.
  const int id = job.id;
  const double audioTime = audio.duration();
  // Passes false for pasteSent: it is used only before the delivery or when the delivery reports a
  // plain cancel.
  const auto cancelledEnd = [this, id, audioTime](std::optional<double> asr, const std::vector<std::string>& notes) {
    finishJob(id, DictationOutcome::cancelledProcessing(cancelReasonOf(id), false), audioTime, asr, notes, {}, {});
  };
  const auto failedEnd = [this, id, audioTime](const std::exception_ptr& error, std::optional<double> asr,
                                               const std::vector<std::string>& notes) {
    finishJob(id, DictationOutcome::failed(ErrorCode::code(error)), audioTime, asr, notes,
              [error](DictationController& controller) { return controller.messageFor(error); }, {});
  };

  // Recognition.
  bool cancelled = co_await isCancelled;
  if (cancelled) {
    cancelledEnd(std::nullopt, {});
    co_return;
  }
  // The local shared_ptr keeps this transcriber alive across the wait, even if the controller
  // takes another one meanwhile.
  const std::shared_ptr<Transcriber> transcriber = transcriber_.get();
  const double asrStart = clock_.continuous();
  std::optional<Transcription> transcription;
  std::exception_ptr failure;
  try {
    Transcription result = co_await transcriber->transcribe(audio, job.context);
    transcription = std::move(result);
  } catch (const CancellationError&) {
    cancelled = true;
  } catch (...) {
    failure = std::current_exception();
  }
  // Cancellation can arrive as an exception or only as the task's flag, with a result already in
  // hand. Either ends the job as cancelled and discards that result, but a real error outranks the
  // flag, so it is still reported as a failure.
  const bool stoppedDuringRecognition = co_await isCancelled;
  if (cancelled || (stoppedDuringRecognition && !failure)) {
    cancelledEnd(std::nullopt, {});
    co_return;
  }
  if (failure) {
    // A model that could not be used can be fixed: the take stays recoverable meanwhile.
    if (isModelFault(failure)) keepForRecovery(std::move(job), std::move(audio));
    failedEnd(failure, std::nullopt, {});
    co_return;
  }
  const double asrTime = clock_.continuous() - asrStart;
  const std::vector<std::string> asrNotes = transcription->notes;
  const std::string rawText = trimmed(transcription->text);
  // Ends before the cleaner is called and before any record exists. From here on rawText, already
  // trimmed, is both what gets cleaned and what the record stores.
  if (rawText.empty()) {
    finishJob(id, DictationOutcome::emptyTranscription(), audioTime, asrTime, asrNotes, {}, emptyResultMessage);
    co_return;
  }

  // Cleaning.
  setPhase(id, DictationState::cleaning());
  const double cleanStart = clock_.continuous();
  Cleaned cleaned;
  try {
    Task<Cleaned> cleaning = cleanWith(cleaner_.get(), rawText, job.context);
    Cleaned result = co_await cleaning;
    cleaned = std::move(result);
  } catch (const CancellationError&) {
    cancelled = true;
  } catch (...) {
    failure = std::current_exception();
  }
  const bool stoppedDuringCleaning = co_await isCancelled;
  // Same precedence as after recognition, but the recognition time and notes are known by now and
  // go into the end line.
  if (cancelled || (stoppedDuringCleaning && !failure)) {
    cancelledEnd(asrTime, asrNotes);
    co_return;
  }
  if (failure) {
    failedEnd(failure, asrTime, asrNotes);
    co_return;
  }
  const double cleanTime = clock_.continuous() - cleanStart;
  if (cleaned.text.empty()) {
    finishJob(id, DictationOutcome::emptyAfterCleaning(), audioTime, asrTime, asrNotes, {}, emptyResultMessage);
    co_return;
  }

  // Delivery.
  setPhase(id, DictationState::inserting());
  const double insertStart = clock_.continuous();
  std::vector<std::string> notes = asrNotes;
  // Both inserts go to the front, so the language ends up first: "lang en", then the clean note,
  // then the recogniser's own notes. A cleaner without a path shows as "-".
  notes.insert(notes.begin(), "clean " + fixed(cleanTime, 3) + "s (" + cleaned.logPath.value_or("-") + ")");
  if (transcription->detectedLanguage) notes.insert(notes.begin(), "lang " + *transcription->detectedLanguage);

  // The date, insertion duration and inserted flag stay open until the delivery ends or a quit
  // cuts it short.
  PendingRecord pending{DictationRecord{}, job.handsFree, insertStart};
  DictationRecord& draft = pending.record;
  draft.id = Uuid::random();
  draft.rawText = rawText;
  draft.cleanedText = cleaned.text;
  draft.targetAppBundleID = job.context.targetAppBundleID;
  draft.audioDuration = audioTime;
  draft.transcriptionDuration = asrTime;
  draft.cleaningDuration = cleanTime;
  draft.cleaningPath = cleaned.recordPath;
  draft.detectedLanguage = transcription->detectedLanguage;
  // Has to be stored before the wait below, since reportCutByQuit looks for it there. Whichever
  // side extracts the entry first reports it, so a record is not reported twice.
  pendingRecords_[id] = std::move(pending);

  const Delivery::Result delivered = co_await deliver(job, cleaned.text);
  auto unreported = pendingRecords_.extract(id);  // empty: a quit has reported it
  if (delivered.kind == Delivery::Result::Kind::cancelled) {
    cancelledEnd(asrTime, asrNotes);
    co_return;
  }
  if (unreported) {
    DictationRecord record = std::move(unreported.mapped().record);
    record.date = clock_.wallNow();
    // Counts up to the delivery's own end time: started at 10.0 and ended at 10.4, it gives about
    // 0.4 seconds.
    record.insertionDuration = delivered.endedAt - insertStart;
    record.inserted = delivered.textSent();
    report(job.handsFree, record);
  }
  if (delivered.kind == Delivery::Result::Kind::inserted) {
    notes.push_back("insert " + fixed(clock_.continuous() - insertStart, 2) + "s");
  }
  finishDelivery(id, delivered, audioTime, asrTime, notes);
}

void DictationController::report(bool handsFree, const DictationRecord& record) {
  // Set before the callback so that a listener reading it sees the value belonging to this record.
  resultWasHandsFree_.set(handsFree);
  if (onResult) onResult(record);
}

// Does nothing when the job has not reached delivery or its record was already taken.
void DictationController::reportCutByQuit(int id) {
  auto pending = pendingRecords_.extract(id);
  if (!pending) return;
  DictationRecord record = std::move(pending.mapped().record);
  record.date = clock_.wallNow();
  record.insertionDuration = clock_.continuous() - pending.mapped().insertStart;
  // Inside the insertion some of the text may have reached the target, as in any cancelled one.
  record.inserted = delivery_.inserting(id);
  logLine(logline::dictation(id) + " record kept: quit during delivery");
  report(pending.mapped().handsFree, record);
}

// Hands the delivery the job's own task handle, or an empty one if the job is not registered. Both
// callers await the result at once, with job and text living in their own frames.
Task<Delivery::Result> DictationController::deliver(const Job& job, const std::string& text) {
  const auto self = jobTasks_.find(job.id);
  return delivery_.deliver(job.id, self != jobTasks_.end() ? self->second : TaskHandle(), text, job.focusCheck);
}

// Turns a delivery result into the job's ending, both for processed takes and for pasting the last
// text again, which has no audio or recognition time.
void DictationController::finishDelivery(int id, const Delivery::Result& result, std::optional<double> audio,
                                         std::optional<double> asr, std::vector<std::string> notes) {
  if (!result.insertionNote.empty()) notes.push_back(result.insertionNote);
  using Kind = Delivery::Result::Kind;
  // The fallback is captured by value and the wording chosen only when the message is asked for:
  // the controller's fallbackMessage if set, else the default.
  const auto fallbackText = [](const DeliveryFallback& fallback) -> MessageFn {
    return [fallback](DictationController& controller) {
      return controller.fallbackMessage ? controller.fallbackMessage(fallback) : defaultFallbackMessage(fallback);
    };
  };
  switch (result.kind) {
    // Reached from deliverAgain; processSteps ends a cancelled delivery itself.
    case Kind::cancelled:
      finishJob(id, DictationOutcome::cancelledProcessing(cancelReasonOf(id), false), audio, asr, notes, {}, {});
      return;
    case Kind::targetChanged:
      finishJob(id, DictationOutcome::clipboard("targetChanged"), audio, asr, notes,
                fallbackText(DeliveryFallback::targetChanged(result.fallback)), {});
      return;
    case Kind::inserted:
      finishJob(id, DictationOutcome::inserted(), audio, asr, notes, {}, {});
      return;
    // Differs from a plain cancel in the true flag, which adds "paste already sent" to the label.
    case Kind::pasteCancelled:
      finishJob(id, DictationOutcome::cancelledProcessing(cancelReasonOf(id), true), audio, asr, notes, {}, {});
      return;
    case Kind::insertFailed:
      finishJob(id, DictationOutcome::clipboard("insertFailed." + ErrorCode::code(result.error)), audio, asr, notes,
                fallbackText(DeliveryFallback::insertFailed(result.error, result.fallback)), {});
      return;
    case Kind::refused:
      // Nothing to paste by hand: the notice is the inserter's reason.
      finishJob(id, DictationOutcome::failed(ErrorCode::code(result.error)), audio, asr, notes,
                [error = result.error](DictationController& controller) { return controller.messageFor(error); }, {});
      return;
  }
}

}  // namespace tovik
