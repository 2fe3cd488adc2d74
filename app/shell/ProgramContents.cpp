#include "app/shell/ProgramContents.h"

#include "app/settings/SettingsTab.h"
#include "app/settings/SettingsView.h"

namespace tovik::app {
namespace {

settings::SettingsTab tabNamed(const std::string& raw) {
  return settings::settingsTab(raw).value_or(settings::SettingsTab::general);
}

}  // namespace

WindowContents programWindowContents(std::function<ViewModelBridge&()> bridge, Executor& main, Clock& clock,
                                     std::function<void(settings::SettingsView&)> made,
                                     std::function<settings::AboutServices()> about) {
  WindowContents contents;
  contents.settings = [bridge = std::move(bridge), &main, &clock, made = std::move(made),
                       about = std::move(about)](const std::string& tab) {
    settings::SettingsEnvironment environment{main, clock};
    if (about) environment.about = about();
    auto* view = new settings::SettingsView(bridge(), environment, tabNamed(tab));
    if (made) made(*view);
    return static_cast<QWidget*>(view);
  };
  contents.selectSettingsTab = [](const std::string& tab) { settings::SettingsSelection::shared().setTab(tabNamed(tab)); };
  return contents;
}

}  // namespace tovik::app
