#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tovik::ui {

class AnimatedValue;

// One segment of a picker: a transparent click target over its title (the picker draws), and
// for assistive technology a radio button named by the title, checked while selected.
class PickerSegment final : public QAbstractButton {
  Q_OBJECT

 public:
  PickerSegment(const QString& title, QWidget* parent);
  bool isSelected() const;

 protected:
  void paintEvent(QPaintEvent*) override {}
};

// The plain widget under SegmentedPicker<T>: segments by index. Titles (12 pt, semibold
// tovikText when selected, medium tovikTextSecondary otherwise) padded 12 × 5, 2 pt apart, on
// a tovikSurfaceSecondary track of radius 9 padded 2; the selected one sits on a tovikSurface
// card that glides between segments in Theme::quickSpring and fades in when nothing was
// selected. One focus stop: Left and Right choose the neighbouring segment.
class SegmentedPickerBase : public QWidget {
  Q_OBJECT

 public:
  explicit SegmentedPickerBase(QWidget* parent = nullptr);
  ~SegmentedPickerBase() override;

  void setTitles(const QStringList& titles);
  const QStringList& titles() const { return titles_; }
  // The selected segment, or nullopt (a selection matching no item). Unanimated unless asked.
  void setSelectedIndex(std::optional<int> index, bool animated = false);
  std::optional<int> selectedIndex() const { return selected_; }

  // A segment's frame: its title's width (semibold, so choosing never moves a segment) + 24.
  QRectF segmentRect(int index) const;
  // The card as drawn now (opacity 0: no card).
  QRectF cardRect() const;
  double cardOpacity() const;
  // How selected a segment's title looks now: 0 (medium, secondary) … 1 (semibold, text).
  double emphasis(int index) const;
  PickerSegment* segment(int index) const { return segments_.at(static_cast<std::size_t>(index)).get(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr double kPaddingX = 12, kPaddingY = 5, kTrackPadding = 2, kGap = 2, kTrackRadius = 9,
                          kCardRadius = 7, kFontSize = 12;

 signals:
  // The user chose a segment (click or arrow key); not emitted for setSelectedIndex.
  void segmentChosen(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void choose(int index);
  void moveCard(std::optional<int> from, std::optional<int> to, bool animated);
  void placeSegments();
  double titleWidth(int index) const;

  QStringList titles_;
  std::vector<std::unique_ptr<PickerSegment>> segments_;
  std::optional<int> selected_;
  std::unique_ptr<AnimatedValue> cardX_, cardWidth_, cardOpacity_;
  std::vector<std::unique_ptr<AnimatedValue>> emphasis_;
  bool keyboardFocus_ = false;
};

// Chooses one of a few values laid out side by side. The value stays with the caller:
// setSelection() shows it (unanimated unless asked; a value no item carries selects nothing),
// and a segment the user picks is reported through the handler.
template <class T>
class SegmentedPicker final : public SegmentedPickerBase {
 public:
  using Items = std::vector<std::pair<T, QString>>;

  SegmentedPicker(T selection, Items items, QWidget* parent = nullptr)
      : SegmentedPickerBase(parent), selection_(std::move(selection)), items_(std::move(items)) {
    QStringList titles;
    for (const auto& item : items_) titles << item.second;
    setTitles(titles);
    setSelectedIndex(indexOf(selection_));
    connect(this, &SegmentedPickerBase::segmentChosen, this, [this](int index) {
      selection_ = items_.at(static_cast<std::size_t>(index)).first;
      if (onChange_) onChange_(selection_);
    });
  }

  const T& selection() const { return selection_; }
  void setSelection(T value, bool animated = false) {
    selection_ = std::move(value);
    setSelectedIndex(indexOf(selection_), animated);
  }
  void onSelectionChanged(std::function<void(const T&)> handler) { onChange_ = std::move(handler); }

 private:
  std::optional<int> indexOf(const T& value) const {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item.first == value; });
    if (it == items_.end()) return std::nullopt;
    return static_cast<int>(it - items_.begin());
  }

  T selection_;
  Items items_;
  std::function<void(const T&)> onChange_;
};

}  // namespace tovik::ui
