/*
 * Builds a row from a title, an optional subtitle and a control, leaving their placement to a
 * dedicated layout, and a divider one pixel high that is inset on the left.
 */
#include "app/ui/SettingRow.h"

#include <QPainter>

#include <algorithm>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/SettingRowLayout.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

namespace tovik::ui {

SettingRow::SettingRow(const QString& title, std::optional<QString> subtitle, QWidget* control, QWidget* parent)
    : QWidget(parent), title_(new TextLabel(title, Font::tovikBody, Color::tovikText, this)), control_(control) {
  if (subtitle) subtitle_ = new TextLabel(*subtitle, Font::tovikCaption, Color::tovikTextSecondary, this);
  setLayout(new SettingRowLayout(this, title_, subtitle_, control_));
}

RowDivider::RowDivider(QWidget* parent) : QWidget(parent) {
  installControlAccessibility();
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(1);
}

void RowDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // In a divider no wider than the inset, max() gives an empty rectangle instead of one with
  // negative width.
  painter.fillRect(QRectF(kInset, 0, std::max(0, width() - kInset), 1), Color::tovikSeparator.resolve(this));
}

}  // namespace tovik::ui
