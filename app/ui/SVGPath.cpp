/*
 * Reads path text into a flat list of segments in absolute coordinates. A scanner takes numbers
 * and arc flags off the text, and a parser remembers the current letter, the current point and the
 * subpath's start while its loop runs one command per turn. A command reads and checks its
 * operands first and only then adds segments and moves the current point; that order is what keeps
 * half-read commands out of the result. Arcs are converted apart from the parser's state and come
 * back as lines or cubics.
 */
#include "app/ui/SVGPath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

namespace tovik::ui {
namespace {

bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool finite(PathPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool atEnd() const { return index_ >= text_.size(); }
  // Has no bounds check, so atEnd() must be tested first.
  char peek() const { return text_[index_]; }
  void advance() { ++index_; }

  void skipSeparators() {
    while (!atEnd() && isSeparator(peek())) ++index_;
  }

  // One number, or none with the index left where it would have begun. The grammar decides
  // where the number ends; the conversion (locale-free) must then take all of it, so "1e" is
  // no number, and a value beyond the double's range is none either.
  std::optional<double> number() {
    skipSeparators();
    // Taken after the separators: a failed read still consumes those, but nothing of the number
    // itself.
    const std::size_t start = index_;
    auto fail = [&] {
      index_ = start;
      return std::nullopt;
    };
    bool negative = false;
    if (!atEnd() && (peek() == '+' || peek() == '-')) {
      negative = peek() == '-';
      ++index_;
    }
    const std::size_t digitsStart = index_;
    const std::size_t intDigits = skipDigits();
    // With digits before the point, none need follow it: "5." is 5. Without them at least one
    // must, so ".5" is 0.5 and "." fails. A second point or a sign ends the number, so "1.5.5"
    // reads as 1.5 and .5, and "10-5" as 10 and -5.
    if (intDigits > 0) {
      if (!atEnd() && peek() == '.') {
        ++index_;
        skipDigits();
      }
    } else {
      if (atEnd() || peek() != '.') return fail();
      ++index_;
      if (skipDigits() == 0) return fail();
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++index_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++index_;
      skipDigits();
    }
    // from_chars takes no "+", so the sign was read above and the digits are converted alone.
    const char* first = text_.data() + digitsStart;
    const char* last = text_.data() + index_;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return fail();
    return negative ? -value : value;
  }

  // An arc flag: exactly one byte, "0" or "1", after optional separators.
  std::optional<bool> flag() {
    skipSeparators();
    // Only one byte is taken, so the packed "0110" gives the flags 0 and 1 and leaves "10" for the
    // number that follows.
    if (atEnd() || (peek() != '0' && peek() != '1')) return std::nullopt;
    const bool value = peek() == '1';
    ++index_;
    return value;
  }

 private:
  std::size_t skipDigits() {
    const std::size_t from = index_;
    while (!atEnd() && isDigit(peek())) ++index_;
    return index_ - from;
  }

  std::string_view text_;
  std::size_t index_ = 0;
};

bool isCommand(char c) {
  switch (c) {
    case 'M': case 'L': case 'H': case 'V': case 'C': case 'S': case 'Q': case 'T': case 'A': case 'Z':
    case 'm': case 'l': case 'h': case 'v': case 'c': case 's': case 'q': case 't': case 'a': case 'z':
      return true;
    default:
      return false;
  }
}

// An arc given by its two ends, both absolute. The radii are as written, so they may be zero,
// negative or too small to reach.
struct ArcRequest {
  PathPoint from;
  double rx, ry, rotationDegrees;
  bool largeArc, sweep;
  PathPoint to;
};

// The arc as cubic curves of at most 90 degrees each, appended to `out`; false (and nothing
// appended) when its centre, sweep or a control point is not finite.
bool appendArc(const ArcRequest& arc, std::vector<PathSegment>& out) {
  const auto [x0, y0] = arc.from;
  const auto [x, y] = arc.to;
  double rx = arc.rx;
  double ry = arc.ry;
  // A zero radius gives a straight line, and equal ends one of no length. Leaving here also keeps
  // a zero radius out of the divisions below.
  if (rx == 0 || ry == 0 || std::isnan(rx) || std::isnan(ry) || arc.from == arc.to) {
    out.push_back({PathSegment::Kind::line, {}, {}, arc.to});
    return true;
  }
  const double phi = arc.rotationDegrees * std::numbers::pi / 180;
  const double c = std::cos(phi);
  const double s = std::sin(phi);
  // Half the chord, turned by -phi so that the ellipse's axes lie along x and y, with the chord's
  // midpoint as origin.
  const double dx = (x0 - x) / 2;
  const double dy = (y0 - y) / 2;
  const double x1p = c * dx + s * dy;
  const double y1p = -s * dx + c * dy;
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  // Above 1 the ellipse cannot reach both ends, so both radii grow by the same factor until it
  // just does. From (0, 0) to (10, 0) with radii of 3, lambda is 25/9 and the radii become 5.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  // The sign can wait until here because lambda uses only squares.
  rx = std::abs(rx);
  ry = std::abs(ry);
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // For radii that were just enlarged `num` should be 0, but rounding can push it slightly below;
  // max() keeps the root real.
  double k = den != 0 ? std::sqrt(std::max(num, 0.0) / den) : 0;
  // Two ellipses of this size pass through both ends, and the flags choose between their centres.
  // From (0, 0) to (10, 10) with radii of 10, k is 1: differing flags give the centre (0, 10),
  // equal ones (10, 0).
  if (arc.largeArc == arc.sweep) k = -k;
  const double cxp = k * rx * y1p / ry;
  const double cyp = -k * ry * x1p / rx;
  const double cx = c * cxp - s * cyp + (x0 + x) / 2;
  const double cy = s * cxp + c * cyp + (y0 + y) / 2;
  const double ux = (x1p - cxp) / rx;
  const double uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx;
  const double vy = (-y1p - cyp) / ry;
  const double theta1 = std::atan2(uy, ux);
  double sweep = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  // atan2 gives the shorter way round, between -180 and 180 degrees; a full turn is added or taken
  // off when the flag asks for the other direction. So 90 degrees without the sweep flag becomes
  // -270, which takes three curves.
  if (arc.sweep && sweep < 0) sweep += 2 * std::numbers::pi;
  if (!arc.sweep && sweep > 0) sweep -= 2 * std::numbers::pi;
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(sweep) || !std::isfinite(theta1) ||
      !std::isfinite(rx) || !std::isfinite(ry)) {
    return false;
  }
  // |sweep| is at most a full turn here, so this stays 1 to 4.
  const int n = std::clamp(static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2))), 1, 4);
  const double delta = sweep / n;
  // The handle length that makes a cubic follow an arc of `delta`, about 0.5523 for a quarter
  // turn. It is negative for a negative sweep, so the handles point the right way in both
  // directions.
  const double t = 4.0 / 3.0 * std::tan(delta / 4);
  auto point = [&](double theta) {
    return PathPoint{cx + c * rx * std::cos(theta) - s * ry * std::sin(theta),
                     cy + s * rx * std::cos(theta) + c * ry * std::sin(theta)};
  };
  // The derivative of point() by the angle, which gives the direction of the handles.
  auto tangent = [&](double theta) {
    return PathPoint{-c * rx * std::sin(theta) - s * ry * std::cos(theta),
                     -s * rx * std::sin(theta) + c * ry * std::cos(theta)};
  };
  const std::size_t first = out.size();
  double a = theta1;
  for (int i = 0; i < n; ++i) {
    const double b = a + delta;
    const PathPoint pa = point(a), ea = tangent(a), pb = point(b), eb = tangent(b);
    // The last curve ends on the requested point itself, not the computed one, so rounding leaves
    // no gap before the next command.
    const PathPoint end = i == n - 1 ? arc.to : pb;
    out.push_back({PathSegment::Kind::cubic, {pa.x + t * ea.x, pa.y + t * ea.y},
                   {pb.x - t * eb.x, pb.y - t * eb.y}, end});
    if (!finite(out.back().c1) || !finite(out.back().c2)) {
      out.resize(first);
      return false;
    }
    a = b;
  }
  return true;
}

