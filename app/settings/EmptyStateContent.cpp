/*
 * Stacks an icon, a title and a hint in one column; the layout makes this widget their parent, so
 * they are deleted with it.
 */
#include "app/settings/EmptyStateContent.h"

#include <QVBoxLayout>

#include "app/ui/TextLabel.h"

namespace tovik::settings {

EmptyStateContent::EmptyStateContent(ui::TovikIconName icon, const QString& title, const QString& hint, QWidget* parent)
    : QWidget(parent),
      icon_(new ui::TovikIcon(icon, 32)),
      title_(new ui::TextLabel(title, ui::Font::tovikBodyMedium, ui::Color::tovikTextSecondary)),
      hint_(new ui::TextLabel(hint, ui::Font::tovikCaption, ui::Color::tovikTextTertiary)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  icon_->setColor(ui::Color::tovikTextTertiary);
  layout->addWidget(icon_, 0, Qt::AlignHCenter);
  for (ui::TextLabel* label : {title_, hint_}) {
    // Centres the text inside the label, while the icon is centred by its layout alignment.
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
  }
}

}  // namespace tovik::settings
