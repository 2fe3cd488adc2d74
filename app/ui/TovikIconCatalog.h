#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace tovik::ui {

// The application's 56 line icons. Each is drawn from constant element data in a 24 x 24 box
// whose y axis points down; the raw value of a name is its own spelling ("fnKey").
enum class TovikIconName {
  fnKey,
  mic,
  cursor,
  waveform,
  keyboard,
  gear,
  sliders,
  chart,
  book,
  history,
  clock,
  shield,
  lock,
  info,
  paste,
  refresh,
  report,
  power,
  copy,
  check,
  trash,
  pencil,
  plus,
  xmark,
  search,
  download,
  arrowRight,
  arrowLeft,
  arrowDown,
  chevronDown,
  chevronRight,
  chevronUpDown,
  key,
  tag,
  card,
  link,
  laptop,
  heart,
  sparkle,
  checkCircle,
  circle,
  warning,
  alertCircle,
  accessibility,
  lang,
  globe,
  chip,
  speed,
  textLines,
  eyeOff,
  wifiOff,
  mail,
  send,
  chat,
  calendar,
  infinity,
};

inline constexpr std::size_t kTovikIconCount = 56;

// One drawing element of an icon, in box coordinates. A rect has circular corners of radius r.
// Paths, rects and circles form the outline, stroked once; fill circles are dots painted over it.
struct IconElement {
  enum class Kind { path, rect, circle, fillCircle };
  Kind kind;
  std::string_view pathData;  // path only
  double x = 0, y = 0, w = 0, h = 0, r = 0;  // rect: x y w h r; circles: x y = centre, r

  static constexpr IconElement path(std::string_view data) { return {Kind::path, data}; }
  static constexpr IconElement rect(double x, double y, double w, double h, double r) {
    return {Kind::rect, {}, x, y, w, h, r};
  }
  static constexpr IconElement circle(double cx, double cy, double r) { return {Kind::circle, {}, cx, cy, 0, 0, r}; }
  static constexpr IconElement fillCircle(double cx, double cy, double r) {
    return {Kind::fillCircle, {}, cx, cy, 0, 0, r};
  }
};

// Every name in declaration order.
const std::array<TovikIconName, kTovikIconCount>& allTovikIconNames();
std::string_view rawValue(TovikIconName name);
// The exact, case-sensitive match: "gear" is gear, "Gear" is no name.
std::optional<TovikIconName> tovikIconName(std::string_view raw);
// The icon's elements in drawing order (constant data; reading allocates nothing).
std::span<const IconElement> elements(TovikIconName name);
bool hasDots(TovikIconName name);

}  // namespace tovik::ui
