#pragma once

// The dictation state machine: one recording at a time, a strictly serial queue of processing
// jobs (recognise, clean, check the target, deliver), one outcome and one end line in the log
// per dictation, and a record for every dictation whose text reached the user. Its
// capabilities are classes of their own that it owns: the undo offer of a cancelled take
// (UndoOffer), prefetching while recording (Prefetcher) and the delivery step shared by
// processing and re-delivery (Delivery); pasting the last dictation again is PasteLast.cpp.
//
// Lives on the main executor: every operation, property access and hook call happens there.
// Every timer sleeps on the injected clock, and every task belongs to the controller's scope,
// so destroying the controller ends them without running them on.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/Observable.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"
#include "core/contracts/Contracts.h"
#include "core/dictation/Delivery.h"
#include "core/dictation/DictationJob.h"
#include "core/dictation/DictationOutcome.h"
#include "core/contracts/DictationRecord.h"
#include "core/dictation/HotkeyRouter.h"
#include "core/dictation/Prefetcher.h"
#include "core/dictation/UndoCountdown.h"
#include "core/dictation/UndoOffer.h"
#include "core/settings/DictationMode.h"

namespace tovik {

// The controller's tunables; the program uses the defaults.
struct DictationControllerConfig {
  double minimumDuration = 0.3;        // seconds; a shorter take is dropped
  float silenceRMSThreshold = 0.005f;  // a take whose loudest 0.1 s window is quieter is dropped
  double maximumDuration = 300;        // seconds; a take this long is finished (lengthCap)
  double errorDisplayDuration = 3;     // seconds an error or notice stays shown
  double undoOfferDuration = 4;
  double recoverableAudioLifetime = 120;
  double prefetchPollInterval = 0.5;
  bool operator==(const DictationControllerConfig&) const = default;
};

class DictationController {
 public:
  using Config = DictationControllerConfig;

  using FocusCheck = tovik::FocusCheck;

  // What a request to paste the last dictation again did.
  enum class PasteLastOutcome {
    recovering,   // a take waiting in the undo offer was queued for processing
    reinserting,  // the given text was queued for delivery
    nothing,      // neither a kept take nor a non-empty text
    busy,         // a recording or a processing job is shown; nothing was done
  };

  // Why text went to the clipboard instead of the target.
  struct DeliveryFallback {
    enum class Kind { insertFailed, targetChanged };
    Kind kind = Kind::targetChanged;
    std::exception_ptr error;  // insertFailed only
    // How the user pastes it by hand: into the target, or after a lost focus into what has it now.
    InsertionFallback where = InsertionFallback::clipboard;

    static DeliveryFallback insertFailed(std::exception_ptr error, InsertionFallback where) {
      return {Kind::insertFailed, std::move(error), where};
    }
    static DeliveryFallback targetChanged(InsertionFallback where = InsertionFallback::clipboard) {
      return {Kind::targetChanged, nullptr, where};
    }
  };

  // The collaborators must not be null. `executor` is the main executor the controller lives
  // on; `clock` times every timer and duration.
  DictationController(std::shared_ptr<AudioRecording> recorder, std::shared_ptr<Transcriber> transcriber,
                      std::shared_ptr<TextCleaner> cleaner, std::shared_ptr<TextInserting> inserter,
                      Executor& executor, Clock& clock, Config config = Config());
  DictationController(const DictationController&) = delete;
  DictationController& operator=(const DictationController&) = delete;
  ~DictationController();

  // --- Hooks: called synchronously on the main executor. An empty callback counts as unset.
  std::function<void(const DictationRecord&)> onResult;
  std::function<void(const DictationState& old, const DictationState& now)> onStateChange;
  // Every ending: a failed start, a dropped or cancelled take, every end of a job.
  std::function<void(const DictationOutcome&)> onOutcome;
  // Asked once at every start, right after contextProvider; its check travels with the job.
  std::function<FocusCheck()> captureTarget;
  // Asked before insertion for a job without a focus check.
  std::function<bool()> isTargetStillFocused = [] { return true; };
  // Puts the text of a failed delivery on the clipboard (and where else `where` says).
  Delivery::CopyToClipboard copyToClipboard = [](const std::string&, InsertionFallback) {};
  std::function<std::string(const DeliveryFallback&)> fallbackMessage = defaultFallbackMessage;
  // Every log line of the controller; never carries dictated text.
  std::function<void(const std::string&)> log = [](const std::string&) {};
  std::function<DictationContext()> contextProvider = [] { return DictationContext{}; };
  std::function<std::string(const std::exception_ptr&)> errorMessage = describe;
  // The notice for an empty result; absent: no notice.
  std::function<std::string()> emptyResultMessage;

