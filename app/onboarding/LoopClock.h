#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "app/ui/MotionDriver.h"

class QWidget;

namespace tovik::onboarding {

// The loop time of an illustration. While its widget is shown, with motion allowed and outside
// a shot, the clock holds a MotionDriver::FrameRequest and repaints the widget at most once
// every 1/30 s of MotionDriver::now(); time() is then fmod(max(now − start, 0), period), start
// being the first show. Under reduce motion or in snapshot mode time() is none (the static
// pose) and no request is held. The widget's paintEvent draws its content for time().
//
// Nothing starts in the constructor: the request begins when the widget is shown and ends when
// it is hidden, when reduce motion turns on or when it is painted into a shot. Needs an
// installed MotionDriver.
class LoopClock final : public QObject {
 public:
  static constexpr double kMinimumRepaintInterval = 1.0 / 30;

  // `repaint` replaces the widget's update() (tests count the calls).
  LoopClock(QWidget* widget, double period, std::function<void()> repaint = {});
  ~LoopClock() override;

  double period() const { return period_; }
  // The loop time now, or none for the static pose. Before the first show the loop stands at 0.
  std::optional<double> time() const;
  // Whether a frame request is held.
  bool isRunning() const { return frames_ != nullptr; }

  // fmod(max(now − start, 0), period): 0 up to, not including, period; 0 for a clock set back.
  static double loopTime(double now, double start, double period);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool isStill() const;
  // Takes or drops the frame request as the widget's state asks, repainting on a change when told.
  void sync(bool repaint);
  void frame();

  QWidget* widget_;
  double period_;
  std::function<void()> repaint_;
  std::optional<double> start_;
  double lastRepaint_ = 0;
  std::unique_ptr<ui::MotionDriver::FrameRequest> frames_;
};

// Smooth step: 0 up to a, 1 from b on, easing between (s = clamp((t − a) / (b − a), 0, 1),
// s² × (3 − 2s)).
double smoothStep(double a, double b, double t);

}  // namespace tovik::onboarding
