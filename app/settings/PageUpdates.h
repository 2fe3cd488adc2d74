#pragma once

#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QWidget>

#include "app/ui/Transitions.h"

namespace tovik::settings {

// Sets a widget's opacity effect. At full opacity the effect is switched off and the widget paints
// as itself: an enabled opaque effect draws nothing when the tree is rendered into an image.
inline void setFade(QGraphicsOpacityEffect* effect, double opacity) { ui::setEffectOpacity(effect, opacity); }

// Settles the layouts from `changed` up to `page` at once, after a list was rebuilt: the posted
// requests would do it at the next turn of the event loop, and a tree measured before that (a
// rendered page) would take its parents' cached sizes from before the change.
inline void settleLayouts(QWidget* changed, QWidget* page) {
  for (QWidget* widget = changed; widget; widget = widget->parentWidget()) {
    if (QLayout* layout = widget->layout()) layout->activate();
    if (widget == page) break;
  }
}

}  // namespace tovik::settings
