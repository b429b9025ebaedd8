#include "ui/render/path_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace dl::ui {
namespace {

std::string Narrow(std::wstring_view text) { return std::string(text.begin(), text.end()); }

PathSegment Line(float x, float y) { return {PathSegmentKind::Line, {{x, y}}}; }
PathSegment Cubic(PointF a, PointF b, PointF c) { return {PathSegmentKind::Cubic, {a, b, c}}; }
PathSegment Quad(PointF a, PointF b) { return {PathSegmentKind::Quadratic, {a, b}}; }
PathSegment Arc(float rx, float ry, float rotation, bool large, bool clockwise, PointF end) {
  return {PathSegmentKind::Arc, {end}, rx, ry, rotation, large, clockwise};
}

// ---------------------------------------------------------------- accepted texts

TEST(ParsePath, ReadsEveryCommandIntoTheGeometryItDescribes) {
  struct Case {
    std::wstring_view text;
    std::vector<PathFigure> figures;
  } cases[] = {
      // Absolute and relative moves and lines; numbers after M repeat as L.
      {L"M1,2 L3,4", {{{1, 2}, {Line(3, 4)}, false}}},
      {L"m1,2 l3,4", {{{1, 2}, {Line(4, 6)}, false}}},
      {L"M0,0 10,0 10,10", {{{0, 0}, {Line(10, 0), Line(10, 10)}, false}}},
      {L"m1,1 2,0 0,2", {{{1, 1}, {Line(3, 1), Line(3, 3)}, false}}},
      {L"M0 0L5 5 6 7", {{{0, 0}, {Line(5, 5), Line(6, 7)}, false}}},
      // H and V change one coordinate.
      {L"M1,2 H5 V7 h-2 v-3", {{{1, 2}, {Line(5, 2), Line(5, 7), Line(3, 7), Line(3, 4)}, false}}},
      // Z closes and returns to the start; the next command starts a new figure there.
      {L"M1,1 L4,1 Z L2,5", {{{1, 1}, {Line(4, 1)}, true}, {{1, 1}, {Line(2, 5)}, false}}},
      {L"M1,1 L4,1 z m1,1 l1,0", {{{1, 1}, {Line(4, 1)}, true}, {{2, 2}, {Line(3, 2)}, false}}},
      // M leaves the open figure open and starts a new one.
      {L"M0,0 L1,1 M5,5 L6,6", {{{0, 0}, {Line(1, 1)}, false}, {{5, 5}, {Line(6, 6)}, false}}},
      // Curves.
      {L"M0,0 C1,2 3,4 5,6", {{{0, 0}, {Cubic({1, 2}, {3, 4}, {5, 6})}, false}}},
      {L"M1,1 c1,2 3,4 5,6", {{{1, 1}, {Cubic({2, 3}, {4, 5}, {6, 7})}, false}}},
      {L"M0,0 C1,1 2,1 3,0 S5,-1 6,0",
       {{{0, 0}, {Cubic({1, 1}, {2, 1}, {3, 0}), Cubic({4, -1}, {5, -1}, {6, 0})}, false}}},
      {L"M0,0 C1,1 2,1 3,0 s2,-1 3,0",
       {{{0, 0}, {Cubic({1, 1}, {2, 1}, {3, 0}), Cubic({4, -1}, {5, -1}, {6, 0})}, false}}},
      // S after anything but C or S takes the current point as its first control.
      {L"M0,0 L2,0 S3,1 4,0", {{{0, 0}, {Line(2, 0), Cubic({2, 0}, {3, 1}, {4, 0})}, false}}},
      {L"M0,0 Q1,2 3,4 q1,1 2,2", {{{0, 0}, {Quad({1, 2}, {3, 4}), Quad({4, 5}, {5, 6})}, false}}},
      // Arcs: single-character flags may run into the next number.
      {L"M8,1.5 A6.5,6.5 0 1 1 8,14.5",
       {{{8, 1.5f}, {Arc(6.5f, 6.5f, 0, true, true, {8, 14.5f})}, false}}},
      {L"M1,1 a2 3 45 0110 10", {{{1, 1}, {Arc(2, 3, 45, false, true, {11, 11})}, false}}},
      {L"M1,1 a2,2,0,1,0,4,0", {{{1, 1}, {Arc(2, 2, 0, true, false, {5, 1})}, false}}},
      // Numbers: run together, signs, exponents, separators of every kind.
      {L"M.0741.0741", {{{0.0741f, 0.0741f}, {}, false}}},
      {L"M1-2L-3-4", {{{1, -2}, {Line(-3, -4)}, false}}},
      {L"M1e1,2E-1 L+3.5e+0,.5", {{{10, 0.2f}, {Line(3.5f, 0.5f)}, false}}},
      {L"M\t1\r\n2 ,L3 ,, 4", {{{1, 2}, {Line(3, 4)}, false}}},
      {L"M5.,6.", {{{5, 6}, {}, false}}},
      // A drawing command with no figure starts one at the current point (0, 0).
      {L"L3,4", {{{0, 0}, {Line(3, 4)}, false}}},
      // An unknown letter consumes one number.
      {L"M1,1 X9 L2,2", {{{1, 1}, {Line(2, 2)}, false}}},
      {L"", {}},
      {L"  ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    std::vector<PathFigure> figures;
    ASSERT_NO_THROW(figures = ParsePath(c.text));
    EXPECT_EQ(figures, c.figures);
  }
}

TEST(ParsePath, ReadsTheIconsOfTheLauncher) {
  const std::vector<PathFigure> globe = ParsePath(
      L"M8,1.5 A6.5,6.5 0 1 1 8,14.5 A6.5,6.5 0 1 1 8,1.5 Z M1.5,8 L14.5,8 M8,1.5 C5,4.5 "
      L"5,11.5 8,14.5 M8,1.5 C11,4.5 11,11.5 8,14.5");
  ASSERT_EQ(globe.size(), 4u);
  EXPECT_TRUE(globe[0].closed);
  EXPECT_EQ(globe[0].segments.size(), 2u);
  EXPECT_FALSE(globe[3].closed);
}

// ---------------------------------------------------------------- refused texts

TEST(ParsePath, RefusesMalformedTextWithItsOffset) {
  struct Case {
    std::wstring_view text;
    std::size_t offset;
  } cases[] = {
      {L"5,5", 0},                   // a number before any command
      {L"M1", 2},                    // y missing
      {L"M1,", 3},                   // y missing after a comma
      {L"L1,2 C1,2 3,4", 13},        // cubic without its end point
      {L"M1,1 Z 5,5", 7},            // numbers after Z
      {L"M-,1", 1},                  // a sign without digits
      {L"M.,1", 1},                  // a point without digits
      {L"M1e,2", 3},                 // an exponent without digits
      {L"M1,1 A1,1 0 2 1 5,5", 12},  // a flag other than 0 or 1
      {L"M1,1 A1,1 0 1", 13},        // a missing sweep flag
      {L"M1,1 #", 5},                // not a command letter
      {L"M1e39,0", 1},               // out of range
      {L"m3e38,0 l3e38,0", 9},       // relative steps beyond the float range
      {L"M1,1 L\u00D7", 6},          // a foreign character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    try {
      ParsePath(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const PathSyntaxError& e) {
      EXPECT_EQ(e.Offset(), c.offset) << e.what();
    }
  }
}

}  // namespace
}  // namespace dl::ui

