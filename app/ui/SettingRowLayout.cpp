/*
 * Places a row's title, subtitle and control by hand arithmetic on the padding and gap constants.
 * textWidthFor and textHeightFor are the shared measurements: heightForWidth uses them to ask for
 * a height and setGeometry uses them again to place the text, so a change to one must keep both in
 * step. sizeHint works the other way, from the unwrapped text out to a width.
 */
#include "app/ui/SettingRowLayout.h"

#include <QWidget>

#include <algorithm>

namespace tovik::ui {

SettingRowLayout::SettingRowLayout(QWidget* parent, QWidget* title, QWidget* subtitle, QWidget* control)
    : QLayout(parent), title_(new QWidgetItem(title)), subtitle_(subtitle ? new QWidgetItem(subtitle) : nullptr),
      control_(control ? new QWidgetItem(control) : nullptr) {
  // The padding is part of the arithmetic below, so margins of the layout's own would not be
  // reflected in it.
  setContentsMargins(0, 0, 0, 0);
  for (QLayoutItem* item : {title_, subtitle_, control_}) {
    if (item) items_.push_back(item);
  }
  // The items are built directly instead of through addWidget, so the widgets have to be handed to
  // the layout's parent here.
  for (QWidget* w : {title, subtitle, control}) {
    if (w) addChildWidget(w);
  }
}

// title_, subtitle_ and control_ point at the same items as items_, so deleting through the list
// frees each one once. A QWidgetItem does not own its widget.
SettingRowLayout::~SettingRowLayout() {
  for (QLayoutItem* item : items_) delete item;
}

// The three items are fixed at construction.
void SettingRowLayout::addItem(QLayoutItem* item) { delete item; }

QLayoutItem* SettingRowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* SettingRowLayout::takeAt(int) { return nullptr; }

int SettingRowLayout::count() const { return static_cast<int>(items_.size()); }

QSize SettingRowLayout::controlSize() const { return control_ ? control_->sizeHint() : QSize(0, 0); }

int SettingRowLayout::gapWidth() const { return control_ ? kSpacing + kMinimumGap + kSpacing : 0; }

// With a width of 400 and a control 50 wide, the text gets 400 - 32 - 44 - 50 = 274.
int SettingRowLayout::textWidthFor(int width) const {
  return std::max(0, width - 2 * kPaddingX - gapWidth() - controlSize().width());
}

// Both text widgets must support height for width, since a plain QWidget answers -1 and would
// spoil the sum.
int SettingRowLayout::textHeightFor(int textWidth) const {
  int height = title_->heightForWidth(textWidth);
  if (subtitle_) height += kLineSpacing + subtitle_->heightForWidth(textWidth);
  return height;
}

QSize SettingRowLayout::sizeHint() const {
  int textWidth = title_->sizeHint().width();
  if (subtitle_) textWidth = std::max(textWidth, subtitle_->sizeHint().width());
  const int width = 2 * kPaddingX + textWidth + gapWidth() + controlSize().width();
  return {width, heightForWidth(width)};
}

// Narrower than its hint the text wraps; the least height is the unwrapped one (the real
// height comes from heightForWidth).
QSize SettingRowLayout::minimumSize() const {
  return {2 * kPaddingX + gapWidth() + controlSize().width(), sizeHint().height()};
}

int SettingRowLayout::heightForWidth(int width) const {
  return 2 * kPaddingY + std::max(textHeightFor(textWidthFor(width)), controlSize().height());
}

void SettingRowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const int textWidth = textWidthFor(rect.width());
  const int inner = rect.height() - 2 * kPaddingY;
  const int left = rect.x() + kPaddingX, top = rect.y() + kPaddingY;
  // Centres the text block as a whole, title and subtitle together, in the padded height.
  int y = top + (inner - textHeightFor(textWidth)) / 2;
  const int titleHeight = title_->heightForWidth(textWidth);
  title_->setGeometry(QRect(left, y, textWidth, titleHeight));
  if (subtitle_) {
    y += titleHeight + kLineSpacing;
    subtitle_->setGeometry(QRect(left, y, textWidth, subtitle_->heightForWidth(textWidth)));
  }
  if (control_) {
    const QSize size = controlSize();
    // QRect::right() is x + width - 1, hence the + 1. In a row 400 wide at x = 0, a control 50
    // wide starts at 334, which is 44 past the text column's end at 290.
    control_->setGeometry(
        QRect(rect.right() + 1 - kPaddingX - size.width(), top + (inner - size.height()) / 2, size.width(), size.height()));
  }
}

}  // namespace tovik::ui
