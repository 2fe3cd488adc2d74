#pragma once

#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/backend/MockBackend.h"
#include "app/settings/SettingsTab.h"
#include "app/snapshots/DebugSnapshots.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/insights/InsightsService.h"
#include "tests/app/model/ViewModelHarness.h"
#include "tests/app/reporting/ReportFixture.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::snapshots::testing {

// The catalogue's world in a test: the application state over the demo backend on virtual time
// (the harness's executor and clock), its Qt bridge, a settings selection of the test's own,
// the motion driver of ControlsTest, and the program's pieces in the harness's temporary folder
// (statistics services, a problem report's facts from a table). `context(saver)` hands the
// shots to the test's saver.
class SnapshotsTest : public ui::ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    insights = std::make_shared<InsightsService>(std::make_unique<InsightsStore>(
        harness.temp / "Insights", DayCalendar::current(), harness.clock, harness.temp.path()));
    insights->store().replaceAll(InsightsService::sampleDays(harness.clock.wallNow(), DayCalendar::current()));
    InsightsService::setShared(insights);
    reportSources.system = &system;
    reportSources.log = &log;
    reportSources.crashDirectories = {harness.temp / "DiagnosticReports"};
    reportSources.account = {"/home/anna", "anna"};
    reportSources.modelsFolder = harness.temp / "Models";
    reportSources.installLocation = "/usr";
    reportSources.interfaceLanguage = "ru";
    reportSources.localeTag = "ru";
    log.write(TovikLog::Level::info, "Launch: Tovik 1.0", harness.clock.wallNow());

    harness.domain.inner.stored[app::AppSettings::defaultsKey] =
        app::AppSettings::defaults(harness.preferred).toJson().dump();
    mock = std::make_shared<app::MockBackend>(app::MockBackend::Environment{
        harness.executor, harness.clock, {}, false, 7, [](TovikLog::Level, const std::string&) {}});
    vm = harness.launch(nullptr, mock);
    bridge = std::make_unique<app::ViewModelBridge>(vm);
    harness.executor.runUntilIdle();
    harness.take();
  }
  void TearDown() override {
    InsightsService::setShared(nullptr);
    ControlsTest::TearDown();
  }

  ShotContext context(ShotSaver saver) {
    return ShotContext{*vm,
                       *bridge,
                       harness.executor,
                       harness.clock,
                       selection,
                       std::move(saver),
                       ShotServices{.telemetry = harness.telemetry,
                                    .defaults = harness.domain,
                                    .updater = nullptr,
                                    .modelHub = "https://huggingface.co",
                                    .reportSources = [this] { return reportSources; }}};
  }

  app::testing::ViewModelHarness harness;
  app::testing::FakeSystemInfo system;
  TovikLog log{harness.temp / "logs", TovikLog::defaultMaxBytes, [](TovikLog::Level, const std::string&) {}};
  app::DiagnosticsCollector::Sources reportSources;
  std::shared_ptr<InsightsService> insights;
  std::shared_ptr<app::MockBackend> mock;
  std::shared_ptr<app::AppViewModel> vm;
  std::unique_ptr<app::ViewModelBridge> bridge;
  settings::SettingsSelection selection;
};

}  // namespace tovik::snapshots::testing
