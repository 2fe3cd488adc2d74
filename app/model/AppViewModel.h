#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppLog.h"
#include "app/model/AppSettings.h"
#include "app/model/HotkeyCheck.h"
#include "app/model/InterfaceLanguage.h"
#include "app/model/StoredAppSettings.h"
#include "app/model/TovikBackend.h"
#include "app/model/Tracked.h"
#include "app/model/UnsavedChanges.h"
#include "app/model/ViewRows.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/TaskScope.h"
#include "core/contracts/Contracts.h"
#include "core/dictation/UndoCountdown.h"
#include "core/reporting/ProblemReportOrigin.h"
#include "core/settings/Defaults.h"
#include "core/support/Uuid.h"
#include "core/telemetry/SystemInfo.h"

namespace tovik::app {

class TelemetryService;

// The one observable application state: everything the interface shows and everything the
// engine reports to it. Plain C++ on the main executor; one instance per process, made by the
// composition root with its backend.
//
// Observing. Each tracked member is a `Tracked<T>`: `get()` reads it, `subscribe(fn)` observes
// it. Observers hear of an assignment (`set`) only when the value changed, and of every
// in-place edit (`edit`); equal assignments notify no one. Widgets observe through the Qt
// bridge (`app/viewbase/ViewModelBridge.h`), one signal per member. Derived values (statusText,
// statusDetail, …) are functions of tracked members: re-read them when an input changes.
//
// Writing. The backend writes the engine-side members (`dictationState`, `audioLevel`,
// `models`, `asrReadiness`, `permissions`, `microphones`, `builtInMicrophone`, `history`,
// `vocabulary`, the hotkey flags and the untracked report hooks) by `set`, only on the main
// executor. A writer that shows a HUD notice sets `dictationState` first and the notice's
// action and countdown after it (assigning `dictationState` clears them). Views change
// `settings` (by assignment or `edit`) and call the operations below; they reach the engine
// through `backend()`.
class AppViewModel : public std::enable_shared_from_this<AppViewModel> {
  struct MadeByFactory {
    explicit MadeByFactory() = default;
  };

 public:
  static constexpr const char* completedOnboardingKey = "TovikHasCompletedOnboarding";
  static constexpr const char* usageStatisticsChoiceKey = "TovikUsageStatisticsChoiceMade";
  static constexpr const char* onboardingResumeStepKey = "TovikOnboardingResumeStep";
  static constexpr std::size_t levelHistoryLength = 48;
  static constexpr double guidedPermissionPauseSeconds = 0.7;

  // How this process starts itself again. The shell implements the start and the quit; the
  // composition root wires the two session hooks to the crash monitor's session tracker.
  struct RelaunchSeam {
    // Starts this program's own executable as a new instance; false when none started.
    std::function<bool()> startNewInstance;
    // Asks the application to quit by its normal path.
    std::function<void()> quit;
    // Before the start: ends this run's session, so the new instance sees no crash.
    std::function<void()> endSession;
    // After a failed start (this instance keeps running): begins a session again; its verdict
    // is of no interest.
    std::function<void()> beginSessionAgain;
  };

  struct Environment {
    Executor& executor;  // the main executor
    Clock& clock;
    Defaults& defaults;  // every own defaults key; the shell passes RunProfile::defaults()
    TelemetryService& telemetry;  // switched when the sharing choice changes
    // Puts the theme into effect; the shell maps it onto the appearance.
    std::function<void(AppTheme)> applyTheme = {};
    // The desktop's Fn-key usage value, if any (0: Fn is free). The desktop has no such
    // setting: Fn is never bound, so the program's answer is 0.
    std::function<std::optional<nlohmann::json>()> fnUsageType = [] { return std::optional<nlohmann::json>(0); };
    RelaunchSeam relaunch = {};
    std::vector<std::string> preferredLanguages = DictationLanguages::systemPreferredLanguages();
    nlohmann::json informationKeys = BuildInfo::informationKeys();
    AppLog log = {};  // unset: the shared file log
  };

 private:
  // First: the tracked members' initial values are read through them.
  Environment environment_;
  StoredAppSettings storedSettings_;

 public:
  // Loads the settings, puts the theme into effect, then attaches the backend (which fills the
  // engine-side members before this returns) and reads the Fn-key state. The backend is held
  // strongly here and holds the state weakly (weak_from_this()).
  static std::shared_ptr<AppViewModel> make(Environment environment, std::shared_ptr<TovikBackend> backend);
  AppViewModel(MadeByFactory, Environment environment);
  AppViewModel(const AppViewModel&) = delete;
  AppViewModel& operator=(const AppViewModel&) = delete;
  ~AppViewModel();