  // "Текст скопирован — вставьте Ctrl+V", after the error's description for a failed insertion.
  static std::string defaultFallbackMessage(const DeliveryFallback& fallback);
  // The error's own description (a tovik::Error's Russian text, else what()).
  static std::string describe(const std::exception_ptr& error);

  // --- Observable state, written only by the controller.
  const DictationState& state() const { return state_.get(); }
  Subscription observeState(Observable<DictationState>::Observer observer) { return state_.subscribe(std::move(observer)); }
  // The undo offer's countdown, present exactly while the state is cancelled.
  const std::optional<UndoCountdown>& undoCountdown() const { return undoOffer_.countdown(); }
  Subscription observeUndoCountdown(Observable<std::optional<UndoCountdown>>::Observer observer) {
    return undoOffer_.observeCountdown(std::move(observer));
  }
  // The recorder's last level; 0 whenever a recording ends and when processing is cancelled.
  float audioLevel() const { return audioLevel_.get(); }
  Subscription observeAudioLevel(Observable<float>::Observer observer) { return audioLevel_.subscribe(std::move(observer)); }
  // Level reports received since construction (observers hear every report).
  std::int64_t audioLevelReadings() const { return audioLevelReadings_.get(); }
  Subscription observeAudioLevelReadings(Observable<std::int64_t>::Observer observer) {
    return audioLevelReadings_.subscribe(std::move(observer));
  }
  // Whether the dictation last handed to onResult was recorded hands-free.
  bool resultWasHandsFree() const { return resultWasHandsFree_.get(); }
  Subscription observeResultWasHandsFree(Observable<bool>::Observer observer) {
    return resultWasHandsFree_.subscribe(std::move(observer));
  }

  // --- Collaborators. The recogniser and the cleaner may be replaced at any time; each use
  // reads the current one, so a job that has not reached that step yet uses the new one.
  const Config& config() const { return config_; }
  AudioRecording& recorder() const { return *recorder_; }
  TextInserting& inserter() const { return *inserter_; }
  const std::shared_ptr<Transcriber>& transcriber() const { return transcriber_.get(); }
  void setTranscriber(std::shared_ptr<Transcriber> transcriber);
  Subscription observeTranscriber(Observable<std::shared_ptr<Transcriber>>::Observer observer) {
    return transcriber_.subscribe(std::move(observer));
  }
  const std::shared_ptr<TextCleaner>& cleaner() const { return cleaner_.get(); }
  void setCleaner(std::shared_ptr<TextCleaner> cleaner);
  Subscription observeCleaner(Observable<std::shared_ptr<TextCleaner>>::Observer observer) {
    return cleaner_.subscribe(std::move(observer));
  }

  // --- Hotkey events, stopping and cancelling.
  // `cancelReason` is used only for the cancel event.
  void handle(HotkeyEvent event, DictationMode mode, DictationCancelReason cancelReason);
  // Not recording: starts an unlocked take; locked: finishes it (stopTap); unlocked: nothing.
  void pressBegan();
  // Finishes an unlocked take (release); otherwise nothing.
  void pressEnded();
  // Not recording: starts a hands-free take; locked: finishes it (stopTap); unlocked: locks it.
  void toggleLock();
  // Finishes a running take with the reason; otherwise nothing.
  void stopRecording(DictationStopReason reason);
  // Cancels what the state shows: the running take, or every job while a job's phase shows.
  void cancel(DictationCancelReason reason);
  // Cancels the running take and every job.
  void cancelEverything(DictationCancelReason reason);

  // --- The undo offer and the kept take.
  // A cancelled take is kept: it is offered for undo (state cancelled) and stays recoverable.
  // So is a take whose recognition failed for the model's fault, with no offer: the model's
  // error is shown as for any failure.
  bool hasRecoverableAudio() const { return undoOffer_.hasTake(); }
  // Queues the kept take as its own job again; false when none is kept or a recording or a
  // job's processing is shown (the take stays kept).
  bool recoverCancelled();
  // Forgets the kept take and ends an offer that is shown.
  void discardRecoverableAudio();
  // Freeze and restart the offer's countdown; nothing outside a shown offer.
  void pauseUndoOffer();
  void resumeUndoOffer();

