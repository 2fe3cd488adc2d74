#pragma once

#include <QWidget>

#include <functional>

namespace tovik::ui {
class Button;
class Card;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::reportviews {

// The prompt after an abnormal end: a card with the report icon, "Tovik неожиданно закрылся",
// the question, and two compact buttons at the trailing edge, "Не сейчас" (soft) and
// "Отправить отчёт…" (accent). The card's content is 300 wide, padded 14, and the view keeps a
// transparent margin of 12 around the card: 352 wide, its height from the texts.
class CrashPromptView final : public QWidget {
  Q_OBJECT

 public:
  CrashPromptView(std::function<void()> onReport, std::function<void()> onDismiss, QWidget* parent = nullptr);

  // After this, the buttons do nothing (a prompt fading out).
  void disarm();

  ui::Card* card() const { return card_; }
  ui::TextLabel* titleLabel() const { return title_; }
  ui::TextLabel* messageLabel() const { return message_; }
  ui::Button* dismissButton() const { return dismiss_; }
  ui::Button* reportButton() const { return report_; }

  // The card's outline in view coordinates (the panel's shape without a compositor).
  QRectF cardFrame() const;

  QSize sizeHint() const override;

  static constexpr int kWidth = 352, kMargin = 12, kPadding = 14, kContentWidth = 300;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::function<void()> onReport_, onDismiss_;
  ui::Card* card_;
  ui::TextLabel* title_;
  ui::TextLabel* message_;
  ui::Button* dismiss_;
  ui::Button* report_;
};

}  // namespace tovik::reportviews
