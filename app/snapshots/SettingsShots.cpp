// The settings window's shots: every tab, the about page and the menu panel through the model's
// states, the pages without data, and the general page's variants.
#include "app/snapshots/ShotForms.h"

#include "app/model/Localization.h"
#include "core/insights/InsightsService.h"
#include "core/time/DayCalendar.h"

namespace tovik::snapshots::forms {
namespace {

using app::AppViewModel;
using settings::SettingsTab;

// The current rows with `change` applied to each (no rows: nothing to change).
template <class Change>
void editRows(AppViewModel& vm, Change change) {
  std::vector<app::ModelRow> rows = vm.models.get();
  for (app::ModelRow& row : rows) change(row);
  vm.models.set(rows);
}

void restoreModels(CatalogueRun& run) {
  AppViewModel& vm = model(run);
  if (run.savedModels) vm.models.set(*run.savedModels);
  if (run.savedReadiness) vm.asrReadiness.set(*run.savedReadiness);
}

app::PermissionsState allGranted() {
  return {app::PermissionStatus::granted, app::PermissionStatus::granted, app::PermissionStatus::granted};
}

}  // namespace

std::vector<Shot> settingsTabShots() {
  const std::pair<SettingsTab, int> tabs[] = {{SettingsTab::general, 1060},
                                              {SettingsTab::insights, 1180},
                                              {SettingsTab::vocabulary, kPageHeight},
                                              {SettingsTab::history, kPageHeight},
                                              {SettingsTab::about, kAboutHeight}};
  std::vector<Shot> shots;
  for (const auto& [tab, height] : tabs) shots.push_back(settingsPage("settings-" + std::string(rawValue(tab)), tab, height));
  return shots;
}

// The readiness and the rows walk through preparing, failed, downloading, nothing installed and
// a failed download; the menu panel, the about page and the models page show them. Everything
// is put back after the last.
std::vector<Shot> modelStateShots() {
  std::vector<Shot> shots;
  shots.push_back(menuPanel("menu-preparing", [](CatalogueRun& run) {
    AppViewModel& vm = model(run);
    run.savedModels = vm.models.get();
    run.savedReadiness = vm.asrReadiness.get();
    vm.asrReadiness.set(app::ASRReadiness::preparing(true));
  }));
  shots.push_back(settingsPage("settings-about-preparing", SettingsTab::about, kAboutHeight));
  shots.push_back(settingsPage("settings-about-failed", SettingsTab::about, kAboutHeight, [](CatalogueRun& run) {
    model(run).asrReadiness.set(app::ASRReadiness::failed(app::tr("Файлы модели неполные. Удалите модель и скачайте заново.")));
  }));
  shots.push_back(settingsPage("settings-about-downloading", SettingsTab::about, kAboutHeight, [](CatalogueRun& run) {
    editRows(model(run), [](app::ModelRow& row) { row.status = app::ModelStatus::downloading(0.42); });
    model(run).asrReadiness.set(app::ASRReadiness::downloading());
  }));
  shots.push_back(menuPanel("menu-nomodel", [](CatalogueRun& run) {
    editRows(model(run), [](app::ModelRow& row) { row.status = app::ModelStatus::notInstalled(); });
    model(run).asrReadiness.set(app::ASRReadiness::notInstalled());
  }));
  shots.push_back(settingsPage("settings-about-nomodel", SettingsTab::about, kAboutHeight));
  shots.push_back(settingsPage("settings-about-download-failed", SettingsTab::about, kAboutHeight, [](CatalogueRun& run) {
    editRows(model(run), [](app::ModelRow& row) { row.downloadFailure = ModelDownloadFailure::serverUnreachable(); });
  }));
  shots.push_back(menuPanel("menu-download-failed"));
  shots.push_back(onboarding("onboarding-3-failed", onboarding::OnboardingStep::models, {}, restoreModels));
  return shots;
}

std::vector<Shot> emptyStateShots() {
  std::vector<Shot> shots;
  // The statistics page without days. The store then holds freshly computed demo days, not
  // what it held before.
  shots.push_back(settingsPage(
      "settings-insights-empty", SettingsTab::insights, kPageHeight,
      [](CatalogueRun&) {
        InsightsService& insights = InsightsService::shared();
        insights.store().replaceAll({});
        insights.bumpRevision();
      },
      [](CatalogueRun& run) {
        InsightsService& insights = InsightsService::shared();
        insights.store().replaceAll(InsightsService::sampleDays(run.context.clock.wallNow(), DayCalendar::current()));
        insights.bumpRevision();
      }));
  shots.push_back(settingsPage(
      "settings-history-off", SettingsTab::history, kPageHeight,
      [](CatalogueRun& run) {
        AppViewModel& vm = model(run);
        run.savedRetention = vm.settings.get().historyRetention;
        run.savedHistory = vm.history.get();
        editSettings(vm, [](app::AppSettings& settings) { settings.historyRetention = HistoryRetention::off; });
        vm.history.set({});
      },
      [](CatalogueRun& run) {
        AppViewModel& vm = model(run);
        const HistoryRetention retention = *run.savedRetention;
        editSettings(vm, [retention](app::AppSettings& settings) { settings.historyRetention = retention; });
        vm.history.set(*run.savedHistory);
      }));
  return shots;
}

std::vector<Shot> generalVariantShots() {
  std::vector<Shot> shots;
  shots.push_back(settingsPage("settings-general-restart", SettingsTab::general, kPageHeight,
                               [](CatalogueRun& run) { model(run).hotkeyNeedsRestart.set(true); }));
  // The first-run permissions page with everything granted and the restart hint still up.
  shots.push_back(onboarding(
      "onboarding-1-restart", onboarding::OnboardingStep::permissions,
      [](CatalogueRun& run) {
        run.savedPermissions = model(run).permissions.get();
        model(run).permissions.set(allGranted());
      },
      [](CatalogueRun& run) {
        model(run).permissions.set(*run.savedPermissions);
        model(run).hotkeyNeedsRestart.set(false);
      }));
  // The key fn with the Fn key taken and free: this desktop never reports Fn, so both show the
  // key in use and no Fn note.
  shots.push_back(settingsPage("settings-general-fn-busy", SettingsTab::general, kPageHeight, [](CatalogueRun& run) {
    AppViewModel& vm = model(run);
    run.savedFnKeyIsFree = vm.fnKeyIsFree.get();
    run.savedHotkey = vm.settings.get().hotkey;
    editSettings(vm, [](app::AppSettings& settings) { settings.hotkey = app::HotkeyChoice::fn; });
    vm.fnKeyIsFree.set(false);
  }));
  shots.push_back(settingsPage(
      "settings-general-fn-free", SettingsTab::general, kPageHeight,
      [](CatalogueRun& run) { model(run).fnKeyIsFree.set(true); },
      [](CatalogueRun& run) {
        AppViewModel& vm = model(run);
        vm.fnKeyIsFree.set(*run.savedFnKeyIsFree);
        const app::HotkeyChoice hotkey = *run.savedHotkey;
        editSettings(vm, [hotkey](app::AppSettings& settings) { settings.hotkey = hotkey; });
      }));
  shots.push_back(settingsPage(
      "settings-general-language", SettingsTab::general, kPageHeight,
      [](CatalogueRun& run) {
        AppViewModel& vm = model(run);
        run.savedLanguage = vm.interfaceLanguage.get();
        // Through the member itself: the choice is not stored for the next launch.
        vm.interfaceLanguage.set(*run.savedLanguage == app::InterfaceLanguage::en ? app::InterfaceLanguage::ru
                                                                                  : app::InterfaceLanguage::en);
      },
      [](CatalogueRun& run) { model(run).interfaceLanguage.set(*run.savedLanguage); }));
  return shots;
}

}  // namespace tovik::snapshots::forms
