// Path data: whatever the bytes, the parse returns segments whose every point is finite, that
// begin with a move, whose closes return to their subpath's start, and of which there are at
// most a few per input byte (an arc becomes at most four cubics).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/ui/SVGPath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovik::ui;
  const PathData path = SVGPath::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (path.segments.size() > 4 * size + 1) std::abort();
  if (!path.segments.empty() && path.segments.front().kind != PathSegment::Kind::move) std::abort();
  PathPoint start;
  for (const PathSegment& s : path.segments) {
    for (PathPoint p : {s.c1, s.c2, s.to}) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
    }
    if (s.kind == PathSegment::Kind::move) start = s.to;
    if (s.kind == PathSegment::Kind::close && !(s.to == start)) std::abort();
  }
  return 0;
}
