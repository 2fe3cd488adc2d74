#pragma once

#include <QString>

#include <memory>

#include "app/ui/PushControl.h"

namespace tovik::ui {

class AnimatedValue;

// The switch look of on/off settings: a 36 × 22 capsule track (tovikAccent when on,
// tovikSurfaceSecondary with a 1-pt tovikSeparator border inside its edge when off) and an
// 18-pt knob (tovikOnAccent when on, white when off) with a soft shadow, its centre 11 pt from
// the leading end when off and from the trailing end when on.
namespace TovikToggleStyle {
inline constexpr double kWidth = 36, kHeight = 22, kKnobInset = 2;
// Paints the switch in `track` (36 × 22) with `progress` 0 (off) … 1 (on): knob place, colours
// and border all follow it, so one spring moves them together.
void paintSwitch(QPainter& painter, const QRectF& track, double progress, const QWidget* widget);
}  // namespace TovikToggleStyle

// An on/off setting: its label, then the switch, the whole of it one click target. The value
// stays with the caller: setOn() shows what the caller holds; a click or Space flips the shown
// value in Theme::quickSpring and reports it through clicked(bool) (toggled(bool) follows
// every change). Accessibility: a check box named by the label, also while the label is
// hidden. Needs an installed MotionDriver.
class Toggle final : public PushControl {
  Q_OBJECT

 public:
  explicit Toggle(const QString& label, bool on = false, QWidget* parent = nullptr);
  ~Toggle() override;

  bool isOn() const { return isChecked(); }
  // Shows `on` without motion unless `animated` (a caller that animates its own change).
  void setOn(bool on, bool animated = false);
  // Settings rows hide the label: only the 36 × 22 switch shows; it still names the control.
  void setLabelHidden(bool hidden);
  bool isLabelHidden() const { return labelHidden_; }

  // 0 (off) … 1 (on) as drawn now.
  double progress() const;
  // The switch's track inside the widget.
  QRectF trackRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr double kLabelSpacing = 8;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override;

 private:
  bool labelHidden_ = false;
  bool animateNextChange_ = false;
  std::unique_ptr<AnimatedValue> progress_;
};

}  // namespace tovik::ui
