#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/reporting/DiagnosticsCollector.h"
#include <QImage>
#include <QSize>

#include "app/ui/Appearance.h"

class QWidget;

namespace tovik {
class Clock;
class Defaults;
class Executor;
class TaskScope;
}  // namespace tovik

namespace tovik::app {
class AppUpdater;
class AppViewModel;
class TelemetryService;
class ViewModelBridge;
}  // namespace tovik::app

namespace tovik::settings {
class SettingsSelection;
}

namespace tovik::snapshots {

// Writes one shot: the view and the file it goes to.
using ShotSaver = std::function<void(QWidget& view, const std::filesystem::path& file)>;

// The program's pieces that its windows show beside the application state, as the settings
// window, the tray panel and the first-run window get them.
struct ShotServices {
  app::TelemetryService& telemetry;  // the usage statistics (about page, its card)
  Defaults& defaults;                // where the first-run statistics question finds its answer
  app::AppUpdater* updater = nullptr;  // none: no update check offered
  std::string modelHub = {};           // named by a failed download
  // Where a problem report's facts come from.
  std::function<app::DiagnosticsCollector::Sources()> reportSources = app::DiagnosticsCollector::Sources::fromProcess;
};

// What every shot draws from: the program's own state and its observation bridge, the main
// executor and clock (views that poll or animate take them; the clock's wall time is the
// shots' "now"), the settings tab selection, the writer of each shot and the program's pieces.
struct ShotContext {
  app::AppViewModel& model;
  app::ViewModelBridge& bridge;
  Executor& executor;
  Clock& clock;
  settings::SettingsSelection& selection;
  ShotSaver save;
  ShotServices services;
};

// A QA facility: started with the launch switch "TovikSnapshotDir" in a QA build, the program
// renders every window, page, sheet and HUD state it has into PNG files in that folder, in the
// light or (with "TovikAppearance" exactly "dark") the dark appearance, and quits. Static
// functions only; main thread.
class DebugSnapshots {
 public:
  DebugSnapshots() = delete;

  // The folder and the file-name suffix of a snapshot run, when the switches ask for one.
  struct Request {
    std::filesystem::path folder;
    std::string suffix;  // "-dark" or empty
    ui::Appearance appearance = ui::Appearance::light;
    bool operator==(const Request&) const = default;
  };
  // None without the QA flag or without a non-empty folder value. A relative folder is taken
  // relative to the current directory.
  static std::optional<Request> requested(const std::vector<std::string>& arguments, bool qaBuild);

  struct Launch {
    std::vector<std::string> arguments;
    bool qaBuild = false;
    // The shell's ordinary quit, asked for after the last shot.
    std::function<void()> quit;
    // Where a failed shot's line goes; unset: syslog and standard error (never the log file).
    std::function<void(const std::string& line)> reportFailure;
  };
  // Decides whether this is a snapshot run. If so, creates the folder (a failure is ignored:
  // the shots then fail one by one), starts the render task in `scope` and returns true at
  // once; the task waits `startDelaySeconds` on the context's clock, renders the catalogue and
  // asks for the quit. A context without a saver gets `save` in the run's appearance.
  static bool runIfRequested(ShotContext context, TaskScope& scope, Launch launch);

  static constexpr double startDelaySeconds = 1.5;

  // Renders `view` as every shot is made (scale 2, the appearance, snapshot mode, its fixed
  // size or its size hint) with motion held where the transitions its state started have
  // ended; a null image when there is nothing to draw.
  static QImage render(QWidget& view, ui::Appearance appearance);
  // `render`, written as PNG to `file` (replacing it). On failure (no image, the file cannot
  // be opened or written) the line "Snapshot failed: <file name>" goes to `reportFailure`.
  static void save(QWidget& view, const std::filesystem::path& file, ui::Appearance appearance,
                   const std::function<void(const std::string& line)>& reportFailure);
  // The program's failure sink: syslog (facility user) and standard error.
  static void reportToSystemLog(const std::string& line);
  // How far past the moment of rendering motion is held: every transition a setter starts
  // (springs, fades, the level bars' 0.2 s) has ended by then.
  static constexpr double settleSeconds = 5;
  // The motion time a shot rendered now is held at (the installed driver's now plus
  // `settleSeconds`); none without a driver.
  static std::optional<double> holdTime();

  // Every shot of the catalogue in order, each written through `context.save` as the shot
  // name, `suffix` and ".png" in `folder`; the first-run window's block through
  // renderOnboarding.
  static void renderAll(const ShotContext& context, const std::filesystem::path& folder, const std::string& suffix);
  // The first-run window's shots, one per page and state, each putting back what it changed.
  static void renderOnboarding(const ShotContext& context, const std::filesystem::path& folder,
                               const std::string& suffix);
  // The uninstall confirmation as "settings-about-uninstall": a known models size of 864 MB (so
  // nothing is measured) and actions that do nothing, at the sheet's own size.
  static void saveUninstallSheet(const ShotContext& context, const std::filesystem::path& folder,
                                 const std::string& suffix);
  static constexpr std::int64_t uninstallSheetModelsSize = 864'000'000;
  // The tray icon's four badges (none, recording, working, error) as the tray draws their
  // template: a light row (black at 85 % on light grey) over a dark row (white on dark grey),
  // each 220 × 24 points.
  static std::unique_ptr<QWidget> menuBarIconStrip();
};

}  // namespace tovik::snapshots
