#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backend/HUDNotices.h"
#include "app/backend/LevelMeter.h"
#include "app/backend/ModelDownloads.h"
#include "app/backend/PreparedModels.h"
#include "app/backend/RealBackendDependencies.h"
#include "app/model/AppViewModel.h"
#include "app/model/TovikBackend.h"
#include "audio/MicrophoneChoice.h"
#include "core/async/RepeatingTimer.h"
#include "core/async/TaskScope.h"
#include "core/dictation/DictationController.h"
#include "core/history/HistoryStore.h"
#include "core/text/VocabularyStore.h"
#include "system/correction/CorrectionWatcher.h"
#include "system/hotkey/GlobalShortcut.h"
#include "system/hotkey/HotkeyMonitor.h"
#include "system/insertion/FrontmostApp.h"
#include "system/insertion/TextInserter.h"
#include "system/sound/SoundCues.h"

namespace tovik::app {

// The engine behind the interface: it owns the recorder, the inserter, the model manager and
// the recogniser, the vocabulary and history stores, the sound cues, the paste-last shortcut,
// the correction watcher, the dictation controller and, once the settings are applied, the
// dictation-key monitor; it turns the key's actions into dictations, the controller's reports
// into the state the interface shows, and the user's settings into the services' settings.
// Its collaborators come in `RealBackendDependencies`; `make` builds the engine in its fixed
// order, `attach` wires it to the application state.
//
// Plain C++ on the main executor. Every hook, observer, timer and task it installs holds it
// weakly and does nothing once it is gone; its tasks belong to its scope. It holds the state
// weakly and writes it only while it exists.
//
// The class is one object spread over one file per capability:
//   RealBackend.cpp          construction, attach, the small contract operations
//   DictationResults.cpp     delivered dictations, the shown state, the level, capture
//                            failures, HUD notices (HUDNotices), system events
//   HotkeyPath.cpp           the key's actions, the start gates, the monitor's start and health
//   SettingsApplication.cpp  the settings and the vocabulary reaching the services
//   LearnedCorrections.cpp   the correction watch, learned words, their notice and undo
//   PasteLast.cpp            pasting the last dictation again, the focus handed back first
//   Microphones.cpp          the options, the input device, a vanished picked device
//   ModelReadiness.cpp       the preferred model, preparing, swapping, the idle unload
//   ModelRows.cpp            the model rows, downloads (ModelDownloads) and deletion
//   Housekeeping.cpp         the permission poll, maintenance, history, the shutdown
class RealBackend final : public TovikBackend, public std::enable_shared_from_this<RealBackend> {
  struct MadeByFactory {
    explicit MadeByFactory() = default;
  };

 public:
  using Dependencies = RealBackendDependencies;

  // --- The backend's constants.
  static constexpr int historyLimit = 200;
  static constexpr float soundVolume = 0.15f;
  static constexpr std::size_t focusedTextMaxUnits = 20000;
  static constexpr double focusedTextTimeout = 0.25;
  static constexpr double noticeSeconds = 2.5;
  static constexpr double missedPressNoticeSeconds = 4;
  static constexpr double permissionPollSeconds = 1.5;
  static constexpr double maintenanceSeconds = 60;
  static constexpr double learnedNoticeSeconds = 8;
  // Pasting the last dictation again: the wait for the shortcut's modifiers, the checks for
  // the focus to leave this program after the menu, the pause after them, and how long the
  // last text is kept with the history off.
  static constexpr double modifierReleaseTimeout = 1.5;
  static constexpr int focusChecks = 50;
  static constexpr double focusCheckSeconds = 0.02;
  static constexpr double focusSettleSeconds = 0.15;
  static constexpr double lastResultLifetimeWithoutHistory = 120;
  // The debounce of device notifications, and how long a vanished picked device is waited for.
  static constexpr double microphoneRefreshDelay = 0.25;
  static constexpr double microphoneGraceSeconds = 5;
  static constexpr std::size_t undoneCorrectionsLimit = 50;
  static constexpr double idleUnloadSeconds = 1800;
  static constexpr double quitModelWorkWait = 2;
  // A recorder of at most 300 s, levels every 1/30 s, the engine kept warm, no device pinned.
  static AudioRecorder::Configuration recorderConfiguration();
  // Paste, clipboard restored, no space, 0.6 s settle, 0.004 s typing chunks, 16 MiB snapshot.
  static TextInserter::Options inserterOptions();
  // 0.3 s, RMS 0.005, 300 s, 3 s, 4 s, 120 s, 0.5 s.
  static DictationController::Config controllerConfig();
  // The recogniser's options for a model: the older 16-bit model is quantised to 8 bits
  // (groups of 64) when it loads.
  static speech::MLXWhisperTranscriber::Options transcriberOptions(const std::string& modelID);
  // The 8-bit model when installed, else the 16-bit one when installed, else the 8-bit one.
  static std::string preferredModelID(const MLXWhisperModelManager& manager);
  // The key's decider for the settings: the chosen key, double taps only in the mode `both`,
  // 0.3 s taps, 0.35 s between taps, 0.5 s for a chord, 0.4 s of cooldown.
  static HotkeyDecider::Configuration hotkeyConfiguration(const AppSettings& settings);
  // The dictation state's name in log lines ("recording hands-free", "idle", …).
  static const char* stateName(const DictationState& state);

