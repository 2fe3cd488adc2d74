// The first-run window's shots: every page from its first step, in the states its pages show.
// Each state is put back within the block.
#include "app/snapshots/ShotForms.h"

namespace tovik::snapshots::forms {
namespace {

using app::AppViewModel;
using onboarding::OnboardingStep;

// The current rows with every recommended one downloading at `progress`.
std::vector<app::ModelRow> recommendedDownloading(std::vector<app::ModelRow> rows, double progress) {
  for (app::ModelRow& row : rows) {
    if (row.recommended) row.status = app::ModelStatus::downloading(progress);
  }
  return rows;
}

}  // namespace

std::vector<Shot> onboardingBlock() {
  std::vector<Shot> shots;
  shots.push_back(onboarding("onboarding-0", OnboardingStep::welcome));
  shots.push_back(onboarding("onboarding-1", OnboardingStep::permissions));
  shots.push_back(onboarding(
      "onboarding-1-done", OnboardingStep::permissions,
      [](CatalogueRun& run) {
        AppViewModel& vm = model(run);
        run.savedPermissions = vm.permissions.get();
        run.savedHotkeyActive = vm.hotkeyActive.get();
        vm.permissions.set(
            {app::PermissionStatus::granted, app::PermissionStatus::granted, app::PermissionStatus::granted});
        vm.hotkeyActive.set(true);
      },
      [](CatalogueRun& run) {
        model(run).permissions.set(*run.savedPermissions);
        model(run).hotkeyActive.set(*run.savedHotkeyActive);
      }));
  // The key page's two states here (Fn is no choice, so there is nothing to free): the
  // recommended key chosen, as a new user finds it, and another key chosen.
  shots.push_back(onboarding("onboarding-2", OnboardingStep::fnKey, [](CatalogueRun& run) {
    run.savedHotkey = model(run).settings.get().hotkey;
    editSettings(model(run), [](app::AppSettings& settings) { settings.hotkey = app::HotkeyChoices::linuxDefault; });
  }));
  shots.push_back(onboarding(
      "onboarding-2-free", OnboardingStep::fnKey,
      [](CatalogueRun& run) {
        editSettings(model(run), [](app::AppSettings& settings) { settings.hotkey = app::HotkeyChoice::rightCommand; });
      },
      [](CatalogueRun& run) {
        const app::HotkeyChoice hotkey = *run.savedHotkey;
        editSettings(model(run), [hotkey](app::AppSettings& settings) { settings.hotkey = hotkey; });
      }));
  shots.push_back(onboarding(
      "onboarding-3", OnboardingStep::models,
      [](CatalogueRun& run) {
        AppViewModel& vm = model(run);
        run.savedModels = vm.models.get();
        run.savedReadiness = vm.asrReadiness.get();
        vm.models.set(recommendedDownloading(vm.models.get(), 0.62));
        vm.asrReadiness.set(app::ASRReadiness::downloading());
      },
      [](CatalogueRun& run) { model(run).models.set(*run.savedModels); }));
  shots.push_back(onboarding("onboarding-3-preparing", OnboardingStep::models, [](CatalogueRun& run) {
    model(run).asrReadiness.set(app::ASRReadiness::preparing(true));
  }));
  shots.push_back(onboarding(
      "onboarding-3-ready", OnboardingStep::models,
      [](CatalogueRun& run) { model(run).asrReadiness.set(app::ASRReadiness::ready()); },
      [](CatalogueRun& run) { model(run).asrReadiness.set(*run.savedReadiness); }));
  shots.push_back(onboarding("onboarding-4", OnboardingStep::practice));
  shots.push_back(onboarding(
      "onboarding-4-recording", OnboardingStep::practice,
      [](CatalogueRun& run) {
        model(run).dictationState.set(DictationState::recording(false));
        feedDemoLevels(model(run));
      },
      [](CatalogueRun& run) { model(run).dictationState.set(DictationState::idle()); }));
  shots.push_back(onboarding("onboarding-5", OnboardingStep::improve));
  shots.push_back(onboarding("onboarding-6", OnboardingStep::done));
  return shots;
}

}  // namespace tovik::snapshots::forms
