/*
 * Draws a row of permission tiles joined by connector lines and eases both between states. A
 * tile's state is a status and a current flag; setPermissions and setCurrent each change one and
 * hand the other back as it was. On a change the tile keeps the look it has at that moment and
 * blends from it to the new one while painting. The tiles read their border pulse from one loop
 * clock held by the row. Tiles and connectors are both laid out from rowRect, which keeps them
 * aligned.
 */
#include "app/onboarding/PermissionsArt.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/onboarding/LoopClock.h"
#include "app/onboarding/SceneGeometry.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/IconShape.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Shapes.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/Text.h"
#include "app/ui/Theme.h"

namespace tovik::onboarding {
namespace {

// kConnectorTop puts the middle of the 2-high line at 45 + 1 = 46, half the height of the 92-high
// square.
constexpr double kChange = 0.4, kSquareRadius = 28, kIcon = 44, kConnectorHeight = 2, kConnectorTop = 45;
constexpr ui::Font kTitleFont{12.5, ui::FontWeight::medium};
constexpr ui::ParagraphStyle kTitleStyle{Qt::AlignHCenter, 0, 2};

ui::TovikIconName iconOf(app::PermissionKind kind) {
  switch (kind) {
    case app::PermissionKind::microphone: return ui::TovikIconName::mic;
    case app::PermissionKind::accessibility: return ui::TovikIconName::accessibility;
    case app::PermissionKind::inputMonitoring: return ui::TovikIconName::keyboard;
  }
  // Reached only by a value that none of the cases names.
  return ui::TovikIconName::mic;
}

}  // namespace

// --- PermissionsArt ----------------------------------------------------------------------

PermissionsArt::PermissionsArt(QWidget* parent) : QWidget(parent), clock_(new LoopClock(this, kPeriod)) {
  setAttribute(Qt::WA_TranslucentBackground);
  for (app::PermissionKind kind : app::PermissionKinds::userFacing) {
    auto* tile = new PermissionTile(kind, *clock_, this);
    tile->setState(permissions_.status(kind), false);
    tiles_.push_back(tile);
    // The first tile has no connector before it, so lit_[i] belongs to the connector between tiles
    // i and i + 1.
    if (tiles_.size() > 1) {
      lit_.push_back(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 0, [this] { update(); }));
    }
  }
  place();
}

// Defined here because the header only forward-declares AnimatedValue, and unique_ptr needs the
// complete type to delete it.
PermissionsArt::~PermissionsArt() = default;

// Runs from 0 at t = 0 to 1 at t = 1.3 and back to 0 at t = 2.6, so the loop restarts without a
// jump.
double PermissionsArt::pulse(std::optional<double> t) {
  if (!t) return 0.5;
  return (1 - std::cos(2 * std::numbers::pi * *t / kPeriod)) / 2;
}

// `index` must be at least 1, since the kind read is the one at index - 1.
QColor PermissionsArt::connectorColor(const app::PermissionsState& permissions, std::size_t index) {
  const app::PermissionKind before = app::PermissionKinds::userFacing.at(index - 1);
  return permissions.status(before) == app::PermissionStatus::granted ? ui::Site::lineStrong : ui::Site::line;
}

void PermissionsArt::setPermissions(const app::PermissionsState& permissions) {
  permissions_ = permissions;
  for (PermissionTile* tile : tiles_) tile->setState(permissions.status(tile->kind()), tile->isCurrent());
  for (std::size_t i = 0; i < lit_.size(); ++i) {
    const double lit = connectorColor(permissions, i + 1) == ui::Site::lineStrong ? 1 : 0;
    // Compares with the target, not the value of the moment, so a repeated call during an ease
    // leaves it running.
    if (lit == lit_[i]->target()) continue;
    if (isVisible()) {
      lit_[i]->animate(lit, ui::Animation::easeInOut(kChange));
    } else {
      lit_[i]->set(lit);
    }
  }
  place();
  update();
}

void PermissionsArt::setCurrent(std::optional<app::PermissionKind> current) {
  // An empty `current` equals no kind, so it clears the mark from every tile.
  for (PermissionTile* tile : tiles_) tile->setState(tile->status(), current == tile->kind());
}

