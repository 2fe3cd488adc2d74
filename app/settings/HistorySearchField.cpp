/*
 * Draws a rounded search box with an icon and lays a transparent line edit over the space that is
 * left. textRect is the shared geometry: resizeEvent places the edit there and paintEvent draws
 * the snapshot placeholder in the same rectangle. Colours are resolved on each paint, so the
 * edit's palette follows them.
 */
#include "app/settings/HistorySearchField.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include "app/settings/SettingsText.h"
#include "app/settings/TovikTextField.h"
#include "app/ui/Fonts.h"
#include "app/ui/IconShape.h"
#include "app/ui/Shapes.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/Text.h"
#include "app/ui/Theme.h"

namespace tovik::settings {

HistorySearchField::HistorySearchField(QWidget* parent)
    : QWidget(parent), edit_(new SnapshotLineEdit(this)) {
  const QString placeholder = qtr("Поиск по тексту");
  edit_->setFrame(false);
  edit_->setPlaceholderText(placeholder);
  edit_->setAccessibleName(placeholder);
  edit_->setFont(ui::Font::tovikBody.qfont());
  edit_->setAttribute(Qt::WA_TranslucentBackground);
  edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
  // Focus given to this widget goes on to the edit, so callers can focus the field without knowing
  // its inner parts.
  setFocusProxy(edit_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HistorySearchField::sizeHint() const {
  const int height = QFontMetrics(ui::Font::tovikBody.qfont()).height() + 2 * kPaddingY;
  return {240, height};
}

QSize HistorySearchField::minimumSizeHint() const {
  // The icon, its gap and both paddings, plus 40 for text: 22 + 14 + 8 + 40 = 84.
  return {2 * kPaddingX + kIconSize + kIconSpacing + 40, sizeHint().height()};
}

// At a width of 240 the text starts at 11 + 14 + 8 = 33 and is 240 - 33 - 11 = 196 wide.
QRect HistorySearchField::textRect() const {
  return rect().adjusted(kPaddingX + kIconSize + kIconSpacing, kPaddingY, -kPaddingX, -kPaddingY);
}

void HistorySearchField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  edit_->setGeometry(textRect());
}

void HistorySearchField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  const ui::Shape shape = ui::Shape::roundedRect(9);
  ui::fillShape(painter, shape, box, ui::Color::tovikSurface.resolve(this));
  ui::strokeInside(painter, shape, box, 1, ui::Color::tovikSeparator.resolve(this));
  const QColor tertiary = ui::Color::tovikTextTertiary.resolve(this);
  const QRectF icon(kPaddingX, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
  ui::paintIcon(painter, ui::TovikIconName::search, icon, tertiary);

  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text, ui::Color::tovikText.resolve(this));
  palette.setColor(QPalette::PlaceholderText, tertiary);
  // Setting a palette asks for another repaint, so doing it unconditionally from within a paint
  // would keep the field repainting.
  if (palette != edit_->palette()) edit_->setPalette(palette);

  if (!ui::snapshotMode(this)) return;
  painter.setPen(tertiary);
  ui::drawText(painter, ui::Font::tovikBody, textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               edit_->placeholderText());
}

}  // namespace tovik::settings
