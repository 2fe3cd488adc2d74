#pragma once

#include <QDialog>

#include "app/periphery/Uninstaller.h"

namespace tovik::ui {
class Button;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::app {

// The alert after an uninstall that left the program where it is: the message, the sentence
// naming the location, «Готово» (the default) and, when given, «Показать в папке». Modal.
class UninstallAlert final : public QDialog {
  Q_OBJECT

 public:
  enum Choice { doneChosen = 0, revealChosen = 1 };
  static constexpr int fixedWidth = 420;

  explicit UninstallAlert(const UninstallAlertContent& content, QWidget* parent = nullptr);

  ui::Button* doneButton() const { return done_; }
  ui::Button* revealButton() const { return reveal_; }  // null without the second button
  ui::TextLabel* message() const { return message_; }
  ui::TextLabel* informativeText() const { return informative_; }

  // Brings the alert to the front and waits for the answer: true for «Показать в папке».
  static bool ask(const UninstallAlertContent& content);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ui::TextLabel* message_;
  ui::TextLabel* informative_;
  ui::Button* done_;
  ui::Button* reveal_ = nullptr;
};

}  // namespace tovik::app
