#pragma once

#include <QImage>

#include <optional>

#include "app/ui/Appearance.h"

class QWidget;

namespace tovik::snapshots {

struct RenderOptions {
  ui::Appearance appearance = ui::Appearance::light;
  // Pixels per device-independent pixel.
  double scale = 2;
  // The uptime at which every animation of the installed MotionDriver is held; absent, the
  // driver's current time.
  std::optional<double> motionTime;
};

// Renders `widget` into an image the way every shot is made: in the given appearance, with
// snapshot mode set on its whole tree, at its fixed size (minimum == maximum) or else its size
// hint, at `scale`, with motion held still. The widget is resized to that size; the
// appearance override and snapshot mode are taken off again afterwards. Deterministic: the
// same widget and options give the same bytes.
QImage renderWidget(QWidget& widget, const RenderOptions& options = {});

}  // namespace tovik::snapshots
