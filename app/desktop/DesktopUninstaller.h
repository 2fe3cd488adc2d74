#pragma once

#include <memory>

#include "app/periphery/Uninstaller.h"
#include "core/reporting/ReportHandOver.h"

namespace tovik::app {

// The uninstaller on this desktop: the process's XDG folders, the running program
// (XdgLoginItem::thisProgram()), Qt's Trash, the alert as a modal window, the folder shown
// through `handOver` (the file manager's ShowItems, else xdg-open) and quitting through
// QCoreApplication. `handOver` must outlive the uninstaller.
Uninstaller::Environment desktopUninstallerEnvironment(TelemetryService& telemetry, std::shared_ptr<LoginItem> loginItem,
                                                       ReportHandOver& handOver);

}  // namespace tovik::app
