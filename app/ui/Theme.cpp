/*
 * Resolves two-valued colour tokens to plain QColors and blends colours channel by channel. A
 * palette from tokenPalette() holds colours already resolved for one appearance, so it has to be
 * built again when the appearance changes, unlike a Color resolved at each paint. composite() is
 * mixColors() with the top colour's alpha as the fraction.
 */
#include "app/ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace tovik::ui {

// Takes the channels out from the highest byte down: 0xEC7E4A gives red 236, green 126 and blue
// 74, at full alpha.
QColor Color::resolve(Appearance appearance) const {
  std::uint32_t value = appearance == Appearance::dark ? dark_ : light_;
  return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

QPalette tokenPalette(Appearance a) {
  QPalette palette;
  // Writes the role for all colour groups at once, so exceptions for a single group have to come
  // after these calls.
  auto set = [&](QPalette::ColorRole role, const Color& token) {
    palette.setColor(QPalette::All, role, token.resolve(a));
  };
  set(QPalette::Window, Color::tovikBackground);
  set(QPalette::WindowText, Color::tovikText);
  set(QPalette::Base, Color::tovikSurface);
  set(QPalette::AlternateBase, Color::tovikSurfaceSecondary);
  set(QPalette::ToolTipBase, Color::tovikSurface);
  set(QPalette::ToolTipText, Color::tovikText);
  set(QPalette::PlaceholderText, Color::tovikTextTertiary);
  set(QPalette::Text, Color::tovikText);
  set(QPalette::Button, Color::tovikSurfaceSecondary);
  set(QPalette::ButtonText, Color::tovikText);
  set(QPalette::BrightText, Color::tovikOnAccent);
  set(QPalette::Highlight, Color::tovikAccent);
  set(QPalette::HighlightedText, Color::tovikOnAccent);
  set(QPalette::Link, Color::tovikText);
  set(QPalette::LinkVisited, Color::tovikText);
  set(QPalette::Light, Color::tovikSurface);
  set(QPalette::Midlight, Color::tovikSurfaceHover);
  set(QPalette::Mid, Color::tovikSeparator);
  set(QPalette::Dark, Color::tovikHairline);
  set(QPalette::Shadow, Color::tovikHairline);
  // These must follow the calls above, which would otherwise overwrite the disabled colours with
  // the normal ones.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, Color::tovikTextTertiary.resolve(a));
  palette.setColor(QPalette::Disabled, QPalette::Text, Color::tovikTextTertiary.resolve(a));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, Color::tovikTextTertiary.resolve(a));
  return palette;
}

// Not a number is tested first because std::clamp would pass it through unchanged.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0)));
  return color;
}

// The top's alpha is used as the mixing fraction, so both colours are made opaque first: black at
// 0.25 over white gives 0.75 in each channel, with alpha 1.
QColor composite(const QColor& top, const QColor& below) {
  QColor opaqueTop = top;
  opaqueTop.setAlphaF(1);
  QColor opaqueBelow = below;
  opaqueBelow.setAlphaF(1);
  return mixColors(opaqueBelow, opaqueTop, top.alphaF());
}

// t is not clamped here, and a value outside 0…1 would run past the two ends; paintSwitch clamps
// its own before calling.
QColor mixColors(const QColor& from, const QColor& to, double t) {
  auto lerp = [t](double a, double b) { return a + (b - a) * t; };
  return QColor::fromRgbF(static_cast<float>(lerp(from.redF(), to.redF())),
                          static_cast<float>(lerp(from.greenF(), to.greenF())),
                          static_cast<float>(lerp(from.blueF(), to.blueF())),
                          static_cast<float>(lerp(from.alphaF(), to.alphaF())));
}

}  // namespace tovik::ui
