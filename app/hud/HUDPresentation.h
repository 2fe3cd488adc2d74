#pragma once

#include <QRectF>
#include <QString>

#include <optional>

#include "app/ui/Motion.h"
#include "core/async/Observable.h"

namespace tovik::hud {

// Whether two rectangles are equal in every coordinate (Qt's == on QRectF is fuzzy).
inline bool exactlyEqual(const QRectF& a, const QRectF& b) {
  return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// What a hovered pill control asks to show above the pill: its text, and the control's frame
// in the pill window's coordinates (origin at its top left, y growing downward). Equal only
// when the texts are equal and every coordinate is exactly equal.
struct HUDTooltip {
  QString text;
  QRectF anchor;

  friend bool operator==(const HUDTooltip& a, const HUDTooltip& b) {
    return a.text == b.text && exactlyEqual(a.anchor, b.anchor);
  }
};

// The state the panel controller and the pill share: how far the pill is open, the size the
// pill measured for itself, and the tooltip a hovered control asks for. Every field tells its
// observers only of a real change; writing the value it holds is silent. Main thread only.
class HUDPresentation {
 public:
  enum class Phase { hidden, shown, collapsing };

  // Written by the panel controller, read by the pill.
  Observable<Phase> phase{Phase::hidden};
  // The animation the pill draws the next change of `phase` with (none: at once); the panel
  // controller sets it before each write of `phase`.
  std::optional<ui::Animation> phaseAnimation;
  // True from the start of a learned-word re-opening until an ordinary opening, the end of a
  // collapse or a cancelled entrance.
  Observable<bool> reopens{false};
  // The pill's measured size, written by the pill.
  Observable<double> pillWidth{84};
  Observable<double> pillHeight{32};
  // Written by the hovered control, cleared by the control on exit and by the panel controller.
  Observable<std::optional<HUDTooltip>> tooltip;
};

}  // namespace tovik::hud
