#pragma once

#include <QColor>

namespace tovik::hud {

// The HUD's fixed colours: it is always dark, whatever the appearance. Everything draws in white
// at some opacity (black only on the finish button's white disc) on an opaque sRGB grey of 0.07.
inline QColor hudWhite(double opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }
inline QColor hudBackground() { return QColor::fromRgbF(0.07f, 0.07f, 0.07f); }

}  // namespace tovik::hud
