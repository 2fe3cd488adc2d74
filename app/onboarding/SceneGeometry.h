#pragma once

#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <cmath>

namespace tovik::onboarding {

// Where an illustration's scene of `scene` size stands in its widget: centred on whole points,
// then moved down by `drop` (each scene sits a little low in its art area).
inline QRectF sceneRect(const QWidget& widget, QSizeF scene, double drop) {
  return QRectF(std::round((widget.width() - scene.width()) / 2), std::round((widget.height() - scene.height()) / 2) + drop,
                scene.width(), scene.height());
}

}  // namespace tovik::onboarding
