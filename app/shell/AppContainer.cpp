/*
 * Builds the program's long-lived objects in dependency order and releases them from the windows
 * back to the backend. The run's QA flag and scratch folder come first, since they select the
 * storage folders and the network client. The telemetry and insights services follow, then a mock
 * or real backend, then the view model over that backend, and last the bridge and the windows over
 * the model. Telemetry is tied back to the model at the end, through a weak pointer.
 */
#include "app/shell/AppContainer.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "app/backend/RealBackend.h"
#include "app/backend/RealBackendProduction.h"
#include "app/model/InterfaceLanguage.h"
#include "app/model/RunProfile.h"
#include "app/shell/ShellSeams.h"
#include "app/shell/WindowsController.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/migration/LegacyMigration.h"
#include "core/support/TovikLog.h"
#include "core/support/TovikPaths.h"
#include "core/telemetry/TelemetryStore.h"
#include "platform/net/CurlHttpClient.h"
#include "speech/models/MLXWhisperModelManager.h"

namespace tovik::app {
namespace {

// The cue sounds beside the program (the build tree's bin/, or an installed bin/), else in
// <prefix>/share/tovik; a missing file falls back to the desktop's theme sounds.
std::filesystem::path soundFolder() {
  // The link names the running binary whatever the working directory. For /opt/t/bin/tovik the
  // candidates are /opt/t/bin/sounds, then /opt/t/share/tovik/sounds. Only the first is checked
  // for existence; an unreadable link gives an empty path.
  std::error_code failed;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return {};
  const std::filesystem::path beside = executable.parent_path() / "sounds";
  if (std::filesystem::is_directory(beside, failed)) return beside;
  return executable.parent_path().parent_path() / "share" / "tovik" / "sounds";
}

}  // namespace

std::optional<std::filesystem::path> AppContainer::makeScratchFolder() {
  std::error_code ignored;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(ignored);
  // mkdtemp overwrites the six X's in place, so after the call the string holds the created
  // folder's real name. That is why it needs a mutable buffer and why the same string is returned.
  std::string pattern = (temporary / ("TovikQA-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    TovikLog::shared().error("QA run: no scratch folder");
    return std::nullopt;
  }
  return std::filesystem::path(pattern);
}

// Static and free of container state, so the provider set in the constructor can call it with
// whatever model is still alive. An empty model list gives the id "none".
TelemetryContext AppContainer::telemetryContext(const AppViewModel& model) {
  TelemetryContext context = TelemetryService::defaultContext();
  const std::vector<ModelRow>& rows = model.models.get();
  context.modelID = rows.empty() ? "none" : rows.front().id;
  return context;
}

// Each step uses what the earlier ones made, so the order of the statements matters.
AppContainer::AppContainer(Inputs inputs) {
  QARun& run = inputs.run;
  // Migration comes before the language is applied, because both work on the same defaults and the
  // language should see the migrated ones. A QA run skips it.
  if (!run.isActive()) migrateLegacyNames();
  InterfaceLanguages::applyAtLaunch(RunProfile::defaults());
  isQARun_ = run.isActive();
  if (isQARun_) qaScratch_ = makeScratchFolder();

  const TelemetryService::Path telemetryFolder =
      qaScratch_ ? *qaScratch_ / "telemetry" : TelemetryStore::defaultDirectory();
  // A QA run hands the poster a null HTTP client, so no curl client is created for it.
  telemetry_ = std::make_unique<TelemetryService>(
      telemetryFolder, !isQARun_,
      TelemetryService::Environment{inputs.main, inputs.clock,
                                    TelemetryPoster(isQARun_ ? nullptr : std::make_shared<CurlHttpClient>()),
                                    DayCalendar::current(), BuildInfo::informationKeys(), {}});

  const InsightsStore::Path insightsFolder = qaScratch_ ? *qaScratch_ / "insights" : InsightsStore::defaultDirectory();
  insights_ = std::make_shared<InsightsService>(std::make_unique<InsightsStore>(
      insightsFolder, DayCalendar::current(), inputs.clock,
      qaScratch_ ? *qaScratch_ : TovikPaths::applicationSupport()));
  // Published before the backend and the model are made, so code reached from their construction
  // already finds the shared service.
  InsightsService::setShared(insights_);

  // A mock run shows generated sample days, counted back from the clock's present time; the
  // revision is raised after the store has been replaced. mock_ and backend_ then point to one
  // object, while in a real run mock_ stays null.
  if (run.usesMock()) {
    insights_->store().replaceAll(InsightsService::sampleDays(inputs.clock.wallNow(), DayCalendar::current()));
    insights_->bumpRevision();
    mock_ = std::make_shared<MockBackend>(MockBackend::Environment{inputs.main, inputs.clock});
    backend_ = mock_;
  } else {
    // The dependencies refer to the telemetry and insights services, which is why both are built
    // above and released after the backend.
    RealBackendDependencies dependencies = makeProductionDependencies(ProductionInputs{
        .main = inputs.main,
        .clock = inputs.clock,
        .pasteboard = inputs.pasteboard,
        .selection = inputs.selection,
        .telemetry = *telemetry_,
        .insights = *insights_,
        .defaults = RunProfile::defaults(),
        .soundFolder = soundFolder(),
        .qaRun = isQARun_,
    });
    // Overrides must be set before the dependencies are moved into the backend below.
    if (!inputs.modelCatalog.empty()) dependencies.modelManager.catalogOverride = inputs.modelCatalog;
    dependencies.loginItem = inputs.loginItem;
    backend_ = RealBackend::make(std::move(dependencies));
  }

  AppViewModel::RelaunchSeam relaunch;
  relaunch.startNewInstance = inputs.startNewInstance;
  relaunch.quit = inputs.quit;
  model_ = AppViewModel::make(AppViewModel::Environment{.executor = inputs.main,
                                                       .clock = inputs.clock,
                                                       .defaults = RunProfile::defaults(),
                                                       .telemetry = *telemetry_,
                                                       .applyTheme = shell::applyTheme,
                                                       .relaunch = std::move(relaunch)},
                              backend_);
  bridge_ = std::make_unique<ViewModelBridge>(model_);
  windows_ = std::make_unique<WindowsController>(WindowsController::Environment{
      model_, RunProfile::defaults(), std::move(inputs.windowContents)});

  // telemetry_ outlives model_, so a strong pointer here would keep the model, and the backend
  // behind it, alive past the destructor's resets. Once the model is gone the provider falls back
  // to the default context.
  telemetry_->setContextProvider([model = std::weak_ptr<AppViewModel>(model_)] {
    if (auto shared = model.lock()) return telemetryContext(*shared);
    return TelemetryService::defaultContext();
  });
  // The user's choice is kept in the model's settings, so it can be applied only now that the
  // model exists.
  telemetry_->setEnabled(model_->settings.get().shareUsageStatistics);
}

// The windows go first (their pages read the state), then the state, which lets the backend go.
AppContainer::~AppContainer() {
  // In a mock run mock_ and backend_ share one object, so both must be reset before it can go. The
  // insights and telemetry members are destroyed after this body, later than the backend that uses
  // them.
  windows_.reset();
  bridge_.reset();
  model_.reset();
  mock_.reset();
  backend_.reset();
}

void AppContainer::migrateLegacyNames() {
  const LegacyMigration::Report report = LegacyMigration::runAtLaunch(
      RunProfile::defaults(), TovikPaths::models(), MLXWhisperModelManager::markerFileName);
  // A report with nothing to tell yields no line, and then nothing is logged.
  if (const std::optional<std::string> line = LegacyMigration::logLine(report)) TovikLog::shared().info(*line);
}

}  // namespace tovik::app
