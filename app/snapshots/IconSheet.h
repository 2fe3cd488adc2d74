#pragma once

#include <QWidget>

namespace tovik::snapshots {

// Every line icon in declaration order for review: six columns of 118 points, each cell the
// icon at 16, 24 and 48 points (bottom-aligned) above its name, on the window background.
// 770 points wide; the height follows the rows.
class IconSheet final : public QWidget {
 public:
  static constexpr int columns = 6;
  static constexpr double columnWidth = 118;
  static constexpr double columnGap = 6;
  static constexpr double rowGap = 10;
  static constexpr double padding = 16;
  static constexpr double sheetWidth = 770;

  explicit IconSheet(QWidget* parent = nullptr);

  int rows() const;
  double cellHeight() const;
  // The cell of the icon at `index` (declaration order), in the sheet's coordinates.
  QRectF cellRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovik::snapshots
