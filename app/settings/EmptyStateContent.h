#pragma once

#include <QString>
#include <QWidget>

#include "app/ui/TovikIcon.h"

namespace tovik::ui {
class TextLabel;
}

namespace tovik::settings {

// What a settings page's card shows while it has nothing to list: a 32-point icon in the
// tertiary colour, a title and a hint below it, all centred. The page puts it in its own card.
class EmptyStateContent final : public QWidget {
 public:
  EmptyStateContent(ui::TovikIconName icon, const QString& title, const QString& hint, QWidget* parent = nullptr);

  ui::TovikIcon* icon() const { return icon_; }
  ui::TextLabel* title() const { return title_; }
  ui::TextLabel* hint() const { return hint_; }

 private:
  ui::TovikIcon* icon_;
  ui::TextLabel* title_;
  ui::TextLabel* hint_;
};

}  // namespace tovik::settings