namespace dl::ui {
namespace {

// ---------------------------------------------------------------- arcs as Béziers

// Returns the cubic's point at t.
PointF At(PointF p0, const PathSegment& c, double t) {
  const double u = 1 - t;
  auto f = [&](double a, double b, double cc, double d) {
    return static_cast<float>(u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * cc +
                              t * t * t * d);
  };
  return {f(p0.x, c.points[0].x, c.points[1].x, c.points[2].x),
          f(p0.y, c.points[0].y, c.points[1].y, c.points[2].y)};
}

TEST(ArcAsCubics, TracesTheCircleOfTheArcOnTheRequestedSide) {
  struct Case {
    const char* name;
    PointF from;
    PathSegment arc;
    PointF centre;
    float radius;
    std::size_t cubics;
    float sideX;  // x of the arc's middle point is on this side of the chord
  } cases[] = {
      // The globe's outline: two half circles around (8, 8).
      {"right half", {8, 1.5f}, Arc(6.5f, 6.5f, 0, true, true, {8, 14.5f}), {8, 8}, 6.5f, 2, 14.5f},
      {"left half", {8, 14.5f}, Arc(6.5f, 6.5f, 0, true, true, {8, 1.5f}), {8, 8}, 6.5f, 2, 1.5f},
      // A quarter, counter-clockwise and small: the coffee cup's corner.
      {"quarter", {11, 10}, Arc(3, 3, 0, false, true, {8, 13}), {8, 10}, 3, 1, 10.12f},
      // Radii too small for the chord grow to reach it: a half circle on the chord.
      {"grown", {0, 0}, Arc(1, 1, 0, false, true, {10, 0}), {5, 0}, 5, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PathSegment> cubics = ArcAsCubics(c.from, c.arc);
    ASSERT_EQ(cubics.size(), c.cubics);
    EXPECT_EQ(cubics.back().points[2], c.arc.points[0]);
    PointF p0 = c.from;
    for (const PathSegment& cubic : cubics) {
      for (double t = 0; t <= 1; t += 0.125) {
        const PointF p = At(p0, cubic, t);
        EXPECT_NEAR(std::hypot(p.x - c.centre.x, p.y - c.centre.y), c.radius, c.radius * 0.002);
      }
      p0 = cubic.points[2];
    }
    const PointF middle = At(c.cubics == 2 ? cubics[0].points[2] : c.from,
                             c.cubics == 2 ? cubics[1] : cubics[0], c.cubics == 2 ? 0 : 0.5);
    EXPECT_NEAR(middle.x, c.sideX, 0.05);
  }
}

TEST(ArcAsCubics, DegenerateArcsAreALineOrNothing) {
  EXPECT_TRUE(ArcAsCubics({3, 3}, Arc(2, 2, 0, false, true, {3, 3})).empty());
  const std::vector<PathSegment> line = ArcAsCubics({0, 0}, Arc(0, 2, 0, false, true, {4, 0}));
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0], Line(4, 0));
}

}  // namespace
}  // namespace dl::ui
