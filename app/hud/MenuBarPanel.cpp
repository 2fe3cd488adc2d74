/*
 * Places, shows and closes the menu-bar window. open picks the screen and settles the size, then
 * menuBarPanelPosition computes the corner from plain values alone. From then on activation
 * changes drive the panel, with wasActive_ recording whether it has had the focus since it was
 * last shown.
 */
#include "app/hud/MenuBarPanel.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "app/hud/MenuBarView.h"

namespace tovik::hud {

void closeMenuBarPanel() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->property(kMenuBarPanelProperty).toBool()) window->close();
  }
}

QPoint menuBarPanelPosition(std::optional<QRect> iconGeometry, QPoint pointer, QSize panel, QRect available) {
  QPoint at;
  if (iconGeometry && iconGeometry->isValid()) {
    // QRect::bottom() is the last row inside, hence the + 1 here and below. An icon at top 1050,
    // 30 high, puts a 300-high panel at 1080; if the available area ends there, it goes to 750
    // instead.
    at = QPoint(iconGeometry->center().x() - panel.width() / 2, iconGeometry->bottom() + 1);
    if (at.y() + panel.height() > available.bottom() + 1) at.setY(iconGeometry->top() - panel.height());
  } else {
    at = QPoint(pointer.x() - panel.width() / 2, pointer.y());
  }
  // std::clamp needs its upper bound not below the lower one. The inner max ensures that for a
  // panel larger than the screen, which then lines up with the left or top edge.
  at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - panel.width())));
  at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - panel.height())));
  return at;
}

MenuBarPanel::MenuBarPanel(MenuBarView* view)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), view_(view) {
  setProperty(kMenuBarPanelProperty, true);
  setWindowTitle(QStringLiteral("Tovik"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Ties the window to the layout's size hint, so it follows the view when its content changes
  // size.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(view_);
  view_->setFocusPolicy(Qt::ClickFocus);
}

void MenuBarPanel::open(std::optional<QRect> iconGeometry) {
  const QPoint pointer = QCursor::pos();
  const QPoint anchor = iconGeometry && iconGeometry->isValid() ? iconGeometry->center() : pointer;
  QScreen* screen = QGuiApplication::screenAt(anchor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  // Must come before the position is computed, which uses size().
  adjustSize();
  const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
  move(menuBarPanelPosition(iconGeometry, pointer, size(), available));
  show();
  raise();
  activateWindow();
  view_->setFocus(Qt::PopupFocusReason);
}

void MenuBarPanel::showEvent(QShowEvent* event) {
  // Forgets the previous showing, so an inactive report that arrives before the panel first gets
  // the focus does not close it.
  wasActive_ = false;
  QWidget::showEvent(event);
}

void MenuBarPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  // Once it had the focus, losing it is a click or a switch elsewhere: the panel goes.
  if (isActiveWindow()) {
    wasActive_ = true;
  } else if (wasActive_ && isVisible()) {
    close();
  }
}

}  // namespace tovik::hud
