#pragma once

#include <QMargins>
#include <QString>

#include <memory>

#include "app/ui/PushControl.h"

namespace tovik::ui {
class AnimatedValue;
}

namespace tovik::settings {

// What opens and closes a part of a page: the chevronRight icon (13) and the title (tovikBody),
// 6 apart, in tovikTextSecondary, padded as the caller says; its whole rectangle takes clicks.
// The chevron turns a quarter to the right while open, in Theme::quickSpring (at once under
// reduce motion). The open state
// belongs to the caller: setOpen() shows it; a click or Space reports clicked(). Accessible as a
// push button named by the title.
class DisclosureButton final : public ui::PushControl {
  Q_OBJECT

 public:
  DisclosureButton(const QString& title, QMargins padding, QWidget* parent = nullptr);
  ~DisclosureButton() override;

  bool isOpen() const { return open_; }
  void setOpen(bool open, bool animated);
  // The chevron's turn as drawn now: 0 (closed) … 1 (a quarter turn).
  double turn() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr double kIconSize = 13, kSpacing = 6;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QMargins padding_;
  bool open_ = false;
  std::unique_ptr<ui::AnimatedValue> turn_;
};

}  // namespace tovik::settings
