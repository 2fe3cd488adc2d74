#pragma once

#include <QWidget>

#include <memory>

namespace tovik::ui {

class AnimatedValue;

// A circular progress indicator in a `size` square: a tovikSeparator track and a tovikAccent
// arc with round caps that starts at the top and runs clockwise over max(progress, 0.02) of the
// circle (a full circle from 1 up; not-a-number counts as 0). Changes ease out over 0.2 s.
// Both strokes are centred on the circle that fits the square, so they reach lineWidth / 2
// past it; the widget keeps that room on every side, the square at its centre.
// Needs an installed MotionDriver.
class ProgressRing final : public QWidget {
  Q_OBJECT

 public:
  ProgressRing(double progress, double size, double lineWidth, QWidget* parent = nullptr);
  ~ProgressRing() override;

  double progress() const { return progress_; }
  void setProgress(double progress);
  // The part of the circle the arc covers now (animated), in [0.02, 1].
  double shownFraction() const;
  // The square the ring's circle fits.
  QRectF ringRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr double kMinimumFraction = 0.02, kDuration = 0.2;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static double arcFraction(double progress);

  double progress_;
  double size_;
  double lineWidth_;
  std::unique_ptr<AnimatedValue> fraction_;
};

}  // namespace tovik::ui
