#pragma once

#include <string_view>
#include <vector>

namespace tovik::ui {

// SVG path data (M L H V C S Q T A Z, absolute and relative, implicit repetition) read into
// plain segments in the data's own coordinates; elliptical arcs become cubic curves of at most
// a quarter turn each. Plain C++ so that it can be tested and fuzzed without Qt; the painter
// path is made from the segments by `toPainterPath` (IconShape.h).
//
// It never fails: at the first byte that cannot continue the data (an unknown letter, a missing
// number, a flag other than 0 or 1, a number after Z without a letter, a number outside the
// double's range, a point or arc that comes out non-finite) it stops and keeps every whole
// command read before. Separators are space, comma, tab, LF and CR only.
struct PathPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

struct PathSegment {
  enum class Kind { move, line, quad, cubic, close };
  Kind kind;
  // quad: c1 is the control; cubic: c1 and c2. close: `to` is the subpath's start.
  PathPoint c1{};
  PathPoint c2{};
  PathPoint to{};
};

struct PathData {
  std::vector<PathSegment> segments;
  // False when the parse stopped at a fault before the end of the text (what the built-in
  // icon data is checked against).
  bool readToEnd = true;
};

namespace SVGPath {
// Reads path data. A drawing command before any move starts at (0, 0); a drawing command
// after Z starts a new subpath at the closed one's start. Both get an explicit move segment.
PathData parse(std::string_view data);
}  // namespace SVGPath

}  // namespace tovik::ui