// Good for one text and one run(), which moves the result out. A `command_` of 0 means that no
// letter is in force, as at the start and after Z.
class Parser {
 public:
  explicit Parser(std::string_view text) : scanner_(text) {}

  PathData run() {
    for (;;) {
      scanner_.skipSeparators();
      if (scanner_.atEnd()) return std::move(result_);
      const char byte = scanner_.peek();
      if (isCommand(byte)) {
        scanner_.advance();
        command_ = byte;
      } else if (command_ == 0) {
        return stop();
      }
      // With a letter in force, any other byte is left to the command, whose first operand fails
      // if it is not a number. The loop must end, since a turn either consumes input or stops.
      if (!runCommand()) return stop();
    }
  }

 private:
  using Kind = PathSegment::Kind;

  PathData stop() {
    result_.readToEnd = false;
    return std::move(result_);
  }

  // Runs the current command once; false when a number or flag is missing or a point comes
  // out non-finite (nothing of the command is kept then).
  bool runCommand() {
    const bool relative = command_ >= 'a' && command_ <= 'z';
    const char upper = relative ? static_cast<char>(command_ - 'a' + 'A') : command_;
    // A copy, so every pair of a relative curve counts from the point before the command: after
    // "M10 10", "c0 5 5 10 10 10" ends at (20, 20).
    const PathPoint origin = relative ? current_ : PathPoint{};
    auto pair = [&]() -> std::optional<PathPoint> {
      const auto px = scanner_.number();
      if (!px) return std::nullopt;
      const auto py = scanner_.number();
      if (!py) return std::nullopt;
      const PathPoint p{origin.x + *px, origin.y + *py};
      // Two finite numbers can still add up to infinity.
      if (!finite(p)) return std::nullopt;
      return p;
    };
    bool leftCubic = false;
    bool leftQuad = false;
    switch (upper) {
      case 'M': {
        const auto p = pair();
        if (!p) return false;
        result_.segments.push_back({Kind::move, {}, {}, *p});
        current_ = subpathStart_ = *p;
        open_ = true;
        // Further pairs after a move are lines: "M0 0 10 0 10 10" gives one move and two lines.
        command_ = relative ? 'l' : 'L';
        break;
      }
      case 'L': {
        const auto p = pair();
        if (!p) return false;
        lineTo(*p);
        break;
      }
      case 'H':
      case 'V': {
        const auto v = scanner_.number();
        if (!v) return false;
        // Starting from the current point keeps the axis that the letter does not name.
        PathPoint p = current_;
        (upper == 'H' ? p.x : p.y) = (upper == 'H' ? origin.x : origin.y) + *v;
        if (!finite(p)) return false;
        lineTo(p);
        break;
      }
      case 'C':
      case 'S': {
        // S takes the last control mirrored in the current point: at (10, 10) a control of (8, 5)
        // gives (12, 15). C replaces the value, so an overflow matters only for S.
        PathPoint c1 = hasCubic_ ? reflect(lastCubic_) : current_;
        if (upper == 'S' && !finite(c1)) return false;
        if (upper == 'C') {
          const auto p1 = pair();
          if (!p1) return false;
          c1 = *p1;
        }
        const auto c2 = pair();
        if (!c2) return false;
        const auto p = pair();
        if (!p) return false;
        beginSubpathIfNeeded();
        result_.segments.push_back({Kind::cubic, c1, *c2, *p});
        current_ = *p;
        lastCubic_ = *c2;
        leftCubic = true;
        break;
      }
      case 'Q':
      case 'T': {
        PathPoint c1 = hasQuad_ ? reflect(lastQuad_) : current_;
        if (upper == 'T' && !finite(c1)) return false;
        if (upper == 'Q') {
          const auto p1 = pair();
          if (!p1) return false;
          c1 = *p1;
        }
        const auto p = pair();
        if (!p) return false;
        beginSubpathIfNeeded();
        result_.segments.push_back({Kind::quad, c1, {}, *p});
        current_ = *p;
        // For T this is the mirrored control itself, so a run of T commands keeps mirroring from
        // one to the next.
        lastQuad_ = c1;
        leftQuad = true;
        break;
      }
      case 'A': {
        const auto rx = scanner_.number();
        if (!rx) return false;
        const auto ry = scanner_.number();
        if (!ry) return false;
        const auto rotation = scanner_.number();
        if (!rotation) return false;
        const auto largeArc = scanner_.flag();
        if (!largeArc) return false;
        const auto sweep = scanner_.flag();
        if (!sweep) return false;
        const auto p = pair();
        if (!p) return false;
        // Collected apart because a missing move must go in before the curves, and only once the
        // arc is known to work.
        std::vector<PathSegment> curves;
        if (!appendArc({current_, *rx, *ry, *rotation, *largeArc, *sweep, *p}, curves)) return false;
        beginSubpathIfNeeded();
        result_.segments.insert(result_.segments.end(), curves.begin(), curves.end());
        current_ = *p;
        break;
      }
      case 'Z':
        // A repeated Z adds nothing, as the subpath is no longer open.
        if (open_) result_.segments.push_back({Kind::close, {}, {}, subpathStart_});
        open_ = false;
        current_ = subpathStart_;
        command_ = 0;
        break;
    }
    // Rewritten after each completed command, so S mirrors only a control left directly before it
    // by C or S, and T one left by Q or T. Otherwise the control is the current point.
    hasCubic_ = leftCubic;
    hasQuad_ = leftQuad;
    return true;
  }

  // Can overflow when the current point and the control lie far apart on opposite sides.
  PathPoint reflect(PathPoint p) const { return {2 * current_.x - p.x, 2 * current_.y - p.y}; }

  // Call this only when the whole command has been read and checked; earlier, a failing command
  // would leave a stray move behind.
  void beginSubpathIfNeeded() {
    if (open_) return;
    result_.segments.push_back({Kind::move, {}, {}, current_});
    subpathStart_ = current_;
    open_ = true;
  }

  void lineTo(PathPoint p) {
    beginSubpathIfNeeded();
    result_.segments.push_back({Kind::line, {}, {}, p});
    current_ = p;
  }

  Scanner scanner_;
  PathData result_;
  PathPoint current_{};
  PathPoint subpathStart_{};
  PathPoint lastCubic_{};
  PathPoint lastQuad_{};
  bool hasCubic_ = false;
  bool hasQuad_ = false;
  bool open_ = false;
  char command_ = 0;
};

}  // namespace

// The result holds only numbers, so `data` need not outlive the call.
PathData SVGPath::parse(std::string_view data) { return Parser(data).run(); }

}  // namespace tovik::ui
