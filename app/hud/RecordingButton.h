#pragma once

#include <functional>

#include "app/hud/HUDNode.h"
#include "app/hud/HUDTooltip.h"

namespace tovik::hud {

// A round 20-pt button of a hands-free recording: `cancel` (a faint disc with a white cross)
// or `done` (a white disc with a black tick). Hover brightens it at once and publishes its label
// as the tooltip; a click runs `action`, and counts only inside the circle. Accessible as a
// button named by its label.
class RecordingButton final : public HUDNode {
 public:
  enum class Kind { cancel, done };

  RecordingButton(Kind kind, std::function<void()> action);
  ~RecordingButton() override;

  Kind kind() const { return kind_; }
  // "Отменить запись" or "Закончить и вставить", in the interface language.
  QString label() const;
  // The icon's stroke width in points (1.75 for both kinds).
  double iconLineWidth() const;

  QSizeF sizeHint() const override { return {kSize, kSize}; }
  void paint(QPainter& painter) const override;
  bool hitTest(QPointF point) const override;
  void activate() override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleName() const override { return label(); }

  static constexpr double kSize = 20;

 protected:
  void hoverChanged() override;
  void geometryChanged() override;
  void detaching() override;

 private:
  Kind kind_;
  std::function<void()> action_;
  HUDTooltipPublisher tooltip_;
};

}  // namespace tovik::hud
