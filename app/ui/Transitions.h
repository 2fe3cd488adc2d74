#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/ui/Motion.h"

class QGraphicsOpacityEffect;

namespace tovik::ui {

// Whether a change of `widget` plays its animation: a motion driver is installed, the widget is
// on screen and it is not being drawn into a shot (a shot shows the end of every change). What
// the animation moves under reduce motion is for each view to say (`reduceMotion`): movement
// goes, fades stay.
bool animates(const QWidget* widget);

// The animation of a change of `widget`: `animation` when it animates, none (at once) otherwise.
std::optional<Animation> animationFor(const QWidget* widget, const Animation& animation);

// Sets the opacity of an effect, which is on only while it changes something: an enabled effect
// at full opacity draws nothing when its widget's tree is rendered into an image.
void setEffectOpacity(QGraphicsOpacityEffect* effect, double opacity);

// `area` of `widget` (all of it when empty) with its children as they look now, on a transparent
// ground, at twice the pixels (or the screen's, when more), so that a still of it in a shot is
// sharp.
QPixmap pictureOf(QWidget* widget, const QRect& area = {});

// Lets `widget` go with a fade that nobody waits on: a picture of it fades out with `animation`
// where it lies, above it among its siblings, while the caller hides or deletes the widget at
// once. The picture takes no input and goes when the fade ends (or with the widget's parent).
void fadeOutPicture(QWidget* widget, const Animation& animation);

// A still picture of how something looked (pictureOf), drawn at an opacity where its owner puts
// it, with its top left at `offset` (the widget may show only part of it). It takes no input:
// what a widget leaves behind while it fades out.
class StillPicture : public QWidget {
 public:
  StillPicture(QWidget* parent, QPixmap picture);

  const QPixmap& picture() const { return picture_; }
  // The picture's size in device-independent pixels.
  QSize pictureSize() const;
  double opacity() const { return opacity_; }
  void setOpacity(double opacity);
  void setOffset(QPoint offset);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
  double opacity_ = 1;
  QPoint offset_;
};

// A widget's opacity on the installed motion driver, through an opacity effect of its own that
// is on only while the widget is translucent. `onFrame` runs after every change of the opacity
// (each frame of a fade, and a jump).
class Fade {
 public:
  Fade(QWidget* widget, double opacity, std::function<void()> onFrame = {});
  Fade(const Fade&) = delete;
  Fade& operator=(const Fade&) = delete;
  ~Fade();

  // Moves the opacity to `opacity` with `animation`, or at once without one.
  void fadeTo(double opacity, const std::optional<Animation>& animation);
  // The opacity drawn now, within 0…1.
  double opacity() const;
  double target() const { return value_.target(); }
  bool isMoving() const { return value_.isAnimating(); }

 private:
  void apply();

  QPointer<QWidget> widget_;
  QPointer<QGraphicsOpacityEffect> effect_;
  std::function<void()> onFrame_;
  AnimatedValue value_;
};

}  // namespace tovik::ui
