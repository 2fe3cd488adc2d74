#pragma once

#include <QApplication>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/settings/SettingsTab.h"
#include "app/settings/SettingsView.h"
#include "app/viewbase/ViewModelBridge.h"
#include "tests/app/model/ViewModelHarness.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::settings {

// Settings views over a launched application state on virtual time (the harness's executor and
// clock, which the key check polls on), with the recording backend; the motion driver of
// ControlsTest. Each test launches when it has set the harness up. The selection is the test's
// own, never the process's.
class SettingsTest : public ui::ControlsTest {
 protected:
  void launch() {
    harness.domain.inner.stored[app::AppSettings::defaultsKey] =
        app::AppSettings::defaults(harness.preferred).toJson().dump();
    vm = harness.launch();
    bridge = std::make_unique<app::ViewModelBridge>(vm);
    harness.take();
  }

  SettingsEnvironment environment() { return {harness.executor, harness.clock}; }

  // The backend calls since the last take, without the prefix.
  std::vector<std::string> backendCalls() {
    std::vector<std::string> calls;
    for (const std::string& event : harness.take()) {
      if (event.rfind("backend:", 0) == 0) calls.push_back(event.substr(8));
    }
    return calls;
  }

  // Writes settings as the pages do: a copy with a change.
  template <class Change>
  void editSettings(Change change) {
    app::AppSettings next = vm->settings.get();
    change(next);
    vm->settings.set(next);
  }

  app::testing::ViewModelHarness harness;
  std::shared_ptr<app::AppViewModel> vm;
  std::unique_ptr<app::ViewModelBridge> bridge;
  SettingsSelection selection;
};

}  // namespace tovik::settings
