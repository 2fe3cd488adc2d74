#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/onboarding/OnboardingPage.h"
#include "app/viewbase/ViewModelBridge.h"
#include "tests/app/model/ViewModelHarness.h"
#include "tests/app/onboarding/OnboardingFixture.h"

namespace tovik::onboarding {

// The first-run pages and flow over a launched application state on virtual engine time (the
// harness's clock; the motion driver has a clock of its own), with a recording backend and a
// relaunch that only counts.
class FlowTest : public OnboardingTest {
 protected:
  FlowTest() {
    harness.domain.inner.stored[app::AppSettings::defaultsKey] =
        app::AppSettings::defaults(harness.preferred).toJson().dump();
    harness.relaunch.startNewInstance = [this] {
      ++relaunches;
      return true;
    };
    vm = harness.launch();
    bridge = std::make_unique<app::ViewModelBridge>(vm);
    vm->bringOnboardingToFront = [this] { ++broughtToFront; };
    harness.take();
  }

  OnboardingEnvironment environment() { return {harness.executor, harness.clock}; }
  PageContext context() {
    return {*bridge, environment(), [this] { ++done; }};
  }
  // A 720 × 600 window of the first-run canvas holding `page`, shown.
  QWidget& showInWindow(QWidget* page) {
    window = std::make_unique<Canvas>(page, QSize(720, 600));
    window->show();
    return *window;
  }
  // The backend's calls since the last look.
  std::vector<std::string> backendCalls() {
    std::vector<std::string> calls;
    for (const std::string& event : harness.take()) {
      if (event.rfind("backend:", 0) == 0) calls.push_back(event.substr(8));
    }
    return calls;
  }
  void grantAll(bool keyActive) {
    vm->permissions.set({app::PermissionStatus::granted, app::PermissionStatus::granted, app::PermissionStatus::denied});
    vm->hotkeyActive.set(keyActive);
  }
  void chooseKey(app::HotkeyChoice key) {
    vm->settings.edit([key](app::AppSettings& settings) { settings.hotkey = key; });
  }

  app::testing::ViewModelHarness harness;
  std::shared_ptr<app::AppViewModel> vm;
  std::unique_ptr<app::ViewModelBridge> bridge;
  std::unique_ptr<QWidget> window;
  int done = 0;
  int relaunches = 0;
  int broughtToFront = 0;
};

}  // namespace tovik::onboarding
