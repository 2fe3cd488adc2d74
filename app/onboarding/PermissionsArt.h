#pragma once

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/model/ViewRows.h"

namespace tovik::ui {
class AnimatedValue;
}

namespace tovik::onboarding {

class LoopClock;
class PermissionTile;

// The permissions page's scene: one tile per permission the page asks for (microphone, then
// accessibility; input monitoring has none), joined by a connector that lights up once the
// permission before it is granted. Granted tiles carry a check badge; the tile being asked for
// has a border that pulses once every 2.6 s. Changes of the statuses or of the current kind
// ease in over 0.4 s. The row (300 wide) is centred in the widget and moved down by 6. Each tile
// is one accessible element, "Микрофон: Разрешено".
class PermissionsArt final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kPeriod = 2.6, kTile = 92, kTileWidth = 132, kConnector = 36, kDrop = 6;

  explicit PermissionsArt(QWidget* parent = nullptr);
  ~PermissionsArt() override;

  void setPermissions(const app::PermissionsState& permissions);
  // The kind asked for now; none when nothing is asked.
  void setCurrent(std::optional<app::PermissionKind> current);

  // The pulse at loop time t: (1 − cos(2π t / 2.6)) / 2, 0.5 in the static pose.
  static double pulse(std::optional<double> t);
  // The connector's colour before the tile of index `index` (> 0): Site.lineStrong once the
  // kind before it is granted, else Site.line (no animation).
  static QColor connectorColor(const app::PermissionsState& permissions, std::size_t index);

  const std::vector<PermissionTile*>& tiles() const { return tiles_; }
  const LoopClock& clock() const { return *clock_; }

  QSize sizeHint() const override;
  // The scene is drawn whole, never squeezed.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRectF rowRect() const;
  double rowHeight() const;
  void place();

  LoopClock* clock_;
  app::PermissionsState permissions_;
  std::vector<PermissionTile*> tiles_;
  // Per connector: 0 = Site.line, 1 = Site.lineStrong.
  std::vector<std::unique_ptr<ui::AnimatedValue>> lit_;
};

// One permission of the scene: a 92-pt rounded square with the kind's icon, the kind's title
// under it (two lines at most) and, when granted, a check badge on its top-trailing corner.
// Accessible as one static text: the kind's title, ": " and the status's title. The square
// starts `kBadgeRoom` below the tile's top, so that the badge fits inside it.
class PermissionTile final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kBadgeRoom = 9, kTitleGap = 14, kBadge = 28;

  // `clock` gives the pulse of the current tile's border.
  PermissionTile(app::PermissionKind kind, const LoopClock& clock, QWidget* parent = nullptr);
  ~PermissionTile() override;

  app::PermissionKind kind() const { return kind_; }
  app::PermissionStatus status() const { return status_; }
  bool isCurrent() const { return current_; }
  // Eases from the look before over 0.4 s.
  void setState(app::PermissionStatus status, bool isCurrent);

  // The look for one state and pulse: fills, border, icon and title colours, badge.
  struct Look {
    QColor fill;
    QColor border;
    double borderWidth;
    QColor icon;
    QColor title;
    double badge;  // 1 shown, 0 none
  };
  static Look look(app::PermissionStatus status, bool isCurrent, double pulse);
  // The square and the badge inside the tile's rectangle.
  QRectF squareRect() const;
  QRectF badgeRect() const;
  // The height of the square, the gap and the title in `width`.
  double contentHeight() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look currentLook() const;

  app::PermissionKind kind_;
  const LoopClock& clock_;
  app::PermissionStatus status_ = app::PermissionStatus::unknown;
  bool current_ = false;
  Look from_;
  std::unique_ptr<ui::AnimatedValue> change_;  // 0 → 1 from the look before to this one
};

}  // namespace tovik::onboarding
