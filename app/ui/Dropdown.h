#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

#include "app/ui/DropdownRules.h"
#include "app/ui/PushControl.h"

namespace tovik::ui {

// The shared face of the dropdowns, a plain widget by index: the current title (12 pt medium,
// tovikText, one line) and the up-down chevron (12, tovikTextSecondary), 8 apart, padded
// 11 × 6 on a radius-9 field, tovikSurfaceHover under the pointer and tovikSurfaceSecondary
// otherwise, switched at once. A click, Space, Return or Alt+Down opens a menu of checkable
// items anchored below it. Accessibility: a menu button named by its current title.
class DropdownField : public PushControl {
  Q_OBJECT

 public:
  explicit DropdownField(QWidget* parent = nullptr);
  ~DropdownField() override;

  void setTitle(const QString& title);
  const QString& title() const { return title_; }
  // A title wider than `width` is cut at its end with "…" on the face, which then keeps that
  // width (a device's long name must not squeeze its row's text); the menu and the accessible
  // name keep it whole. Unset: the face is as wide as its title.
  void setTitleWidthLimit(double width);
  // The menu's items in order, each with its tick.
  void setEntries(const QStringList& titles, const std::vector<bool>& ticked);
  const QStringList& entryTitles() const { return entryTitles_; }
  const std::vector<bool>& entryTicks() const { return entryTicks_; }

  // Opens the menu (what a click does); the open menu while it shows, else null.
  void openMenu();
  QMenu* openedMenu() const { return menu_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr double kPaddingX = 11, kPaddingY = 6, kSpacing = 8, kChevronSize = 12, kRadius = 9,
                          kFontSize = 12;

 signals:
  // The user chose menu item `index`; choices take effect without animation.
  void entryChosen(int index);

 protected:
  // Shows `items` in the menu, each ticked where `ticked(value)` holds, and `title` on the face.
  template <class T, class Ticked>
  void showItems(const dropdown::Items<T>& items, Ticked ticked, const QString& title) {
    QStringList titles;
    std::vector<bool> ticks;
    for (const auto& item : items) {
      titles << item.second;
      ticks.push_back(ticked(item.first));
    }
    setEntries(titles, ticks);
    setTitle(title);
  }

  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  double titleWidth() const;

  QString title_;
  double titleWidthLimit_ = 0;  // none
  QStringList entryTitles_;
  std::vector<bool> entryTicks_;
  QPointer<QMenu> menu_;
};

// Chooses one value. The value stays with the caller: setSelection() shows it; a menu choice,
// sets it and is reported through the handler (the ticked item keeps it: a single dropdown
// cannot be cleared).
template <class T>
class TovikDropdown final : public DropdownField {
 public:
  TovikDropdown(T selection, dropdown::Items<T> items, QWidget* parent = nullptr)
      : DropdownField(parent), selection_(std::move(selection)), items_(std::move(items)) {
    refresh();
    connect(this, &DropdownField::entryChosen, this, [this](int index) {
      const T& chosen = items_.at(static_cast<std::size_t>(index)).first;
      if (chosen == selection_) return;  // the ticked item: the same value, nothing changes
      selection_ = chosen;
      refresh();
      if (onChange_) onChange_(selection_);
    });
  }

  const T& selection() const { return selection_; }
  void setSelection(T value) {
    selection_ = std::move(value);
    refresh();
  }
  // Replaces the items (a list that changes while shown: the microphones), keeping the selection.
  void setItems(dropdown::Items<T> items) {
    items_ = std::move(items);
    refresh();
  }
  const dropdown::Items<T>& items() const { return items_; }
  void onSelectionChanged(std::function<void(const T&)> handler) { onChange_ = std::move(handler); }

 private:
  void refresh() {
    showItems(items_, [this](const T& value) { return value == selection_; }, dropdown::singleTitle(selection_, items_));
  }

  T selection_;
  dropdown::Items<T> items_;
  std::function<void(const T&)> onChange_;
};

// Chooses a set of values the user cannot empty. The values stay with the caller:
// setSelection() shows them as given; a menu choice turns an item on (the selection rebuilt in
// item order) or off (refused for the last chosen item) and reports the new selection.
template <class T>
class TovikMultiDropdown final : public DropdownField {
 public:
  TovikMultiDropdown(std::vector<T> selection, dropdown::Items<T> items, QWidget* parent = nullptr)
      : DropdownField(parent), selection_(std::move(selection)), items_(std::move(items)) {
    refresh();
    connect(this, &DropdownField::entryChosen, this, [this](int index) {
      std::vector<T> next = dropdown::multiChoose(selection_, items_, static_cast<std::size_t>(index));
      if (next == selection_) return;
      selection_ = std::move(next);
      refresh();
      if (onChange_) onChange_(selection_);
    });
  }

  const std::vector<T>& selection() const { return selection_; }
  void setSelection(std::vector<T> values) {
    selection_ = std::move(values);
    refresh();
  }
  void onSelectionChanged(std::function<void(const std::vector<T>&)> handler) { onChange_ = std::move(handler); }

 private:
  void refresh() {
    showItems(items_, [this](const T& value) { return dropdown::contains(selection_, value); },
              dropdown::multiTitle(selection_, items_));
  }

  std::vector<T> selection_;
  dropdown::Items<T> items_;
  std::function<void(const std::vector<T>&)> onChange_;
};

}  // namespace tovik::ui
