/*
 * Puts the real backend together on production dependencies, with a few of them replaced by the
 * road's own: folders, log, model manager and recogniser queue. The replacements have to be in
 * place before the dependencies are moved into the backend, which is then handed to the
 * application state. From there a subscription copies error messages into the notices the tests
 * read. Teardown undoes this from the watching end backwards.
 */
#include "road/BackendRoad.h"

#include "app/backend/PreparedModels.h"
#include "app/backend/RealBackendProduction.h"
#include "core/time/DayCalendar.h"
#include "speech/models/ModelFiles.h"

namespace tovik::e2e {

MLXWhisperModelManager BackendRoad::installAsRecommended(const TovikPaths::Environment& paths,
                                                         const std::filesystem::path& modelFolder) {
  MLXWhisperModelManager manager;
  manager.rootDirectory = TovikPaths::models(paths) / "mlx-whisper";
  std::vector<MLXWhisperModelFile> files;
  for (const std::string& name : MLXWhisperModelManager::requiredFileNames()) {
    // A file whose size cannot be read is catalogued at 0 bytes and does not stop the setup here.
    files.emplace_back(name, ModelFiles::fileSize(modelFolder / name).value_or(0), "");
  }
  // The catalogue entry and the import below must use the same ID, for it is what ties the
  // installed folder to the recommended model.
  manager.catalogOverride = {MLXWhisperModelInfo{ModelCatalog::defaultModelID, "Scripted", 0, "", "local", files}};
  manager.importSnapshot(modelFolder, ModelCatalog::defaultModelID);
  return manager;
}

// The parameter is moved into `paths_`, which is declared first; the log, telemetry and insights
// therefore build their folders from the member, not from the emptied parameter.
BackendRoad::BackendRoad(TovikPaths::Environment paths, MLXWhisperModelManager models, Executor& main,
                         Pasteboard& pasteboard, Pasteboard* selection)
    : paths_(std::move(paths)),
      log_(TovikPaths::logsDirectory(TovikPaths::stateBase(paths_))),
      telemetry_(TovikPaths::applicationSupport(paths_) / "Telemetry", false,
                 app::TelemetryService::Environment{main, Clock::system(), TelemetryPoster(nullptr), DayCalendar::current(),
                                                    BuildInfo::informationKeys(), {}}),
      insights_(InsightsStore::defaultDirectory(paths_), Clock::system()) {
  // A machine that has prepared the models before: a press never waits for a first preparation.
  defaults_.set(app::PreparedModels::defaultsKey,
                Defaults::Json::array({ModelCatalog::defaultModelID, ModelCatalog::legacyFP16ModelID}));
  app::RealBackendDependencies dependencies = app::makeProductionDependencies(
      app::ProductionInputs{.main = main,
                            .clock = Clock::system(),
                            .pasteboard = pasteboard,
                            .selection = selection,
                            .telemetry = telemetry_,
                            .insights = insights_,
                            .defaults = defaults_,
                            .soundFolder = TOVIK_SOUNDS_DIR,
                            .speechBundle = speech::ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR)});
  dependencies.paths = paths_;
  // Levels other than error all land in the log as info. The callback uses `log_`, which is
  // declared before the backend and so outlives it.
  dependencies.log = [this](TovikLog::Level level, const std::string& message) {
    if (level == TovikLog::Level::error) {
      log_.error(message);
    } else {
      log_.info(message);
    }
  };
  // A road with a hub of its own brings the client that trusts it.
  if (!models.http) models.http = dependencies.modelManager.http;
  // The clock always comes from the production manager, the HTTP client only when the caller gave
  // none. Both are read before the next line replaces that manager.
  models.clock = dependencies.modelManager.clock;
  dependencies.modelManager = std::move(models);
  // Sharing the queue that recogniserQueue() returns is what lets a test hold recognition while it
  // changes the desktop.
  dependencies.transcriberQueue = recogniserQueue_;
  backend_ = app::RealBackend::make(std::move(dependencies));
  model_ = app::AppViewModel::make(app::AppViewModel::Environment{.executor = main,
                                                                 .clock = Clock::system(),
                                                                 .defaults = defaults_,
                                                                 .telemetry = telemetry_,
                                                                 .preferredLanguages = {"ru-RU", "en-US"}},
                                   backend_);
  watch_ = model_->dictationState.subscribe([this](const DictationState& state) {
    // Messages are appended without dropping repeats, so the same error twice gives two entries
    // and the newest is at the back.
    if (state.kind() == DictationState::Kind::error) notices_.push_back(state.message());
  });
}

// The state goes first and takes the backend with it; the recogniser's worker, last, runs what
// the recogniser left for it.
BackendRoad::~BackendRoad() {
  // The watch is let go before the state it observes, since its callback writes into this object.
  watch_ = {};
  model_.reset();
  backend_.reset();
}

}  // namespace tovik::e2e
