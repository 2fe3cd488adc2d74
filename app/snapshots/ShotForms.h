#pragma once

// The forms the catalogue's shots take (a settings page, the HUD, the menu panel, the first-run
// window, a view padded on the window background) and the state helpers the shot groups share.
// Internal to app/snapshots.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/AppSettings.h"
#include "app/model/AppViewModel.h"
#include "app/onboarding/OnboardingSteps.h"
#include "app/snapshots/SnapshotCatalogue.h"
#include "core/dictation/UndoCountdown.h"
#include <QMargins>
#include <QSize>

#include "app/settings/AboutServices.h"
#include "app/settings/SettingsTab.h"

class QWidget;

namespace tovik::snapshots::forms {

using Step = std::function<void(CatalogueRun&)>;

inline app::AppViewModel& model(CatalogueRun& run) { return run.context.model; }

// A change of one settings field through the observed `settings` member, so its handling runs.
template <class Change>
void editSettings(app::AppViewModel& vm, Change change) {
  app::AppSettings next = vm.settings.get();
  change(next);
  vm.settings.set(next);
}

// The demo level pattern, assigned level by level to `audioLevel`.
void feedDemoLevels(app::AppViewModel& vm);
// A countdown of `duration` seconds that started `elapsed` seconds ago, paused now: its fill
// stands still with the rest left.
UndoCountdown pausedCountdown(const Clock& clock, double duration, double elapsed);
std::shared_ptr<hud::HUDPresentation> shownPresentation();
// The about page's pieces as the settings window gets them.
settings::AboutServices aboutServices(const ShotContext& context);

// The settings window at `tab` (selected in the run's selection), 780 wide and at least
// `height` tall: the whole page.
Shot settingsPage(std::string name, settings::SettingsTab tab, int height, Step before = {}, Step after = {});
constexpr int kAboutHeight = 1780, kPageHeight = 760;
// The HUD pill over the run's current presentation, centred in `frame`.
std::unique_ptr<QWidget> hud(CatalogueRun& run, QSize frame);
// The tray's panel, 300 wide and as tall as it asks.
Shot menuPanel(std::string name, Step before = {}, Step after = {});
// The first-run window at `step`, 720 × 600 on its dark canvas whatever the run's appearance.
Shot onboarding(std::string name, onboarding::OnboardingStep step, Step before = {}, Step after = {});
// `view` at the top left, what it draws padded 32 from the edges (`bleed`: the room around a
// card that the view keeps inside its own rectangle), as tall as it asks for the width, on the
// window background that fills the rest of the shot's frame.
std::unique_ptr<QWidget> onBackground(std::unique_ptr<QWidget> view, QMargins bleed);

// The groups of shots, in the catalogue's order.
std::vector<Shot> settingsTabShots();      // every tab at its height
std::vector<Shot> learnedWordShots();      // the HUD's learned-word notices
std::vector<Shot> onboardingBlock();       // every first-run page and state
std::vector<Shot> iconShots();             // the icon sheet, the tray's badges
std::vector<Shot> modelStateShots();       // the menu, about page and models page per model state
std::vector<Shot> aboutDetailShots();      // licences, usage details, the usage card
std::vector<Shot> reportShots();           // the problem report, filled in, the crash prompt
std::vector<Shot> emptyStateShots();       // statistics without days, history switched off
std::vector<Shot> generalVariantShots();   // the restart hint, Fn, the other language
std::vector<Shot> hudStateShots();         // every dictation state, the panel while recording

}  // namespace tovik::snapshots::forms
