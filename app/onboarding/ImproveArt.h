#pragma once

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/ui/TovikIconCatalog.h"

namespace tovik::ui {
class AnimatedValue;
}

namespace tovik::onboarding {

// The usage-statistics page's scene: a small statistics card whose bars are lit while the
// statistics are shared (or not yet chosen) and greyed once the user declines, with a lock
// badge (or a crossed-out eye) on its corner. A change of choice fades over 0.3 s. The card is
// centred in the widget and moved down by 6. Hidden from accessibility.
class ImproveArt final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kBarWidth = 18, kBarSpacing = 9, kBarArea = 96, kMinimumHeight = 0.15;

  // `choice`: none = not chosen yet, true = share, false = do not; `heights` are fractions, one bar each.
  ImproveArt(std::optional<bool> choice, std::vector<double> heights, QWidget* parent = nullptr);
  ~ImproveArt() override;

  void setChoice(std::optional<bool> choice);

  // Lit unless the user declined: no choice looks exactly like sharing.
  static bool isOn(std::optional<bool> choice) { return choice.value_or(true); }
  // A bar's height: max(h, 0.15) × 96 (not a number: the floor).
  static double barHeight(double fraction);
  struct Look {
    QColor barColor;  // at full opacity; see barOpacity
    QColor chart;
    ui::TovikIconName badgeIcon;
    QColor badge;
  };
  static Look look(bool on);
  // A bar's opacity: 0.55 + 0.45 h (h held to 0…1) when on, 0.35 when off.
  static double barOpacity(bool on, double fraction);

  // The card's rectangle in the widget.
  QRectF cardRect() const;
  QSize sizeHint() const override;
  // The scene is drawn whole, never squeezed.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSizeF cardSize() const;
  void paintCard(QPainter& painter, bool on, const QRectF& card) const;

  std::optional<bool> choice_;
  std::vector<double> heights_;
  std::unique_ptr<ui::AnimatedValue> on_;  // 1 lit, 0 greyed
};

}  // namespace tovik::onboarding
