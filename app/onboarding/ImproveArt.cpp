/*
 * Draws the statistics card in two complete looks, lit and greyed, and fades between them with a
 * single animated number, `on_`. setChoice moves that number's target, each step of the animation
 * requests a repaint, and paintEvent reads the number to decide which looks to draw and how
 * strongly. The card's size follows from the number of bars and the fixed rows; cardRect and
 * sizeHint both start from it, so the hint stays in step with what is painted.
 */
#include "app/onboarding/ImproveArt.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/onboarding/SceneGeometry.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/IconShape.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Shapes.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/Theme.h"

namespace tovik::onboarding {
namespace {

constexpr double kPadding = 20, kRowSpacing = 12, kCardRadius = 14, kChange = 0.3, kDrop = 6;
constexpr double kHeaderIcon = 15, kHeaderGap = 6, kHeaderBar = 74, kHeaderBarHeight = 7;
constexpr double kBarsRow = 100, kFooterBar = 40, kFooterBarHeight = 6, kFooterGap = 6;
constexpr double kBadge = 38, kBadgeRadius = 11, kBadgeIcon = 21, kBadgeShift = 14;

}  // namespace

// The fade value starts at its end position, so a new scene appears in its final look without an
// animation.
ImproveArt::ImproveArt(std::optional<bool> choice, std::vector<double> heights, QWidget* parent)
    : QWidget(parent), choice_(choice), heights_(std::move(heights)),
      on_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), isOn(choice) ? 1 : 0, [this] { update(); })) {
  ui::installControlAccessibility();
  setAttribute(Qt::WA_TranslucentBackground);
}

ImproveArt::~ImproveArt() = default;

void ImproveArt::setChoice(std::optional<bool> choice) {
  choice_ = choice;
  const double on = isOn(choice) ? 1 : 0;
  // Comparing with the target, not the current value, lets a repeated call during a fade leave it
  // running. Going from no choice to true also stops here, since both are lit.
  if (on == on_->target()) return;
  if (isVisible()) {
    on_->animate(on, ui::Animation::easeInOut(kChange));
  } else {
    // A hidden widget jumps to the new look, so no leftover fade plays when it is shown.
    on_->set(on);
  }
}

// The floor first: a fraction that is not a number stands at the floor.
double ImproveArt::barHeight(double fraction) { return std::max(kMinimumHeight, fraction) * kBarArea; }

double ImproveArt::barOpacity(bool on, double fraction) {
  if (!on) return 0.35;
  // NaN is handled apart because std::clamp would pass it through. A fraction of 0.9 gives 0.55 +
  // 0.405 = 0.955.
  return 0.55 + 0.45 * (std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0));
}

ImproveArt::Look ImproveArt::look(bool on) {
  if (on) return {ui::Site::fg2, ui::Site::fg2, ui::TovikIconName::lock, ui::Site::fg};
  return {ui::Site::subtle, ui::Site::subtle, ui::TovikIconName::eyeOff, ui::Site::muted};
}

QSizeF ImproveArt::cardSize() const {
  const double n = static_cast<double>(heights_.size());
  // The max keeps an empty list from subtracting a gap. Seven bars take 7 × 18 + 6 × 9 = 180,
  // wider than the header (95) and the footer (132), so the card is 220 wide and 185 high.
  const double bars = n * kBarWidth + std::max(n - 1, 0.0) * kBarSpacing;
  const double header = kHeaderIcon + kHeaderGap + kHeaderBar;
  const double footer = 3 * kFooterBar + 2 * kFooterGap;
  const double width = std::max({bars, header, footer}) + 2 * kPadding;
  return {width, 2 * kPadding + kHeaderIcon + kRowSpacing + kBarsRow + kRowSpacing + kFooterBarHeight};
}

QRectF ImproveArt::cardRect() const {
  const QSizeF size = cardSize();
  return sceneRect(*this, size, kDrop);
}

QSize ImproveArt::sizeHint() const {
  // Both allowances are doubled because the card is placed from the widget's centre: extra room on
  // one side needs the same on the other. A 220 × 185 card asks for 248 × 225.
  const QSizeF size = cardSize();
  // Room for the badge, which passes the card's corner by 14.
  return QSize(static_cast<int>(std::ceil(size.width() + 2 * kBadgeShift)),
               static_cast<int>(std::ceil(size.height() + 2 * (kBadgeShift + kDrop))));
}

// Draws everything inside the card but not its background, which paintEvent draws once for both
// looks. `y` is the top of the current row and moves down from header to bars to footer.
void ImproveArt::paintCard(QPainter& painter, bool on, const QRectF& card) const {
  const Look l = look(on);
  const double left = card.left() + kPadding;
  double y = card.top() + kPadding;
  ui::paintIcon(painter, ui::TovikIconName::chart, QRectF(left, y, kHeaderIcon, kHeaderIcon), l.chart);
  ui::fillShape(painter, ui::Shape::roundedRect(3),
                QRectF(left + kHeaderIcon + kHeaderGap, y + (kHeaderIcon - kHeaderBarHeight) / 2, kHeaderBar, kHeaderBarHeight),
                ui::Site::line);
  y += kHeaderIcon + kRowSpacing;
  // Bars share this bottom edge and grow upwards from it.
  const double bottom = y + kBarsRow;
  for (std::size_t i = 0; i < heights_.size(); ++i) {
    const double h = barHeight(heights_[i]);
    ui::fillShape(painter, ui::Shape::roundedRect(4),
                  QRectF(left + static_cast<double>(i) * (kBarWidth + kBarSpacing), bottom - h, kBarWidth, h),
                  ui::withAlpha(l.barColor, barOpacity(on, heights_[i])));
  }
  y = bottom + kRowSpacing;
  for (int i = 0; i < 3; ++i) {
    ui::fillShape(painter, ui::Shape::roundedRect(3), QRectF(left + i * (kFooterBar + kFooterGap), y, kFooterBar, kFooterBarHeight),
                  ui::Site::line);
  }
  // The badge sticks out 14 beyond the card's top and right edges, into the room sizeHint
  // reserves.
  const QRectF badge(card.right() - kBadge + kBadgeShift, card.top() - kBadgeShift, kBadge, kBadge);
  ui::fillShape(painter, ui::Shape::roundedRect(kBadgeRadius), badge, ui::Site::surface2);
  const QPointF c = badge.center();
  ui::paintIcon(painter, l.badgeIcon, QRectF(c.x() - kBadgeIcon / 2, c.y() - kBadgeIcon / 2, kBadgeIcon, kBadgeIcon), l.badge);
}

void ImproveArt::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = cardRect();
  const ui::Shape shape = ui::Shape::roundedRect(kCardRadius);
  ui::fillShape(painter, shape, card, ui::Site::surface);
  ui::strokeInside(painter, shape, card, 1, ui::Site::line);
  // Between the two looks the lit one fades in over the greyed one.
  const double on = ui::snapshotMode(this) ? on_->target() : on_->value();
  // The greyed look stays at full strength until the lit one covers it completely; fading both
  // would let the card show through halfway. At either end only one look is drawn.
  if (on < 1) paintCard(painter, false, card);
  if (on > 0) {
    painter.setOpacity(on);
    paintCard(painter, true, card);
  }
}

}  // namespace tovik::onboarding
