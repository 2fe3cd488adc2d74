/*
 * Maps the theme to an appearance and supplies the two halves of a relaunch, a detached start and
 * an event-loop quit, as separate callbacks.
 */
#include "app/shell/ShellSeams.h"

#include <QCoreApplication>
#include <QProcess>

namespace tovik::app::shell {

ui::AppearanceChoice appearanceChoice(AppTheme theme) {
  switch (theme) {
    case AppTheme::light: return ui::AppearanceChoice::light;
    case AppTheme::dark: return ui::AppearanceChoice::dark;
    // Leaves the switch, so a value outside the enumerators also ends as the system appearance.
    case AppTheme::system: break;
  }
  return ui::AppearanceChoice::system;
}

void applyTheme(AppTheme theme) { ui::AppearanceState::shared().setChoice(appearanceChoice(theme)); }

bool startNewInstance(const QString& program) {
  // An empty path counts as a failed start, which a caller can tell from the result.
  if (program.isEmpty()) return false;
  return QProcess::startDetached(program, {});
}

void quitApplication() { QCoreApplication::quit(); }

AppViewModel::RelaunchSeam processRelaunch() {
  AppViewModel::RelaunchSeam seam;
  seam.startNewInstance = [] { return startNewInstance(QCoreApplication::applicationFilePath()); };
  seam.quit = quitApplication;
  return seam;
}

}  // namespace tovik::app::shell
