// The settings window over the demo backend, for the settings pages' end-to-end tests:
//   tovik_settings_window [tab] [--downloads-at-10hz]
// opens it on the tab its argument names ("general" when none or unknown), with the sidebar
// focused, and writes "READY" to stdout once the window is active. Every call the window makes
// on the backend goes to stdout as "CALL <operation>[ <argument>]" before the demo backend runs it;
// a confirmed uninstall writes "UNINSTALL" and removes nothing.
// With --downloads-at-10hz the speech model starts not installed and a download reports its
// progress every 0.1 s on the clock, each report written as "PROGRESS <ms>" (the monotonic clock's
// milliseconds, which a test on the same machine reads too), until it is cancelled.
// The statistics page shows the demonstration days.
// The state lives in memory and in a folder of this run; nothing reaches the network.
#include <QApplication>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/backend/MockBackend.h"
#include "app/model/AppViewModel.h"
#include "app/model/TelemetryService.h"
#include "app/settings/SettingsSidebar.h"
#include "app/settings/SettingsView.h"
#include "app/shell/ProgramContents.h"
#include "app/shell/WindowsController.h"
#include "app/ui/Appearance.h"
#include "app/ui/MotionDriver.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/insights/InsightsService.h"
#include "core/settings/MemoryDefaults.h"
#include "tests/e2e/apps/WindowAppLoop.h"

using namespace tovik;

namespace {

void print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// A download that reports at 10 Hz, writing each report out.
class TenHertzDownload {
 public:
  explicit TenHertzDownload(app::AppViewModel*& model) : model_(model) {
    timer_.setInterval(100);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { report(); });
  }
  void start(const std::string& id) {
    id_ = id;
    progress_ = 0;
    set(app::ModelStatus::downloading(0));
    timer_.start();
  }
  void cancel() {
    timer_.stop();
    set(app::ModelStatus::notInstalled());
  }

 private:
  void report() {
    progress_ = std::min(progress_ + 0.005, 0.95);
    set(app::ModelStatus::downloading(progress_));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    print("PROGRESS " + std::to_string(ms.count()));
  }
  void set(const app::ModelStatus& status) {
    if (!model_) return;
    std::vector<app::ModelRow> rows = model_->models.get();
    for (app::ModelRow& row : rows) {
      if (row.id == id_) row.status = status;
    }
    model_->models.set(std::move(rows));
  }

  app::AppViewModel*& model_;
  QTimer timer_;
  std::string id_;
  double progress_ = 0;
};

// The demo backend, each call written out first.
class PrintingBackend final : public app::TovikBackend {
 public:
  PrintingBackend(std::shared_ptr<app::MockBackend> inner, bool tenHertz)
      : inner_(std::move(inner)), tenHertz_(tenHertz ? std::make_unique<TenHertzDownload>(model_) : nullptr) {}

