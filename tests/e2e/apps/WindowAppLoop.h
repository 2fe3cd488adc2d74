/*
 * Queues the executor's batches on the Qt event loop, so work posted to it runs between the
 * window's own events. An app builds WindowAppLoop first and can then hand its executor() to
 * DemoViewModel, which wires telemetry, mock backend and view model to that one executor. Both
 * classes rely on member order, because later members are built from earlier ones.
 */
#pragma once

// What the e2e test window apps share: the Qt loop's main executor with the motion driver and
// palette the program's controls need, and (DemoViewModel) the application state over the demo
// backend with scratch statistics and in-memory defaults.
#include <QApplication>
#include <QMetaObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

#include "app/backend/MockBackend.h"
#include "app/model/AppViewModel.h"
#include "app/model/TelemetryService.h"
#include "app/ui/Appearance.h"
#include "app/ui/MotionDriver.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/settings/MemoryDefaults.h"

namespace tovik::e2e {

class WindowAppLoop {
 public:
  explicit WindowAppLoop(QApplication& application)
      : executor_([this, &application] {
          // The queued connection makes runBatch() run from the event loop later, not inside the
          // call that scheduled it. The lambda holds `this`, so the object must keep its address
          // and outlive any batch still queued.
          QMetaObject::invokeMethod(&application, [this] { executor_.runBatch(); }, Qt::QueuedConnection);
        }),
        driver_(Clock::system(), executor_),
        installation_(driver_) {
    ui::AppearanceState::shared().installPalette();
  }

  EventLoopExecutor& executor() { return executor_; }

 private:
  // Declared first because driver_ is built on it and installation_ on driver_; destruction runs
  // in reverse, so the installation goes before the driver.
  EventLoopExecutor executor_;
  ui::MotionDriver driver_;
  ui::MotionDriver::Installation installation_;
};

// `wrap` is called once, during construction, before model_ exists; the backend it returns is the
// one the model gets.
class DemoViewModel {
 public:
  // `wrap` puts the demo backend behind what the app prints.
  DemoViewModel(Executor& executor,
                const std::function<std::shared_ptr<app::TovikBackend>(std::shared_ptr<app::MockBackend>)>& wrap)
      : telemetry_(statistics_.path().toStdString(), false,
                   app::TelemetryService::Environment{executor, Clock::system(), TelemetryPoster(nullptr),
                                                      DayCalendar::current(), BuildInfo::informationKeys(),
                                                      [](const std::string&) {}}),
        mock_(std::make_shared<app::MockBackend>(
            app::MockBackend::Environment{executor, Clock::system(), {}, false, 7, quiet()})),
        model_(app::AppViewModel::make(app::AppViewModel::Environment{.executor = executor,
                                                                      .clock = Clock::system(),
                                                                      .defaults = defaults_,
                                                                      .telemetry = telemetry_,
                                                                      .log = quiet()},
                                       wrap(mock_))) {}

  const std::shared_ptr<app::AppViewModel>& model() const { return model_; }
  MemoryDefaults& defaults() { return defaults_; }
  app::TelemetryService& telemetry() { return telemetry_; }

 private:
  // Static, so the constructor can call it while members are still being initialised.
  static app::AppLog quiet() {
    return [](TovikLog::Level, const std::string&) {};
  }

  // Declared before telemetry_, which takes its path; the directory is therefore removed only
  // after telemetry_ is destroyed.
  QTemporaryDir statistics_;
  MemoryDefaults defaults_;
  app::TelemetryService telemetry_;
  std::shared_ptr<app::MockBackend> mock_;
  std::shared_ptr<app::AppViewModel> model_;
};

}  // namespace tovik::e2e