  // The kept last dictation, for pasting it again.
  struct LastResult {
    Uuid id;
    std::string text;
    Date date;
  };

  // Builds the engine; nothing runs until attach.
  static std::shared_ptr<RealBackend> make(Dependencies dependencies);
  RealBackend(MadeByFactory, Dependencies dependencies);
  RealBackend(const RealBackend&) = delete;
  RealBackend& operator=(const RealBackend&) = delete;
  ~RealBackend() override;

  // --- The contract.
  void attach(AppViewModel& viewModel) override;
  void downloadModel(const std::string& id) override;
  void cancelDownload(const std::string& id) override;
  void deleteModel(const std::string& id) override;
  void retryModelPreparation() override;
  void refreshPermissions() override;
  void requestPermission(PermissionKind kind) override;
  void openPermissionSettings(PermissionKind kind) override;
  void settingsDidChange(const AppSettings& settings) override;
  void vocabularyDidChange(const std::vector<VocabularyRow>& rows) override;
  void clearHistory() override;
  void deleteHistoryItem(const Uuid& id) override;
  void deleteHistoryAndCaches() override;
  void stopDictation() override;
  // Only while recording: counts one cancel and cancels with the reason escape.
  void cancelDictation() override;
  void recoverCancelledDictation() override;
  void setUndoOfferPaused(bool paused) override;
  void pasteLastDictation(bool fromMenu) override;
  void performHUDNoticeAction(const HUDNoticeAction& action) override;
  void dismissHUDNotice() override;
  void willTerminate() override;

  // Installed by the shell: closes the menu-bar panel before the menu's paste-last row hands
  // the focus back. Unset: there is no panel to close.
  std::function<void()> closeMenuPanel;

  // --- The engine, for the composition root's diagnostics and for tests.
  DictationController& controller() { return *controller_; }
  BackendRecorder& recorder() { return *recorder_; }
  TextInserter& inserter() { return *inserter_; }
  const std::shared_ptr<Transcriber>& transcriber() const { return transcriber_; }
  const std::string& transcriberModelID() const { return transcriberModelID_; }
  const MLXWhisperModelManager& modelManager() const { return deps_.modelManager; }
  VocabularyStore& vocabularyStore() { return vocabularyStore_; }
  HistoryStore& historyStore() { return historyStore_; }
  SoundCues& sounds() { return *sounds_; }
  CorrectionWatcher& correctionWatcher() { return *correctionWatcher_; }
  // None without the desktop's hot keys.
  GlobalShortcut* pasteLastShortcut() { return pasteLastShortcut_.get(); }
  // None until the settings are first applied.
  HotkeyMonitor* hotkeyMonitor() { return hotkey_.get(); }
  bool hotkeyRunning() const { return hotkeyRunning_; }
  const std::optional<LastResult>& lastResult() const { return lastResult_; }
  const std::optional<FrontmostApp>& lastExternalApp() const { return lastExternalApp_; }
  // The application in front when the current or last start was accepted.
  const std::optional<FrontmostApp>& targetApp() const { return targetApp_; }
  const HUDNotices& notices() const { return notices_; }
  // The input device in force; none before the first resolution.
  const std::optional<MicrophoneChoice::Resolution>& microphone() const { return microphone_; }
  bool microphoneResetPending() const { return microphoneReset_ && !microphoneReset_.isDone(); }
  bool transcriberPrepared() const { return transcriberPrepared_; }
  bool modelUnloadedWhileIdle() const { return modelUnloadedWhileIdle_; }
  bool isDownloading(const std::string& id) const { return downloads_.isRunning(id); }

