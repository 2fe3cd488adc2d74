#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>

#include "app/ui/Appearance.h"
#include "app/ui/Motion.h"

class QWidget;

namespace tovik::ui {

// An adaptive colour: two sRGB values (0xRRGGBB, opaque), one per appearance. It stores no
// choice; it resolves against the appearance of the widget that paints, every time.
class Color {
 public:
  constexpr Color(std::uint32_t light, std::uint32_t dark) : light_(light), dark_(dark) {}

  QColor resolve(Appearance appearance) const;
  QColor resolve(const QWidget* widget) const { return resolve(effectiveAppearance(widget)); }

  constexpr std::uint32_t light() const { return light_; }
  constexpr std::uint32_t dark() const { return dark_; }

  static const Color tovikBackground;
  static const Color tovikSidebar;
  static const Color tovikSurface;
  static const Color tovikSurfaceSecondary;
  static const Color tovikSurfaceHover;
  static const Color tovikAccent;
  static const Color tovikAccentStrong;
  static const Color tovikText;
  static const Color tovikZorvek;
  static const Color tovikTextSecondary;
  static const Color tovikTextTertiary;
  static const Color tovikOnAccent;
  static const Color tovikSeparator;
  static const Color tovikHairline;
  static const Color tovikSuccess;
  static const Color tovikSuccessSoft;
  static const Color tovikBusy;
  static const Color tovikDanger;
  static const Color tovikRecording;
  static const Color tovikHeat0;
  static const Color tovikHeat1;
  static const Color tovikHeat2;
  static const Color tovikHeat3;
  static const Color tovikHeat4;
  static const Color tovikChart1;
  static const Color tovikChart2;
  static const Color tovikChart3;

 private:
  std::uint32_t light_;
  std::uint32_t dark_;
};

inline constexpr Color Color::tovikBackground{0xFAF9F5, 0x141413};
inline constexpr Color Color::tovikSidebar{0xF2F1EC, 0x1B1B1A};
inline constexpr Color Color::tovikSurface{0xFFFFFF, 0x1F1E1D};
inline constexpr Color Color::tovikSurfaceSecondary{0xF0EFEA, 0x2A2A28};
inline constexpr Color Color::tovikSurfaceHover{0xEBEAE4, 0x30302E};
inline constexpr Color Color::tovikAccent{0x141413, 0xFAF9F5};
inline constexpr Color Color::tovikAccentStrong{0x3A3936, 0xE0DED6};
inline constexpr Color Color::tovikText{0x141413, 0xFAF9F5};
inline constexpr Color Color::tovikZorvek{0xEC7E4A, 0xEC7E4A};
inline constexpr Color Color::tovikTextSecondary{0x6B6A64, 0xA3A198};
inline constexpr Color Color::tovikTextTertiary{0x9E9C95, 0x75736D};
inline constexpr Color Color::tovikOnAccent{0xFAF9F5, 0x141413};
inline constexpr Color Color::tovikSeparator{0xE6E4DD, 0x30302E};
inline constexpr Color Color::tovikHairline{0xD3D1CA, 0x4D4C48};
inline constexpr Color Color::tovikSuccess{0x3E9A5B, 0x6CC08A};
inline constexpr Color Color::tovikSuccessSoft{0xE6F0E8, 0x2A3A2F};
inline constexpr Color Color::tovikBusy{0x8A8882, 0x8F8D86};
inline constexpr Color Color::tovikDanger{0xC9594C, 0xD9736A};
inline constexpr Color Color::tovikRecording{0xE0483A, 0xF0604F};
inline constexpr Color Color::tovikHeat0{0xEFEEE9, 0x2A2A28};
inline constexpr Color Color::tovikHeat1{0xD6D4CD, 0x45443F};
inline constexpr Color Color::tovikHeat2{0xA9A7A0, 0x6F6D67};
inline constexpr Color Color::tovikHeat3{0x6B6A64, 0xA9A79F};
inline constexpr Color Color::tovikHeat4{0x141413, 0xF2F0E8};
inline constexpr Color Color::tovikChart1{0x141413, 0xFAF9F5};
inline constexpr Color Color::tovikChart2{0x8A8882, 0x9C9A93};
inline constexpr Color Color::tovikChart3{0xC9C7C0, 0x55544F};

namespace Theme {
// The shared spring of switches, pickers and state changes on the settings pages.
inline constexpr Animation quickSpring = Animation::spring(0.26, 0.86);
}  // namespace Theme

// The colour `t` of the way from `from` to `to` (alpha included), for looks that fade.
QColor mixColors(const QColor& from, const QColor& to, double t);
// `color` at opacity `alpha`, held to 0…1 (not a number: transparent).
QColor withAlpha(QColor color, double alpha);
// What `top` shows as when laid over an opaque `below`: an opaque colour. A border stroked in it
// over an opaque fill looks the same as `top` itself and costs far less: Qt rasterizes a
// translucent stroke of a large rounded outline on its own (about ten times the time).
QColor composite(const QColor& top, const QColor& below);

// A palette from the tokens, so stock widgets (scroll bars, menus, text fields) match.
QPalette tokenPalette(Appearance appearance);

}  // namespace tovik::ui
