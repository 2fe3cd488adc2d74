#include "app/settings/PageColumn.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

#include "app/ui/Card.h"

namespace tovik::settings {
namespace {

int heightOf(const QWidget* widget, int width) {
  const int forWidth = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
  const int height = forWidth >= 0 ? forWidth : widget->sizeHint().height();
  return std::max({height, widget->minimumHeight(), 0});
}

}  // namespace

PageColumn::PageColumn(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void PageColumn::addPart(QWidget* part, int gap) {
  part->setParent(this);
  items_.push_back({part, false, gap});
  part->show();
  updateGeometry();
}

void PageColumn::addCard(QWidget* card, int gap) {
  card->setParent(this);
  items_.push_back({card, true, gap});
  card->show();
  updateGeometry();
}

int PageColumn::layOut(int width, bool place) const {
  const QMargins room = ui::Card::shadowRoom();
  int y = 0;
  bool first = true;
  bool afterCard = false;
  for (const Item& item : items_) {
    if (item.widget->isHidden()) continue;
    if (!first) y += item.gap - (afterCard ? room.bottom() : 0) - (item.card ? room.top() : 0);
    const int x = item.card ? 0 : room.left();
    const int w = std::max(0, item.card ? width : width - room.left() - room.right());
    const int h = heightOf(item.widget, w);
    if (place) item.widget->setGeometry(x, y, w, h);
    y += h;
    first = false;
    afterCard = item.card;
  }
  return std::max(0, y);
}

void PageColumn::relayout() {
  updateGeometry();
  layOut(width(), true);
}

int PageColumn::heightForWidth(int width) const { return layOut(width, false); }

QSize PageColumn::sizeHint() const {
  const int width = 576;
  return {width, heightForWidth(width)};
}

QSize PageColumn::minimumSizeHint() const { return {0, 0}; }

bool PageColumn::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    layOut(width(), true);
  }
  return QWidget::event(event);
}

void PageColumn::resizeEvent(QResizeEvent* event) { layOut(event->size().width(), true); }

}  // namespace tovik::settings
