#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/model/AppLog.h"
#include "app/model/AppViewModel.h"
#include "app/model/RunProfile.h"
#include "app/model/TovikBackend.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"

namespace tovik::app {

// The demo backend of mock runs: fixed sample data (one installed model, permissions, history,
// vocabulary) and simulations of fixed timing for every operation. It records, recognises and
// stores nothing and uses no network. Every wait is on the injected clock; every task belongs
// to this backend's scope, so none outlives it. Main executor only.
class MockBackend final : public TovikBackend {
 public:
  struct Environment {
    Executor& executor;  // the main executor
    Clock& clock;
    // The launch arguments the readiness switch is read from, and whether this build honours it.
    std::vector<std::string> arguments = LaunchArguments::process();
    bool qaBuild = app::qaBuild;
    // Download steps, level noise and the sample text of a cycle; absent: a random seed.
    std::optional<std::uint64_t> seed = std::nullopt;
    AppLog log = {};  // unset: the shared file log
    // Where the scenarios' marker lines go (without their line break); unset: standard output,
    // flushed at once, for a harness that synchronises on them.
    std::function<void(const std::string&)> markers = {};
  };

  // What the switch value "all" plays, in order.
  static const std::array<const char*, 11> hudScenarioNames;

  static constexpr double permissionGrantDelaySeconds = 0.8;
  static constexpr double inputMonitoringDeniedAfterSeconds = 1.2;
  static constexpr double undoOfferSeconds = 4.0;
  static constexpr double levelFrameSeconds = 0.033;

  static const std::array<const char*, 4> sampleTextsRussian;
  static const std::array<const char*, 4> sampleTextsEnglish;

  explicit MockBackend(Environment environment);
  ~MockBackend() override;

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
  void stopDictation() override;
  void cancelDictation() override;
  void recoverCancelledDictation() override;
  void setUndoOfferPaused(bool paused) override;
  void pasteLastDictation(bool fromMenu) override;
  void performHUDNoticeAction(const HUDNoticeAction& action) override;
  void dismissHUDNotice() override;
  void willTerminate() override;

  // Sets the status of the first model row with that id; no row, no change.
  void setStatus(const std::string& id, ModelStatus status);
  // One whole simulated dictation: `seconds` of levels at 30 frames a second, then
  // transcribing 0.9 s, cleaning 0.65 s, inserting 0.22 s and a history row (unless the
  // retention is off); with `failWith`, an error notice for 2.4 s after transcribing instead.
  // Cancelling it during the levels ends it there.
  Task<void> runDictationCycle(bool locked, double seconds, std::optional<std::string> failWith);
  // (Re)starts the timer that ends a running undo offer when its countdown runs out.
  void scheduleUndoExpiry();

  // The readiness the "TovikMockReadiness" switch asks for; ready without it.
  ASRReadiness mockReadiness() const;
  // The interface language in force is English.
  static bool englishUI();
  // Four rows, newest first, dated back from now.
  std::vector<HistoryRow> sampleHistory() const;
  static std::vector<VocabularyRow> sampleVocabulary();
  static ModelRow sampleModel();

  // Asks the application to quit by its ordinary path; the scenarios call it when done. The
  // delegate installs it.
  std::function<void()> requestTerminate;

  // Both performances run as the one demo task: starting either cancels the one before.
  // Plays the named HUD scenarios one after the other, printing marker lines, then quits.
  void runHUDScenarios(std::vector<std::string> names);
  // Three simulated dictations over and over until another performance starts.
  void startDemoLoop();

  // A scenario's simulated recording is running (stopDictation and cancelDictation end it).
  bool scenarioRecording() const { return scenarioRecording_; }
  void setScenarioRecording(bool recording) { scenarioRecording_ = recording; }

 private:
  std::shared_ptr<AppViewModel> viewModel() const { return model_.lock(); }
  Date now() const { return environment_.clock.wallNow(); }
  void setPermission(PermissionKind kind, PermissionStatus status);
  double uniform(double low, double high);

  Task<void> denyInputMonitoringLater();
  Task<void> grantLater(PermissionKind kind);
  Task<void> simulateDownload(std::string id);
  Task<void> recover();
  Task<void> pasteAgain();
  Task<void> endUndoOfferAfter(double seconds);
  // The scenarios (MockBackendScenarios.cpp).
  Task<void> playScenarios(std::vector<std::string> names);
  Task<void> playScenario(std::string name);
  Task<void> sideAction(std::string scenario, std::string event, double after, bool cancel);
  Task<void> scenarioRecord(bool locked, double seconds);
  Task<void> scenarioProcess();
  Task<void> silence();
  void learnedWordNotice();
  void marker(const std::string& scenario, const std::string& event);
  Task<void> demoLoop();
  // A wait that a cancellation ends early without ending the task.
  Task<void> pause(double seconds);

  Environment environment_;
  std::weak_ptr<AppViewModel> model_;
  std::map<std::string, TaskHandle> downloadTasks_;
  TaskHandle undoExpiry_;
  TaskHandle demoTask_;
  double scenarioStart_ = 0;  // continuous clock, when the scenario run began
  bool scenarioRecording_ = false;
  std::mt19937_64 random_;
  // Last: its tasks use everything above.
  TaskScope scope_;
};

}  // namespace tovik::app
