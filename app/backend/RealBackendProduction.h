#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/backend/RealBackendDependencies.h"
#include "speech/ResourceBundle.h"
#include "system/insertion/Pasteboard.h"

namespace tovik::app {

// What the program's composition root has made before the backend.
struct ProductionInputs {
  Executor& main;
  Clock& clock;
  // The clipboard (and X's primary selection, for the terminals that paste it), owned by
  // the shell's Qt side.
  Pasteboard& pasteboard;
  Pasteboard* selection = nullptr;
  TelemetryService& telemetry;
  InsightsService& insights;
  Defaults& defaults;  // the program's own domain (RunProfile's)
  // Where the cue sounds are ("TovikStart.wav", …); missing files fall back to theme sounds.
  std::filesystem::path soundFolder;
  bool qaRun = false;
  // Launch at login: the desktop's autostart entry (XdgLoginItem::forThisProgram(), in
  // app/periphery); none, the setting is not applied.
  std::shared_ptr<LoginItem> loginItem = nullptr;
  // The recogniser's resources; none: the bundle beside the program.
  std::optional<speech::ResourceBundle> speechBundle = std::nullopt;
};

// The program's dependencies: the user's XDG folders and the shared log; the model hub of
// the build (TOVIK_MODEL_HUB_URL) with the network client; a recogniser worker
// "app.tovik.whisper" and the runtime inside the process's GPU work gate; the recorder on the
// sound server; the inserter on the X clipboard and XTest; the cues through libcanberra;
// Ctrl+Alt+V through X (none without a display); the key monitor's X environment; the AT-SPI
// reader; the desktop's permission probes; the shared spelling dictionary (installed here
// when the composition root has not); the sound server's microphones and the lid;
// logind's sleep and wake on the system bus and the screen saver on the session bus (none
// observed without a bus); _NET_ACTIVE_WINDOW, watched and sent; application names from
// desktop entries; the login item the composition root hands in.
RealBackendDependencies makeProductionDependencies(ProductionInputs inputs);

// The model hub this build downloads from (TOVIK_MODEL_HUB_URL).
std::string modelHubEndpoint();

}  // namespace tovik::app