// Titles may wrap to different heights, so the tallest tile sets the row's height.
double PermissionsArt::rowHeight() const {
  double height = 0;
  for (const PermissionTile* tile : tiles_) height = std::max(height, tile->contentHeight());
  return height;
}

QRectF PermissionsArt::rowRect() const {
  const double n = static_cast<double>(tiles_.size());
  // Two tiles give 2 * 132 + 36 = 300. The max keeps an empty row from getting a negative width.
  const double width = n * kTileWidth + std::max(n - 1, 0.0) * kConnector;
  const double height = rowHeight();
  return sceneRect(*this, QSizeF(width, height), kDrop);
}

QSize PermissionsArt::sizeHint() const {
  const double n = static_cast<double>(tiles_.size());
  const double width = n * kTileWidth + std::max(n - 1, 0.0) * kConnector;
  // kDrop counts twice because the row is centred before it moves down: of the 30 extra, 21 end up
  // above the row and 9 below.
  return QSize(static_cast<int>(std::ceil(width)),
               static_cast<int>(std::ceil(rowHeight() + 2 * (PermissionTile::kBadgeRoom + kDrop))));
}

void PermissionsArt::place() {
  const QRectF row = rowRect();
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const double x = row.left() + static_cast<double>(i) * (kTileWidth + kConnector);
    // The tile starts kBadgeRoom above the row so that its square's top lies on the row's top.
    // toAlignedRect rounds outwards, so a fractional position cuts nothing off.
    tiles_[i]->setGeometry(QRectF(x, row.top() - PermissionTile::kBadgeRoom, kTileWidth,
                                  PermissionTile::kBadgeRoom + tiles_[i]->contentHeight())
                               .toAlignedRect());
  }
}

void PermissionsArt::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void PermissionsArt::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF row = rowRect();
  for (std::size_t i = 1; i < tiles_.size(); ++i) {
    // A snapshot takes the target, so it shows the settled colour even in the middle of an ease.
    const double lit = ui::snapshotMode(this) ? lit_[i - 1]->target() : lit_[i - 1]->value();
    const QRectF connector(row.left() + static_cast<double>(i) * kTileWidth + static_cast<double>(i - 1) * kConnector,
                           row.top() + kConnectorTop, kConnector, kConnectorHeight);
    ui::fillShape(painter, ui::Shape::capsule(), connector, ui::mixColors(ui::Site::line, ui::Site::lineStrong, lit));
  }
}

// --- PermissionTile ----------------------------------------------------------------------

PermissionTile::PermissionTile(app::PermissionKind kind, const LoopClock& clock, QWidget* parent)
    : QWidget(parent), kind_(kind), clock_(clock), from_(look(status_, current_, 0.5)),
      change_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 1, [this] { update(); })) {
  ui::installControlAccessibility();
  setAttribute(Qt::WA_TranslucentBackground);
  // Named here as well as in setState, which returns early when the state it is given equals the
  // initial one.
  setAccessibleName(QString::fromStdString(app::title(kind_) + ": " + app::title(status_)));
}

PermissionTile::~PermissionTile() = default;

// Granted is tested first, so a granted tile does not pulse even while it is the current one. The
// pulse moves the current border's alpha between 0.35 and 0.75.
PermissionTile::Look PermissionTile::look(app::PermissionStatus status, bool isCurrent, double pulse) {
  using ui::Site::fg;
  if (status == app::PermissionStatus::granted) return {ui::Site::surface, ui::Site::lineStrong, 1, fg, fg, 1};
  if (isCurrent) return {ui::Site::surface2, ui::withAlpha(fg, 0.35 + 0.4 * pulse), 1.5, fg, fg, 0};
  return {ui::Site::surface, ui::Site::line, 1, ui::Site::subtle, ui::Site::muted, 0};
}

