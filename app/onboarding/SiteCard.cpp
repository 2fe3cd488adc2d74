/*
 * Paints a card in two separate passes, so whatever the caller draws between them lands above the
 * fill but under the border line.
 */
#include "app/onboarding/SiteCard.h"

#include <QPainter>

#include "app/ui/OnboardingStyle.h"
#include "app/ui/Shapes.h"

namespace tovik::onboarding {

void paintSiteCardBackground(QPainter& painter, const QRectF& rect, double radius) {
  ui::fillShape(painter, ui::Shape::roundedRect(radius), rect, ui::Site::surface);
}

void paintSiteCardBorder(QPainter& painter, const QRectF& rect, double radius) {
  ui::strokeInside(painter, ui::Shape::roundedRect(radius), rect, 1, ui::Site::line);
}

}  // namespace tovik::onboarding