  void attach(app::AppViewModel& viewModel) override {
    model_ = &viewModel;
    inner_->attach(viewModel);
  }
  void downloadModel(const std::string& id) override {
    call("downloadModel " + id);
    if (tenHertz_) {
      tenHertz_->start(id);
    } else {
      inner_->downloadModel(id);
    }
  }
  void cancelDownload(const std::string& id) override {
    call("cancelDownload " + id);
    if (tenHertz_) {
      tenHertz_->cancel();
    } else {
      inner_->cancelDownload(id);
    }
  }
  void deleteModel(const std::string& id) override { call("deleteModel " + id); inner_->deleteModel(id); }
  void retryModelPreparation() override { call("retryModelPreparation"); inner_->retryModelPreparation(); }
  void refreshPermissions() override { call("refreshPermissions"); inner_->refreshPermissions(); }
  void requestPermission(app::PermissionKind kind) override {
    call("requestPermission " + std::string(app::rawValue(kind))); inner_->requestPermission(kind);
  }
  void openPermissionSettings(app::PermissionKind kind) override {
    call("openPermissionSettings " + std::string(app::rawValue(kind))); inner_->openPermissionSettings(kind);
  }
  void settingsDidChange(const app::AppSettings& settings) override {
    call("settingsDidChange " + settings.toJson().dump()); inner_->settingsDidChange(settings);
  }
  void vocabularyDidChange(const std::vector<app::VocabularyRow>& rows) override {
    call("vocabularyDidChange " + std::to_string(rows.size())); inner_->vocabularyDidChange(rows);
  }
  void clearHistory() override { call("clearHistory"); inner_->clearHistory(); }
  void deleteHistoryItem(const Uuid& id) override { call("deleteHistoryItem " + id.toString()); inner_->deleteHistoryItem(id); }
  void deleteHistoryAndCaches() override { call("deleteHistoryAndCaches"); inner_->deleteHistoryAndCaches(); }
  void stopDictation() override { call("stopDictation"); inner_->stopDictation(); }
  void cancelDictation() override { call("cancelDictation"); inner_->cancelDictation(); }
  void recoverCancelledDictation() override { call("recoverCancelledDictation"); inner_->recoverCancelledDictation(); }
  void setUndoOfferPaused(bool paused) override {
    call(paused ? "setUndoOfferPaused true" : "setUndoOfferPaused false"); inner_->setUndoOfferPaused(paused);
  }
  void pasteLastDictation(bool fromMenu) override { call("pasteLastDictation"); inner_->pasteLastDictation(fromMenu); }
  void performHUDNoticeAction(const app::HUDNoticeAction& action) override {
    call("performHUDNoticeAction"); inner_->performHUDNoticeAction(action);
  }
  void dismissHUDNotice() override { call("dismissHUDNotice"); inner_->dismissHUDNotice(); }
  void willTerminate() override { call("willTerminate"); inner_->willTerminate(); }

 private:
  static void call(const std::string& what) { print("CALL " + what); }
  std::shared_ptr<app::MockBackend> inner_;
  app::AppViewModel* model_ = nullptr;
  std::unique_ptr<TenHertzDownload> tenHertz_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  e2e::WindowAppLoop loop(app);
  EventLoopExecutor& executor = loop.executor();

  const settings::SettingsTab tab =
      settings::settingsTab(argc > 1 ? argv[1] : "general").value_or(settings::SettingsTab::general);
  const bool tenHertz = argc > 2 && std::string(argv[2]) == "--downloads-at-10hz";

  e2e::DemoViewModel demo(executor, [tenHertz](std::shared_ptr<app::MockBackend> mock) {
    return std::make_shared<PrintingBackend>(std::move(mock), tenHertz);
  });
  const std::shared_ptr<app::AppViewModel>& viewModel = demo.model();
  if (tenHertz) {
    viewModel->models.edit([](std::vector<app::ModelRow>& rows) {
      for (app::ModelRow& row : rows) row.status = app::ModelStatus::notInstalled();
    });
  }
  app::ViewModelBridge bridge(viewModel);

  // The statistics of this run: the demonstration days in a folder of its own.
  QTemporaryDir statistics;
  auto insights = std::make_shared<InsightsService>(
      std::make_unique<InsightsStore>(std::filesystem::path(statistics.path().toStdString()) / "insights",
                                      DayCalendar::current(), Clock::system(), statistics.path().toStdString()));
  insights->store().replaceAll(InsightsService::sampleDays(Clock::system().wallNow(), DayCalendar::current()));
  InsightsService::setShared(insights);

  // Through the program's windows controller, on the tab the argument names.
  settings::SettingsView* window = nullptr;
  app::WindowsController windows(app::WindowsController::Environment{
      .model = viewModel,
      .defaults = demo.defaults(),
      .contents = app::programWindowContents(
          [&bridge]() -> app::ViewModelBridge& { return bridge; }, executor, Clock::system(),
          [&window](settings::SettingsView& view) { window = &view; },
          [&demo] {
            // The about page's pieces: the demo's statistics, an uninstall that only says it ran,
            // and no disk to measure.
            settings::AboutServices about;
            about.telemetry = &demo.telemetry();
            about.uninstall = [](app::TovikBackend&, bool) { print("UNINSTALL"); };
            about.measureModels = [] { return std::int64_t{0}; };
            return about;
          }),
  });
  windows.showSettings(std::string(settings::rawValue(tab)));
  window->sidebar()->tabList()->setFocus(Qt::OtherFocusReason);
  QTimer ready;
  ready.setInterval(20);
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (!window->isActiveWindow()) return;
    ready.stop();
    print("READY");
  });
  ready.start();
  return app.exec();
}
