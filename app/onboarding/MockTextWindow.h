#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace tovik::onboarding {

// The small text window of the welcome scene, 340 × 112 on the onboarding card: three window
// buttons, then `text` (15 pt, line spacing 3) at `textOpacity` with the caret "|" (light)
// right after its last character at `caret` opacity.
class MockTextWindow {
 public:
  MockTextWindow(QString text, double textOpacity, double caret)
      : text_(std::move(text)), textOpacity_(textOpacity), caret_(caret) {}

  static constexpr QSizeF kSize{340, 112};
  static constexpr double kPadding = 16, kRadius = 14;
  void paint(QPainter& painter, QPointF origin) const;

 private:
  QString text_;
  double textOpacity_;
  double caret_;
};

}  // namespace tovik::onboarding
