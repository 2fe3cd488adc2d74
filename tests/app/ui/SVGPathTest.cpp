#include "app/ui/SVGPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "app/ui/TovikIconCatalog.h"

namespace tovik::ui {
namespace {

using Kind = PathSegment::Kind;

// A compact spelling of segments: "M1,-2 L3,4 Q… C… Z".
std::string describe(const PathData& data) {
  std::ostringstream out;
  auto point = [&](PathPoint p) { out << p.x << ',' << p.y; };
  for (const PathSegment& s : data.segments) {
    if (out.tellp() > 0) out << ' ';
    switch (s.kind) {
      case Kind::move: out << 'M'; point(s.to); break;
      case Kind::line: out << 'L'; point(s.to); break;
      case Kind::quad: out << 'Q'; point(s.c1); out << ' '; point(s.to); break;
      case Kind::cubic: out << 'C'; point(s.c1); out << ' '; point(s.c2); out << ' '; point(s.to); break;
      case Kind::close: out << 'Z'; break;
    }
  }
  return out.str();
}

struct Case {
  const char* data;
  const char* segments;
  bool readToEnd;
};

TEST(SVGPathTest, NumbersSeparatorsAndFaultsReadAsTheGrammarSays) {
  const Case cases[] = {
      {"M1e2 0", "M100,0", true},
      {"M1E+1-1e-1", "M10,-0.1", true},
      {"M1e 0", "", false},                              // an exponent without digits is no number
      {"M.5.5", "M0.5,0.5", true},                       // a second point begins the next number
      {"M1-2", "M1,-2", true},
      {"M+3+4", "M3,4", true},                           // from_chars alone would refuse the "+"
      {"M1. 2.", "M1,2", true},
      {"M1\f2", "", false},                              // a form feed is no separator
      {" \t\r\nM1,,2 ", "M1,2", true},
      {"M1 2L3 4X5 6", "M1,2 L3,4", false},              // an unknown letter keeps what came before
      {"M1 2L3", "M1,2", false},                         // a missing number drops the whole command
      {"1 2", "", false},                                // data must begin with a command letter
      {"M1 2 3 4 5 6", "M1,2 L3,4 L5,6", true},          // pairs after a move are lines
      {"m1 2 3 4", "M1,2 L4,6", true},                   // ... relative after a relative move
      {"M1 2h3v4H0V0", "M1,2 L4,2 L4,6 L0,6 L0,0", true},
      {"M1 2L3 4Z5 6", "M1,2 L3,4 Z", false},            // a number after Z has no command
      {"M1 2L3 4zl1 1", "M1,2 L3,4 Z M1,2 L2,3", true},  // after Z the next subpath starts at the old start
      {"L3 4", "M0,0 L3,4", true},                       // a drawing command before any move starts at 0,0
      {"M1e400 0", "", false},                           // beyond the double's range: no number
      {"M0 0L1e308 0l1e308 0", "M0,0 L1e+308,0", false}, // a point that overflows stops the parse
      {"M1e308 0C0 0 -1e308 0 1e308 0S0 0 0 0", "M1e+308,0 C0,0 -1e+308,0 1e+308,0", false},  // reflected control overflows
      {"M1e308 0Q-1e308 0 1e308 0T0 0", "M1e+308,0 Q-1e+308,0 1e+308,0", false},
      {"M0 0Q1 1 2 0T4 0", "M0,0 Q1,1 2,0 Q3,-1 4,0", true},
      {"M0 0L1 1T4 0", "M0,0 L1,1 Q1,1 4,0", true},      // T after a line reflects nothing
      {"M0 0C0 1 1 1 1 0S2 -1 2 0", "M0,0 C0,1 1,1 1,0 C1,-1 2,-1 2,0", true},
      {"M0 0Q1 1 2 0S3 1 4 0", "M0,0 Q1,1 2,0 C2,0 3,1 4,0", true},  // S after Q reflects no cubic control
      {"M0 0A0 5 0 0 1 4 0", "M0,0 L4,0", true},          // radius 0: a line
      {"M2 2A5 5 0 0 1 2 2", "M2,2 L2,2", true},          // end on the start: a line of no length
      {"M0 0A1 1 0 2 1 1 1", "M0,0", false},              // a flag other than 0 or 1
  };
  for (const Case& c : cases) {
    const PathData data = SVGPath::parse(c.data);
    EXPECT_EQ(describe(data), c.segments) << '"' << c.data << '"';
    EXPECT_EQ(data.readToEnd, c.readToEnd) << '"' << c.data << '"';
  }
}

TEST(SVGPathTest, ArcFlagsNeedNoSeparators) {
  // After the rotation, "0110" is large-arc 0, sweep 1, then the number 10.
  const PathData data = SVGPath::parse("M0 10a5 5 0 0110 0");
  ASSERT_TRUE(data.readToEnd);
  ASSERT_EQ(data.segments.size(), 3u) << describe(data);
  EXPECT_EQ(data.segments.back().to, (PathPoint{10, 10}));
  // Sweep 1 from the left end runs clockwise on screen (y down): over the top.
  EXPECT_NEAR(data.segments[1].to.x, 5, 1e-9);
  EXPECT_NEAR(data.segments[1].to.y, 5, 1e-9);
}

TEST(SVGPathTest, ShieldReadsAsMoveLineVerticalTwoQuadsVerticalClose) {
  const PathData data = SVGPath::parse("M12 3.5 19 6v5.5q0 6-7 9-7-3-7-9V6z");
  EXPECT_TRUE(data.readToEnd);
  EXPECT_EQ(describe(data), "M12,3.5 L19,6 L19,11.5 Q19,17.5 12,20.5 Q5,17.5 5,11.5 L5,6 Z");
  EXPECT_EQ(data.segments.back().to, (PathPoint{12, 3.5})) << "the close returns to the subpath's start";
}

TEST(SVGPathTest, WaveformIsSixSeparateVerticalLines) {
  const PathData data = SVGPath::parse("M4 11v2M7.5 8.5v7M11 5v14M14.5 8v8M18 10v4M20.5 11.5v1");
  EXPECT_EQ(describe(data), "M4,11 L4,13 M7.5,8.5 L7.5,15.5 M11,5 L11,19 M14.5,8 L14.5,16 M18,10 L18,14 "
                            "M20.5,11.5 L20.5,12.5");
}

// Every point of a cubic approximation of a circular arc lies on the circle within a tiny error.
void expectOnCircle(const PathSegment& s, PathPoint from, PathPoint centre, double radius) {
  for (double t : {0.25, 0.5, 0.75}) {
    const double u = 1 - t;
    const double x = u * u * u * from.x + 3 * u * u * t * s.c1.x + 3 * u * t * t * s.c2.x + t * t * t * s.to.x;
    const double y = u * u * u * from.y + 3 * u * u * t * s.c1.y + 3 * u * t * t * s.c2.y + t * t * t * s.to.y;
    EXPECT_NEAR(std::hypot(x - centre.x, y - centre.y), radius, radius * 3e-4);
  }
}

TEST(SVGPathTest, ArcsBecomeQuarterTurnCubicsEndingExactlyAtTheirEndPoint) {
  // book: a quarter circle is one cubic, and it ends exactly where the data says.
  const PathData book = SVGPath::parse("M5 5.5A1.5 1.5 0 0 1 6.5 4");
  ASSERT_EQ(book.segments.size(), 2u);
  const PathSegment& quarter = book.segments[1];
  EXPECT_EQ(quarter.kind, Kind::cubic);
  EXPECT_EQ(quarter.to, (PathPoint{6.5, 4}));
  expectOnCircle(quarter, {5, 5.5}, {6.5, 5.5}, 1.5);
  EXPECT_NEAR(quarter.c1.x, 5, 1e-12) << "the first control leaves along the vertical tangent";

  // speed: a relative half circle of radius 7.5 is two cubics; the relative arc offsets only
  // its end point, not its radii.
  const PathData speed = SVGPath::parse("M4.5 16.5a7.5 7.5 0 1 1 15 0");
  ASSERT_EQ(speed.segments.size(), 3u) << describe(speed);
  EXPECT_EQ(speed.segments[2].to, (PathPoint{19.5, 16.5}));
  EXPECT_NEAR(speed.segments[1].to.x, 12, 1e-9);
  EXPECT_NEAR(speed.segments[1].to.y, 9, 1e-9) << "the half circle bulges upwards (sweep 1, y down)";
  expectOnCircle(speed.segments[1], {4.5, 16.5}, {12, 16.5}, 7.5);
  expectOnCircle(speed.segments[2], speed.segments[1].to, {12, 16.5}, 7.5);
  EXPECT_EQ(describe(speed), describe(SVGPath::parse("M4.5 16.5A7.5 7.5 0 1 1 19.5 16.5")))
      << "the relative arc is the absolute one with only its end point offset";
}

TEST(SVGPathTest, RadiiTooSmallForTheEndPointsAreScaledToAHalfEllipse) {
  // Radii 1 and 0.5 cannot span 0 → 10: scaled by 5 to 5 and 2.5, the arc is half an ellipse.
  const PathData data = SVGPath::parse("M0 0A1 .5 0 0 0 10 0");
  ASSERT_EQ(data.segments.size(), 3u) << describe(data);
  EXPECT_NEAR(data.segments[1].to.x, 5, 1e-9);
  EXPECT_NEAR(data.segments[1].to.y, 2.5, 1e-9) << "sweep 0 runs under the chord (y down)";
  EXPECT_EQ(data.segments[2].to, (PathPoint{10, 0}));
}

TEST(SVGPathTest, ArcsThatOverflowStopCleanlyKeepingWhatCameBefore) {
  // Radii or end points so large that the centre or the sweep cannot be computed: the parse
  // stops before the arc instead of turning a non-finite sweep into a segment count.
  for (const char* data : {"M0 0L1 1A1e150 1e150 0 1 1 1e150 0", "M0 0L1 1A1e300 1e300 0 0 1 1e300 -1e300",
                           "M0 0L1 1A1e-300 1e300 0 1 1 1e308 1e308", "M0 0L1 1A1e308 1e308 1e308 1 0 -1e308 1e308"}) {
    const PathData parsed = SVGPath::parse(data);
    EXPECT_EQ(describe(parsed), "M0,0 L1,1") << data;
    EXPECT_FALSE(parsed.readToEnd) << data;
  }
}

TEST(SVGPathTest, EveryIconsDataReadsToItsEnd) {
  for (TovikIconName name : allTovikIconNames()) {
    for (const IconElement& element : elements(name)) {
      if (element.kind != IconElement::Kind::path) continue;
      const PathData data = SVGPath::parse(element.pathData);
      EXPECT_TRUE(data.readToEnd) << rawValue(name) << ": " << element.pathData;
      EXPECT_FALSE(data.segments.empty()) << rawValue(name);
    }
  }
}

}  // namespace
}  // namespace tovik::ui
