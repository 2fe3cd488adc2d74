#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "app/ui/Theme.h"

namespace tovik::ui {

class AnimatedValue;

// A dot of `size` in a colour token that can pulse: while `pulsing`, a 2-pt ring of the dot's
// outline swells from scale 1 and opacity 0.6 to scale 2.2 and opacity 0, ease-out over 1.1 s,
// again and again. Each time pulsing turns on, or the dot is shown while pulsing, the ring
// starts a fresh cycle; hidden, it stops, so no frame timer runs for a dot nobody sees.
//
// The widget keeps room for the swollen ring on every side (ringReach), with the dot at its
// centre, since Qt cannot paint past a widget's bounds. Needs an installed MotionDriver.
class StatusDot final : public QWidget {
  Q_OBJECT

 public:
  StatusDot(Color color, bool pulsing, double size, QWidget* parent = nullptr);
  ~StatusDot() override;

  bool isPulsing() const { return pulsing_; }
  void setPulsing(bool pulsing);
  void setColor(Color color);
  double dotSize() const { return size_; }
  QRectF dotRect() const;

  struct RingLook {
    double scale;
    double opacity;
  };
  // The ring as it is drawn now; nullopt while not pulsing.
  std::optional<RingLook> ring() const;

  // How far the largest ring reaches past the dot's edge.
  static double ringReach(double size) { return (kRingScale - 1) * size / 2 + kRingWidth * kRingScale / 2; }
  // A still dot (the badge's), painted by whoever owns the space.
  static void paintDot(QPainter& painter, const QRectF& rect, const QColor& color);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr double kRingScale = 2.2, kRingOpacity = 0.6, kRingWidth = 2, kCycle = 1.1;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void restartPulse();

  Color color_;
  bool pulsing_;
  double size_;
  // 0 → 1 over one cycle of the ring.
  std::unique_ptr<AnimatedValue> pulse_;
};

}  // namespace tovik::ui
