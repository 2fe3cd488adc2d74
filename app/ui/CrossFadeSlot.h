#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/ui/Motion.h"
#include "app/ui/Transitions.h"

class QGraphicsOpacityEffect;

namespace tovik::ui {

// A place in a layout whose one widget is swapped as a view's state changes kind. The slot takes
// its widget's size (hint, minimum, height for width). A swap with an animation cross-fades: a
// picture of the widget before fades out where it was while the new one fades in, and the slot's
// height moves from the old widget's to the new one's, so what lies below moves with it. Under
// reduce motion only the fades play: the slot takes the larger of the two heights until they end.
// The widget before goes at once (its picture takes no input); the new one takes input at once.
//
// `alignment` places the widget, and the picture, inside the slot. With `fillWidth` the widget
// takes the slot's width (its height for that width); otherwise it keeps its own size hint, and
// the slot is as wide as the wider of the two while they cross-fade.
// Nothing a swap shows is cut at its sides. Where a neighbour takes room from the slot in the
// same change, the owner names a widget around the slot as the picture's host: the picture lies
// there, above the neighbours, and keeps its width. A vertically centred slot keeps the larger
// height until the fades end, as under reduce motion (a moving height would cut both ends of what
// it centres). A top-aligned picture is cut only at the bottom, by the closing room, as a
// RevealBox cuts a leaving widget.
// A swap asks the widget around for room again at once, so a parent that places its children by
// hand (it handles QEvent::LayoutRequest) follows. Empty and at rest, the slot is hidden.
class CrossFadeSlot final : public QWidget {
  Q_OBJECT

 public:
  explicit CrossFadeSlot(Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop, bool fillWidth = true,
                         QWidget* parent = nullptr);
  ~CrossFadeSlot() override;

  QWidget* widget() const { return widget_; }
  // Takes ownership of `next` (null leaves the slot empty) and lets the widget before go, with
  // `animation` or at once.
  void setWidget(QWidget* next, const std::optional<Animation>& animation = std::nullopt);
  // How far the last swap has come: 0 … 1, 1 at rest.
  double progress() const;
  bool isSwapping() const { return progress_.isAnimating(); }
  // The widget around the slot (the slot itself by default) on which the picture of what the
  // slot showed before lies while it fades out.
  void setPictureHost(QWidget* host) { pictureHost_ = host; }
  // That picture, while it fades out (null at rest).
  StillPicture* leavingPicture() const { return leaving_.data(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The widget's own size hint, and its size in a slot `width` wide.
  QSize widgetHint() const;
  QSize widgetSize(int width) const;
  // The size now, from the size before the swap towards `to`.
  QSize blend(QSize to) const;
  void frame();
  void place();
  void placePicture();
  // Follows (or stops following) the widgets between the slot and the picture's host, whose
  // moves move the slot on the host.
  void followPath(bool follow);
  void askForRoom();
  // What shows now in `area` of the slot: the widget and a picture still fading out.
  QPixmap pictureNow(const QRect& area);

  Qt::Alignment alignment_;
  bool fillWidth_;
  QWidget* widget_ = nullptr;
  QPointer<QWidget> pictureHost_;
  QPointer<StillPicture> leaving_;
  QSize leavingSize_;
  bool moves_ = true;  // the running swap moves the height (false: reduce motion, or a centred slot)
  AnimatedValue progress_;
  QPointer<QGraphicsOpacityEffect> fade_;  // the new widget's, while it fades in
};

}  // namespace tovik::ui
