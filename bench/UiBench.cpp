// The paint-time costs of the interface foundation, against a 60 Hz frame (16.7 ms): a spring
// read per animated widget per frame, a shadow blit per card, a blur when a card first shows
// or changes size, and one widget rendered at scale 2 the way shots are made.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "bench/QtBenchMain.h"
#include "app/snapshots/RenderWidget.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "app/ui/Theme.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"

namespace {

using namespace tovik;
using namespace tovik::ui;

void BM_SpringRead(benchmark::State& state) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  MotionDriver driver(clock, executor);
  AnimatedValue value(driver, 0);
  value.animate(1, Theme::quickSpring);
  clock.advance(0.05);
  for (auto _ : state) benchmark::DoNotOptimize(value.value());
}
BENCHMARK(BM_SpringRead);

void BM_SpringRetarget(benchmark::State& state) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  MotionDriver driver(clock, executor);
  AnimatedValue value(driver, 0);
  double target = 1;
  for (auto _ : state) {
    value.animate(target, Theme::quickSpring);
    target = -target;
  }
}
BENCHMARK(BM_SpringRetarget);

QImage canvas() {
  QImage image(800, 400, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  return image;
}

void BM_CardWithCachedShadow(benchmark::State& state) {
  QImage image = canvas();
  QPainter p(&image);
  const DropShadow shadow{QColor(0, 0, 0, 20), 8, QPointF(0, 2)};
  for (auto _ : state) {
    drawShadow(p, Shape::roundedRect(12), QRectF(20, 20, 340, 140), shadow);
    fillShape(p, Shape::roundedRect(12), QRectF(20, 20, 340, 140), QColor(0xFF, 0xFF, 0xFF));
    strokeInside(p, Shape::roundedRect(12), QRectF(20, 20, 340, 140), 0.5, QColor(0xE6, 0xE4, 0xDD));
  }
}
BENCHMARK(BM_CardWithCachedShadow)->Unit(benchmark::kMicrosecond);

// A shadow the cache has not seen (another colour each time): the blur itself.
void BM_ShadowBlur(benchmark::State& state) {
  QImage image = canvas();
  QPainter p(&image);
  int alpha = 0;
  for (auto _ : state) {
    drawShadow(p, Shape::roundedRect(12), QRectF(20, 20, 340, 140), {QColor(0, 0, 0, 1 + alpha), 8, QPointF(0, 2)});
    alpha = (alpha + 1) % 255;
  }
}
BENCHMARK(BM_ShadowBlur)->Unit(benchmark::kMicrosecond);

// Resizing a card every frame, as a window being resized does: no new blur once past the cut.
void BM_ShadowOfAGrowingCard(benchmark::State& state) {
  QImage image = canvas();
  QPainter p(&image);
  const DropShadow shadow{QColor(0, 0, 0, 20), 8, QPointF(0, 2)};
  double width = 200;
  for (auto _ : state) {
    drawShadow(p, Shape::roundedRect(12), QRectF(20, 20, width, 140), shadow);
    width = width < 360 ? width + 0.5 : 200;
  }
}
BENCHMARK(BM_ShadowOfAGrowingCard)->Unit(benchmark::kMicrosecond);

class Card final : public QWidget {
 public:
  Card() { setFixedSize(380, 180); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Color::tovikBackground.resolve(this));
    const QRectF card(20, 20, 340, 140);
    drawShadow(p, Shape::roundedRect(12), card, {QColor(0, 0, 0, 20), 8, QPointF(0, 2)});
    fillShape(p, Shape::roundedRect(12), card, Color::tovikSurface.resolve(this));
    p.setPen(Color::tovikText.resolve(this));
    drawText(p, Font::tovikHeadline, QRectF(36, 36, 300, 20), Qt::AlignLeft, QStringLiteral("Звук и микрофон"));
    p.setPen(Color::tovikTextSecondary.resolve(this));
    drawText(p, Font::tovikCaption, QRectF(36, 60, 300, 16), Qt::AlignLeft,
             QStringLiteral("Подсказки и детали мелким шрифтом"));
  }
};

void BM_RenderCardAtScale2(benchmark::State& state) {
  Card card;
  for (auto _ : state) benchmark::DoNotOptimize(snapshots::renderWidget(card));
}
BENCHMARK(BM_RenderCardAtScale2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tovik::bench::runWithQt(argc, argv); }
