/*
 * Paints the icon catalogue as a fixed grid, with no layout or child widgets. The constructor
 * fixes the widget's size from the row count and cell height, and paintEvent places each icon
 * through cellRect, which uses the same measures, so the drawing and the size agree.
 */
#include "app/snapshots/IconSheet.h"

#include <QPainter>

#include <cmath>

#include "app/ui/IconShape.h"
#include "app/ui/TovikIconCatalog.h"
#include "app/ui/Text.h"
#include "app/ui/Theme.h"

namespace tovik::snapshots {
namespace {

using namespace tovik::ui;

// Keep these ascending: cellHeight and paintEvent take the last entry as the height of the icon
// row. One cell's icons span 16 + 8 + 24 + 8 + 48 = 104 points, inside the 118 of a column.
constexpr double kIconSizes[] = {16, 24, 48};
constexpr double kIconSpacing = 8;
constexpr double kNameSpacing = 4;
constexpr Font kNameFont(10, FontWeight::regular);

}  // namespace

IconSheet::IconSheet(QWidget* parent) : QWidget(parent) {
  const double height = 2 * padding + rows() * cellHeight() + (rows() - 1) * rowGap;
  setFixedSize(static_cast<int>(sheetWidth), static_cast<int>(std::ceil(height)));
}

// Rounds up so that a partly filled last row counts: 13 icons would give (13 + 5) / 6 = 3 rows.
int IconSheet::rows() const { return static_cast<int>((kTovikIconCount + columns - 1) / columns); }

double IconSheet::cellHeight() const { return kIconSizes[2] + kNameSpacing + TextMetrics(kNameFont).lineHeight(); }

QRectF IconSheet::cellRect(int index) const {
  const int column = index % columns;
  const int row = index / columns;
  return {padding + column * (columnWidth + columnGap), padding + row * (cellHeight() + rowGap), columnWidth,
          cellHeight()};
}

void IconSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Color::tovikBackground.resolve(this));
  const QColor ink = Color::tovikText.resolve(this);
  const QColor nameColor = Color::tovikTextSecondary.resolve(this);
  const double iconRow = kIconSizes[2];
  int index = 0;
  for (TovikIconName name : allTovikIconNames()) {
    const QRectF cell = cellRect(index++);
    double x = cell.left();
    for (double size : kIconSizes) {
      // Smaller icons start lower so that all share a bottom edge: the 16-point one begins 48 - 16
      // = 32 below the cell's top.
      paintIcon(painter, name, QRectF(x, cell.top() + iconRow - size, size, size), ink);
      x += size + kIconSpacing;
    }
    painter.setPen(nameColor);
    const QRectF nameRect(cell.left(), cell.top() + iconRow + kNameSpacing, columnWidth,
                          cell.height() - iconRow - kNameSpacing);
    drawText(painter, kNameFont, nameRect, Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(rawValue(name)));
  }
}

}  // namespace tovik::snapshots