void PermissionTile::setState(app::PermissionStatus status, bool isCurrent) {
  if (status == status_ && isCurrent == current_) return;
  // Must come before the fields below change, since currentLook reads them. A change during an
  // ease thus starts from the blended look and does not jump.
  from_ = currentLook();
  status_ = status;
  current_ = isCurrent;
  setAccessibleName(QString::fromStdString(app::title(kind_) + ": " + app::title(status_)));
  if (isVisible()) {
    // After a finished change the value rests at 1, so it has to go back to 0 for the ease to have
    // a way to run.
    change_->set(0);
    change_->animate(1, ui::Animation::easeInOut(kChange));
  } else {
    change_->set(1);
  }
  update();
}

PermissionTile::Look PermissionTile::currentLook() const {
  // The target look is worked out anew on each call with the live pulse, whereas from_ stays
  // frozen; the border therefore already pulses while it eases in.
  const Look to = look(status_, current_, PermissionsArt::pulse(clock_.time()));
  const double p = ui::snapshotMode(this) ? 1 : change_->value();
  if (p >= 1) return to;
  return {ui::mixColors(from_.fill, to.fill, p),          ui::mixColors(from_.border, to.border, p),
          from_.borderWidth + (to.borderWidth - from_.borderWidth) * p,
          ui::mixColors(from_.icon, to.icon, p),          ui::mixColors(from_.title, to.title, p),
          from_.badge + (to.badge - from_.badge) * p};
}

// Measured from the square's top, without kBadgeRoom. It depends on the kind's title and not on
// the state, so a change of state moves nothing.
double PermissionTile::contentHeight() const {
  const QString title = QString::fromStdString(app::title(kind_));
  return PermissionsArt::kTile + kTitleGap + ui::paragraphSize(kTitleFont, title, PermissionsArt::kTileWidth, kTitleStyle).height();
}

QRectF PermissionTile::squareRect() const {
  return QRectF((width() - PermissionsArt::kTile) / 2, kBadgeRoom, PermissionsArt::kTile, PermissionsArt::kTile);
}

QRectF PermissionTile::badgeRect() const {
  const QRectF square = squareRect();
  // The badge sticks out 9 above the square, which itself starts 9 down, so its top lies at 0. In
  // a 132-wide tile it spans x from 93 to 121.
  return QRectF(square.right() - kBadge + 9, square.top() - 9, kBadge, kBadge);
}

void PermissionTile::paintEvent(QPaintEvent*) {
  const Look l = currentLook();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF square = squareRect();
  const ui::Shape shape = ui::Shape::roundedRect(kSquareRadius);
  ui::fillShape(painter, shape, square, l.fill);
  // The current tile's border is translucent, so its colour is composited with the fill before the
  // stroke is drawn.
  ui::strokeInside(painter, shape, square, l.borderWidth, ui::composite(l.border, l.fill));
  const QPointF c = square.center();
  ui::paintIcon(painter, iconOf(kind_), QRectF(c.x() - kIcon / 2, c.y() - kIcon / 2, kIcon, kIcon), l.icon);

  painter.setPen(l.title);
  ui::drawParagraph(painter, kTitleFont, QRectF(0, square.bottom() + kTitleGap, width(), height()),
                    QString::fromStdString(app::title(kind_)), kTitleStyle);

  if (l.badge > 0) {
    // The badge comes and goes with its opacity and a scale from 0.6 about its centre.
    const QRectF badge = badgeRect();
    painter.save();
    painter.setOpacity(l.badge);
    // With the origin at the badge's centre, the scale works about that point and the rectangles
    // below are given around 0.
    painter.translate(badge.center());
    // At badge = 0.5 the scale is 0.8, so the disc is 22.4 across and half opaque.
    const double scale = 0.6 + 0.4 * l.badge;
    painter.scale(scale, scale);
    const QRectF local(-kBadge / 2, -kBadge / 2, kBadge, kBadge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::Site::success);
    painter.drawEllipse(local);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ui::Site::canvas, 3));
    // A pen is centred on its path, so the 1.5 inset keeps the 3-wide ring within the 28-wide
    // disc, covering it from 22 to 28 across.
    painter.drawEllipse(local.adjusted(1.5, 1.5, -1.5, -1.5));
    ui::paintIcon(painter, ui::TovikIconName::check, QRectF(-7.5, -7.5, 15, 15), ui::Site::canvas, 3);
    painter.restore();
  }
}

}  // namespace tovik::onboarding
