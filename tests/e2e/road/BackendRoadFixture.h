#pragma once

// The road through the program's real backend (BackendRoad), with the scripted model
// installed as the catalogue's recommended model in the test's own folders.
#include "road/BackendRoad.h"
#include "road/RoadFixture.h"

namespace tovik::e2e {

class BackendRoadTest : public RoadDriving {
 protected:
  void SetUp() override {
    RoadDriving::SetUp();
    models = BackendRoad::installAsRecommended(paths, recogniser());
  }

  // The scripted model the road recognises with: the road's sentence, unless a test's voice
  // says other words.
  virtual const std::filesystem::path& recogniser() const { return scriptedModel(); }

  void TearDown() override {
    road.reset();
    pump();
  }

  void removeModel() { std::filesystem::remove_all(TovikPaths::models(paths)); }

  void startBackend() {
    road = std::make_unique<BackendRoad>(paths, models, main, board, &primary);
    backend = &road->backend();
    model = &road->model();
    pump();
  }

  HotkeyMonitor& keyMonitor() override { return *backend->hotkeyMonitor(); }
  std::int64_t capturedSamples() override {
    auto* snapshotting = dynamic_cast<AudioSnapshotting*>(&backend->recorder());
    return snapshotting ? snapshotting->capturedSampleCount() : 0;
  }
  DictationState::Kind state() override { return backend->controller().state().kind(); }
  InsightsService& insights() { return road->insights(); }
  const std::vector<std::string>& notices() const { return road->notices(); }

  MLXWhisperModelManager models;
  std::unique_ptr<BackendRoad> road;
  app::RealBackend* backend = nullptr;
  app::AppViewModel* model = nullptr;
};

}  // namespace tovik::e2e