  // --- Pasting the last dictation again.
  // Busy while recording or processing; otherwise brings back a kept take, or delivers
  // `lastText` again into the application that has focus now.
  PasteLastOutcome pasteLast(const std::optional<std::string>& lastText);
  // Queues a re-delivery of `text`; false for an empty text or while busy.
  bool insertAgain(const std::string& text);

 private:
  using Job = DictationJob;
  using MessageFn = std::function<std::string(DictationController&)>;
  using NoticeFn = std::function<std::string()>;

  void setState(DictationState state);
  void levelReported(float level);
  void logLine(const std::string& line);
  void reportOutcome(const DictationOutcome& outcome);
  std::string messageFor(const std::exception_ptr& error);
  bool showsProcessingPhase() const;

  // Recording life cycle.
  void startRecording(bool locked);
  void lockRecording();
  void finishRecording(DictationStopReason reason);
  Task<void> maxDurationTimer();
  static float maxWindowRMS(const AudioBuffer& audio);
  void keepForUndo(Job job, AudioBuffer audio, DictationCancelReason reason);
  // Keeps a take without an offer: recoverable until its lifetime ends.
  void keepForRecovery(Job job, AudioBuffer audio);
  // The offer's timers end a shown offer through this.
  void endShownUndoOffer();

  // Job queue and shown state.
  void enqueue(Job job, DictationState phase, Task<void> work);
  Task<void> runQueued(int id, TaskHandle predecessor, Task<void> work);
  void setPhase(int id, DictationState phase);
  void settle();
  void showError(std::string message);
  Task<void> errorResetTimer();
  void finishJob(int id, const DictationOutcome& outcome, std::optional<double> audio, std::optional<double> asr,
                 const std::vector<std::string>& notes, MessageFn message, NoticeFn notice);
  void cancelJobs(DictationCancelReason reason);
  DictationCancelReason cancelReasonOf(int id) const;

  // Processing a job (Processing.cpp).
  void beginProcessing(AudioBuffer audio, Job job);
  Task<void> process(AudioBuffer audio, Job job);
  Task<void> processSteps(AudioBuffer audio, Job job);
  void report(bool handsFree, const DictationRecord& record);
  // A quit ends the program before a job cut in its delivery could end: its record is reported
  // at once, so that the text is in the history before the stores close.
  void reportCutByQuit(int id);
  // The delivery step of a job, and its ending: outcome, end line (with the inserter's note:
  // a typed text says so) and clipboard message.
  Task<Delivery::Result> deliver(const Job& job, const std::string& text);
  void finishDelivery(int id, const Delivery::Result& result, std::optional<double> audio, std::optional<double> asr,
                      std::vector<std::string> notes);

  // A re-delivery job (PasteLast.cpp).
  Task<void> deliverAgain(std::string text, Job job);

  const std::shared_ptr<AudioRecording> recorder_;
  const std::shared_ptr<TextInserting> inserter_;
  Clock& clock_;
  const Config config_;

  Observable<DictationState> state_{DictationState::idle()};
  Observable<float> audioLevel_{0.0f};
  Observable<std::int64_t> audioLevelReadings_{0};
  Observable<bool> resultWasHandsFree_{false};
  Observable<std::shared_ptr<Transcriber>> transcriber_;
  Observable<std::shared_ptr<TextCleaner>> cleaner_;

  // Recording side.
  std::optional<Job> recording_;  // present exactly while a take is recorded
  TaskHandle maxDurationTask_;
  int lastID_ = 0;

  // Queue side.
  std::map<int, TaskHandle> jobs_;  // queued or running and not cancelled; newest = largest id
  std::map<int, DictationState> jobPhase_;
  std::map<int, DictationCancelReason> cancelReasons_;
  TaskHandle lastJob_;
  std::optional<std::string> deferredMessage_;
  TaskHandle errorResetTask_;
  // Every job task that has not ended, cancelled or not.
  std::map<int, TaskHandle> jobTasks_;
  // The record of each job whose delivery is under way, to be reported when it ends (or by a quit).
  struct PendingRecord {
    DictationRecord record;  // without its date, insertion time and `inserted`
    bool handsFree = false;
    double insertStart = 0;
  };
  std::map<int, PendingRecord> pendingRecords_;

  UndoOffer undoOffer_;
  Prefetcher prefetcher_;
  Delivery delivery_;

  // The level callback holds the controller through this token, weakly.
  std::shared_ptr<DictationController*> alive_;
  // Declared last: destroyed first, while everything its tasks touch still exists.
  TaskScope scope_;
};

}  // namespace tovik
