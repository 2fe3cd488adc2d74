/*
 * Builds the updater, then its presenter, then the uninstaller, and clears an uninstall's remains
 * from disk. The presenter works on the updater by reference, and its link opening shares one
 * hand-over with the uninstaller, which is why that member is declared first and destroyed last.
 */
#include "app/shell/ProgramDesktop.h"

#include <exception>

#include "app/model/RunProfile.h"
#include "app/periphery/Uninstaller.h"
#include "core/async/Clock.h"
#include "core/support/LaunchSwitches.h"
#include "core/support/TovikLog.h"
#include "core/support/TovikPaths.h"
#include "platform/net/CurlHttpClient.h"
#include "app/desktop/DesktopUninstaller.h"
#include "app/desktop/UpdateWindow.h"

namespace tovik::app {

ProgramDesktop::ProgramDesktop(Executor& main, bool updatesEnabled, const std::vector<std::string>& arguments,
                               bool qaBuild, TelemetryService& telemetry, std::shared_ptr<LoginItem> loginItem)
    : updater_(std::make_unique<AppUpdater>(
          updatesEnabled,
          AppUpdater::Environment{
              .executor = main,
              .clock = Clock::system(),
              .defaults = RunProfile::defaults(),
              .http = std::make_shared<CurlHttpClient>(),
              .feedOverride = LaunchSwitches::value(LaunchSwitches::updateFeedURL, arguments, qaBuild),
          })) {
  presenter_ = std::make_unique<UpdatePresenter>(
      *updater_,
      [this](const std::string& url) {
        // A link that cannot be opened ends in the log; the exception does not travel back into
        // the presenter that made the call.
        try {
          handOver_.openLink(url);
        } catch (const std::exception& error) {
          TovikLog::shared().error(std::string("Update: the download page did not open: ") + error.what());
        }
      },
      SystemInfo::appVersion());
  uninstaller_ = std::make_unique<Uninstaller>(desktopUninstallerEnvironment(telemetry, std::move(loginItem), handOver_));
}

// Defined here because the header only forward-declares UpdatePresenter, and its unique_ptr needs
// the complete type to delete it.
ProgramDesktop::~ProgramDesktop() = default;

void ProgramDesktop::uninstallCleanup() {
  const TovikPaths::Environment paths = TovikPaths::Environment::fromProcess();
  for (const auto& location : Uninstaller::logLocations(paths)) Uninstaller::remove(location, paths);
  Uninstaller::removePreferences(paths);
}

}  // namespace tovik::app
