/*
 * Assembles a dictation road by hand around a DictationController: recorder, transcriber, cleaner
 * and inserter, with the X11 key watch in front. Key actions pass through a handler that notes the
 * front application and drives the controller; the finished record comes back through a hook to
 * the insights, the history and the correction watch. The noted target, the dictation counter and
 * the last text are shared between these steps. Construction order matters: the controller and the
 * correction watcher must exist before the hooks and keys that use them. Messages for the user
 * collect in one list of notices.
 */
#include "road/DictationRoad.h"

#include "app/model/Localization.h"
#include "app/model/UserFacingText.h"
#include "audio/CaptureEngine.h"
#include "audio/CaptureRecording.h"
#include "core/error/ErrorCode.h"
#include "core/time/DayCalendar.h"
#include "core/text/CleaningPipeline.h"
#include "core/text/FidelityGuard.h"
#include "core/text/RuleCleaner.h"
#include "app/model/TovikBackend.h"
#include "platform/atspi/AtspiFocusedTextReader.h"
#include "platform/pulse/PulseCaptureHardware.h"
#include "platform/spelling/HunspellChecker.h"
#include "platform/x11/X11FrontmostApp.h"
#include "platform/x11/X11HotKeys.h"
#include "platform/x11/X11HotkeyEnvironment.h"
#include "platform/x11/X11TextInsertion.h"
#include "speech/GPUWorkGate.h"
#include "speech/RecognitionRuntime.h"
#include "speech/models/MLXWhisperModelManager.h"
#include "system/hotkey/HotkeyDictationEvent.h"

#include <unistd.h>

