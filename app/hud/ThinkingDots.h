#pragma once

#include <QColor>
#include <QWidget>

#include <array>
#include <memory>

namespace tovik::ui {
class AnimatedValue;
}

namespace tovik::hud {

// Three 6-pt dots, 4 apart, that pulse once shown: each fades between 0.3 and 1 and grows
// between 0.8 and 1, ease-in-out over 0.55 s repeated with reversal, the second 0.16 s and
// the third 0.32 s behind the first. A shot (snapshot mode) draws the frame one pulse after the
// start, the first dot full and the others rising behind it: a row that was never shown would
// otherwise sit at its faint first pose. Decorative: no accessible element. Needs an installed
// MotionDriver.
class ThinkingDots final : public QWidget {
  Q_OBJECT

 public:
  explicit ThinkingDots(QColor tint, QWidget* parent = nullptr);
  ~ThinkingDots() override;

  void setTint(QColor tint);
  // Whether the pulse has started (it starts when the row is first shown and stays on).
  bool phase() const { return phase_; }
  // Dot `index`'s opacity and scale as drawn now.
  double opacity(int index) const;
  double scale(int index) const;
  // Where dot `index`'s pulse stands `seconds` after it started: 0 faint and small, 1 full.
  static double pulseAt(int index, double seconds);

  QSize sizeHint() const override { return QSize(static_cast<int>(3 * kDot + 2 * kSpacing), static_cast<int>(kDot)); }
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr double kDot = 6, kSpacing = 4, kDuration = 0.55, kStagger = 0.16, kShotSeconds = kDuration;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void startPulse();
  double pulse(int index) const;

  QColor tint_;
  bool phase_ = false;
  std::array<std::unique_ptr<ui::AnimatedValue>, 3> pulse_;
};

}  // namespace tovik::hud
