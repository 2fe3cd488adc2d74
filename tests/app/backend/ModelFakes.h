#pragma once

// The speech model's side of the backend on virtual time: a recogniser whose model is loaded
// or not, as the real one keeps it (a preparation finds a loaded model ready at once; an
// unload drops the model when it ends), and scripted model downloads.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/backend/RealBackendFixture.h"

namespace tovik::app::testing {

inline const std::string kDefault = ModelCatalog::defaultModelID;
inline const std::string kLegacy = ModelCatalog::legacyFP16ModelID;

using tovik::testing::Activity;
using tovik::testing::Nothing;
using tovik::testing::Script;

class ModelTranscriber final : public ScriptedTranscriber, public ModelUnloading {
 public:
  ModelTranscriber(Clock& clock, std::string modelID, std::vector<std::string>& events)
      : ScriptedTranscriber(clock), modelID(std::move(modelID)), events_(events) {}

  const std::string modelID;
  bool loaded = false;
  Script<Nothing> prepareScript{Step<Nothing>::value({})};
  Script<Nothing> unloadScript{Step<Nothing>::value({})};
  Activity preparing, unloading;

  Task<void> prepare(std::function<void(double)>) override {
    events_.push_back("prepare " + modelID);
    if (loaded) co_return;
    co_await play(&clock_, &preparing, prepareScript.next());
    loaded = true;
    events_.push_back("prepared " + modelID);
  }
  Task<void> unload() override {
    events_.push_back("unload " + modelID);
    if (!loaded) co_return;
    co_await play(&clock_, &unloading, unloadScript.next());
    loaded = false;
    events_.push_back("unloaded " + modelID);
  }

 private:
  std::vector<std::string>& events_;
};

struct DownloadCall {
  std::string id;
  MLXWhisperModelManager::Progress progress;
};

// Downloads scripted in virtual time; a successful one installs the model.
class ScriptedDownloads {
 public:
  std::vector<DownloadCall> calls;
  Script<Nothing> script{Step<Nothing>::value({}, 10)};
  Activity activity;
  int cancelled = 0;
  std::vector<std::string>* events = nullptr;

  static Task<std::filesystem::path> run(ScriptedDownloads* self, BackendWorld* world, std::string id,
                                         MLXWhisperModelManager::Progress progress) {
    self->calls.push_back({id, std::move(progress)});
    try {
      co_await play(&world->clock, &self->activity, self->script.next());
    } catch (const CancellationError&) {
      ++self->cancelled;
      if (self->events) self->events->push_back("download cancelled " + id);
      throw;
    }
    world->installModel(id);
    co_return world->manager.directory(id);
  }
};

// The model's side of a world: what every new recogniser's preparation takes, the downloads,
// the quit's wait for model work, and one log of what happened to all of them, in order.
struct ModelSide {
  double prepareSeconds = 0;
  bool stubbornPrepare = false;  // a preparation runs to its end even when cancelled
  bool workFinishes = true;      // the quit's wait sees the model work end in time
  ScriptedDownloads downloads;
  std::vector<std::string> events;
};

// Every recogniser the backend makes is a ModelTranscriber; downloads follow `side.downloads`.
inline void useModelFakes(BackendWorld& world, ModelSide& side) {
  side.downloads.events = &side.events;
  world.adjust = [&world, &side](RealBackendDependencies& deps) {
    deps.makeTranscriber = [&world, &side](const speech::MLXWhisperTranscriber::Options& options) {
      world.transcriberOptions.push_back(options);
      auto made = std::make_shared<ModelTranscriber>(world.clock, options.modelID, side.events);
      auto step = Step<Nothing>::value({}, side.prepareSeconds);
      made->prepareScript.setFallback(side.stubbornPrepare ? std::move(step).stubborn() : step);
      world.transcribers.push_back(made);
      return std::shared_ptr<Transcriber>(made);
    };
    deps.downloadModel = [&world, &side](std::string id, MLXWhisperModelManager::Progress progress) {
      return ScriptedDownloads::run(&side.downloads, &world, std::move(id), std::move(progress));
    };
    deps.finishModelWork = [&side](double seconds) {
      side.events.push_back("wait for model work " + std::to_string(static_cast<int>(seconds)) + " s");
      return side.workFinishes;
    };
  };
}

inline ModelTranscriber& modelTranscriber(BackendWorld& world, std::size_t index) {
  return static_cast<ModelTranscriber&>(*world.transcribers.at(index));
}

}  // namespace tovik::app::testing
