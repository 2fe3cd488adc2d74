/*
 * Stacks an upper-cased title and an optional detail line in a column with fixed spacing and
 * margins.
 */
#include "app/ui/SectionLabel.h"

#include <QVBoxLayout>

#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

namespace tovik::ui {

SectionLabel::SectionLabel(const QString& title, std::optional<QString> detail, QWidget* parent)
    : QWidget(parent), title_(new TextLabel(title.toUpper(), Font::tovikSectionLabel, Color::tovikTextSecondary)) {
  title_->setLetterSpacing(kKerning);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(3);
  layout->setContentsMargins(4, 0, 4, 0);
  // The labels are created without a parent; adding them to this widget's layout makes them its
  // children.
  layout->addWidget(title_);
  if (detail) {
    detail_ = new TextLabel(*detail, Font::tovikCaption, Color::tovikTextTertiary);
    layout->addWidget(detail_);
  }
}

}  // namespace tovik::ui