  // The idle rule (the maintenance pass's, with the continuous time now): unloads a prepared
  // model unused for 1800 s while nothing runs, when the settings ask for it or `ignoringSetting`.
  void unloadModelIfIdle(double now, bool ignoringSetting);

 private:
  std::shared_ptr<AppViewModel> model() const { return model_.lock(); }
  void log(const std::string& message) const;
  void logError(const std::string& message) const;

  // --- Construction and wiring (RealBackend.cpp).
  std::shared_ptr<Transcriber> makeTranscriber(const std::string& modelID);
  // The rule cleaner over the dictation vocabulary, or the pass-through one with cleanup off.
  void rebuildCleaner();
  void installControllerHooks(AppViewModel& viewModel);
  void installRecorderHooks(AppViewModel& viewModel);
  DictationContext dictationContext() const;
  FocusCheck captureTarget();

  // --- Results, live state and notices (DictationResults.cpp).
  void didFinish(const DictationRecord& record);
  void controllerDidChangeState(const DictationState& old, const DictationState& now);
  void bandsDidUpdate(const std::vector<float>& bands);
  void captureFailed(const RecorderError& error);
  void flash(std::string message, double seconds = noticeSeconds);
  void publishHistory(AppViewModel& viewModel);
  // How a save of the user's data went: the state lists a store whose saves fail (the settings
  // window shows it); a failure that a dictation or the HUD began is also told once in a HUD
  // notice, when the engine is idle again.
  void noteSave(UnsavedChanges::Store store, bool saved, const std::filesystem::path& folder, bool fromHUD);
  void noteHistorySave(const JSONFile::SaveFailure& failure, bool fromHUD);
  void saveVocabulary(bool fromHUD);
  void showPendingSaveNotice();
  void observeSystemEvents();
  void observeActivation();

  // --- The key path and the start gates (HotkeyPath.cpp).
  void handle(HotkeyAction action);
  bool canStartDictation();
  Task<void> askForMicrophone();
  void prepareRecorderIfNeeded();
  void startHotkeyIfPossible();
  void checkHotkeyHealth(bool permitted);
  void markHotkeyStopped();
  void makeHotkeyMonitor(const HotkeyDecider::Configuration& configuration);

  // --- Settings (SettingsApplication.cpp).
  void applySettings(const AppSettings& settings);
  void applyPasteLastShortcut(const AppSettings& settings);
  void applyHotkeyConfiguration(const AppSettings& settings);
  void applyLaunchAtLogin(const AppSettings& settings);

  // --- Learned corrections (LearnedCorrections.cpp).
  void watchForCorrection(const DictationRecord& record);
  // The user's vocabulary holds the fix already, or the user undid it in this run.
  bool isKnownCorrection(const std::string& oldText, const std::string& newText) const;
  void learnCorrection(const CorrectionCandidate& candidate);
  // The page's rows, the file and the cleaner brought up to date with the store.
  void vocabularyDidChangeFromLearning();
  void showLearnedNotice(const LearnedWord& learned);
  void undoLearnedWord(const LearnedWord& learned);

  // --- Pasting the last dictation (PasteLast.cpp).
  Task<void> pasteLastAfterFocus(bool fromMenu);
  Task<void> returnFocusFromMenu();
  void performPasteLast();
  // The text offered for pasting again; an expired last result is forgotten first.
  std::optional<std::string> currentLastText();
  // With the history off, a last result older than its lifetime is forgotten.
  void forgetExpiredLastResult();

  // --- Microphones (Microphones.cpp).
  struct MicrophoneListing {
    std::vector<AudioInputDevice> devices;
    bool lidClosed = false;
  };
  // Publishes the options, watches a picked device, and resolves and pins the input device
  // (held back while a take records).
  void applyMicrophones(const std::vector<AudioInputDevice>& devices, bool lidClosed);
  // A fresh listing 0.25 s from now, replacing a pending one.
  void refreshMicrophones();
  Task<void> refreshMicrophonesLater();
  Task<MicrophoneListing> listMicrophonesOffMain();
  // Starts or ends the grace period of a picked device that is not listed.
  void resetPickedMicrophoneIfGone(const std::vector<AudioInputDevice>& devices);
  Task<void> resetPickedMicrophoneLater(MicrophoneSetting picked);

