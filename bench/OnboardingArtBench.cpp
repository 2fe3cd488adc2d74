// One frame of each looping illustration of the first-run window, drawn over its whole art area
// (720 × 292) at scale 2, with the loop clock advancing 1/30 s a frame: a running illustration
// repaints up to 30 times a second (target: under 4 ms a frame).
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "app/backend/MockBackend.h"
#include "app/model/AppViewModel.h"
#include "app/model/TelemetryService.h"
#include "app/onboarding/ModelsArt.h"
#include "app/onboarding/PermissionsArt.h"
#include "app/onboarding/PracticeArt.h"
#include "app/onboarding/WelcomeArt.h"
#include "app/ui/MotionDriver.h"
#include "app/viewbase/ViewModelBridge.h"
#include "bench/QtBenchMain.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/settings/MemoryDefaults.h"

namespace {

using namespace tovik;
using namespace tovik::onboarding;

constexpr QSize kArtArea(720, 292);

// Shows `art` at the art area's size (its loop clock runs) and renders one frame per iteration.
void runFrames(benchmark::State& state, VirtualClock& clock, QWidget& art) {
  art.resize(kArtArea);
  art.show();
  QImage image(kArtArea * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  for (auto _ : state) {
    clock.advance(1.0 / 30);
    image.fill(Qt::transparent);
    art.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  art.hide();
}

// The motion driver on virtual time, installed for one benchmark.
struct Motion {
  ManualExecutor executor;
  VirtualClock clock{executor};
  ui::MotionDriver driver{clock, executor};
  ui::MotionDriver::Installation installation{driver};
};

void BM_WelcomeFrame(benchmark::State& state) {
  Motion motion;
  WelcomeArt art;
  runFrames(state, motion.clock, art);
}
BENCHMARK(BM_WelcomeFrame)->Unit(benchmark::kMicrosecond);

void BM_PermissionsFrame(benchmark::State& state) {
  Motion motion;
  PermissionsArt art;
  art.setPermissions({app::PermissionStatus::granted, app::PermissionStatus::denied, app::PermissionStatus::unknown});
  art.setCurrent(app::PermissionKind::accessibility);
  runFrames(state, motion.clock, art);
}
BENCHMARK(BM_PermissionsFrame)->Unit(benchmark::kMicrosecond);

void BM_ModelsFrame(benchmark::State& state) {
  Motion motion;
  const ModelsArt::Phase phase = state.range(0) == 0 ? ModelsArt::Phase::downloading(0.456) : ModelsArt::Phase::preparing();
  ModelsArt art(phase, 148);
  runFrames(state, motion.clock, art);
}
BENCHMARK(BM_ModelsFrame)->Arg(0)->Arg(1)->ArgNames({"preparing"})->Unit(benchmark::kMicrosecond);

// The practice scene on a demo application state: recording with a full level history, or
// recognising (the shimmer).
void BM_PracticeFrame(benchmark::State& state) {
  Motion motion;
  QTemporaryDir statistics;
  MemoryDefaults defaults;
  const app::AppLog quiet = [](TovikLog::Level, const std::string&) {};
  app::TelemetryService telemetry(statistics.path().toStdString(), false,
                                  app::TelemetryService::Environment{motion.executor, motion.clock, TelemetryPoster(nullptr),
                                                                     DayCalendar::current(), BuildInfo::informationKeys(),
                                                                     [](const std::string&) {}});
  auto viewModel = app::AppViewModel::make(
      app::AppViewModel::Environment{.executor = motion.executor, .clock = motion.clock, .defaults = defaults,
                                     .telemetry = telemetry, .log = quiet},
      std::make_shared<app::MockBackend>(
          app::MockBackend::Environment{motion.executor, motion.clock, {}, false, 7, quiet}));
  app::ViewModelBridge bridge(viewModel);
  for (int i = 0; i < 48; ++i) viewModel->audioLevel.set(0.2f + 0.015f * static_cast<float>(i % 40));
  viewModel->dictationState.set(state.range(0) == 0 ? DictationState::recording(false) : DictationState::transcribing());
  PracticeArt art(bridge);
  runFrames(state, motion.clock, art);
}
BENCHMARK(BM_PracticeFrame)->Arg(0)->Arg(1)->ArgNames({"shimmer"})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tovik::bench::runWithQt(argc, argv); }
