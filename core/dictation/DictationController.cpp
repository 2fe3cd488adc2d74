/*
 * Turns hotkey events into takes and takes into queued jobs, and picks the one state shown to the
 * user. recording_ holds the running take and jobs_ the takes still being processed; both can be
 * filled at once, so state_ is a choice between them. A take that passes the length and loudness
 * tests in finishRecording goes to beginProcessing. Jobs put in by enqueue run one after another
 * in runQueued, and finishJob ends them. Whenever a take, a message or a job ends, settle works
 * out what to show next, so recording_ has to be emptied before it is called.
 */
#include "core/dictation/DictationController.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "core/async/Sleep.h"
#include "core/support/LogLine.h"
#include "core/error/ErrorCode.h"

namespace tovik {

using logline::dictation;
using logline::fixed;
using logline::joinParts;

namespace {

constexpr const char* kCopiedText = "Текст скопирован — вставьте Ctrl+V";
constexpr std::size_t kWindowSamples = 1600;  // 0.1 s at 16 kHz

bool isProcessingPhase(const DictationState& state) {
  const auto kind = state.kind();
  return kind == DictationState::Kind::transcribing || kind == DictationState::Kind::cleaning ||
         kind == DictationState::Kind::inserting;
}

}  // namespace

// --- Construction, hooks and observable state

DictationController::DictationController(std::shared_ptr<AudioRecording> recorder,
                                         std::shared_ptr<Transcriber> transcriber,
                                         std::shared_ptr<TextCleaner> cleaner,
                                         std::shared_ptr<TextInserting> inserter, Executor& executor, Clock& clock,
                                         Config config)
    : recorder_(std::move(recorder)),
      inserter_(std::move(inserter)),
      clock_(clock),
      config_(config),
      transcriber_(std::move(transcriber)),
      cleaner_(std::move(cleaner)),
      undoOffer_(clock, scope_, config_.undoOfferDuration, config_.recoverableAudioLifetime,
                 [this] { endShownUndoOffer(); }),
      prefetcher_(*recorder_, clock, scope_, config_.prefetchPollInterval,
                  [this](int id) { return recording_ && recording_->id == id; }),
      delivery_(*inserter_, clock, isTargetStillFocused, copyToClipboard),
      alive_(std::make_shared<DictationController*>(this)),
      scope_(executor) {
  // The constructor's arguments were moved from in the initialiser list, so the checks read the
  // members.
  assert(recorder_ && inserter_ && transcriber_.get() && cleaner_.get());
  // The recorder is shared and may outlive the controller. The token guards against that, but a
  // locked token only keeps the pointer alive and not the controller, so levels must arrive on the
  // main executor, where the destructor cannot run in between.
  recorder_->onLevel = [weak = std::weak_ptr<DictationController*>(alive_)](float level) {
    if (auto self = weak.lock()) (*self)->levelReported(level);
  };
}

// The token goes before any member is destroyed, so a level reported during the teardown finds
// nothing to call.
DictationController::~DictationController() { alive_.reset(); }

std::string DictationController::describe(const std::exception_ptr& error) { return tovik::describe(error); }

std::string DictationController::defaultFallbackMessage(const DeliveryFallback& fallback) {
  // A lost focus carries a null error, so there is nothing to describe in front of the hint.
  if (fallback.kind == DeliveryFallback::Kind::targetChanged) return kCopiedText;
  return describe(fallback.error) + " " + kCopiedText;
}

// A null recogniser stops a debug build at the assertion; with assertions off it is ignored and
// the current one stays.
void DictationController::setTranscriber(std::shared_ptr<Transcriber> transcriber) {
  assert(transcriber);
  if (transcriber) transcriber_.set(std::move(transcriber));
}

void DictationController::setCleaner(std::shared_ptr<TextCleaner> cleaner) {
  assert(cleaner);
  if (cleaner) cleaner_.set(std::move(cleaner));
}

void DictationController::setState(DictationState state) {
  const DictationState old = state_.get();
  state_.set(std::move(state));
  const DictationState& now = state_.get();
  // Cleared before the hook runs, so that onStateChange finds no countdown outside the cancelled
  // state.
  if (now.kind() != DictationState::Kind::cancelled) undoOffer_.clearCountdown();
  if (!(now == old) && onStateChange) onStateChange(old, now);
}

void DictationController::levelReported(float level) {
  audioLevel_.set(level);
  // The count differs after each report even when two levels are equal. It is raised after the
  // level is set, so an observer of the count reads the level that belongs to it.
  audioLevelReadings_.set(audioLevelReadings_.get() + 1);
}

void DictationController::logLine(const std::string& line) {
  if (log) log(line);
}

void DictationController::reportOutcome(const DictationOutcome& outcome) {
  if (onOutcome) onOutcome(outcome);
}

std::string DictationController::messageFor(const std::exception_ptr& error) {
  return errorMessage ? errorMessage(error) : describe(error);
}

bool DictationController::showsProcessingPhase() const { return isProcessingPhase(state_.get()); }

// --- Hotkey events and the recording life cycle

void DictationController::handle(HotkeyEvent event, DictationMode mode, DictationCancelReason cancelReason) {
  switch (HotkeyRouter::command(event, mode, state_.get())) {
    case DictationCommand::pressBegan: pressBegan(); break;
    case DictationCommand::pressEnded: pressEnded(); break;
    case DictationCommand::toggleLock: toggleLock(); break;
    case DictationCommand::stopRecording: stopRecording(DictationStopReason::stopTap); break;
    case DictationCommand::cancel: cancel(cancelReason); break;
    case DictationCommand::ignore: break;
  }
}

void DictationController::pressBegan() {
  if (!recording_) {
    startRecording(false);
  } else if (recording_->handsFree) {
    finishRecording(DictationStopReason::stopTap);
  }
}

void DictationController::pressEnded() {
  // The hands-free test lets a take that was locked while the key was down survive the key's
  // release.
  if (recording_ && !recording_->handsFree) finishRecording(DictationStopReason::release);
}

void DictationController::toggleLock() {
  if (!recording_) {
    startRecording(true);
  } else if (recording_->handsFree) {
    finishRecording(DictationStopReason::stopTap);
  } else {
    lockRecording();
  }
}

void DictationController::stopRecording(DictationStopReason reason) {
  if (recording_) finishRecording(reason);
}

void DictationController::startRecording(bool locked) {
  errorResetTask_.cancel();
  undoOffer_.forget();  // a new recording ends the undo offer and forgets its take
  const int busy = jobs_.empty() ? 0 : jobs_.rbegin()->first;  // numbers start at 1

  std::exception_ptr failure;
  try {
    recorder_->start();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A failed start takes no number and leaves recording_ empty. The error may cover the phase of
    // a job still running; the queue goes on underneath, and errorResetTimer brings that phase
    // back through settle.
    const std::string code = ErrorCode::code(failure);
    logLine("Dictation start failed: " + code);
    reportOutcome(DictationOutcome::failed(code));
    showError(messageFor(failure));
    return;
  }

  const int id = ++lastID_;
  DictationContext context = contextProvider ? contextProvider() : DictationContext{};
  FocusCheck focusCheck = captureTarget ? captureTarget() : FocusCheck{};
  // Filled before setState and the prefetcher's start: the state hook may look at the take, and
  // the prefetcher's callback compares its id with recording_->id to learn whether the take still
  // runs.
  recording_ = Job{id, std::move(context), std::move(focusCheck), locked};

  std::string line = dictation(id) + " start: " + (locked ? "hands-free" : "hold");
  if (busy > 0) line += " (#" + std::to_string(busy) + " still processing)";
  logLine(line);
  setState(DictationState::recording(locked));
  prefetcher_.start(id, recording_->context, transcriber_.get());
  maxDurationTask_ = scope_.spawn(maxDurationTimer());
}

void DictationController::lockRecording() {
  recording_->handsFree = true;
  logLine(dictation(recording_->id) + " locked (hands-free)");
  setState(DictationState::recording(true));
}

Task<void> DictationController::maxDurationTimer() {
  try {
    co_await sleep(clock_, config_.maximumDuration);
  } catch (const CancellationError&) {
    // A cancelled sleep is a wake-up like any other; the checks below decide.
  }
  const bool cancelled = co_await isCancelled;
  // Finishing or cancelling a take cancels its timer, so a timer left from an earlier take cannot
  // end the one recorded now.
  if (cancelled || !recording_) co_return;
  // finishRecording cancels maxDurationTask_, which is this very task. Nothing is awaited
  // afterwards, so the cancellation has no effect here; keep this call last.
  finishRecording(DictationStopReason::lengthCap);
}

void DictationController::finishRecording(DictationStopReason reason) {
  if (!recording_) return;
  maxDurationTask_.cancel();
  maxDurationTask_ = {};
  prefetcher_.stop();
  AudioBuffer audio = recorder_->stop();
  audioLevel_.set(0);
  Job job = std::move(*recording_);
  // Moving out of an optional leaves it engaged. Only the reset makes the checks on recording_ see
  // that the take is over, and it must come before settle or beginProcessing.
  recording_.reset();

  const double duration = audio.duration();
  const std::string audioPart = "audio " + fixed(duration, 1) + "s";
  logLine(dictation(job.id) + " stop: " + std::string(rawValue(reason)) + ", " + audioPart);

  // The limit itself passes: with the default 0.3 s, a take of exactly 0.3 s goes on and one of
  // 0.2 s is dropped.
  if (duration < config_.minimumDuration) {
    prefetcher_.drop(job.id);
    logLine(joinParts({dictation(job.id) + " end: " + DictationOutcome::tooShort().label(), audioPart}));
    reportOutcome(DictationOutcome::tooShort());
    settle();
    return;
  }
  const float peak = maxWindowRMS(audio);
  if (peak < config_.silenceRMSThreshold) {
    prefetcher_.drop(job.id);
    // A peak of 0.004 is below the default threshold of 0.005 and is logged as about -48 dBFS. An
    // all-zero take has no logarithm, so -120 stands in for it.
    const double decibels = peak > 0 ? 20 * std::log10(static_cast<double>(peak)) : -120.0;
    logLine(joinParts({dictation(job.id) + " end: " + DictationOutcome::silent().label(), audioPart,
                    "peak " + fixed(decibels, 0) + " dBFS"}));
    reportOutcome(DictationOutcome::silent());
    settle();
    return;
  }
  beginProcessing(std::move(audio), std::move(job));
}

// Takes the loudest window instead of the average, so a short word in a long silence still counts:
// one window at level 0.01 in a silent minute gives 0.01, where the average over the minute would
// be about 0.0004. Mean squares are compared and the root is taken once at the end. An empty
// buffer gives 0.
float DictationController::maxWindowRMS(const AudioBuffer& audio) {
  const std::span<const float> samples = audio.samples();
  double peakMeanSquare = 0;
  for (std::size_t start = 0; start < samples.size(); start += kWindowSamples) {
    // The last window may be shorter and is divided by its own length: 4000 samples give windows
    // of 1600, 1600 and 800.
    const std::size_t count = std::min(kWindowSamples, samples.size() - start);
    // Summed in double so a window of equal samples has exactly their level: the threshold
    // comparison is then exact at its edge. Four running sums let the loop pipeline.
    const float* window = samples.data() + start;
    double sums[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      for (std::size_t lane = 0; lane < 4; ++lane) {
        const double sample = window[i + lane];
        sums[lane] += sample * sample;
      }
    }
    // Takes the up to three samples left over in a short last window; a full window of 1600
    // divides evenly by four.
    for (; i < count; ++i) sums[0] += static_cast<double>(window[i]) * window[i];
    const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    peakMeanSquare = std::max(peakMeanSquare, sum / static_cast<double>(count));
  }
  return static_cast<float>(std::sqrt(peakMeanSquare));
}

// Acts on what is shown, not on all that runs: cancelling a take leaves earlier jobs in the queue,
// and they go on. cancelEverything is the call that stops both.
void DictationController::cancel(DictationCancelReason reason) {
  switch (state_.get().kind()) {
    case DictationState::Kind::recording: {
      if (!recording_) return;
      maxDurationTask_.cancel();
      maxDurationTask_ = {};
      prefetcher_.stop();
      // stop(), not cancel(): the audio decides whether the take is worth keeping.
      AudioBuffer audio = recorder_->stop();
      audioLevel_.set(0);
      undoOffer_.forget();
      Job job = std::move(*recording_);
      recording_.reset();
      // Dropped even when kept: a take brought back is recognised afresh.
      prefetcher_.drop(job.id);
      // The same tests as a finished take: what would have been dropped is not kept.
      if (audio.duration() >= config_.minimumDuration && maxWindowRMS(audio) >= config_.silenceRMSThreshold) {
        keepForUndo(std::move(job), std::move(audio), reason);
        return;
      }
      const DictationOutcome outcome = DictationOutcome::cancelledRecording(reason, false);
      logLine(joinParts({dictation(job.id) + " end: " + outcome.label(), "audio " + fixed(audio.duration(), 1) + "s"}));
      reportOutcome(outcome);
      settle();
      return;
    }
    case DictationState::Kind::error:
      errorResetTask_.cancel();
      undoOffer_.forget();
      // Dismissing an error also drops the message waiting behind it; otherwise settle would show
      // that one at once.
      deferredMessage_.reset();
      settle();
      return;
    case DictationState::Kind::transcribing:
    case DictationState::Kind::cleaning:
    case DictationState::Kind::inserting:
      cancelJobs(reason);
      undoOffer_.forget();
      deferredMessage_.reset();
      audioLevel_.set(0);
      // cancelJobs has emptied the queue, so no phase is left for settle to find. The cancelled
      // jobs still write their end lines later, without changing this state.
      setState(DictationState::idle());
      return;
    case DictationState::Kind::cancelled:
      // A cancel while the undo button is shown declines the offer: the take is forgotten and can
      // no longer be recovered.
      undoOffer_.forget();
      settle();
      return;
    case DictationState::Kind::idle:
      undoOffer_.forget();
      return;
  }
}

void DictationController::cancelEverything(DictationCancelReason reason) {
  if (recording_) cancel(reason);
  cancelJobs(reason);
  // A take just kept by cancel leaves the state at cancelled, and its undo offer stays up. Only a
  // phase left over from the jobs cancelled here is replaced by idle.
  if (showsProcessingPhase()) {
    audioLevel_.set(0);
    setState(DictationState::idle());
  }
}

// --- The undo offer and the kept take

void DictationController::keepForUndo(Job job, AudioBuffer audio, DictationCancelReason reason) {
  // Both values are read before the job and the audio are moved away.
  const int id = job.id;
  const double duration = audio.duration();
  undoOffer_.keep(std::move(job), std::move(audio));
  const DictationOutcome outcome = DictationOutcome::cancelledRecording(reason, true);
  logLine(joinParts({dictation(id) + " end: " + outcome.label(), "audio " + fixed(duration, 1) + "s"}));
  reportOutcome(outcome);
  // The offer starts before the state changes, so that whoever hears of the cancelled state
  // already finds the countdown.
  undoOffer_.offer();
  setState(DictationState::cancelled());
}

void DictationController::keepForRecovery(Job job, AudioBuffer audio) {
  undoOffer_.keep(std::move(job), std::move(audio));
  // An offer still shown was for the take just forgotten: it ends with it.
  endShownUndoOffer();
}

void DictationController::endShownUndoOffer() {
  // The check keeps a late timer of the offer from replacing a state that has followed it, such as
  // a new recording.
  if (state_.get().kind() == DictationState::Kind::cancelled) settle();
}

bool DictationController::recoverCancelled() {
  if (!undoOffer_.hasTake() || recording_ || showsProcessingPhase()) return false;
  std::optional<UndoOffer::Take> take = undoOffer_.takeBack();
  // A take kept by keepForRecovery can be brought back while an error is still shown, so the
  // error's timer is stopped before processing takes over the display.
  errorResetTask_.cancel();
  logLine(dictation(take->job.id) + " recovered (undo)");
  // The job of the cancelled recording, unchanged: its number, context and focus check.
  beginProcessing(std::move(take->audio), std::move(take->job));
  return true;
}

void DictationController::discardRecoverableAudio() {
  undoOffer_.forget();
  // Called by the application (history and caches deleted, quit) while the undo button may
  // still be shown: the offer ends with its take, so no button stays up that does nothing.
  endShownUndoOffer();
}

void DictationController::pauseUndoOffer() {
  if (state_.get().kind() == DictationState::Kind::cancelled) undoOffer_.pause();
}

void DictationController::resumeUndoOffer() {
  if (state_.get().kind() == DictationState::Kind::cancelled) undoOffer_.resume();
}

// --- Job queue and shown state

void DictationController::enqueue(Job job, DictationState phase, Task<void> work) {
  const int id = job.id;
  jobPhase_[id] = phase;
  setState(phase);
  // Read before lastJob_ is overwritten below. Each job waits for the one queued just before it,
  // which makes the queue a chain of handles.
  TaskHandle predecessor = lastJob_;
  TaskHandle handle = scope_.spawn(runQueued(id, std::move(predecessor), std::move(work)));
  // The handle goes into two maps because they are emptied at different times: finishJob or
  // cancelJobs takes it out of jobs_, the end of runQueued out of jobTasks_.
  jobs_[id] = handle;
  jobTasks_[id] = handle;
  lastJob_ = handle;
}

Task<void> DictationController::runQueued(int id, TaskHandle predecessor, Task<void> work) {
  // The destructor runs however the coroutine ends, also when scope_ destroys it unfinished;
  // scope_ is destroyed before jobTasks_, so the map still exists then.
  struct Ended {
    DictationController* controller;
    int id;
    ~Ended() { controller->jobTasks_.erase(id); }
  } ended{this, id};

  // Empty for the first job and for the first one after cancelJobs, which resets lastJob_. Such a
  // job does not wait for cancelled ones; Delivery keeps their pastes apart.
  if (predecessor) {
    try {
      co_await predecessor.join();
    } catch (const CancellationError&) {
      // Cancelled while waiting its turn: the work notices at once and writes its end line.
    }
  }
  std::exception_ptr escaped;
  try {
    co_await work;
  } catch (const CancellationError&) {
  } catch (...) {
    escaped = std::current_exception();
  }
  // A hook or a record that threw past the job's own handling: end the job anyway, so the
  // queue and the shown state never stay stuck on it.
  if (escaped && jobs_.count(id) > 0) {
    // Reached only while the job is still queued, so a job that finishJob or cancelJobs has
    // already removed gets no second ending here.
    finishJob(id, DictationOutcome::failed(ErrorCode::code(escaped)), std::nullopt, std::nullopt, {},
              [escaped](DictationController& controller) { return controller.messageFor(escaped); }, {});
  }
}

// With jobs 2 and 3 queued, a new phase of job 2 is only noted, because the newest job is the one
// shown. While a recording, an error or an offer is shown, the phase is noted too, and settle
// picks it up later.
void DictationController::setPhase(int id, DictationState phase) {
  if (jobs_.count(id) == 0) return;
  jobPhase_[id] = phase;
  if (id == jobs_.rbegin()->first && showsProcessingPhase()) setState(std::move(phase));
}

// Shows the newest job's phase, else a waiting message, else idle. It does not look at recording_,
// so calling it during a take would hide the recording state.
void DictationController::settle() {
  if (jobs_.empty()) {
    if (deferredMessage_) {
      std::string message = std::move(*deferredMessage_);
      // Without the reset the optional would stay engaged after the move, and each end of the
      // error timer would show another, empty message.
      deferredMessage_.reset();
      showError(std::move(message));
    } else {
      setState(DictationState::idle());
    }
    return;
  }
  const auto phase = jobPhase_.find(jobs_.rbegin()->first);
  setState(phase != jobPhase_.end() ? phase->second : DictationState::transcribing());
}

void DictationController::showError(std::string message) {
  // A second message gets its full time: with the default 3 s, one shown 2 s after the first stays
  // until second 5 instead of vanishing at second 3.
  errorResetTask_.cancel();
  setState(DictationState::error(std::move(message)));
  errorResetTask_ = scope_.spawn(errorResetTimer());
}

Task<void> DictationController::errorResetTimer() {
  try {
    co_await sleep(clock_, config_.errorDisplayDuration);
  } catch (const CancellationError&) {
  }
  const bool cancelled = co_await isCancelled;
  if (cancelled || state_.get().kind() != DictationState::Kind::error) co_return;
  // Goes through settle and not straight to idle, since a job may still run behind the error or
  // another message may wait.
  settle();
}

// Logs and reports the ending in every case, but touches the shown state only for a job that was
// still in jobs_; a cancelled job has already left it. The cancel reason is erased here, so the
// outcome must be built with cancelReasonOf before this call.
void DictationController::finishJob(int id, const DictationOutcome& outcome, std::optional<double> audio,
                                    std::optional<double> asr, const std::vector<std::string>& notes,
                                    MessageFn message, NoticeFn notice) {
  const bool wasQueued = jobs_.erase(id) > 0;
  jobPhase_.erase(id);
  cancelReasons_.erase(id);

  std::vector<std::string> parts{dictation(id) + " end: " + outcome.label()};
  if (audio) parts.push_back("audio " + fixed(*audio, 1) + "s");
  if (asr) parts.push_back("asr " + fixed(*asr, 2) + "s");
  parts.insert(parts.end(), notes.begin(), notes.end());
  logLine(joinParts(parts));
  reportOutcome(outcome);
  if (!wasQueued) return;

  const bool recordingRuns = recording_.has_value();
  // A notice is shown only when nothing else claims the display, and is otherwise dropped. An
  // error message is kept for later instead.
  if (notice && !recordingRuns && showsProcessingPhase() && jobs_.empty() && !deferredMessage_) {
    showError(notice());
    return;
  }
  if (message) {
    std::string text = message(*this);
    if (!recordingRuns && showsProcessingPhase() && jobs_.empty()) {
      showError(std::move(text));
      return;
    }
    // Kept until settle finds the queue empty, for example after the running take ends or a shown
    // error times out. A later message replaces an earlier one.
    deferredMessage_ = std::move(text);
  }
  if (recordingRuns) return;
  // An error or undo offer on display is left alone; its own timer calls settle.
  if (showsProcessingPhase()) settle();
}

// The queue is emptied and the reasons are stored before each task is cancelled, so a job reacting
// to its cancellation finds its reason and no longer counts as queued. On a quit the loop at the
// end relies on reportCutByQuit removing the entry it is given from pendingRecords_.
void DictationController::cancelJobs(DictationCancelReason reason) {
  const std::map<int, TaskHandle> cancelled = std::move(jobs_);
  // A moved-from map has no guaranteed content, so it is cleared explicitly.
  jobs_.clear();
  jobPhase_.clear();
  lastJob_ = {};
  for (const auto& [id, task] : cancelled) {
    cancelReasons_[id] = reason;
    task.cancel();
  }
  // The program ends before a delivery under way could (a job cancelled earlier may still be
  // inside its paste): each keeps its record now.
  if (reason == DictationCancelReason::quit) {
    while (!pendingRecords_.empty()) reportCutByQuit(pendingRecords_.begin()->first);
  }
}

DictationCancelReason DictationController::cancelReasonOf(int id) const {
  const auto reason = cancelReasons_.find(id);
  // Used for a job whose cancellation did not come through cancelJobs, or whose reason finishJob
  // has already erased.
  return reason != cancelReasons_.end() ? reason->second : DictationCancelReason::other;
}

}  // namespace tovik
