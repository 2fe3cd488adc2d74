#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/hud/HUDMetrics.h"
#include "app/hud/HUDNode.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/TovikIconCatalog.h"
#include "core/dictation/UndoCountdown.h"

namespace tovik {
class RepeatingTimer;
}

namespace tovik::hud {

// The bar behind an undo button that drains as its countdown runs out: a capsule track (white
// at 0.10, 0.16 while the button is hovered) and over it, from the leading end, a bar as wide as
// the share of the time left (white at 0.10, 0.14 hovered), both clipped to the capsule. No
// countdown: a full bar; a countdown of no length: an empty one. Under reduce motion the share
// is rounded up to eighths. It redraws by itself only while a countdown runs unpaused and has
// time left: every frame, or four times a second under reduce motion. Hidden from accessibility.
// The time is the host clock's wall time.
class UndoCountdownFill final : public HUDNode {
 public:
  explicit UndoCountdownFill(std::optional<UndoCountdown> countdown = std::nullopt);
  ~UndoCountdownFill() override;

  void setCountdown(std::optional<UndoCountdown> countdown);
  const std::optional<UndoCountdown>& countdown() const { return countdown_; }
  // The hover of the button that owns the fill.
  void setHovering(bool hovering);

  // The share of the width the bar covers at `now`.
  static double shownFraction(const std::optional<UndoCountdown>& countdown, Date now, bool reduceMotion);
  double shownFraction() const;
  // Whether the fill is redrawing by itself now.
  bool isRedrawing() const { return frames_ != nullptr || ticks_ != nullptr; }

  QSizeF sizeHint() const override { return geometry().size(); }
  void paint(QPainter& painter) const override;

  static constexpr double kReducedInterval = 0.25;

 protected:
  void activityChanged() override;

 private:
  void refreshRedraws();
  void redraw();
  Date now() const;

  std::optional<UndoCountdown> countdown_;
  bool buttonHovering_ = false;
  Clock* clock_ = nullptr;  // the last host's: the main clock outlives every node
  std::unique_ptr<ui::MotionDriver::FrameRequest> frames_;
  std::unique_ptr<RepeatingTimer> ticks_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// A capsule button of an icon and a one-line title over an UndoCountdownFill: "Вернуть" of a
// cancelled take, "Отменить" of the learned-word notice. Its height is metrics.height − 2 ×
// metrics.controlInset, its width the content's. Hover brightens it at once; a click inside the
// capsule runs `action`. Accessible as a button named `accessibility`, else "Вернуть отменённую
// запись" when the title is "Вернуть", else the title.
class UndoButton final : public HUDNode {
 public:
  UndoButton(const HUDMetrics& metrics, QString title, ui::TovikIconName icon, std::optional<QString> accessibility,
             std::optional<UndoCountdown> countdown, std::function<void()> action);
  ~UndoButton() override;

  void setCountdown(std::optional<UndoCountdown> countdown) { fill_.setCountdown(std::move(countdown)); }
  const UndoCountdownFill& fill() const { return fill_; }
  const QString& title() const { return title_; }

  // The accessible name for a title and an optional label of the caller's.
  static QString accessibleLabel(const QString& title, const std::optional<QString>& accessibility);

  QSizeF sizeHint() const override;
  void paint(QPainter& painter) const override;
  bool hitTest(QPointF point) const override;
  void activate() override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleName() const override { return accessibleLabel(title_, accessibility_); }
  std::vector<HUDNode*> parts() const override { return {const_cast<UndoCountdownFill*>(&fill_)}; }

 protected:
  void hoverChanged() override;
  void geometryChanged() override;

 private:
  double titleWidth() const;

  HUDMetrics metrics_;
  QString title_;
  ui::TovikIconName icon_;
  std::optional<QString> accessibility_;
  std::function<void()> action_;
  UndoCountdownFill fill_;
};

}  // namespace tovik::hud
