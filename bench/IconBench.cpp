// The icon set's costs against its targets: reading every icon's path data (under 0.2 ms for
// all of it; icons parse again at every drawing), and painting all 56 icons at 24 points into a
// scale-2 image (under 6 ms: the icon sheet and a page full of rows).
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "bench/QtBenchMain.h"
#include "app/ui/IconShape.h"
#include "app/ui/SVGPath.h"
#include "app/ui/TovikIconCatalog.h"

namespace {

using namespace tovik::ui;

void BM_ParseEveryIconsPathData(benchmark::State& state) {
  for (auto _ : state) {
    for (TovikIconName name : allTovikIconNames()) {
      for (const IconElement& element : elements(name)) {
        if (element.kind == IconElement::Kind::path) benchmark::DoNotOptimize(SVGPath::parse(element.pathData));
      }
    }
  }
}
BENCHMARK(BM_ParseEveryIconsPathData)->Unit(benchmark::kMicrosecond);

void BM_PaintAllIconsAt24Scale2(benchmark::State& state) {
  QImage image(8 * 28 * 2, 7 * 28 * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    int i = 0;
    for (TovikIconName name : allTovikIconNames()) {
      paintIcon(painter, name, QRectF(2 + 28 * (i % 8), 2 + 28 * (i / 8), 24, 24), Qt::black);
      ++i;
    }
  }
}
BENCHMARK(BM_PaintAllIconsAt24Scale2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tovik::bench::runWithQt(argc, argv); }
