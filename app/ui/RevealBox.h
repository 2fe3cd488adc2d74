#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "app/ui/Motion.h"
#include "app/ui/Transitions.h"

namespace tovik::ui {

// A place for one widget that comes and goes: the widget fades in or out while the room it takes
// opens or closes, both on one animation, so what lies below moves with it. Under reduce motion
// only the fade plays: the room opens at once, and closes at once when the fade has ended. A
// widget on its way out takes no pointer input and gives up the keyboard focus; one on its way
// in takes input at once. Out of sight and without room, the box and the widget are hidden (a
// layout gives the box no spacing either).
//
// The widget keeps its full height and lies at the top of the box, which clips it while the room
// is partly open. Height for width, from the widget's.
class RevealBox final : public QWidget {
  Q_OBJECT

 public:
  RevealBox(QWidget* content, bool shown, QWidget* parent = nullptr);
  ~RevealBox() override;

  QWidget* content() const { return content_; }
  // Where the box is going (shown or not), whatever it shows now.
  bool isShown() const { return shown_; }
  // Shows or hides the widget with `animation`, or at once without one.
  void setShown(bool shown, const std::optional<Animation>& animation);
  // The widget's opacity now, and the share of its height the box takes now (0…1).
  double opacity() const { return fade_.opacity(); }
  double room() const;
  // Runs each time a hiding has ended (the widget is out of sight and the box takes no room).
  void setOnHidden(std::function<void()> onHidden) { onHidden_ = std::move(onHidden); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int contentHeight(int width) const;
  void place();
  void frame();
  void finishHiding();

  QWidget* content_;
  bool shown_;
  Fade fade_;
  AnimatedValue room_;
  std::function<void()> onHidden_;
};

}  // namespace tovik::ui
