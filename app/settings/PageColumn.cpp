/*
 * Stacks a page's parts and cards in one column, with gaps measured between drawn edges and not
 * between widget edges. layOut() serves both measuring and placing, so the height reported for a
 * width matches the placement at that width. Resizes and layout requests from children place
 * everything again.
 */
#include "app/settings/PageColumn.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "app/ui/Card.h"
#include "app/ui/RevealBox.h"

namespace tovik::settings {
namespace {

int heightOf(const QWidget* widget, int width) {
  // A negative answer means no height for this width, and the size hint is used instead.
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
  // setParent() hides a widget, and layOut() skips hidden ones.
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
  double y = 0;
  bool first = true;
  double roomAbove = 0;  // the shadow room below the part before, as far as that part is there
  for (const Item& item : items_) {
    if (item.widget->isHidden()) continue;
    // A part coming or going takes its share of its gap and of its shadow room (its height
    // already follows its room), so the parts below move smoothly with it.
    const auto* reveal = qobject_cast<const ui::RevealBox*>(item.widget);
    const double share = reveal ? reveal->room() : 1;
    // Shadow rooms count as part of the gap. Between two cards with rooms of 12 below and 8 above,
    // a gap of 28 leaves 8, while a gap of 10 gives -10 and lets the shadows overlap.
    const double gap = first ? 0 : item.gap - roomAbove - (item.card ? room.top() : 0);
    const int x = item.card ? 0 : room.left();
    const int w = std::max(0, item.card ? width : width - room.left() - room.right());
    const int h = heightOf(item.widget, w);
    const double top = y + share * gap;
    if (place) item.widget->setGeometry(x, static_cast<int>(std::lround(top)), w, h);
    y = top + h;
    // A part half revealed passes on half its own room and half of what was above it, so the next
    // gap changes without a jump.
    roomAbove = share * (item.card ? room.bottom() : 0) + (1 - share) * roomAbove;
    // A fully closed part does not count as the first, so the next one still starts without a gap.
    if (share > 0) first = false;
  }
  return std::max(0, static_cast<int>(std::lround(y)));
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
  // A child's size has changed: the parent hears of it, and the column is placed again even if its
  // own size stays.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    layOut(width(), true);
  }
  return QWidget::event(event);
}

void PageColumn::resizeEvent(QResizeEvent* event) { layOut(event->size().width(), true); }

}  // namespace tovik::settings
