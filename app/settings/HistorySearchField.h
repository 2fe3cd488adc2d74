#pragma once

#include <QLineEdit>
#include <QWidget>

namespace tovik::settings {

// The history page's search field: the search icon (14, tertiary) and a frameless line edit,
// 8 apart, padded 11 × 8 on a tovikSurface rounded rectangle (radius 9) with a 1-pt
// tovikSeparator border inside it. In snapshot mode the placeholder shows as still text.
class HistorySearchField final : public QWidget {
  Q_OBJECT

 public:
  explicit HistorySearchField(QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr int kPaddingX = 11, kPaddingY = 8, kIconSize = 14, kIconSpacing = 8;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect textRect() const;
  QLineEdit* edit_;
};

}  // namespace tovik::settings
