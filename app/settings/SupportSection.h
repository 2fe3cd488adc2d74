#pragma once

#include <QWidget>

#include <functional>

#include "app/settings/AboutLinks.h"

namespace tovik::app {
class AppViewModel;
}
namespace tovik::ui {
class Button;
class Card;
}  // namespace tovik::ui

namespace tovik::settings {

// The "Поддержка" section of the about page: report a problem (the problem report, origin
// settings; nothing without an opener), write to the support address (a mailto: link), and,
// only when the build names a support chat, open it. Links go to the desktop's handler
// (QDesktopServices::openUrl); whether one opened is not its concern.
class SupportSection final : public QWidget {
  Q_OBJECT

 public:
  SupportSection(app::AppViewModel& model, const AboutLinks& links, QWidget* parent = nullptr);

  ui::Card* card() const { return card_; }
  ui::Button* reportButton() const { return report_; }
  ui::Button* mailButton() const { return mail_; }
  ui::Button* chatButton() const { return chat_; }  // null without a chat

 private:
  ui::Card* card_;
  ui::Button* report_;
  ui::Button* mail_;
  ui::Button* chat_ = nullptr;
};

}  // namespace tovik::settings
