#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>

#include "app/ui/Theme.h"

namespace tovik::testing {

// Paints tovikBackground on its left half and tovikText on its right half (40 × 20), and
// remembers what it painted last and how often, so a test sees both the pixels real painting
// produced and that a repaint happened.
class TokenProbe final : public QWidget {
 public:
  explicit TokenProbe(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(40, 20); }
  int paints = 0;
  QColor lastBackground, lastText;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    lastBackground = ui::Color::tovikBackground.resolve(this);
    lastText = ui::Color::tovikText.resolve(this);
    QPainter p(this);
    p.fillRect(QRectF(0, 0, 20, 20), lastBackground);
    p.fillRect(QRectF(20, 0, 20, 20), lastText);
  }
};

}  // namespace tovik::testing
