#pragma once

#include <QLayout>

#include <vector>

namespace tovik::ui {

// The layout of a SettingRow: a text column (title, optional subtitle 2 below it) on the
// leading side, the control at its size hint on the trailing side, at least 16 + 12 + 16
// between them, padded 16 × 11, everything centred vertically. The text column takes the
// width left over and wraps in it (height for width).
class SettingRowLayout final : public QLayout {
 public:
  // Items in order: title, subtitle (may be null), control (may be null).
  SettingRowLayout(QWidget* parent, QWidget* title, QWidget* subtitle, QWidget* control);
  ~SettingRowLayout() override;

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

  static constexpr int kPaddingX = 16, kPaddingY = 11;
  static constexpr int kSpacing = 16, kMinimumGap = 12, kLineSpacing = 2;

 private:
  QSize controlSize() const;
  int gapWidth() const;
  int textWidthFor(int width) const;
  int textHeightFor(int textWidth) const;

  QLayoutItem* title_;
  QLayoutItem* subtitle_;
  QLayoutItem* control_;
  std::vector<QLayoutItem*> items_;
};

}  // namespace tovik::ui
