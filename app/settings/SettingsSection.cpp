/*
 * Stacks the parts of a settings page so that the gaps come out right as drawn, although a card's
 * widget is larger than the card. SettingsPage takes the shadow room off each gap and remembers
 * what it added last, so parts must be added from top to bottom. SettingsSection does the same
 * between its label and its card, and DividedRow lets a row and its divider show as one.
 */
#include "app/settings/SettingsSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ui/Card.h"
#include "app/ui/SectionLabel.h"
#include "app/ui/SettingRow.h"

namespace tovik::settings {

namespace PageMetrics {
int sideBleed() { return ui::Card::shadowRoom().left(); }
int bottomBleed() { return ui::Card::shadowRoom().bottom(); }
}  // namespace PageMetrics

namespace {

QWidget* inset(QWidget* widget) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(PageMetrics::sideBleed(), 0, ui::Card::shadowRoom().right(), 0);
  layout->addWidget(widget);
  return box;
}

}  // namespace

SettingsPage::SettingsPage(QWidget* parent, int spacing)
    : QWidget(parent), layout_(new QVBoxLayout(this)), spacing_(spacing) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

// `cardAbove` is the shadow room at the top of the part to come. With a spacing of 28 and, say, 12
// of room below the last card and 8 above the next, 28 - 12 - 8 leaves 8; larger rooms stop at 0.
void SettingsPage::addSpacingBefore(bool afterCard, int cardAbove) {
  if (empty_) return;
  layout_->addSpacing(std::max(0, spacing_ - (afterCard ? ui::Card::shadowRoom().bottom() : 0) - cardAbove));
}

void SettingsPage::addPart(QWidget* part) {
  addSpacingBefore(lastWasSection_);
  layout_->addWidget(inset(part));
  empty_ = false;
  lastWasSection_ = false;
}

void SettingsPage::addSection(QWidget* section) {
  // A section begins with its label, so only the room below a previous card counts.
  addSpacingBefore(lastWasSection_);
  layout_->addWidget(section);
  empty_ = false;
  lastWasSection_ = true;
}

void SettingsPage::addCard(QWidget* card) {
  addSpacingBefore(lastWasSection_, ui::Card::shadowRoom().top());
  layout_->addWidget(card);
  empty_ = false;
  lastWasSection_ = true;
}

DividedRow::DividedRow(QWidget* row, QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(new ui::RowDivider);
  setRow(row);
}

void DividedRow::setRow(QWidget* row) {
  // Destroying the old row also takes it out of the layout. It happens at once, so do not call
  // this from the old row's own signal.
  delete row_;
  row_ = row;
  if (row_) layout_->addWidget(row_);
}

SettingsSection::SettingsSection(const QString& title, QWidget* parent)
    : QWidget(parent), card_(new ui::Card(0)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(inset(new ui::SectionLabel(title)));
  layout->addSpacing(PageMetrics::kLabelToCard - ui::Card::shadowRoom().top());
  auto* rows = new QWidget;
  rows_ = new QVBoxLayout(rows);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  card_->setContent(rows);
  layout->addWidget(card_);
}

void SettingsSection::addRow(QWidget* row) {
  if (!empty_) rows_->addWidget(new ui::RowDivider);
  rows_->addWidget(row);
  empty_ = false;
}

DividedRow* SettingsSection::addOptionalRow(QWidget* row) {
  auto* optional = new DividedRow(row);
  optional->hide();
  rows_->addWidget(optional);
  empty_ = false;
  return optional;
}

}  // namespace tovik::settings
