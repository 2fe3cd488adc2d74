/*
 * Merges a new list of keys into the rows already there. setRows() works out the next order from
 * kept, new and departing entries, and arrange() rebuilds the layout from it. A row and its
 * divider share one cell inside a RevealBox, so they open and close together. A departing entry
 * stays in entries_ until its box reports that it is hidden and gone() removes it; without an
 * animation it is dropped within setRows().
 */
#include "app/settings/RowList.h"

#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

#include "app/ui/RevealBox.h"
#include "app/ui/SettingRow.h"

namespace tovik::settings {

RowList::RowList(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

RowList::Entry RowList::make(const Uuid& key, QWidget* row, bool shown) {
  auto* cell = new QWidget;
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* divider = new ui::RowDivider;
  column->addWidget(divider);
  column->addWidget(row);
  auto* box = new ui::RevealBox(cell, shown, this);
  return {key, box, row, divider, false};
}

void RowList::setRows(const std::vector<Uuid>& keys, const Make& makeRow, const Keep& keep,
                      const std::optional<ui::Animation>& animation) {
  const std::unordered_set<Uuid> listed(keys.begin(), keys.end());
  std::vector<Entry> old = std::move(entries_);
  std::vector<bool> placed(old.size(), false);
  std::vector<Entry> next;
  std::vector<std::size_t> arriving;  // indexes in `next`
  // Rows that go stay where they were among the others until they have gone.
  std::size_t scan = 0;
  // Carries over the gone rows that stood before old position `end`. With old rows A B C and keys
  // A C, finding C at 2 first places B, so the order stays A B C while B closes.
  const auto placeGoneUpTo = [&](std::size_t end) {
    for (; scan < end; ++scan) {
      if (placed[scan] || (!old[scan].leaving && listed.count(old[scan].key))) continue;
      next.push_back(old[scan]);
      placed[scan] = true;
    }
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A leaving entry is not matched: a key that comes back while its old row is closing gets a
    // new row.
    const auto found = std::find_if(old.begin(), old.end(),
                                    [&](const Entry& e) { return !e.leaving && e.key == keys[i]; });
    if (found == old.end()) {
      arriving.push_back(next.size());
      // With an animation the box starts closed and is opened at the end, once it is in the
      // layout.
      next.push_back(make(keys[i], makeRow(i), !animation));
      continue;
    }
    const auto at = static_cast<std::size_t>(found - old.begin());
    placeGoneUpTo(at);
    Entry kept = *found;
    placed[at] = true;
    if (!keep(kept.row, i)) {
      // Replaced in place: the cell keeps its place and its divider.
      QWidget* fresh = makeRow(i);
      // The layout hands back the replaced row's item, which is ours to delete.
      delete kept.divider->parentWidget()->layout()->replaceWidget(kept.row, fresh);
      kept.row->hide();
      kept.row->deleteLater();
      kept.row = fresh;
      fresh->show();
    }
    next.push_back(kept);
  }
  placeGoneUpTo(old.size());
  entries_ = std::move(next);
  for (Entry& entry : entries_) {
    // Entries already on their way out keep the animation they began with.
    if (!entry.leaving && !listed.count(entry.key)) leave(entry, animation);
  }
  // leave() clears the box of a row dropped at once; such entries must go before arrange() uses
  // the boxes.
  std::erase_if(entries_, [](const Entry& e) { return e.leaving && !e.box; });
  arrange();
  // The erase above removes entries only without an animation, when these indexes go unused.
  for (std::size_t index : arriving) {
    if (animation) entries_[index].box->setShown(true, animation);
  }
}

void RowList::leave(Entry& entry, const std::optional<ui::Animation>& animation) {
  entry.leaving = true;
  if (!animation) {
    // At once; later, as this may run inside the row's own click.
    entry.box->hide();
    entry.box->deleteLater();
    entry.box = nullptr;
    return;
  }
  ui::RevealBox* box = entry.box;
  // Captures the box, not the entry, because the next setRows() moves the entries to another
  // vector.
  box->setOnHidden([this, box] { gone(box); });
  box->setShown(false, animation);
}

void RowList::gone(ui::RevealBox* box) {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [box](const Entry& e) { return e.box == box; });
  if (found == entries_.end()) return;
  entries_.erase(found);
  box->deleteLater();
  arrange();
}

// Deleting a layout item leaves its widget alive, so the boxes can be added again in the new
// order.
void RowList::arrange() {
  while (QLayoutItem* item = layout_->takeAt(0)) delete item;
  bool first = true;
  for (const Entry& entry : entries_) {
    layout_->addWidget(entry.box);
    // A leaving row at the top counts as the first, so the row below it keeps its divider until
    // gone() arranges again.
    entry.divider->setVisible(!first);
    first = false;
  }
  updateGeometry();
}

std::vector<QWidget*> RowList::rows() const {
  std::vector<QWidget*> shown;
  for (const Entry& entry : entries_) {
    if (!entry.leaving) shown.push_back(entry.row);
  }
  return shown;
}

ui::RevealBox* RowList::boxOf(const QWidget* row) const {
  for (const Entry& entry : entries_) {
    if (entry.row == row) return entry.box;
  }
  return nullptr;
}

std::size_t RowList::leavingCount() const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.leaving; }));
}

}  // namespace tovik::settings
