/*
 * Draws the closed face of a dropdown and opens its menu from stored titles and ticks. Title and
 * entries are set separately, and a menu copies the entries when it opens, so later changes show
 * only at the next opening. Choosing an item only emits its index: the ticks and title stay as
 * they are until the owner sets them again. Measuring and painting share the same paddings and
 * font, so they must change together.
 */
#include "app/ui/Dropdown.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/IconShape.h"
#include "app/ui/Text.h"
#include "app/ui/Theme.h"

namespace tovik::ui {
namespace {
constexpr Font kTitleFont{DropdownField::kFontSize, FontWeight::medium};
}

DropdownField::DropdownField(QWidget* parent) : PushControl(parent) {
  // Fixed both ways makes sizeHint() the size layouts give, so whatever changes the title's width
  // must call updateGeometry().
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, &DropdownField::openMenu);
}

DropdownField::~DropdownField() {
  if (menu_) menu_->deleteLater();
}

void DropdownField::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  setText(title);  // the accessible name follows what the field shows
  updateGeometry();
  update();
}

void DropdownField::setTitleWidthLimit(double width) {
  titleWidthLimit_ = width;
  updateGeometry();
  update();
}

// A limit of 0 or less means none. With a limit of 120, a title 200 wide counts as 120 and one 80
// wide stays 80.
double DropdownField::titleWidth() const {
  const double width = TextMetrics(kTitleFont).width(title_);
  return titleWidthLimit_ > 0 ? std::min(width, titleWidthLimit_) : width;
}

void DropdownField::setEntries(const QStringList& titles, const std::vector<bool>& ticked) {
  entryTitles_ = titles;
  entryTicks_ = ticked;
  // One tick per title: missing ticks become false and extra ones are dropped, which keeps the
  // indexing in openMenu() in range.
  entryTicks_.resize(static_cast<std::size_t>(titles.size()), false);
}

void DropdownField::openMenu() {
  if (menu_) menu_->deleteLater();
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (int i = 0; i < entryTitles_.size(); ++i) {
    QAction* action = menu->addAction(entryTitles_[i]);
    action->setCheckable(true);
    action->setChecked(entryTicks_[static_cast<std::size_t>(i)]);
    // The menu closes before the choice applies, so a handler may rebuild anything.
    connect(action, &QAction::triggered, this, [this, i] { emit entryChosen(i); });
  }
  menu_ = menu;
  // popup() returns at once, so the menu must outlive this call; it deletes itself on closing,
  // which resets menu_ to null.
  menu->popup(mapToGlobal(QPoint(0, height())));
}

QSize DropdownField::sizeHint() const {
  TextMetrics metrics(kTitleFont);
  const double width = titleWidth() + kSpacing + kChevronSize + 2 * kPaddingX;
  const double height = std::max(metrics.lineHeight(), kChevronSize) + 2 * kPaddingY;
  // Rounded up so the title never loses a fraction: 60.3 + 8 + 12 + 22 = 102.3 gives 103.
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void DropdownField::keyPressEvent(QKeyEvent* event) {
  const bool altDown = event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier);
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || altDown) {
    openMenu();
    return;
  }
  PushControl::keyPressEvent(event);
}

void DropdownField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  const Shape shape = Shape::roundedRect(kRadius);
  fillShape(painter, shape, bounds,
            (isHovering() ? Color::tovikSurfaceHover : Color::tovikSurfaceSecondary).resolve(this));
  const QRectF content = bounds.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
  const double chevronLeft = content.right() - kChevronSize;
  painter.setPen(Color::tovikText.resolve(this));
  // The reverse of sizeHint(): a field 103 wide leaves the title 103 - 22 - 12 - 8 = 61.
  const double titleRoom = chevronLeft - kSpacing - content.left();
  drawText(painter, kTitleFont, QRectF(content.left(), content.top(), titleRoom, content.height()),
           Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
           titleWidthLimit_ > 0 ? TextMetrics(kTitleFont).elided(title_, titleRoom) : title_);
  paintIcon(painter, TovikIconName::chevronUpDown,
            QRectF(chevronLeft, content.center().y() - kChevronSize / 2, kChevronSize, kChevronSize),
            Color::tovikTextSecondary.resolve(this));
  if (showsFocusRing()) {
    paintFocusRing(painter, shape, bounds, Color::tovikText.resolve(this), Color::tovikBackground.resolve(this));
  }
}

}  // namespace tovik::ui