  // --- Models and readiness (ModelReadiness.cpp).
  void refreshReadinessFromDisk();
  void prepareTranscriberIfInstalled();
  void switchTranscriberIfModelChanged();
  // Cancels every dictation and the model's tasks and installs an unprepared recogniser for
  // the model; gives back the old one for its unload.
  std::shared_ptr<Transcriber> dropTranscriber(const std::string& replacementModelID);
  void reloadModelIfUnloaded();
  Task<void> prepare(std::shared_ptr<Transcriber> transcriber, std::string modelID, bool firstTime, TaskHandle unloading);
  Task<void> reload(std::shared_ptr<Transcriber> transcriber, TaskHandle unloading);

  // --- Model rows, downloads and deletion (ModelRows.cpp).
  void refreshModels();
  void setStatus(const std::string& id, const ModelStatus& status);
  Task<void> measureModels();
  ModelDownloads::Reports downloadReports();
  void downloadFinished(const std::string& id);
  void downloadFailed(const std::string& id, const std::optional<ModelDownloadFailure>& failure,
                      const std::exception_ptr& error);
  Task<void> deleteAfterUnload(std::shared_ptr<Transcriber> old, std::string id);

  // --- Permissions, maintenance, history, termination (Housekeeping.cpp).
  void runMaintenance();
  void pruneHistory();

  Dependencies deps_;
  std::weak_ptr<AppViewModel> model_;

  // The engine, in the order it is built.
  std::shared_ptr<BackendRecorder> recorder_;
  std::shared_ptr<TextInserter> inserter_;
  VocabularyStore vocabularyStore_;
  HistoryStore historyStore_;
  std::unique_ptr<SoundCues> sounds_;
  std::unique_ptr<GlobalShortcut> pasteLastShortcut_;
  std::shared_ptr<FocusedTextReading> focusedTextReader_;
  std::unique_ptr<CorrectionWatcher> correctionWatcher_;
  std::string transcriberModelID_;
  std::shared_ptr<Transcriber> transcriber_;
  std::unique_ptr<DictationController> controller_;
  std::shared_ptr<HotkeyMonitor> hotkey_;  // the view model's key check holds it weakly

  // Wiring.
  Observation activationObservation_;
  Observation systemObservation_;
  Observation microphoneObservation_;
  std::unique_ptr<RepeatingTimer> permissionTimer_;
  std::unique_ptr<RepeatingTimer> maintenanceTimer_;

  // Dictations.
  struct Delivering {
    int number = 0;
    std::optional<FrontmostApp> target;
  };
  std::optional<FrontmostApp> targetApp_;
  int dictationsStarted_ = 0;
  std::optional<Delivering> delivering_;
  std::optional<LastResult> lastResult_;
  std::optional<FrontmostApp> lastExternalApp_;
  bool saveNoticePending_ = false;
  double lastModelUse_ = 0;  // continuous seconds
  LevelMeter level_;

  // The key.
  bool hotkeyRunning_ = false;
  int hotkeyStartFailuresAfterGrant_ = 0;
  bool recorderPrepared_ = false;

  // Learned corrections: the fixes the user undid in this run, oldest first; whether the
  // vocabulary on its way through the state comes from learning (or its undo in the HUD).
  std::deque<CorrectionCandidate> undoneCorrections_;
  bool learningVocabulary_ = false;

  // Settings.
  std::optional<bool> appliedLaunchAtLogin_;
  MicrophoneSetting microphoneSetting_;

  // Microphones: the resolution in force (after a failed selection: the system's input) and
  // the one last asked for, the lid it was made with, a change held back by a take, and the
  // pending refresh and reset.
  std::optional<MicrophoneChoice::Resolution> microphone_;
  std::optional<MicrophoneChoice::Resolution> microphoneTried_;
  bool microphoneLidClosed_ = false;
  bool microphoneChangePending_ = false;
  TaskHandle microphoneRefresh_;
  TaskHandle microphoneReset_;

  // Models.
  PreparedModels preparedModels_;
  bool transcriberPrepared_ = false;
  bool modelUnloadedWhileIdle_ = false;
  TaskHandle prepareTask_;
  TaskHandle reloadTask_;
  // The idle unload of the current recogniser while it runs: a later preparation waits for it.
  TaskHandle unloadTask_;
  ModelDownloads downloads_;

  HUDNotices notices_;
  // Last: its tasks use everything above.
  TaskScope scope_;
};

}  // namespace tovik::app
