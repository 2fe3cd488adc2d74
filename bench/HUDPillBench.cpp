// One frame of the pill while recording, as the panel paints it: the capsule with its shadow
// (the blurred image cached after the first frame), its rim, and the nine level bars rippling,
// at scale 2 (target: under 2 ms a frame).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include "app/hud/HUDPresentation.h"
#include "app/hud/HUDView.h"
#include "app/model/AppViewModel.h"
#include "app/model/TelemetryService.h"
#include "bench/QtBenchMain.h"
#include "app/ui/MotionDriver.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/settings/MemoryDefaults.h"

namespace {

using namespace tovik;

// Everything runs on one manual executor and one virtual clock, so time passes only where this
// function advances it. The model, the view and the recording state are prepared before the loop
// and stay out of the measured time.
void BM_HUDRecordingFrameScale2(benchmark::State& state) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  ui::MotionDriver driver(clock, executor);
  // Declared before the view, so it is destroyed after it and stays in place for the view's whole
  // life.
  ui::MotionDriver::Installation installation(driver);
  MemoryDefaults defaults;
  QTemporaryDir statistics;
  app::AppLog quiet = [](TovikLog::Level, const std::string&) {};
  app::TelemetryService telemetry(statistics.path().toStdString(), false,
                                  app::TelemetryService::Environment{executor, clock, TelemetryPoster(nullptr),
                                                                     DayCalendar::current(), BuildInfo::informationKeys(),
                                                                     [](const std::string&) {}});
  auto model = app::AppViewModel::make(
      app::AppViewModel::Environment{.executor = executor, .clock = clock, .defaults = defaults, .telemetry = telemetry,
                                     .log = quiet},
      nullptr);
  hud::HUDPresentation presentation;
  hud::HUDView view(*model, presentation, clock, executor);
  model->dictationState.set(DictationState::recording(false));
  // The levels cycle through nine steps from 0.10 to 0.50, so i = 10 gives 0.15 and neighbouring
  // samples always differ.
  for (int i = 0; i < 48; ++i) model->audioLevel.set(0.1f + 0.05f * static_cast<float>(i % 9));
  executor.drain();
  presentation.phase.set(hud::HUDPresentation::Phase::shown);
  view.resize(view.sizeHint());
  view.show();
  clock.advance(0.5);  // the bars have settled
  // Twice the view's size in pixels each way; the ratio of 2 set below lets the view paint in its
  // own units.
  QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  for (auto _ : state) {
    // One step of a 60 Hz display, without which every pass would paint the same moment.
    clock.advance(1.0 / 60);
    // Rendering paints over what is there, so translucent parts would build up from frame to frame
    // without this.
    image.fill(Qt::transparent);
    view.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_HUDRecordingFrameScale2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tovik::bench::runWithQt(argc, argv); }
