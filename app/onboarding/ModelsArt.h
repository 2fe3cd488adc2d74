#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/ui/TovikIconCatalog.h"

namespace tovik::ui {
class AnimatedValue;
}

namespace tovik::onboarding {

class LoopClock;

// The models page's scene: a ring (`size` square, centred in the widget) showing the download
// and preparation of the speech model. Its down arrows bob once every 1.6 s and the preparing
// arc turns once every 1.6 s, on a 3.2-s loop. A change of the download fraction eases out over
// 0.3 s, the changed digits of the percentage rolling with it; a change of phase fades the old
// look into the new over 0.4 s. Hidden from accessibility.
class ModelsArt final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kPeriod = 3.2, kInset = 14, kStroke = 10, kMinimumArc = 0.02;

  // What the ring shows. Two downloading phases are equal when their fractions are.
  struct Phase {
    enum class Kind { downloading, waiting, preparing, ready, failed };
    Kind kind = Kind::waiting;
    double fraction = 0;  // downloading: the part downloaded, 0…1

    static Phase downloading(double fraction) { return {Kind::downloading, fraction}; }
    static Phase waiting() { return {Kind::waiting, 0}; }
    static Phase preparing() { return {Kind::preparing, 0}; }
    static Phase ready() { return {Kind::ready, 0}; }
    static Phase failed() { return {Kind::failed, 0}; }
    bool operator==(const Phase& other) const {
      return kind == other.kind && (kind != Kind::downloading || fraction == other.fraction);
    }
  };

  ModelsArt(Phase phase, double size, QWidget* parent = nullptr);
  ~ModelsArt() override;

  const Phase& phase() const { return phase_; }
  void setPhase(const Phase& phase);

  // A downloaded fraction as the ring shows it: clamped to 0…1, not-a-number as 0.
  static double shownFraction(double fraction);
  // The percentage: round(shownFraction × 100), halves away from zero.
  static int percent(double fraction);
  // The percentage as shown: the number and "%".
  static QString percentText(double fraction);
  // The down arrows' offset at loop time t: between −3 and +3 once every 1.6 s, −3 when still.
  static double bob(std::optional<double> t);

  // The arc of a phase: `span` of the circle from `start` (degrees clockwise from 3 o'clock),
  // with round or flat ends. No arc while waiting or after a failure.
  struct Arc {
    double start;
    double span;
    QColor color;
    bool roundCaps;
  };
  // The arc at loop time t (none: the static pose). The drawn downloading arc eases to this one.
  static std::optional<Arc> arc(const Phase& phase, std::optional<double> t);
  // The downloading arc's end as drawn now.
  double shownArc() const;
  // How far the percentage has rolled from the number before to this one (1: done).
  double numberRoll() const;
  // The circle the track and the arc run along, in widget coordinates.
  QRectF ringRect() const;

  const LoopClock& clock() const { return *clock_; }
  QSize sizeHint() const override;
  // The scene is drawn whole, never squeezed.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintLook(QPainter& painter, const Phase& phase, std::optional<double> t) const;

  LoopClock* clock_;
  Phase phase_;
  Phase previous_;
  double size_;
  std::unique_ptr<ui::AnimatedValue> trim_;  // the downloading arc's end
  std::unique_ptr<ui::AnimatedValue> fade_;  // 0 → 1 from the previous phase's look
  QString rollFrom_;                         // the percentage the number rolls from
  std::unique_ptr<ui::AnimatedValue> roll_;  // 0 → 1 from rollFrom_ to the current one
};

}  // namespace tovik::onboarding