namespace tovik::e2e {
namespace {

// The program's own choices for the pieces (the backend's construction).
AudioRecorder::Configuration recorderConfiguration() {
  AudioRecorder::Configuration configuration;
  configuration.maxDuration = 300;
  configuration.levelUpdateInterval = 1.0 / 30;
  configuration.keepEngineWarm = true;
  return configuration;
}

// The manager keeps a bare pointer to the clock, so the clock must outlive it and whatever takes
// it over.
MLXWhisperModelManager modelManager(const TovikPaths::Environment& paths, Clock& clock) {
  MLXWhisperModelManager manager;
  manager.rootDirectory = DictationRoad::modelsRoot(paths);
  manager.clock = &clock;
  return manager;
}

bool isRecording(const DictationState& state) { return state.kind() == DictationState::Kind::recording; }

// The coroutine holds plain pointers across its suspension, so the transcriber and the log must
// outlive the task; it is spawned in the road's scope, which goes first on destruction.
Task<void> prepareInBackground(speech::MLXWhisperTranscriber* transcriber, TovikLog* log) {
  try {
    co_await transcriber->prepare({});
  } catch (const CancellationError&) {
    // Cancellation is passed on, so that tearing the road down is not logged as a failed
    // preparation.
    throw;
  } catch (...) {
    // The dictation that needs the model reports the failure to the user.
    log->error("Transcriber preparation failed: " + ErrorCode::code(std::current_exception()));
  }
}

// The callables come in as parameters because a coroutine copies its parameters into its frame.
// The captures of a lambda that was itself the coroutine would die with the lambda at the first
// suspension.
Task<void> pasteLastAfterModifiers(DictationRoad* road, Clock* clock, std::function<KeyModifiers()> modifiers,
                                   std::function<void(DictationRoad*)> perform) {
  // The shortcut fires while its own modifiers are still down, and held modifiers would mix with a
  // paste keystroke sent at that moment.
  co_await GlobalShortcut::waitForModifierRelease(clock, std::move(modifiers), 1.5);
  perform(road);
}

}  // namespace

std::filesystem::path DictationRoad::modelsRoot(const TovikPaths::Environment& paths) {
  return TovikPaths::models(paths) / "mlx-whisper";
}

// The initialisers below read `options_`, since the parameter has been moved from by then.
DictationRoad::DictationRoad(Options options, Executor& main, Clock& clock, Pasteboard& pasteboard,
                             Pasteboard* selection)
    : options_(std::move(options)),
      main_(main),
      clock_(clock),
      pasteboard_(pasteboard),
      log_(TovikPaths::logsDirectory(TovikPaths::stateBase(options_.paths))),
      history_(TovikPaths::applicationSupport(options_.paths), 200, HistoryRetention::thirtyDays, clock),
      insights_(InsightsStore::defaultDirectory(options_.paths), DayCalendar::current(), clock,
                TovikPaths::applicationSupport(options_.paths)),
      vocabulary_(TovikPaths::applicationSupport(options_.paths), Vocabulary::defaultDeveloperGlossary(), clock) {
  x11::X11FrontmostApp::install();

  recorder_ = std::make_shared<AudioRecorder>(
      recorderConfiguration(),
      AudioRecorder::Environment{std::make_shared<pulse::PulseCaptureHardware>(), main_, CaptureEngine::captureQueue(),
                                 CaptureRecording::pumpQueue(), clock_, log_});

  speech::MLXWhisperTranscriber::Options transcriberOptions;
  transcriberOptions.modelID = options_.modelID;
  transcriber_ = std::make_shared<speech::MLXWhisperTranscriber>(
      transcriberOptions, modelManager(options_.paths, clock_),
      std::make_shared<speech::WhisperRuntimeLoader>(&speech::GPUWorkGate::shared(), &clock_, options_.speechBundle),
      transcriberQueue_, clock_);

  inserter_ = std::make_shared<TextInserter>(
      TextInserter::Options{},
      x11::textInserterCollaborators(clock_, main_, pasteboard_, selection, [this](std::string line) { log_.info(line); }));

  // Comes before the key watch, whose callbacks use `watcher_` without a null check.
  makeCorrectionWatch();
  // The cleaner with an empty vocabulary only fills the constructor's argument; rebuildCleaner()
  // replaces it below, before any key can start a dictation.
  controller_ = std::make_unique<DictationController>(recorder_, transcriber_,
                                                      std::make_shared<RuleCleaner>(Vocabulary{}), inserter_, main_,
                                                      clock_);
  installControllerHooks();
  // A word learnt from a correction reaches later dictations this way: the vocabulary changes, and
  // the cleaner is built anew. The direct call after it sets up the first cleaner.
  vocabularyChanges_ = vocabulary_.observeUserVocabulary([this](const Vocabulary&) { rebuildCleaner(); });
  rebuildCleaner();
  // Last, because from here on a key press can call handle(), which needs the controller, its
  // hooks and the watcher.
  startKeyWatch();
}

// Members go in reverse order: the scope's tasks first, then the key watch and the shortcut,
// so that nothing new reaches the controller while it goes.
DictationRoad::~DictationRoad() = default;

void DictationRoad::makeCorrectionWatch() {
  spelling_ = std::make_shared<SpellingDictionary>(std::make_shared<spelling::HunspellChecker>(
      spelling::HunspellChecker::systemFolder, spellingLoader_, [this](std::string line) { log_.info(line); }));
  reader_ = std::make_unique<atspi::AtspiFocusedTextReader>(
      atspi::AtspiFocusedTextReader::Options{.maxUnits = 20000, .messagingTimeout = 0.25});
  CorrectionWatcher::Collaborators watching;
  watching.clock = &clock_;
  watching.executor = &main_;
  watching.reader = reader_.get();
  // Captures its own share of the dictionary, not `this`, so the dictionary lives as long as the
  // watcher's callback does.
  watching.isKnownWord = [spelling = spelling_](const std::string& word) { return spelling->isKnown(word); };
  watching.log = [this](std::string_view line) { log_.info(line); };
  watcher_ = std::make_unique<CorrectionWatcher>(CorrectionWatcher::Timing::standard(), std::move(watching));
}

void DictationRoad::installControllerHooks() {
  auto& c = *controller_;
  // The vocabulary is read at each call, so terms learnt since the previous dictation are
  // included. Without a front application the bundle ID stays unset.
  c.contextProvider = [this] {
    DictationContext context;
    context.vocabulary = vocabulary_.effectiveVocabulary().terms();
    if (targetApp_) context.targetAppBundleID = targetApp_->bundleID;
    return context;
  };
  c.onResult = [this](const DictationRecord& record) { didFinish(record); };
  c.log = [this](const std::string& line) { log_.info(line); };
  c.errorMessage = [](const std::exception_ptr& error) { return app::UserFacingText::message(error); };
  c.captureTarget = [this] { return captureTarget(); };
  c.copyToClipboard = [this](const std::string& text) {
    pasteboard_.clearContents();
    pasteboard_.writeItems({Pasteboard::Item{{{PasteboardSnapshot::plainTextType, text}}}});
  };
  c.fallbackMessage = [](const DictationController::DeliveryFallback& fallback) {
    return fallback.kind == DictationController::DeliveryFallback::Kind::insertFailed
               ? app::tr("Не удалось вставить — нажмите Ctrl+V")
               : app::tr("Текст скопирован — вставьте Ctrl+V");
  };
  c.emptyResultMessage = [] { return app::tr("Не удалось распознать речь"); };
  // A recording can end without the key, at the length cap or on a microphone failure. The key
  // decider would then still hold a session for it: with a locked session cut off by the cap, the
  // state leaves recording while the decider stays locked, so the session is reset here.
  // `monitor_` is checked because the hooks are installed before it exists.
  c.onStateChange = [this](const DictationState& old, const DictationState& now) {
    if (now.kind() == DictationState::Kind::error) notices_.push_back(now.message());
    if (monitor_ && !isRecording(now) && isRecording(old)) {
      const auto kind = monitor_->decider().state().kind;
      using Kind = HotkeyDecider::State::Kind;
      if (kind == Kind::pressed || kind == Kind::awaitingSecondTap || kind == Kind::locked) monitor_->resetSession();
    }
  };
  // The cap stops the recording, while a failed microphone cancels it in captureFailed().
  recorder_->onLimitReached = [this] { controller_->stopRecording(DictationStopReason::lengthCap); };
  recorder_->onCaptureFailed = [this](const RecorderError& error) { captureFailed(error); };
}

void DictationRoad::startKeyWatch() {
  auto environment = x11::makeX11HotkeyEnvironment(main_, [this](std::string line) { log_.info(line); });
  // Copied out before the environment is moved into the monitor; the paste-last shortcut needs it
  // later to see which modifiers are held.
  modifiers_ = environment.systemModifiers;
  monitor_ = std::make_unique<HotkeyMonitor>(HotkeyDecider::Configuration(options_.trigger), main_, clock_,
                                             std::move(environment));
  monitor_->onAction = [this](HotkeyAction action) { handle(action); };
  monitor_->isDictationActive = [this] { return isRecording(controller_->state()); };
  monitor_->onReturnKey = [this] { watcher_->returnKeyPressed(); };
  monitor_->onKeyActivity = [this] { watcher_->keyActivity(); };
  monitor_->onPressMissed = [this](HotkeyMonitor::MissedPress missed) {
    flash(missed == HotkeyMonitor::MissedPress::secureInput
              ? app::tr("Диктовка на паузе: активно поле пароля или защищённый ввод")
              : app::tr("Клавиша не сработала. Нажмите её ещё раз"));
  };
  monitor_->start();

  hotKeys_ = x11::X11HotKeys::create(main_);
  // Without hot keys, or with the combination already taken, only the paste-last shortcut is
  // missing; the dictation key is watched separately and keeps working.
  if (hotKeys_) {
    pasteLast_ = std::make_unique<GlobalShortcut>(GlobalShortcut::Combination::controlOptionV(), *hotKeys_);
    pasteLast_->onPress = [this] { pasteLastDictation(); };
    if (!pasteLast_->registerShortcut()) log_.error("Paste-last shortcut taken by another program");
  }
}

void DictationRoad::prepareTranscriber() { scope_.spawn(prepareInBackground(transcriber_.get(), &log_)); }

bool DictationRoad::recoverCancelled() {
  if (!controller_->hasRecoverableAudio()) return false;
  return controller_->recoverCancelled();
}

// Turns a key action into a controller event. An action with no matching event is logged and
// dropped, leaving the controller and the session as they were.
void DictationRoad::handle(HotkeyAction action) {
  const std::optional<HotkeyDictationEvent> mapped = dictationEvent(action);
  if (!mapped) {
    log_.info(chordIgnoredLine);
    return;
  }
  const auto [event, reason] = *mapped;
  // A double tap counts as a start in the modes other than toggle; in toggle mode only the
  // beginning of a press does.
  const bool starts = event == HotkeyEvent::pressBegan ||
                      (event == HotkeyEvent::doubleTap && options_.mode != DictationMode::toggle);
  // Only a fresh start picks a target. A press that arrives during a recording, such as one meant
  // to end it, must not swap the target for whatever is in front now. The target is set before the
  // controller gets the event, because its hooks read it.
  if (!isRecording(controller_->state()) && starts) {
    watcher_->cancel();
    prepareRecorderIfNeeded();
    targetApp_ = FrontmostApp::current();
  }
  controller_->handle(event, options_.mode, reason);
  // Tells the monitor what really happened: if the recording did not begin, its session must not
  // go on as if it had.
  monitor_->syncSession(isRecording(controller_->state()));
}

// Gives the controller a check bound to this dictation. Number and target are copied into it, so a
// later dictation that changes `targetApp_` cannot redirect this one. Running the check also
// records which dictation is being delivered, which watchForCorrection() relies on.
std::function<bool()> DictationRoad::captureTarget() {
  const int number = ++dictationsStarted_;
  return [this, number, target = targetApp_] {
    delivering_ = Delivering{number, target};
    // If nothing was in front at the start, delivery is allowed only while that is still so.
    if (!target) return !FrontmostApp::current().has_value();
    return target->isStillFrontmost();
  };
}

// The insights and the history get the same moment. The text is remembered whether or not it was
// inserted, so that paste-last can bring back one that never reached its window.
void DictationRoad::didFinish(const DictationRecord& record) {
  const Date now = clock_.wallNow();
  insights_.recordDictation(record.cleanedText, record.detectedLanguage, record.audioDuration,
                            controller_->resultWasHandsFree(), now);
  lastText_ = record.cleanedText;
  watchForCorrection(record);
  history_.add(record, now);
}

// Watches only text that was inserted, and only for the newest dictation: if number 1 is delivered
// after number 2 has captured its target, the counter reads 2 and no watch starts. The target must
// also match the record's application and be another process than this one.
void DictationRoad::watchForCorrection(const DictationRecord& record) {
  if (!record.inserted || !delivering_ || delivering_->number != dictationsStarted_) return;
  const auto& target = delivering_->target;
  if (!target || target->bundleID != record.targetAppBundleID || target->processID == ::getpid()) return;
  watcher_->start(
      record.cleanedText, target->processID,
      [this](const std::string& oldText, const std::string& newText) {
        return vocabulary_.userVocabulary().knowsCorrection(oldText, newText);
      },
      [this](const CorrectionCandidate& candidate) { learnCorrection(candidate); });
}

// No change from the vocabulary means nothing to save or announce. A failed save is logged, and
// the notice is still shown. The log line leaves out the words themselves.
void DictationRoad::learnCorrection(const CorrectionCandidate& candidate) {
  const auto change = vocabulary_.learn(candidate.oldText, candidate.newText);
  if (!change) return;
  try {
    vocabulary_.save();
  } catch (...) {
    log_.error("Vocabulary save failed: " + ErrorCode::code(std::current_exception()));
  }
  log_.info("Correction: added");
  flash(app::LearnedWord{candidate, *change}.message());
}

void DictationRoad::captureFailed(const RecorderError& error) {
  // A failure reported when no recording is running has nothing to cancel and gives no notice.
  if (!recorder_->isRecording()) return;
  log_.info("Dictation ended: microphone failed (" + ErrorCode::code(std::make_exception_ptr(error)) + ")");
  controller_->cancel(DictationCancelReason::other);
  flash(app::UserFacingText::message(std::make_exception_ptr(error)));
}

// Pastes the last dictation again, only from a state at rest: idle, cancelled or error. During
// recording or transcribing the press is ignored. The work itself waits in a task until the
// modifiers are released.
void DictationRoad::pasteLastDictation() {
  const auto kind = controller_->state().kind();
  using Kind = DictationState::Kind;
  if (kind != Kind::idle && kind != Kind::cancelled && kind != Kind::error) return;
  scope_.spawn(pasteLastAfterModifiers(this, &clock_, modifiers_, [](DictationRoad* road) {
    // Either a kept recording or a remembered text is enough to go on; only when both are missing
    // is the user told there is nothing to paste.
    if (!road->controller_->hasRecoverableAudio() && !road->lastText_) {
      road->flash(app::tr("Нечего вставлять"));
      return;
    }
    road->watcher_->cancel();
    // The paste goes to the window in front now, after the wait, not to the one the dictation was
    // first meant for.
    road->targetApp_ = FrontmostApp::current();
    const auto outcome = road->controller_->pasteLast(road->lastText_);
    // Indexed by the outcome's enum value, so the names must keep the enum's order; a new outcome
    // without a name would read past the end.
    static constexpr const char* names[] = {"recovering", "reinserting", "nothing", "busy"};
    road->log_.info(std::string("Paste last: ") + names[static_cast<int>(outcome)]);
  }));
}

// Runs at the start of a dictation and succeeds once per road. A failure clears the flag, so the
// next start tries again; the error is only logged and the dictation goes on to the controller.
void DictationRoad::prepareRecorderIfNeeded() {
  if (recorderPrepared_) return;
  recorderPrepared_ = true;
  try {
    recorder_->prepare();
  } catch (...) {
    recorderPrepared_ = false;
    log_.error("Recorder prepare failed: " + ErrorCode::code(std::current_exception()));
  }
}

void DictationRoad::rebuildCleaner() {
  // One copy of the vocabulary serves both the rule cleaner and the fidelity guard, so the two
  // work from the same terms.
  const Vocabulary vocabulary = vocabulary_.effectiveVocabulary();
  controller_->setCleaner(std::make_shared<CleaningPipeline>(RuleCleaner(vocabulary), nullptr,
                                                             FidelityGuard(FidelityGuard::Config{}, vocabulary), 0, 0,
                                                             clock_));
}

// Adds to the same list as the error states, so the tests see both kinds of message in the order
// they came.
void DictationRoad::flash(std::string message) { notices_.push_back(std::move(message)); }

}  // namespace tovik::e2e
