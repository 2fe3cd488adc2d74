#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

namespace tovik::hud {

// The pill's outline while it opens: a circle of `stubSize` in the middle of its rectangle at
// `openness` 0, stretching sideways into the whole capsule at 1. `inset` draws it that far
// inside the rectangle (a stroke inside the edge insets it by half its width). Never a
// negative size.
struct OpeningCapsule {
  double openness = 1;
  double stubSize = 0;
  double inset = 0;

  // The outline's size in `rect` (its centre is rect's).
  QSizeF size(const QRectF& rect) const;
  // The outline's rectangle and its capsule with continuous corners.
  QRectF outlineRect(const QRectF& rect) const;
  QPainterPath path(const QRectF& rect) const;
  OpeningCapsule insetBy(double amount) const { return {openness, stubSize, inset + amount}; }
};

// How the background shrinks about its centre while the pill collapses: to a circle of 0.8 ×
// `height` across, never growing; a width of 1 pt or less scales by min(0.8 × height, 1).
QSizeF collapsedShapeScale(double height, double pillWidth);

}  // namespace tovik::hud
