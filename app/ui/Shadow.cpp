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

QImage shadowImage(const Shape& shape, QSizeF size, const DropShadow& shadow, double scale) {
  const double margin = std::ceil(shadow.radius * 1.5) + 1;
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
  tinted.setDevicePixelRatio(scale);
  tinted.setText(QStringLiteral("margin"), QString::number(margin));
  return tinted;
}

}  // namespace

void drawShadow(QPainter& painter, const Shape& shape, const QRectF& rect, const DropShadow& shadow) {
  if (shadow.color.alpha() == 0 || rect.isEmpty()) return;
  // The pixels per unit the painter maps to, so the shadow is blurred at device resolution.
  const double scale = std::max(0.01, std::sqrt(std::abs(painter.deviceTransform().determinant())));
  const QString key = QStringLiteral("%1|%2|%3x%4|%5|%6|%7")
                          .arg(shape.isCapsule())
                          .arg(shape.radius())
                          .arg(rect.width())
                          .arg(rect.height())
                          .arg(shadow.color.rgba())
                          .arg(shadow.radius)
                          .arg(scale);
  static QCache<QString, QImage> cache(64);
  QImage* image = cache.object(key);
  if (!image) {
    image = new QImage(shadowImage(shape, rect.size(), shadow, scale));
    cache.insert(key, image);
  }
  const double margin = image->text(QStringLiteral("margin")).toDouble();
  // The image carries the device scale as its pixel ratio, so it lands pixel for pixel.
  painter.drawImage(rect.topLeft() + shadow.offset - QPointF(margin, margin), *image);
}

}  // namespace tovik::ui
