#include <QCache>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/ui/Shapes.h"

namespace tovik::ui {
namespace {

// One pass of a box blur of `radius` along rows (step 1) or columns (step = stride) of an
// 8-bit alpha image.
void boxBlur(uchar* data, int length, int lines, qsizetype lineStep, qsizetype step, int radius) {
  if (radius <= 0) return;
  std::vector<int> line(static_cast<std::size_t>(length));
  const int window = 2 * radius + 1;
  for (int l = 0; l < lines; ++l) {
    uchar* start = data + l * lineStep;
    for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = start[i * step];
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? line[static_cast<std::size_t>(i)] : 0;
    for (int i = 0; i < length; ++i) {
      start[i * step] = static_cast<uchar>((sum + window / 2) / window);
      const int leaving = i - radius, entering = i + radius + 1;
      if (leaving >= 0) sum -= line[static_cast<std::size_t>(leaving)];
      if (entering < length) sum += line[static_cast<std::size_t>(entering)];
    }
  }
}

// Three box passes per axis approximate a Gaussian of standard deviation `sigma` (pixels).
void gaussianBlur(QImage& alpha, double sigma) {
  if (sigma <= 0) return;
  // Box width whose three passes match the Gaussian's variance: w = sqrt(12 sigma^2 / 3 + 1).
  const int radius = std::max(0, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
  uchar* bits = alpha.bits();
  const qsizetype stride = alpha.bytesPerLine();
  for (int pass = 0; pass < 3; ++pass) {
    boxBlur(bits, alpha.width(), alpha.height(), stride, 1, radius);
    boxBlur(bits, alpha.height(), alpha.width(), 1, stride, radius);
  }
}

// Past the shape's corners and the blur's reach, a shadow is the same along each edge; the
// cached image is of the shape cut down to that (at most), and drawing stretches its middle.
struct Layout {
  double margin;    // the blur's reach beyond the shape, whole dips
  QSizeF cut;       // the shape's size in the cached image
  double sliceX;    // where the stretchable one-dip column starts in the image; < 0: none
  double sliceY;
};

double cornerReach(const Shape& shape, QSizeF size) {
  const double shortHalf = std::min(size.width(), size.height()) / 2;
  if (shape.isCapsule()) return kContinuousCornerExtent * shortHalf;
  const double eased = shape.radius() * kContinuousCornerExtent;
  return eased <= shortHalf ? eased : std::min(shape.radius(), shortHalf);
}

Layout layoutFor(const Shape& shape, QSizeF size, const DropShadow& shadow) {
  Layout layout;
  layout.margin = std::ceil(shadow.radius * 1.5) + 1;
  const double reach = std::ceil(cornerReach(shape, size));
  const double full = 2 * (reach + layout.margin) + 2;
  const double slice = 2 * layout.margin + reach;
  const bool cutX = size.width() > full, cutY = size.height() > full;
  layout.cut = QSizeF(cutX ? full : size.width(), cutY ? full : size.height());
  layout.sliceX = cutX ? slice : -1;
  layout.sliceY = cutY ? slice : -1;
  return layout;
}

QImage shadowImage(const Shape& shape, const Layout& layout, const DropShadow& shadow, double scale) {
  const double margin = layout.margin;
  const QSizeF size = layout.cut;
  const QSize pixels(static_cast<int>(std::ceil((size.width() + 2 * margin) * scale)),
                     static_cast<int>(std::ceil((size.height() + 2 * margin) * scale)));
  QImage alpha(pixels, QImage::Format_Alpha8);
  alpha.fill(0);
  {
    QPainter p(&alpha);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(shape.path(QRectF(QPointF(margin, margin), size)));
  }
  gaussianBlur(alpha, shadow.radius / 2 * scale);
  QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
  tinted.fill(shadow.color);
  {
    QPainter p(&tinted);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, alpha);
  }
  return tinted;
}

// Source and target spans of one axis: the whole image, or its start, the stretched
// one-dip slice and its end.
struct Span {
  double source0, source1, target0, target1;
};

int spans(double imageLength, double targetLength, double slice, double scale, Span out[3]) {
  if (slice < 0) {
    out[0] = {0, imageLength * scale, 0, targetLength};
    return 1;
  }
  const double tail = imageLength - slice - 1;
  out[0] = {0, slice * scale, 0, slice};
  out[1] = {slice * scale, (slice + 1) * scale, slice, targetLength - tail};
  out[2] = {(slice + 1) * scale, imageLength * scale, targetLength - tail, targetLength};
  return 3;
}

}  // namespace

void drawShadow(QPainter& painter, const Shape& shape, const QRectF& rect, const DropShadow& shadow) {
  if (shadow.color.alpha() == 0 || rect.isEmpty()) return;
  // The pixels per unit the painter maps to, so the shadow is blurred at device resolution.
  const double scale = std::max(0.01, std::sqrt(std::abs(painter.deviceTransform().determinant())));
  const Layout layout = layoutFor(shape, rect.size(), shadow);
  const QString key = QStringLiteral("%1|%2|%3x%4|%5|%6|%7")
                          .arg(shape.isCapsule())
                          .arg(shape.radius())
                          .arg(layout.cut.width())
                          .arg(layout.cut.height())
                          .arg(shadow.color.rgba())
                          .arg(shadow.radius)
                          .arg(scale);
  static QCache<QString, QImage> cache(64);
  QImage* image = cache.object(key);
  if (!image) {
    image = new QImage(shadowImage(shape, layout, shadow, scale));
    cache.insert(key, image);
  }
  const double m = layout.margin;
  const QPointF origin = rect.topLeft() + shadow.offset - QPointF(m, m);
  Span xs[3], ys[3];
  const int nx = spans(layout.cut.width() + 2 * m, rect.width() + 2 * m, layout.sliceX, scale, xs);
  const int ny = spans(layout.cut.height() + 2 * m, rect.height() + 2 * m, layout.sliceY, scale, ys);
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const QRectF target(origin.x() + xs[i].target0, origin.y() + ys[j].target0, xs[i].target1 - xs[i].target0,
                          ys[j].target1 - ys[j].target0);
      const QRectF source(xs[i].source0, ys[j].source0, xs[i].source1 - xs[i].source0, ys[j].source1 - ys[j].source0);
      painter.drawImage(target, *image, source);
    }
  }
}

}  // namespace tovik::ui
