#pragma once

#include <QApplication>
#include <QImage>
#include <QVBoxLayout>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>

#include "app/snapshots/RenderWidget.h"
#include "tests/app/support/ImageChecks.h"
#include "app/ui/Appearance.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Theme.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"

namespace tovik::ui {

// Controls under test: an installed motion driver on virtual time, a light application, and
// a helper to show a control in a window of its own for pointer and keyboard events.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppearanceState::shared().setChoice(AppearanceChoice::system);
    AppearanceState::shared().setSystemAppearance(Appearance::light);
  }

  // Render options in an appearance (at scale 2), optionally at a motion time.
  static snapshots::RenderOptions in(Appearance appearance, std::optional<double> motionTime = std::nullopt) {
    return {appearance, 2, motionTime};
  }

  // Shows `window` and waits until the window system has it active (keyboard focus works).
  // No control counts as under the pointer (a new window can appear where the last one had it).
  static void showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (QWidget* child : window.findChildren<QWidget*>()) hover(child, false);
  }

  // The pointer entering or leaving `widget`, as the window system reports it. (The offscreen
  // platform's own pointer is shared by every window a test opens, so tests say it directly.)
  static void hover(QWidget* widget, bool inside) {
    if (inside) {
      const QPointF local = QRectF(widget->rect()).center();
      QEnterEvent enter(local, local, widget->mapToGlobal(local));
      QApplication::sendEvent(widget, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(widget, &leave);
    }
  }

  // `top` at `alpha` over an opaque `bottom`: what a translucent fill shows on the window.
  static QColor over(const QColor& top, double alpha, const QColor& bottom) {
    auto mix = [alpha](int a, int b) { return static_cast<int>(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
  }
  // The widget as it paints on screen now (no snapshot mode: focus rings show), at scale 2,
  // kept for review as <Suite.Test>-<label>.png.
  static QImage paintNow(QWidget& widget, const QString& label) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    widget.render(&image);
    tovik::testing::saveForReview(image, tovik::testing::currentTestName() + '-' + label);
    return image;
  }

  // `widgets` one under the other, no margins, no spacing: a section's rows inside a card.
  static QWidget* column(std::initializer_list<QWidget*> widgets) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* w : widgets) layout->addWidget(w);
    return column;
  }

  // A block of content of a fixed size, standing in for a row or a card.
  static QWidget* block(int width, int height) {
    auto* w = new QWidget;
    w->setFixedSize(width, height);
    return w;
  }

  // What every render stands on: the window's background.
  static QColor background(Appearance appearance = Appearance::light) {
    return Color::tovikBackground.resolve(appearance);
  }

  ManualExecutor executor;
  VirtualClock clock{executor};
  MotionDriver driver{clock, executor};
  MotionDriver::Installation installation{driver};
};

}  // namespace tovik::ui
