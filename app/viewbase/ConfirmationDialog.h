#pragma once

#include <QDialog>
#include <QString>

#include <functional>

namespace tovik::ui {
class Button;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {

// The question before removing something: the title (tovikHeadline), the message (tovikBody,
// tovikTextSecondary), then «Отмена» (ghost) and the destructive button (soft, tovikDanger),
// on the window's background, 360 wide. Window-modal over `parent`'s window; no default
// button, so Return answers nothing; Escape and closing cancel. `confirm` runs only for the
// destructive button; either way the dialog closes and deletes itself.
class ConfirmationDialog final : public QDialog {
  Q_OBJECT

 public:
  ConfirmationDialog(const QString& title, const QString& message, const QString& confirmTitle,
                     std::function<void()> confirm, QWidget* parent);

  // Makes the dialog and shows it window-modal (it returns at once).
  static ConfirmationDialog* ask(const QString& title, const QString& message, const QString& confirmTitle,
                                 std::function<void()> confirm, QWidget* parent);

  ui::Button* confirmButton() const { return confirm_; }
  ui::Button* cancelButton() const { return cancel_; }
  ui::TextLabel* messageLabel() const { return message_; }

  static constexpr int kWidth = 360;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ui::TextLabel* message_;
  ui::Button* cancel_;
  ui::Button* confirm_;
};

}  // namespace tovik::settings
