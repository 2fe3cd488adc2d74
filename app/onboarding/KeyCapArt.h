#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <variant>

class QPainter;

namespace tovik::onboarding {

// A keyboard key drawn in the illustrations: a dark side under a face that moves down as the
// key is pressed. Painted, never read out (the scenes that hold it are hidden from
// accessibility).
class KeyCapArt {
 public:
  // A key labelled with a short text ("Alt"), or the function key: "fn" at the top right and
  // the globe at the bottom left.
  struct Glyph {
    QString text;
  };
  struct Fn {};
  using Face = std::variant<Glyph, Fn>;

  // `size` is the side of the face; `pressed` runs from 0 (up) to 1 (fully down).
  KeyCapArt(Face face, double size, double pressed, QColor tint)
      : face_(std::move(face)), size_(size), pressed_(pressed), tint_(tint) {}

  // size wide and 1.07 × size high (the side shows 0.07 × size under an unpressed face).
  QSizeF frameSize() const { return {size_, size_ * 1.07}; }
  void paint(QPainter& painter, QPointF origin) const;

  // Both thresholds are strict: the tint shows on the border only above 0.01 (at 0.6 × pressed
  // opacity), on the label only above 0.5; below, Site.line and Site.fg.
  static QColor borderColor(double pressed, QColor tint);
  static QColor labelColor(double pressed, QColor tint);

 private:
  void paintLabel(QPainter& painter, const QRectF& face) const;

  Face face_;
  double size_;
  double pressed_;
  QColor tint_;
};

}  // namespace tovik::onboarding
