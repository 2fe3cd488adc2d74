#pragma once

#include <memory>

#include "app/viewbase/ViewModelBridge.h"
#include "tests/app/model/ViewModelHarness.h"
#include "tests/app/onboarding/OnboardingFixture.h"

namespace tovik::onboarding {

// Illustrations that read the application state (the practice scene): a launched view model with
// the default settings stored, and its Qt bridge.
class AppStateTest : public OnboardingTest {
 protected:
  AppStateTest() {
    harness.domain.inner.stored[app::AppSettings::defaultsKey] =
        app::AppSettings::defaults(harness.preferred).toJson().dump();
    vm = harness.launch();
    bridge = std::make_unique<app::ViewModelBridge>(vm);
  }

  app::testing::ViewModelHarness harness;
  std::shared_ptr<app::AppViewModel> vm;
  std::unique_ptr<app::ViewModelBridge> bridge;
};

}  // namespace tovik::onboarding
