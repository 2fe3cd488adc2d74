/*
 * Binds the uninstaller's abstract steps to this desktop: Trash, alert, file manager and quitting
 * become callbacks in one Environment, which the uninstaller runs when it needs them.
 */
#include "app/desktop/DesktopUninstaller.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/desktop/UninstallAlert.h"
#include "app/periphery/FileTrash.h"
#include "app/periphery/XdgLoginItem.h"

namespace tovik::app {

Uninstaller::Environment desktopUninstallerEnvironment(TelemetryService& telemetry, std::shared_ptr<LoginItem> loginItem,
                                                       ReportHandOver& handOver) {
  Uninstaller::Environment environment;
  // Stored as a bare pointer, so the telemetry service, like handOver, must outlive the
  // environment.
  environment.telemetry = &telemetry;
  environment.loginItem = std::move(loginItem);
  environment.program = XdgLoginItem::thisProgram();
  environment.moveToTrash = [](const std::filesystem::path& location) { moveToTrash(location); };
  environment.showAlert = [](const UninstallAlertContent& content) { return UninstallAlert::ask(content); };
  // Captured by reference because the hand-over belongs to the caller; the other callbacks capture
  // nothing.
  environment.reveal = [&handOver](const std::filesystem::path& location) { handOver.reveal(location); };
  // Queued, so that the caller's own frame ends before the event loop does.
  environment.quit = [] {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  };
  return environment;
}

}  // namespace tovik::app
