#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

// What the dropdowns show and do, as pure functions over (value, title) items in menu order.
namespace tovik::ui::dropdown {

template <class T>
using Items = std::vector<std::pair<T, QString>>;

template <class T>
bool contains(const std::vector<T>& values, const T& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// One value: the title of the first item carrying it; empty when none does.
template <class T>
QString singleTitle(const T& selection, const Items<T>& items) {
  for (const auto& item : items) {
    if (item.first == selection) return item.second;
  }
  return {};
}

// A set of values: the chosen items' titles in item order; from three on the first two and
// " +" the rest ("A, B +2").
template <class T>
QString multiTitle(const std::vector<T>& selection, const Items<T>& items) {
  QStringList titles;
  for (const auto& item : items) {
    if (contains(selection, item.first)) titles << item.second;
  }
  if (titles.size() < 3) return titles.join(QStringLiteral(", "));
  return titles.mid(0, 2).join(QStringLiteral(", ")) + QStringLiteral(" +") + QString::number(titles.size() - 2);
}

// Choosing an unticked item: the selection is rebuilt in item order from the old values plus
// this one, so repeats and values no item carries drop out.
template <class T>
std::vector<T> multiTurnOn(const std::vector<T>& selection, const Items<T>& items, const T& value) {
  std::vector<T> result;
  for (const auto& item : items) {
    if (item.first == value || contains(selection, item.first)) result.push_back(item.first);
  }
  return result;
}

// How many distinct values carried by items are chosen: what a turn-off may not take to 0.
template <class T>
int chosenItemCount(const std::vector<T>& selection, const Items<T>& items) {
  return static_cast<int>(std::count_if(items.begin(), items.end(),
                                        [&](const auto& item) { return contains(selection, item.first); }));
}

// Choosing a ticked item: every copy of its value goes, the rest keep their order; refused
// (selection unchanged) while fewer than two distinct item values are chosen, so the last real
// choice stays even when the selection holds repeats or values no item carries.
template <class T>
std::vector<T> multiTurnOff(const std::vector<T>& selection, const Items<T>& items, const T& value) {
  if (chosenItemCount(selection, items) < 2) return selection;
  std::vector<T> result;
  for (const T& v : selection) {
    if (!(v == value)) result.push_back(v);
  }
  return result;
}

// The menu choice of item `index` on a multi dropdown: a turn-on or a turn-off.
template <class T>
std::vector<T> multiChoose(const std::vector<T>& selection, const Items<T>& items, std::size_t index) {
  const T& value = items.at(index).first;
  return contains(selection, value) ? multiTurnOff(selection, items, value) : multiTurnOn(selection, items, value);
}

}  // namespace tovik::ui::dropdown
