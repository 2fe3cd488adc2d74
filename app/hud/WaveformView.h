#pragma once

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/hud/WaveformBars.h"
#include "app/ui/MotionDriver.h"

namespace tovik::ui {
class AnimatedValue;
}

namespace tovik::hud {

// The most recent input levels as a row of capsule bars, newest on the right, `maxHeight` high.
// Every change of the heights animates each bar ease-in-out over 0.2 s (retargeted on every
// change); while `listening` and without reduce motion a ripple runs through the quiet bars on
// every frame. Everything comes in through its setters. Accessibility: an image named
// "Уровень звука". Needs an installed MotionDriver.
class WaveformView final : public QWidget {
  Q_OBJECT

 public:
  WaveformView(WaveformMetrics metrics, QColor tint, QWidget* parent = nullptr);
  ~WaveformView() override;

  void setLevels(std::vector<float> levels);
  void setListening(bool listening);
  void setTint(QColor tint);
  const WaveformMetrics& metrics() const { return metrics_; }

  // The heights the bars move to, and the heights drawn now.
  const std::vector<double>& targetHeights() const { return targets_; }
  std::vector<double> shownHeights() const;
  // True while the ripple redraws the row every frame.
  bool isRippling() const { return frames_ != nullptr; }
  // The look of bar `index` as the next frame draws it.
  BarLook barLook(int index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr double kHeightDuration = 0.2;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateRipple();
  std::optional<double> rippleTime() const;

  WaveformMetrics metrics_;
  QColor tint_;
  bool listening_ = false;
  std::vector<float> levels_;
  std::vector<double> targets_;
  double quiet_ = 1;
  std::vector<std::unique_ptr<ui::AnimatedValue>> heights_;
  std::unique_ptr<ui::MotionDriver::FrameRequest> frames_;
};

}  // namespace tovik::hud
