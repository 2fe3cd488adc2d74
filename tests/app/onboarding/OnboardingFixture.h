#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/ui/OnboardingStyle.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::onboarding {

// The first-run window's background with one drawing on it, filling it: what a shot of an
// illustration stands on.
class Canvas final : public QWidget {
 public:
  Canvas(QWidget* content, QSize size) {
    setFixedSize(size);
    if (content) {
      content->setParent(this);
      content->setGeometry(rect());
    }
  }
  // Paints more over the canvas (pills, cards drawn by value types).
  std::function<void(QPainter&)> draw;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ui::Site::canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    if (draw) draw(painter);
  }
};

// Illustrations under test: the motion driver on virtual time (ControlsTest), shots in the dark
// appearance (the first-run window is always dark) kept for review.
class OnboardingTest : public ui::ControlsTest {
 protected:
  // A shot of `widget` (snapshot mode, scale 2), saved as snapshots/<Suite.Test>[-label].png.
  static QImage shot(QWidget& widget, const QString& label = {}) {
    return testing::renderForTest(widget, in(ui::Appearance::dark), label);
  }

  // How many pixels of `rect` (device-independent) differ from `background` by more than 24 in
  // some channel: the ink drawn there.
  static int inkIn(const QImage& image, const QRectF& rect, const QColor& background = ui::Site::canvas) {
    const double scale = image.devicePixelRatio();
    const QRect pixels(static_cast<int>(std::floor(rect.left() * scale)), static_cast<int>(std::floor(rect.top() * scale)),
                       static_cast<int>(std::ceil(rect.width() * scale)), static_cast<int>(std::ceil(rect.height() * scale)));
    int ink = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
      for (int x = pixels.left(); x <= pixels.right(); ++x) {
        if (!image.rect().contains(x, y)) continue;
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - background.red()) > 24 || std::abs(c.green() - background.green()) > 24 ||
            std::abs(c.blue() - background.blue()) > 24) {
          ++ink;
        }
      }
    }
    return ink;
  }
};

}  // namespace tovik::onboarding
