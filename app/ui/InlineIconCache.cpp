/*
 * Renders icons as black masks, caches them by name and size, and tints them on demand. The colour
 * is not part of the cache key, so one mask serves every colour through tintIconMask().
 */
#include "app/ui/InlineIconCache.h"

#include <QPainter>

#include <charconv>
#include <cmath>

#include "app/ui/IconShape.h"

namespace tovik::ui {
namespace {

QImage transparentImage(double size) {
  // Written as a negation so that NaN is refused too. The upper bound keeps the side within 32768
  // pixels, well inside int.
  if (!(size > 0) || !std::isfinite(size) || size > 1 << 14) return {};
  // Rounded up to cover a partial pixel: 12.5 points give 25 pixels, 14.2 give 29.
  const int side = static_cast<int>(std::ceil(size * 2));
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  // Set before any painter opens on the image, so that painting is in points and not in pixels.
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  return image;
}

}  // namespace

std::string inlineIconKey(TovikIconName name, double size) {
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, size);
  std::string number(digits, error == std::errc() ? end : digits);
  // Whole numbers get a fractional part; exponent forms, inf and nan stay as written.
  if (number.find_first_not_of("-0123456789") == std::string::npos) number += ".0";
  std::string key(rawValue(name));
  key += '@';
  key += number;
  return key;
}

QImage renderInlineIconMask(TovikIconName name, double size) {
  QImage image = transparentImage(size);
  if (image.isNull()) return image;
  QPainter painter(&image);
  paintIcon(painter, name, QRectF(0, 0, size, size), Qt::black);
  return image;
}

QImage tintIconMask(const QImage& mask, const QColor& color) {
  QImage tinted = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (tinted.isNull()) return tinted;
  QPainter painter(&tinted);
  // SourceIn takes the colour from the fill and multiplies its alpha by the mask's, so the black
  // disappears and a translucent colour stays translucent.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(QPointF(), tinted.deviceIndependentSize()), color);
  return tinted;
}

InlineIconCache::InlineIconCache(Renderer renderer) : renderer_(std::move(renderer)) {}

InlineIconCache& InlineIconCache::shared() {
  static InlineIconCache cache;
  return cache;
}

QImage InlineIconCache::mask(TovikIconName name, double size) {
  std::string key = inlineIconKey(name, size);
  if (const auto found = images_.find(key); found != images_.end()) return found->second;
  QImage image = renderer_(name, size);
  if (image.isNull()) image = transparentImage(size);
  return images_.emplace(std::move(key), std::move(image)).first->second;
}

}  // namespace tovik::ui
