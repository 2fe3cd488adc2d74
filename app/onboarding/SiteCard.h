#pragma once

#include <QRectF>

class QPainter;

namespace tovik::onboarding {

// The card look of the first-run window at `rect`: a continuous rounded rectangle of `radius`
// filled Site.surface behind the content, and the same outline stroked 1 pt inside its edge in
// Site.line over it. A painted view calls both around its own drawing; a card holding child
// widgets paints the background in its paintEvent and the border from a child kept on top.
void paintSiteCardBackground(QPainter& painter, const QRectF& rect, double radius);
void paintSiteCardBorder(QPainter& painter, const QRectF& rect, double radius);

}  // namespace tovik::onboarding
