#include "app/snapshots/DebugSnapshots.h"

#include <syslog.h>

#include <cstdio>
#include <system_error>

#include "app/model/RunProfile.h"
#include "core/async/Clock.h"
#include "core/async/Sleep.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"
#include "core/error/Error.h"
#include <QImageWriter>
#include <QLayout>
#include <QWidget>

#include "app/hud/HUDView.h"
#include "app/snapshots/RenderWidget.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/SnapshotMode.h"

namespace tovik::snapshots {
namespace {

// The render task: the wait, every shot, the quit. Inputs by value (coroutine rules).
Task<void> renderTask(ShotContext context, std::filesystem::path folder, std::string suffix, std::function<void()> quit) {
  try {
    co_await sleep(context.clock, DebugSnapshots::startDelaySeconds);
  } catch (const CancellationError&) {
    // A cancelled wait renders at once.
  }
  DebugSnapshots::renderAll(context, folder, suffix);
  if (quit) quit();
}

// The size a shot is drawn at: its fixed size, else its size hint.
QSize shotSize(QWidget& view) {
  if (view.minimumSize() == view.maximumSize()) return view.minimumSize();
  const QSize hint = view.sizeHint();
  return hint.isValid() ? hint.expandedTo(view.minimumSize()) : view.size();
}

}  // namespace

std::optional<DebugSnapshots::Request> DebugSnapshots::requested(const std::vector<std::string>& arguments,
                                                                 bool qaBuild) {
  const std::optional<std::string> folder =
      app::LaunchArguments::value(app::LaunchSwitchNames::snapshotDir, arguments, qaBuild);
  if (!folder || folder->empty()) return std::nullopt;
  Request request;
  std::error_code ignored;
  request.folder = std::filesystem::absolute(*folder, ignored);
  if (request.folder.empty()) request.folder = *folder;
  const bool dark = app::LaunchArguments::value(app::LaunchSwitchNames::appearance, arguments, qaBuild) == "dark";
  request.suffix = dark ? "-dark" : "";
  request.appearance = dark ? ui::Appearance::dark : ui::Appearance::light;
  return request;
}

bool DebugSnapshots::runIfRequested(ShotContext context, TaskScope& scope, Launch launch) {
  const std::optional<Request> request = requested(launch.arguments, launch.qaBuild);
  if (!request) return false;
  std::error_code ignored;  // a folder that cannot be made fails its shots one by one
  std::filesystem::create_directories(request->folder, ignored);
  if (!context.save) {
    std::function<void(const std::string&)> report =
        launch.reportFailure ? launch.reportFailure : std::function<void(const std::string&)>(reportToSystemLog);
    context.save = [appearance = request->appearance, report](QWidget& view, const std::filesystem::path& file) {
      save(view, file, appearance, report);
    };
  }
  scope.spawn(renderTask(std::move(context), request->folder, request->suffix, std::move(launch.quit)));
  return true;
}

QImage DebugSnapshots::render(QWidget& view, ui::Appearance appearance) {
  // Everything a shot's state starts (the appearance's and snapshot mode's own changes, the
  // layout at the shot's size, the pill's refresh) happens before motion is held, so that the
  // hold shows where those transitions end, not where they begin.
  ui::setAppearanceOverride(&view, appearance);
  ui::detail::setSnapshotMode(&view, true);
  view.ensurePolished();
  view.resize(shotSize(view));
  if (QLayout* layout = view.layout()) layout->activate();
  for (hud::HUDView* pill : view.findChildren<hud::HUDView*>()) pill->refreshNow();
  const RenderOptions options{.appearance = appearance, .scale = 2, .motionTime = holdTime()};
  if (view.size().isEmpty()) return {};
  return renderWidget(view, options);
}

std::optional<double> DebugSnapshots::holdTime() {
  if (!ui::MotionDriver::isInstalled()) return std::nullopt;
  return ui::MotionDriver::current().now() + settleSeconds;
}

void DebugSnapshots::save(QWidget& view, const std::filesystem::path& file, ui::Appearance appearance,
                          const std::function<void(const std::string& line)>& reportFailure) {
  const QImage image = render(view, appearance);
  bool written = false;
  if (!image.isNull()) {
    QImageWriter writer(QString::fromStdString(file.string()), "png");
    written = writer.write(image);
  }
  if (!written && reportFailure) reportFailure("Snapshot failed: " + file.filename().string());
}

void DebugSnapshots::reportToSystemLog(const std::string& line) {
  ::syslog(LOG_USER | LOG_ERR, "%s", line.c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace tovik::snapshots
