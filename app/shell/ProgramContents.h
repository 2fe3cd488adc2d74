#pragma once

#include <functional>

#include "app/settings/AboutServices.h"
#include "app/shell/WindowContents.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"

namespace tovik::settings {
class SettingsView;
}

namespace tovik::app {

class ViewModelBridge;

// The program's own window pages: the settings view and the first-run flow over the bridge
// (asked for when the window is first made, so that it may come after these contents). `made`
// hears of each settings view made; `about` gives the program's pieces for the about page, asked
// for at the same time.
WindowContents programWindowContents(std::function<ViewModelBridge&()> bridge, Executor& main, Clock& clock,
                                     std::function<void(settings::SettingsView&)> made = {},
                                     std::function<settings::AboutServices()> about = {});

}  // namespace tovik::app