  // --- Tracked state ---------------------------------------------------------------------
  // What the dictation is doing, mirrored from the controller; a HUD notice is `error` with
  // its text. Every assignment, equal or not, clears the notice's action, hover and countdown.
  Tracked<DictationState> dictationState;
  Tracked<std::optional<UndoCountdown>> undoCountdown;  // the undo offer of a cancelled take
  Tracked<std::optional<HUDNoticeAction>> hudNoticeAction;
  // Set by the HUD while the pointer is over it; a change pauses or resumes the notice's
  // countdown at the current time.
  Tracked<bool> hudNoticeHovered;
  Tracked<std::optional<UndoCountdown>> hudNoticeCountdown;
  // Every assignment, equal or not, appends the level to `audioLevelHistory`.
  Tracked<float> audioLevel;
  Tracked<std::vector<float>> audioLevelHistory;  // the last 48 levels, oldest first
  Tracked<std::vector<ModelRow>> models;
  Tracked<ASRReadiness> asrReadiness;
  // A user-facing permission turning granted during the guided flow schedules its next step.
  Tracked<PermissionsState> permissions;
  Tracked<bool> hotkeyNeedsRestart;
  Tracked<bool> hotkeyActive;
  Tracked<bool> guidedPermissionFlow;  // set by the onboarding; false ends the flow
  Tracked<std::optional<bool>> fnKeyIsFree;  // none until first read
  Tracked<std::vector<MicrophoneOption>> microphones;
  // The sound server reports the machine's own microphone (MicrophoneSetting::mac resolves to
  // it); without one the built-in choice follows the system's input.
  Tracked<bool> builtInMicrophone;
  Tracked<std::vector<HistoryRow>> history;  // newest first
  // A changed list goes to the backend's vocabularyDidChange.
  Tracked<std::vector<VocabularyRow>> vocabulary;
  // A changed record puts a changed theme into effect, switches the statistics when the
  // sharing choice changed, is stored, and goes to the backend's settingsDidChange.
  Tracked<AppSettings> settings;
  Tracked<InterfaceLanguage> interfaceLanguage;  // the choice; it takes effect at relaunch
  // Every assignment is stored under "TovikHasCompletedOnboarding".
  Tracked<bool> hasCompletedOnboarding;
  // The user's stores whose saves fail, written through noteSave(); the settings window shows
  // them while any is listed.
  Tracked<UnsavedChanges> unsavedChanges;

  // --- Untracked members, installed by their owners --------------------------------------
  std::function<std::optional<HotkeyKeyCheck>()> hotkeyKeyCheck;  // the backend
  std::function<std::optional<HotkeyReport>()> hotkeyReport;      // the backend
  std::function<std::string()> captureReport;                     // the backend
  std::function<void()> bringOnboardingToFront;                   // the windows controller
  std::function<void(ProblemReportOrigin)> openProblemReport;     // the windows controller
  const InterfaceLanguage launchInterfaceLanguage;                // in force since launch

  TovikBackend* backend() const { return backend_.get(); }

  // --- Derived ---------------------------------------------------------------------------
  // The one-line status of the menu bar and the HUD.
  std::string statusText() const;
  // The second line: the finish hint while recording, the readiness detail (else the key hint)
  // when idle, the key hint otherwise.
  std::string statusDetail() const;
  bool hasInstalledASRModel() const;
  bool isDownloadingAnyModel() const;
  // The dictation key is fn and the desktop binds Fn to something else.
  bool fnKeyNeedsFreeing() const;
  // "<version> (<build>)"; the version alone when the build names no build number (the key
  // missing, empty or not text); "0.0" without a version.
  std::string appVersion() const;

  // --- Operations (main executor; they return at once) -----------------------------------
  // Empties `history` (notifying even when it was empty), then the backend's.
  void clearHistory();
  void deleteHistoryAndCaches();
  // Removes the rows with that id; the backend is called whether or not one matched.
  void deleteHistoryItem(const Uuid& id);
  // A canonical text blank after trimming adds nothing.
  void addVocabulary(const std::string& canonical, const std::vector<std::string>& spokenForms);
  // Replaces the row of the same id (trimmed, forms normalised); an unknown id does nothing.
  void updateVocabulary(VocabularyRow row);
  void deleteVocabulary(const Uuid& id);
  // Stores a different choice; it takes effect at the next launch.
  void setInterfaceLanguage(InterfaceLanguage language);
  // Records that the choice was made, then sets the sharing setting.
  void chooseUsageStatistics(bool share);
  // One step of the onboarding's guided permission requests (microphone, then accessibility;
  // a denied microphone opens its settings); all granted ends the flow and brings the
  // onboarding to the front.
  void askForNextPermission();
  // Reads the Fn-key usage into `fnKeyIsFree`; the shell calls it on activation and on
  // focus-window changes.
  void refreshFnKeyState();
  // Stores the step to resume at, ends the session, starts a new instance and quits once it
  // has started. A start that fails is logged, the session begins again and this instance
  // keeps running.
  void relaunch(std::optional<int> resumingOnboardingAt);
  // The stored resume step, once: it is removed as it is read.
  std::optional<int> takeOnboardingResumeStep();
  // There is no keyboard pane to open here: only logged.
  void openKeyboardSettings();
  void performHUDNoticeAction();

  // How a save of one of the user's stores went (its file kept in `folder`): a failure lists
  // the store, a save that happened takes it off. True when the failure begins a run of
  // failures, so that the user is told once while the condition lasts.
  bool noteSave(UnsavedChanges::Store store, bool saved, std::string folder);

  // Spoken forms as stored: trimmed, blanks dropped, a later form equal to an earlier one
  // apart from letter case dropped; order kept.
  static std::vector<std::string> normalize(const std::vector<std::string>& forms);

 private:
  void afterDictationState();
  void afterHover(bool changed);
  void afterLevel();
  void afterSettings(const AppSettings& previous, bool changed);
  void continueGuidedPermissions(const PermissionsState& previous);
  Task<void> nextPermissionAfterPause();
  void applyTheme(AppTheme theme) const;
  // After each write of the defaults domain.
  void noteSettingsSave();
  void log(TovikLog::Level level, const std::string& message) const;

  std::shared_ptr<TovikBackend> backend_;
  // Last: its tasks use everything above.
  TaskScope scope_;
};

}  // namespace tovik::app
