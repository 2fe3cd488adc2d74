#pragma once

#include <QString>

#include "app/model/AppViewModel.h"
#include "app/model/SettingValues.h"
#include "app/ui/Appearance.h"

// The shell's side of the application state's seams: the theme, and starting the program again.
namespace tovik::app::shell {

ui::AppearanceChoice appearanceChoice(AppTheme theme);
// Puts the theme into effect on the process's appearance.
void applyTheme(AppTheme theme);

// Starts `program` detached, as a new instance; false when it did not start.
bool startNewInstance(const QString& program);
// Asks the event loop to end: the application's normal quit path follows.
void quitApplication();
// This program's executable started again, then the normal quit. The session hooks are the
// composition root's to add.
AppViewModel::RelaunchSeam processRelaunch();

}  // namespace tovik::app::shell
