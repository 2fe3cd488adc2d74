/*
 * Draws an icon of either kind, a line icon or a symbol, bare or on a rounded tile. The free
 * functions do the painting with colours already resolved; the two widgets hold the icon, its
 * sizes and unresolved colours, and call them from paintEvent. Colours are resolved there for the
 * widget itself, so a repaint is enough to pick up a change of appearance.
 */
#include "app/ui/AppIcon.h"

#include <QPainter>

#include <cmath>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/IconShape.h"
#include "app/ui/Shapes.h"

namespace tovik::ui {

void paintAppIcon(QPainter& painter, const AppIcon& icon, const QRectF& frame, double lineSize, double symbolSize,
                  const QColor& color) {
  if (const auto* name = std::get_if<TovikIconName>(&icon.value)) {
    // A line icon of 20 in a 32 × 32 frame gets the square from (6, 6) to (26, 26). The frame only
    // centres the icon; it does not scale it.
    const QRectF square(frame.center() - QPointF(lineSize / 2, lineSize / 2), QSizeF(lineSize, lineSize));
    paintIcon(painter, *name, square, color);
  } else {
    paintSymbol(painter, std::get<std::string>(icon.value), frame, symbolSize, SymbolWeight::medium, color);
  }
}

AppIconView::AppIconView(AppIcon icon, double lineSize, double symbolSize, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), lineSize_(lineSize), symbolSize_(symbolSize) {
  installControlAccessibility();
  // Only the size of the kind held counts. It is rounded up, so a side of 17.6 makes an 18 × 18
  // widget and the icon is not cut off.
  const double side = std::holds_alternative<TovikIconName>(icon_.value) ? lineSize
                                                                        : symbolGlyphSize(symbolSize).width();
  setFixedSize(static_cast<int>(std::ceil(side)), static_cast<int>(std::ceil(side)));
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
}

void AppIconView::setColor(IconColor color) {
  color_ = std::move(color);
  update();
}

void AppIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintAppIcon(painter, icon_, QRectF(rect()), lineSize_, symbolSize_, resolveIconColor(color_, this));
}

void paintIconTile(QPainter& painter, const AppIcon& icon, const QRectF& square, const QColor& tint,
                   const QColor& background) {
  // The shorter side sets the scale: a 40 × 30 rectangle gives 30, so radius 9, line icon 16.5 and
  // symbol 12.6, while the background still fills all of it.
  const double size = std::min(square.width(), square.height());
  fillShape(painter, Shape::roundedRect(IconTile::radiusFraction * size), square, background);
  paintAppIcon(painter, icon, square, IconTile::lineFraction * size, IconTile::symbolFraction * size, tint);
}

IconTile::IconTile(AppIcon icon, IconColor tint, IconColor background, double size, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), tint_(std::move(tint)), background_(std::move(background)),
      size_(size) {
  installControlAccessibility();
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TranslucentBackground);
}

void IconTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The tile keeps its exact size inside the rounded-up widget: 27.5 in a 28-point widget starts
  // at 0.25. The conversion to QRectF comes first because QRect::center() works in whole numbers.
  const QRectF square(QRectF(rect()).center() - QPointF(size_ / 2, size_ / 2), QSizeF(size_, size_));
  paintIconTile(painter, icon_, square, resolveIconColor(tint_, this), resolveIconColor(background_, this));
}

}  // namespace tovik::ui
