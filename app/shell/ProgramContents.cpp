/*
 * Builds the callbacks that make the settings and first-run pages and switch the settings tab. The
 * bridge is asked for only when a page is made, while the executor and clock are captured by
 * reference and have to outlive the returned contents. A tab name or step number that is not
 * recognised falls back to the general tab or the welcome step.
 */
#include "app/shell/ProgramContents.h"

#include "app/backend/RealBackendProduction.h"
#include "app/model/RunProfile.h"
#include "app/onboarding/OnboardingPages.h"
#include "app/onboarding/OnboardingView.h"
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
  // Copies `bridge`, because the settings callback below takes the original by move.
  contents.onboarding = [bridge, &main, &clock](int step, std::function<void()> finish) -> QWidget* {
    const onboarding::OnboardingStep first = onboarding::onboardingStep(step).value_or(onboarding::OnboardingStep::welcome);
    return new onboarding::OnboardingView(bridge(), onboarding::OnboardingEnvironment{main, clock},
                                          onboarding::programPages(modelHubEndpoint(), RunProfile::defaults()), first,
                                          std::move(finish));
  };
  contents.settings = [bridge = std::move(bridge), &main, &clock, made = std::move(made),
                       about = std::move(about)](const std::string& tab) {
    settings::SettingsEnvironment environment{main, clock};
    if (about) environment.about = about();
    auto* view = new settings::SettingsView(bridge(), environment, tabNamed(tab));
    // Runs before the view is returned, so the receiver knows it before the caller does.
    if (made) made(*view);
    return static_cast<QWidget*>(view);
  };
  contents.selectSettingsTab = [](const std::string& tab) { settings::SettingsSelection::shared().setTab(tabNamed(tab)); };
  return contents;
}

}  // namespace tovik::app
