/*
 * Sizes and paints the first-run window's buttons from their style alone. padding() feeds the size
 * hint, look() picks the colours from the style and the pressed state, and paintEvent() layers
 * fill, label and focus ring in that order. Both switches need a case for a new style.
 */
#include "app/ui/OnboardingStyle.h"

#include <QPainter>

#include <cmath>

#include "app/ui/Text.h"

namespace tovik::ui {
namespace {

constexpr Font kSiteFont{13.5, FontWeight::medium};

}  // namespace

SiteButton::SiteButton(const QString& text, SiteButtonStyle style, QWidget* parent)
    : PushControl(parent), style_(style) {
  setText(text);
  // Fixed in both directions, so a layout keeps the button at sizeHint().
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSizeF SiteButton::padding() const {
  switch (style_) {
    case SiteButtonStyle::primary:
      return {18, 9};
    case SiteButtonStyle::secondary:
      return {16, 8};
    case SiteButtonStyle::ghost:
      return {12, 8};
  }
  return {};
}

QSize SiteButton::sizeHint() const {
  TextMetrics metrics(kSiteFont);
  const QSizeF pad = padding();
  // Rounded up so that the label is not cut: a secondary button with text 60.2 wide gets 60.2 + 2
  // * 16 = 92.2, hence 93.
  return QSize(static_cast<int>(std::ceil(metrics.width(text()) + 2 * pad.width())),
               static_cast<int>(std::ceil(metrics.lineHeight() + 2 * pad.height())));
}

SiteButton::Look SiteButton::look() const {
  const bool pressed = isPressedNow();
  switch (style_) {
    case SiteButtonStyle::primary:
      return {Site::onInvert, pressed ? Site::invertHover : Site::invert};
    case SiteButtonStyle::secondary:
      return {Site::fg, pressed ? Site::surface3 : Site::surface2};
    case SiteButtonStyle::ghost:
      // Without a fill, a press can show only in the label, which goes from muted to fg.
      return {pressed ? Site::fg : Site::muted, std::nullopt};
  }
  return {Site::fg, std::nullopt};
}

void SiteButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  const Shape shape = Shape::roundedRect(kRadius);
  const Look l = look();
  if (l.fill) fillShape(painter, shape, bounds, *l.fill);
  painter.setPen(l.label);
  drawText(painter, kSiteFont, bounds, Qt::AlignCenter | Qt::TextSingleLine, text());
  if (showsFocusRing()) {
    // On the primary fill (the ring's own colour) the inner line carries it.
    paintFocusRing(painter, shape, bounds, Site::fg, Site::canvas);
  }
}

}  // namespace tovik::ui
