#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

#include "app/hud/HUDPresentation.h"
#include "app/ui/Motion.h"
#include "core/async/Observable.h"

namespace tovik::hud {

// The tooltip rules of one control (its text never changes): while the pointer is over it, its
// text and frame (in window coordinates) are published into the presentation, again whenever
// the frame moves; when the pointer leaves or the control goes, the tooltip is cleared, but only
// while it still carries this control's text (the next control may have published its own
// first). With no presentation nothing is published.
class HUDTooltipPublisher {
 public:
  explicit HUDTooltipPublisher(QString text) : text_(std::move(text)) {}

  const QString& text() const { return text_; }
  bool isInside() const { return inside_; }

  void setFrame(HUDPresentation* presentation, const QRectF& frame);
  void setInside(HUDPresentation* presentation, bool inside);
  // The control is removed: a hovered one clears its tooltip.
  void disappear(HUDPresentation* presentation);

 private:
  void publish(HUDPresentation* presentation);

  QString text_;
  QRectF frame_;
  bool inside_ = false;
};

// The tooltip's text and visibility. Each write comes with the animation the view shows it with
// (none: at once); writing the current value is silent. Main thread only.
class HUDTooltipModel {
 public:
  const QString& text() const { return text_.get(); }
  bool visible() const { return visible_.get(); }

  void setText(QString text, std::optional<ui::Animation> animation = std::nullopt);
  void setVisible(bool visible, std::optional<ui::Animation> animation = std::nullopt);

  // Observers read the change's animation from transition() while they are told.
  [[nodiscard]] Subscription onText(std::function<void(const QString&)> observer) {
    return text_.subscribe(std::move(observer));
  }
  [[nodiscard]] Subscription onVisible(std::function<void(const bool&)> observer) {
    return visible_.subscribe(std::move(observer));
  }
  const std::optional<ui::Animation>& transition() const { return transition_; }

 private:
  Observable<QString> text_;
  Observable<bool> visible_{false};
  std::optional<ui::Animation> transition_;
};

// The tooltip capsule: the text (13 pt medium, white at 0.95) on an opaque 0.07 grey capsule 28
// high with 12 of padding at the sides, a soft shadow and a faint rim, inside a margin for the
// shadow (8 above, 12 at the sides and below): (text width + 48) × 48. It fades, scales from
// 0.94 about the capsule's bottom and rises 4 pt as it shows (only fades under reduce motion),
// with the animation of the model's change; a new text cross-fades. Hidden from accessibility
// (the control carries the same text). Needs an installed MotionDriver.
class HUDTooltipView final : public QWidget {
  Q_OBJECT

 public:
  explicit HUDTooltipView(HUDTooltipModel& model, QWidget* parent = nullptr);
  ~HUDTooltipView() override;

  // The size for the model's current text.
  QSizeF fittingSize() const;
  QSize sizeHint() const override;
  // How far the capsule is shown (0 hidden, 1 shown; a spring may pass 1 briefly).
  double shownAmount() const;
  // Whether the capsule casts its shadow (not where nothing blends the window with the screen).
  void setShadowed(bool shadowed);
  // The capsule's outline in a view of `size`.
  static QRectF capsuleRect(QSizeF size);

  static constexpr double kCapsuleHeight = 28, kSidePadding = 12, kTopMargin = 8, kBottomMargin = 12,
                          kSideMargin = 12;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HUDTooltipModel& model_;
  QString currentText_;
  QString previousText_;  // fading out while a new text cross-fades in
  bool shadowed_ = true;
  std::unique_ptr<ui::AnimatedValue> shown_;
  std::unique_ptr<ui::AnimatedValue> crossFade_;
  Subscription textObservation_;
  Subscription visibleObservation_;
};

}  // namespace tovik::hud
