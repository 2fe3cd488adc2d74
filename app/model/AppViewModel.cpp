/*
 * Holds the application's observable state and runs the side effects of its changes through hooks
 * given to the properties. Changed settings are applied, saved and handed to the backend; a new
 * dictation state clears the notice shown before it; a freshly granted permission moves the guided
 * flow on. The factory builds the object first and attaches the backend after, so the hooks check
 * for a missing backend. The rest derives status texts and flags from the current state without
 * storing them.
 */
#include "app/model/AppViewModel.h"

#include <algorithm>
#include <utility>

#include "app/model/Localization.h"
#include "app/model/TelemetryService.h"
#include "core/async/Sleep.h"
#include "core/error/Error.h"

namespace tovik::app {

using Json = nlohmann::json;

std::shared_ptr<AppViewModel> AppViewModel::make(Environment environment, std::shared_ptr<TovikBackend> backend) {
  auto viewModel = std::make_shared<AppViewModel>(MadeByFactory{}, std::move(environment));
  // Attached once the state is shared, so the backend can hold it weakly; its first writes
  // (the vocabulary among them) reach the backend's own hooks already.
  viewModel->backend_ = std::move(backend);
  if (viewModel->backend_) viewModel->backend_->attach(*viewModel);
  viewModel->refreshFnKeyState();
  return viewModel;
}

// Members are initialised in the order of their declaration, not of this list. environment_ must
// be declared before storedSettings_, that before settings, and interfaceLanguage before
// launchInterfaceLanguage, since the later ones read the earlier ones.
AppViewModel::AppViewModel(MadeByFactory, Environment environment)
    : environment_(std::move(environment)),
      storedSettings_(environment_.defaults, environment_.clock, environment_.preferredLanguages, environment_.log),
      dictationState(DictationState::idle(), [this](const DictationState&, bool) { afterDictationState(); }),
      hudNoticeHovered(false, [this](const bool&, bool changed) { afterHover(changed); }),
      audioLevel(0.0F, [this](const float&, bool) { afterLevel(); }),
      permissions(PermissionsState{},
                  [this](const PermissionsState& previous, bool changed) {
                    if (changed) continueGuidedPermissions(previous);
                  }),
      vocabulary({},
                 [this](const std::vector<VocabularyRow>&, bool changed) {
                   if (changed && backend_) backend_->vocabularyDidChange(vocabulary.get());
                 }),
      // Observer code starts with the first assignment after this: the loaded record reaches
      // the engine through the backend's attach, not through the settings hook.
      settings(storedSettings_.load(),
               [this](const AppSettings& previous, bool changed) { afterSettings(previous, changed); }),
      interfaceLanguage(InterfaceLanguages::stored(environment_.defaults)),
      hasCompletedOnboarding(environment_.defaults.value(completedOnboardingKey) == Json(true),
                             [this](const bool&, bool) {
                               // The changed flag is not consulted, so assigning the same value
                               // writes again. The write comes before noteSettingsSave, which
                               // reads its outcome.
                               environment_.defaults.set(completedOnboardingKey, hasCompletedOnboarding.get());
                               noteSettingsSave();
                             }),
      launchInterfaceLanguage(interfaceLanguage.get()),
      scope_(environment_.executor) {
  applyTheme(settings.get().theme);
}

AppViewModel::~AppViewModel() = default;

// The changed flag is ignored, so assigning an equal state also clears the notice. Code that shows
// a notice must therefore set its action and countdown after the state, or they are lost here.
void AppViewModel::afterDictationState() {
  // The countdown goes before the hover flag, so clearing the flag resumes nothing.
  if (hudNoticeAction.get()) hudNoticeAction.set(std::nullopt);
  if (hudNoticeCountdown.get()) hudNoticeCountdown.set(std::nullopt);
  if (hudNoticeHovered.get()) hudNoticeHovered.set(false);
}

void AppViewModel::afterHover(bool changed) {
  if (!changed || !hudNoticeCountdown.get()) return;
  // Edited as a copy and set back, so that the property sees the change. Pause and resume take
  // their time from the same wall clock.
  UndoCountdown countdown = *hudNoticeCountdown.get();
  const Date now = environment_.clock.wallNow();
  if (hudNoticeHovered.get()) {
    countdown.pause(now);
  } else {
    countdown.resume(now);
  }
  hudNoticeCountdown.set(countdown);
}

// Runs for equal levels too, so a steady sound still advances the history.
void AppViewModel::afterLevel() {
  const float level = audioLevel.get();
  audioLevelHistory.edit([level](std::vector<float>& levels) {
    levels.push_back(level);
    if (levels.size() > levelHistoryLength) {
      // Drops from the front, so the newest levelHistoryLength levels remain, oldest first.
      levels.erase(levels.begin(), levels.end() - static_cast<std::ptrdiff_t>(levelHistoryLength));
    }
  });
}

void AppViewModel::afterSettings(const AppSettings& previous, bool changed) {
  if (!changed) return;
  const AppSettings current = settings.get();  // a copy: the calls below may assign again
  if (current.theme != previous.theme) applyTheme(current.theme);
  if (current.shareUsageStatistics != previous.shareUsageStatistics) {
    environment_.telemetry.setEnabled(current.shareUsageStatistics);
  }
  // noteSettingsSave reads the failure state of the defaults, so it has to follow persist. The
  // backend hears last, after the theme, the statistics switch and the store have been dealt with.
  storedSettings_.persist(current);
  noteSettingsSave();
  if (backend_) backend_->settingsDidChange(current);
}

// Returns what fail reports for a failed save, and false for a successful one.
bool AppViewModel::noteSave(UnsavedChanges::Store store, bool saved, std::string folder) {
  UnsavedChanges next = unsavedChanges.get();
  bool began = false;
  if (saved) {
    next.saved(store);
  } else {
    began = next.fail(store, std::move(folder));
  }
  unsavedChanges.set(std::move(next));  // observers hear only of a change
  return began;
}

void AppViewModel::noteSettingsSave() {
  Defaults& defaults = environment_.defaults;
  noteSave(UnsavedChanges::Store::settings, !defaults.saveFailure(), defaults.folder());
}

void AppViewModel::continueGuidedPermissions(const PermissionsState& previous) {
  if (!guidedPermissionFlow.get()) return;
  const PermissionsState& current = permissions.get();
  for (PermissionKind kind : PermissionKinds::userFacing) {
    // Looks for a step to granted, not for granted itself. Two permissions granted in one update
    // still start a single pause, since the loop returns at the first.
    if (previous.status(kind) != PermissionStatus::granted && current.status(kind) == PermissionStatus::granted) {
      scope_.spawn(nextPermissionAfterPause());
      return;
    }
  }
}

Task<void> AppViewModel::nextPermissionAfterPause() {
  try {
    co_await sleep(environment_.clock, guidedPermissionPauseSeconds);
  } catch (const CancellationError&) {
    // Woken early: the check below decides as after a full pause.
  }
  // The flow may have been ended during the pause, so the flag is tested again.
  if (guidedPermissionFlow.get()) askForNextPermission();
}

void AppViewModel::applyTheme(AppTheme theme) const {
  if (environment_.applyTheme) environment_.applyTheme(theme);
}

void AppViewModel::log(TovikLog::Level level, const std::string& message) const {
  writeLog(environment_.log, level, message);
}

std::string AppViewModel::statusText() const {
  const DictationState& state = dictationState.get();
  switch (state.kind()) {
    case DictationState::Kind::recording: return tr("Слушаю…");
    case DictationState::Kind::transcribing: return tr("Распознаю…");
    case DictationState::Kind::cleaning: return tr("Привожу в порядок…");
    case DictationState::Kind::inserting: return tr("Вставляю…");
    case DictationState::Kind::cancelled: return tr("Запись отменена");
    case DictationState::Kind::error: return state.message();
    // Idle has no text of its own and leaves the switch for the title of asrReadiness.
    case DictationState::Kind::idle: break;
  }
  return asrReadiness.get().title();
}

std::string AppViewModel::statusDetail() const {
  const DictationState& state = dictationState.get();
  const AppSettings& current = settings.get();
  if (state.kind() == DictationState::Kind::recording) return current.finishHint(state.locked());
  if (state.kind() == DictationState::Kind::idle) {
    if (std::optional<std::string> detail = asrReadiness.get().detail()) return *detail;
  }
  // Reached by the states other than recording, and by idle when asrReadiness has no detail to
  // show, so an error too comes with the hint for starting.
  return current.hotkeyHint();
}

bool AppViewModel::hasInstalledASRModel() const {
  return std::ranges::any_of(models.get(), [](const ModelRow& row) { return row.status.kind == ModelStatus::Kind::installed; });
}

bool AppViewModel::isDownloadingAnyModel() const {
  return std::ranges::any_of(models.get(),
                             [](const ModelRow& row) { return row.status.kind == ModelStatus::Kind::downloading; });
}

bool AppViewModel::fnKeyNeedsFreeing() const {
  return settings.get().hotkey == HotkeyChoice::fn && fnKeyIsFree.get() == false;
}

// Version "1.4" with build "7" reads "1.4 (7)".
std::string AppViewModel::appVersion() const {
  std::string version = SystemInfo::appVersion(environment_.informationKeys);
  // A build that names no build number shows none: "(0)" would read as a real one.
  if (const auto build = SystemInfo::namedBuild(environment_.informationKeys)) version += " (" + *build + ")";
  return version;
}

}  // namespace tovik::app
