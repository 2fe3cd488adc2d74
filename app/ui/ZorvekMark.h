#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "app/ui/SVGPath.h"
#include "app/ui/TovikIcon.h"

class QPainter;

namespace tovik::ui {

// The brand mark: one filled single-colour drawing, path data in an 18 × 15 box, that takes
// whatever tint it is drawn in. The settings sidebar, the menu bar and the first-run window
// all draw this one path.
namespace ZorvekMark {
inline constexpr QSizeF kBox{18, 15};
const PathData& path();
// Fills the mark in `color`, fitted into `frame` with its aspect kept and centred.
void paint(QPainter& painter, const QRectF& frame, const QColor& color);
}  // namespace ZorvekMark

// The mark as a view: `height` points high in a frame `width` wide, in the tint. Decorative:
// hidden from accessibility.
class ZorvekMarkView final : public QWidget {
  Q_OBJECT

 public:
  ZorvekMarkView(IconColor tint, double height, double width, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IconColor tint_;
  double height_;
};

}  // namespace tovik::ui
