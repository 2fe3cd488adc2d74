// One frame of the level bars as the pill draws them while listening: 48 bars, the ripple
// running through quiet bars, at scale 2 (target: under 1 ms a frame).
#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include "bench/QtBenchMain.h"
#include "app/hud/WaveformView.h"
#include "app/ui/MotionDriver.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"

namespace {

using namespace tovik;

void BM_WaveformFrame48BarsRippleScale2(benchmark::State& state) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  ui::MotionDriver driver(clock, executor);
  ui::MotionDriver::Installation installation(driver);
  hud::WaveformMetrics metrics;
  metrics.barCount = 48;
  metrics.barWidth = 2;
  metrics.spacing = 2;
  metrics.minHeight = 3;
  metrics.maxHeight = 20;
  hud::WaveformView view(metrics, Qt::white);
  // Quiet history with a little noise: every bar ripples, the worst case for a frame.
  std::vector<float> levels(48);
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = 0.002f * static_cast<float>(i % 5);
  view.setLevels(levels);
  view.setListening(true);
  view.resize(view.sizeHint());
  clock.advance(0.5);  // the heights have settled
  QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  for (auto _ : state) {
    clock.advance(1.0 / 60);
    image.fill(Qt::transparent);
    view.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_WaveformFrame48BarsRippleScale2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tovik::bench::runWithQt(argc, argv); }
