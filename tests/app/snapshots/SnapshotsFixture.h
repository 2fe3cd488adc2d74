#pragma once

#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/backend/MockBackend.h"
#include "app/settings/SettingsTab.h"
#include "app/shell/ViewModelBridge.h"
#include "app/snapshots/DebugSnapshots.h"
#include "tests/app/model/ViewModelHarness.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::snapshots::testing {

// The catalogue's world in a test: the application state over the demo backend on virtual time
// (the harness's executor and clock), its Qt bridge, a settings selection of the test's own and
// the motion driver of ControlsTest. `context(saver)` hands the shots to the test's saver.
class SnapshotsTest : public ui::ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    harness.domain.inner.stored[app::AppSettings::defaultsKey] =
        app::AppSettings::defaults(harness.preferred).toJson().dump();
    mock = std::make_shared<app::MockBackend>(app::MockBackend::Environment{
        harness.executor, harness.clock, {}, false, 7, [](TovikLog::Level, const std::string&) {}});
    vm = harness.launch(nullptr, mock);
    bridge = std::make_unique<app::ViewModelBridge>(vm);
    harness.executor.runUntilIdle();
    harness.take();
  }

  ShotContext context(ShotSaver saver) {
    return ShotContext{*vm, *bridge, harness.executor, harness.clock, selection, std::move(saver)};
  }

  app::testing::ViewModelHarness harness;
  std::shared_ptr<app::MockBackend> mock;
  std::shared_ptr<app::AppViewModel> vm;
  std::unique_ptr<app::ViewModelBridge> bridge;
  settings::SettingsSelection selection;
};

}  // namespace tovik::snapshots::testing
