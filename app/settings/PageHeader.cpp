/*
 * Stacks a title label over an optional subtitle label in one vertical layout, with the spacing
 * and the bottom margin taken from the class's constants.
 */
#include "app/settings/PageHeader.h"

#include <QVBoxLayout>

#include "app/ui/TextLabel.h"

namespace tovik::settings {

PageHeader::PageHeader(const QString& title, std::optional<QString> subtitle, QWidget* parent)
    : QWidget(parent), title_(new ui::TextLabel(title, ui::Font::tovikTitle, ui::Color::tovikText, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, kBottomPadding);
  layout->setSpacing(kSpacing);
  layout->addWidget(title_);
  // Without a subtitle subtitle_ stays null, so callers of subtitleLabel() must check it.
  if (subtitle) {
    subtitle_ = new ui::TextLabel(*subtitle, ui::Font::tovikBody, ui::Color::tovikTextSecondary, this);
    layout->addWidget(subtitle_);
  }
}

}  // namespace tovik::settings
