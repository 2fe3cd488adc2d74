// Construction and wiring: the engine built in its fixed order with its constants, the hooks
// attach installs, the cleaner and the recogniser factories, and the small contract
// operations.
#include "app/backend/RealBackend.h"

#include <stdexcept>
#include <utility>

#include "app/backend/DictationVocabulary.h"
#include "app/backend/FailureDetail.h"
#include "app/backend/HistoryRows.h"
#include "app/backend/PassthroughCleaner.h"
#include "app/model/Localization.h"
#include "app/model/TelemetryService.h"
#include "app/model/UserFacingText.h"
#include "core/error/ErrorCode.h"
#include "core/text/CleaningPipeline.h"
#include "core/text/FidelityGuard.h"
#include "core/text/RuleCleaner.h"
#include "system/insertion/PasteboardSnapshot.h"
#include "system/permissions/Permissions.h"
#include "system/spelling/SpellingDictionary.h"

namespace tovik::app {
namespace {

// Gives the stores their error sink. The lambda keeps its own copy of the log, so it does not
// depend on the dependencies it came from; with no log set, the stores get JSONFile's own error
// log.
JSONFile::Log storeLog(const AppLog& log) {
  if (!log) return JSONFile::errorLog();
  return [log](const std::string& message) { log(TovikLog::Level::error, message); };
}

// The clock, the executor and the reader go in as plain pointers and have to outlive the watcher.
// For the reader this rests on the class's member order: focusedTextReader_ is declared before
// correctionWatcher_, so it is built earlier and destroyed later.
CorrectionWatcher::Collaborators watching(RealBackendDependencies& deps, FocusedTextReading* reader) {
  CorrectionWatcher::Collaborators with;
  with.clock = &deps.clock;
  with.executor = &deps.main;
  with.reader = reader;
  with.worker = deps.correctionWorker;
  // The shared spelling dictionary (the settings give it the speech languages).
  if (deps.spelling) {
    // Without a dictionary, isKnownWord stays unset. With one, the lambda keeps its own copy of
    // the handle.
    with.isKnownWord = [spelling = deps.spelling](const std::string& word) { return spelling->isKnown(word); };
  }
  with.log = [log = deps.log](std::string_view line) { writeLog(log, TovikLog::Level::info, std::string(line)); };
  return with;
}

// The manager is a value: the task keeps its own copy.
Task<std::filesystem::path> downloadFromHub(MLXWhisperModelManager manager, std::string id,
                                            MLXWhisperModelManager::Progress progress) {
  co_return co_await manager.download(std::move(id), std::move(progress));
}

// An injected download function wins over the hub. The fallback lambda is not a coroutine itself:
// it calls downloadFromHub, whose by-value parameters live in the coroutine's frame. A coroutine
// lambda would read its captures from the closure object, which may be gone when the download
// resumes.
ModelDownloads::Download downloading(const RealBackendDependencies& deps) {
  if (deps.downloadModel) return deps.downloadModel;
  return [manager = deps.modelManager](std::string id, MLXWhisperModelManager::Progress progress) {
    return downloadFromHub(manager, std::move(id), std::move(progress));
  };
}

}  // namespace

AudioRecorder::Configuration RealBackend::recorderConfiguration() {
  AudioRecorder::Configuration configuration;
  // The same 300 s stand as maximumDuration in controllerConfig; the two limits are separate
  // values, so a change to one does not move the other.
  configuration.maxDuration = 300;
  configuration.levelUpdateInterval = 1.0 / 30;
  // No device is fixed at construction; attach resolves one through applyMicrophones.
  configuration.inputDeviceID = std::nullopt;
  configuration.keepEngineWarm = true;
  return configuration;
}

TextInserter::Options RealBackend::inserterOptions() {
  TextInserter::Options options;
  options.mode = TextInserter::Mode::paste;
  options.restoreClipboard = true;
  options.appendSpace = false;
  options.pasteSettleDelay = 0.6;
  options.typingChunkDelay = 0.004;
  // 16 × 1024 × 1024 bytes.
  options.maxSnapshotBytes = 16777216;
  return options;
}

DictationController::Config RealBackend::controllerConfig() {
  // Designated initialisers have to follow the order in which Config declares its fields, so
  // reordering them there breaks the build here.
  return DictationController::Config{.minimumDuration = 0.3,
                                     .silenceRMSThreshold = 0.005f,
                                     .maximumDuration = 300,
                                     .errorDisplayDuration = 3,
                                     .undoOfferDuration = 4,
                                     .recoverableAudioLifetime = 120,
                                     .prefetchPollInterval = 0.5};
}

speech::MLXWhisperTranscriber::Options RealBackend::transcriberOptions(const std::string& modelID) {
  speech::MLXWhisperTranscriber::Options options;
  options.modelID = modelID;
  // Only the legacy id sets quantizeOnLoad; any other id keeps the options' default. The two
  // numbers are positional: the group size first, then the bits.
  if (modelID == ModelCatalog::legacyFP16ModelID) {
    using Quantization = speech::WhisperModel::LoadTimeQuantization;
    options.quantizeOnLoad = Quantization{Quantization::Scope::all, 64, 8};
  }
  return options;
}

std::string RealBackend::preferredModelID(const MLXWhisperModelManager& manager) {
  // With both models installed the default wins, and the legacy one is taken only when it is
  // alone. With neither installed the result names a model that is not on disk, so callers cannot
  // take the id as proof of an installation.
  if (!manager.isInstalled(ModelCatalog::defaultModelID) && manager.isInstalled(ModelCatalog::legacyFP16ModelID)) {
    return ModelCatalog::legacyFP16ModelID;
  }
  return ModelCatalog::defaultModelID;
}

// The switch has no default, so a compiler can warn when a new kind is not named here. The return
// after it covers a value outside the listed kinds.
const char* RealBackend::stateName(const DictationState& state) {
  switch (state.kind()) {
    case DictationState::Kind::recording: return state.locked() ? "recording hands-free" : "recording";
    case DictationState::Kind::error: return "error";
    case DictationState::Kind::idle: return "idle";
    case DictationState::Kind::transcribing: return "transcribing";
    case DictationState::Kind::cleaning: return "cleaning";
    case DictationState::Kind::inserting: return "inserting";
    case DictationState::Kind::cancelled: return "cancelled";
  }
  return "idle";
}

// Shared ownership is required, because attach and the hooks call weak_from_this. make_shared
// needs a public constructor, and the private MadeByFactory tag keeps other code from using it to
// build a backend that no shared pointer owns.
std::shared_ptr<RealBackend> RealBackend::make(Dependencies dependencies) {
  return std::make_shared<RealBackend>(MadeByFactory{}, std::move(dependencies));
}

// In this order: the recorder, the inserter, the stores, the sounds, the paste-last
// shortcut, the correction watcher, the recogniser for the preferred model, the controller
// (with a rule cleaner over nothing until the settings install the real one).
RealBackend::RealBackend(MadeByFactory, Dependencies dependencies)
    : deps_(std::move(dependencies)),
      recorder_(deps_.makeRecorder(recorderConfiguration())),
      inserter_(std::make_shared<TextInserter>(inserterOptions(), deps_.insertion)),
      vocabularyStore_(TovikPaths::applicationSupport(deps_.paths), Vocabulary::defaultDeveloperGlossary(), deps_.clock,
                       storeLog(deps_.log)),
      historyStore_(TovikPaths::applicationSupport(deps_.paths), historyLimit, HistoryRetention::thirtyDays, deps_.clock,
                    storeLog(deps_.log)),
      sounds_(deps_.makeSoundCues(false, soundVolume)),
      pasteLastShortcut_(deps_.hotKeys ? std::make_unique<GlobalShortcut>(GlobalShortcut::Combination::controlOptionV(),
                                                                          *deps_.hotKeys)
                                       : nullptr),
      focusedTextReader_(deps_.makeFocusedTextReader(focusedTextMaxUnits, focusedTextTimeout)),
      correctionWatcher_(std::make_unique<CorrectionWatcher>(CorrectionWatcher::Timing::standard(),
                                                             watching(deps_, focusedTextReader_.get()))),
      transcriber_(makeTranscriber(preferredModelID(deps_.modelManager))),
      controller_(std::make_unique<DictationController>(recorder_, transcriber_,
                                                        std::make_shared<RuleCleaner>(Vocabulary::empty()), inserter_,
                                                        deps_.main, deps_.clock, controllerConfig())),
      lastModelUse_(deps_.clock.continuous()),
      preparedModels_(deps_.defaults),
      downloads_(deps_.main, downloading(deps_)),
      notices_(deps_.main, deps_.clock, [this] { return controller_->state(); }),
      scope_(deps_.main) {
  // The body runs after the members are built, so a throw here unwinds them again and make returns
  // no backend.
  if (!recorder_ || !sounds_) throw std::invalid_argument("RealBackend: a recorder and sound cues are required");
}

// Members go in reverse order: first the scope's tasks and the notices, then the timers and
// observations, the key monitor and the controller, so nothing reaches a piece that is gone.
RealBackend::~RealBackend() = default;

void RealBackend::log(const std::string& message) const { writeLog(deps_.log, TovikLog::Level::info, message); }

void RealBackend::logError(const std::string& message) const { writeLog(deps_.log, TovikLog::Level::error, message); }

// Records the model id as well as building the recogniser, so the two stay in step. The
// constructor calls this from its initialiser list, which works only because deps_ and
// transcriberModelID_ are declared before transcriber_; moving the string below it would assign to
// a member that does not exist yet.
std::shared_ptr<Transcriber> RealBackend::makeTranscriber(const std::string& modelID) {
  transcriberModelID_ = modelID;
  const auto options = transcriberOptions(modelID);
  // An injected factory takes precedence. Without one, transcriberQueue is dereferenced below and
  // has to be set.
  if (deps_.makeTranscriber) return deps_.makeTranscriber(options);
  return std::make_shared<speech::MLXWhisperTranscriber>(options, deps_.modelManager, deps_.recognitionLoader,
                                                         *deps_.transcriberQueue, deps_.clock);
}

// Replaces the controller's cleaner with one made from the settings and the vocabulary as they are
// now, so a later change to either needs another call. If the application state is gone, the
// current cleaner stays.
void RealBackend::rebuildCleaner() {
  auto viewModel = model();
  if (!viewModel) return;
  if (!viewModel->settings.get().cleanupEnabled) {
    controller_->setCleaner(std::make_shared<PassthroughCleaner>());
    return;
  }
  // One vocabulary goes to both the rule cleaner and the fidelity guard, so the check works with
  // the same words as the cleaning.
  const Vocabulary vocabulary = dictationVocabulary(vocabularyStore_);
  controller_->setCleaner(std::make_shared<CleaningPipeline>(
      RuleCleaner(vocabulary), nullptr, FidelityGuard(FidelityGuard::Config{}, vocabulary), 0, 0, deps_.clock));
}

// --- Attaching -------------------------------------------------------------------------------

void RealBackend::attach(AppViewModel& viewModel) {
  // Comes first because helpers reach the state through model(). The view model has to be owned by
  // a shared pointer already; otherwise this weak pointer is empty and those helpers return early.
  model_ = viewModel.weak_from_this();
  // The view model hands a changed list back to vocabularyDidChange.
  viewModel.vocabulary.set(vocabularyRows(vocabularyStore_.userVocabulary()));
  // The store was built with thirty days; the user's own retention replaces that before the
  // history is first published.
  historyStore_.setRetention(viewModel.settings.get().historyRetention);
  publishHistory(viewModel);
  installControllerHooks(viewModel);
  installRecorderHooks(viewModel);
  if (pasteLastShortcut_) {
    // The backend owns the shortcut, so the callback holds it weakly to avoid a cycle. The false
    // says that the request does not come from the menu.
    pasteLastShortcut_->onPress = [self = weak_from_this()] {
      if (auto backend = self.lock()) backend->pasteLastDictation(false);
    };
  }
  observeActivation();
  // Covers the application that was in front before the observation began. This program itself is
  // left out, so the value stays empty when its own window is in front.
  if (auto front = FrontmostApp::current(); front && front->processID != deps_.processID) lastExternalApp_ = front;
  observeSystemEvents();
  microphoneSetting_ = viewModel.settings.get().microphone;
  // Without a lister the device list is empty, and without a lid check the lid counts as open.
  applyMicrophones(deps_.listMicrophones ? deps_.listMicrophones() : std::vector<AudioInputDevice>{},
                   deps_.isLidClosed && deps_.isLidClosed());
  if (deps_.observeMicrophones) {
    // The observation is kept in a member, and a notification asks for a delayed refresh instead
    // of listing the devices at once.
    microphoneObservation_ = deps_.observeMicrophones([self = weak_from_this()] {
      if (auto backend = self.lock()) backend->refreshMicrophones();
    });
  }
  applySettings(viewModel.settings.get());
  downloads_.setReports(downloadReports());
  refreshModels();
  refreshPermissions();
  permissionTimer_ =
      std::make_unique<RepeatingTimer>(deps_.clock, deps_.main, permissionPollSeconds, [self = weak_from_this()] {
        if (auto backend = self.lock()) backend->refreshPermissions();
      });
  maintenanceTimer_ =
      std::make_unique<RepeatingTimer>(deps_.clock, deps_.main, maintenanceSeconds, [self = weak_from_this()] {
        if (auto backend = self.lock()) backend->runMaintenance();
      });
  // Preparation starts last, when the hooks, the settings and the download reports are in place to
  // receive what it causes.
  prepareTranscriberIfInstalled();
}

void RealBackend::installControllerHooks(AppViewModel&) {
  // The controller stores these hooks and the backend owns the controller, so a strong pointer
  // here would form a cycle and the destructor would never run. Hooks that must return something
  // have an answer for the case where the backend is gone.
  const std::weak_ptr<RealBackend> self = weak_from_this();
  DictationController& c = *controller_;
  c.contextProvider = [self] {
    auto backend = self.lock();
    return backend ? backend->dictationContext() : DictationContext{};
  };
  c.onResult = [self](const DictationRecord& record) {
    if (auto backend = self.lock()) backend->didFinish(record);
  };
  // Needs only the log, so it captures a copy of that and no backend.
  c.log = [log = deps_.log](const std::string& line) { writeLog(log, TovikLog::Level::info, line); };
  // Supplies the text for the user and, on the way, counts the error's code in the telemetry and
  // logs the failure detail if there is one. Asking twice for the same error therefore counts it
  // twice. The text itself does not depend on the backend.
  c.errorMessage = [self](const std::exception_ptr& error) {
    if (auto backend = self.lock()) {
      backend->deps_.telemetry.recordError(ErrorCode::code(error));
      if (const std::optional<std::string> detail = failureDetail(error)) {
        backend->logError("Recognition failed on the model's weights: " + *detail);
      }
    }
    return UserFacingText::message(error);
  };
  c.captureTarget = [self]() -> FocusCheck {
    auto backend = self.lock();
    // With the backend gone there is no known target, so the check passes only while no
    // application is in front, the same rule captureTarget applies to an empty target.
    return backend ? backend->captureTarget() : FocusCheck([] { return !FrontmostApp::current().has_value(); });
  };
  c.copyToClipboard = [self](const std::string& text, InsertionFallback where) {
    auto backend = self.lock();
    if (!backend) return;
    // Capturing the text by reference is fine because the lambda is called only inside this hook
    // and is not stored. A board that is absent is skipped, and the old contents are cleared
    // before the text is written.
    const auto copy = [&text](Pasteboard* board) {
      if (!board) return;
      board->clearContents();
      board->writeItems({Pasteboard::Item{{{PasteboardSnapshot::plainTextType, text}}}});
    };
    // The clipboard gets the text in either case; the primary selection is filled in addition when
    // the fallback names it.
    copy(backend->deps_.insertion.pasteboard);
    if (where == InsertionFallback::primarySelection) copy(backend->deps_.insertion.selection);
  };
  c.fallbackMessage = [self](const DictationController::DeliveryFallback& fallback) {
    auto backend = self.lock();
    // Only this kind reads fallback.error: a code c is counted as "insert.failed.c". Any other
    // kind is counted and worded as a changed target.
    if (fallback.kind == DictationController::DeliveryFallback::Kind::insertFailed) {
      if (backend) backend->deps_.telemetry.recordError("insert.failed." + ErrorCode::code(fallback.error));
      return UserFacingText::Insertion::afterFailure(fallback.error, fallback.where);
    }
    if (backend) backend->deps_.telemetry.recordError("insert.targetChanged");
    return UserFacingText::Insertion::textCopied(fallback.where);
  };
  // tr runs when the message is asked for, not when the hook is installed.
  c.emptyResultMessage = [] { return tr("Не удалось распознать речь"); };
  c.onStateChange = [self](const DictationState& old, const DictationState& now) {
    if (auto backend = self.lock()) backend->controllerDidChangeState(old, now);
  };
}

void RealBackend::installRecorderHooks(AppViewModel& viewModel) {
  const std::weak_ptr<RealBackend> self = weak_from_this();
  // Reaching the limit takes the same stopRecording call as the stop button, with a reason that
  // tells the two apart; it is not a cancel.
  recorder_->onLimitReached = [self] {
    if (auto backend = self.lock()) backend->controller_->stopRecording(DictationStopReason::lengthCap);
  };
  recorder_->onBands = [self](const std::vector<float>& bands) {
    if (auto backend = self.lock()) backend->bandsDidUpdate(bands);
  };
  // This hook sits on the view model, which can outlive the backend; the report is then "?".
  viewModel.captureReport = [self] {
    auto backend = self.lock();
    return backend ? backend->recorder_->captureSummary() : std::string("?");
  };
  recorder_->onCaptureFailed = [self](const RecorderError& error) {
    if (auto backend = self.lock()) backend->captureFailed(error);
  };
}

// The settings, the vocabulary and the target are read at each call, so changes reach the next
// context without installing the hook again. If the application state is gone the context stays at
// its defaults, and without a target the bundle id stays unset.
DictationContext RealBackend::dictationContext() const {
  DictationContext context;
  auto viewModel = model();
  if (!viewModel) return context;
  context.language = viewModel->settings.get().language;
  context.languages = viewModel->settings.get().languages;
  context.vocabulary = dictationVocabulary(vocabularyStore_).terms();
  if (targetApp_) context.targetAppBundleID = targetApp_->bundleID;
  return context;
}

// Asked as a recording starts: the dictation's number and the application then in front,
// which the check at delivery compares with the one in front then.
FocusCheck RealBackend::captureTarget() {
  // The check keeps copies of the target and the number, because a later start can change both
  // members before this dictation is delivered. Say the first starts with an editor in front and
  // the second with a browser: the first check still records number 1 and the editor, although
  // dictationsStarted_ is 2 by then.
  const std::optional<FrontmostApp> target = targetApp_;
  const int number = ++dictationsStarted_;
  return [self = weak_from_this(), number, target] {
    // Running the check has a side effect: it notes which dictation is being delivered and to
    // which application, whether or not the check then passes.
    if (auto backend = self.lock()) backend->delivering_ = Delivering{number, target};
    // A dictation that began with no application in front matches only if there is still none.
    if (!target) return !FrontmostApp::current().has_value();
    return target->isStillFrontmost();
  };
}

// --- Small contract operations ---------------------------------------------------------------

void RealBackend::openPermissionSettings(PermissionKind kind) {
  // Two enumerations share this name: the interface's kind is translated by hand into the system
  // layer's. A kind added to the first needs its own case here, or the call opens nothing.
  switch (kind) {
    case PermissionKind::microphone: deps_.permissions.openSystemSettings(tovik::PermissionKind::microphone); break;
    case PermissionKind::accessibility: deps_.permissions.openSystemSettings(tovik::PermissionKind::accessibility); break;
    case PermissionKind::inputMonitoring:
      deps_.permissions.openSystemSettings(tovik::PermissionKind::inputMonitoring);
      break;
  }
}

void RealBackend::settingsDidChange(const AppSettings& settings) { applySettings(settings); }

void RealBackend::clearHistory() {
  // The false marks the save as not begun from the HUD.
  noteHistorySave(historyStore_.clear(), false);
  // The last dictation is kept apart from the store, so clearing the store alone would leave its
  // text here to be pasted again.
  lastResult_.reset();
}

void RealBackend::stopDictation() { controller_->stopRecording(DictationStopReason::button); }

void RealBackend::cancelDictation() {
  // While transcribing or inserting, for example, the call ends here and the work goes on.
  if (controller_->state().kind() != DictationState::Kind::recording) return;
  deps_.telemetry.recordCancel();
  controller_->cancel(DictationCancelReason::escape);
}

// Without recoverable audio it returns before touching the model, so nothing is loaded for no
// purpose. The reload is asked for before the recovery, because the model may have been unloaded
// while idle and the recovered audio needs it.
void RealBackend::recoverCancelledDictation() {
  if (!controller_->hasRecoverableAudio()) return;
  reloadModelIfUnloaded();
  controller_->recoverCancelled();
}

void RealBackend::setUndoOfferPaused(bool paused) {
  if (paused) {
    controller_->pauseUndoOffer();
  } else {
    controller_->resumeUndoOffer();
  }
  // Pausing and resuming both affect the countdown, so it is read back from the controller and
  // published after either one.
  if (auto viewModel = model()) viewModel->undoCountdown.set(controller_->undoCountdown());
}

void RealBackend::dismissHUDNotice() {
  // Dismissing needs the state the notice is shown in; once that is gone there is nothing to do.
  if (auto viewModel = model()) notices_.dismiss(*viewModel);
}

}  // namespace tovik::app
