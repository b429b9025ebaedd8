// The vector-icon path mini-language: an SVG-like text of move, line, curve and arc
// commands read into figures that a renderer turns into a geometry. Pure: no
// graphics API, so tables and the fuzzer exercise it natively.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rules/geometry.h"

namespace dl::ui {

// The kind of one segment of a figure.
enum class PathSegmentKind { Line, Cubic, Quadratic, Arc };

// One segment, from the end of the previous one (or the figure's start).
struct PathSegment {
  PathSegmentKind kind = PathSegmentKind::Line;
  // Line: {end}; Cubic: {control1, control2, end}; Quadratic: {control, end}; Arc: {end}.
  std::vector<PointF> points;
  float radiusX = 0;       // arcs only
  float radiusY = 0;       // arcs only
  float rotation = 0;      // arcs only, degrees
  bool largeArc = false;   // arcs only
  bool clockwise = false;  // arcs only (sweep flag 1)

  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

// One figure: a start point, its segments, and whether Z closed it.
struct PathFigure {
  PointF start;
  std::vector<PathSegment> segments;
  bool closed = false;

  friend bool operator==(const PathFigure&, const PathFigure&) = default;
};

// A refused path text: what was wrong and the offset (in characters) where.
class PathSyntaxError : public std::runtime_error {
 public:
  // Makes the error for the given message and offset.
  PathSyntaxError(const std::string& message, std::size_t offset);
  // Returns the character offset of the fault.
  std::size_t Offset() const noexcept { return offset_; }

 private:
  std::size_t offset_;
};

// Returns cubic Bézier segments (control1, control2, end) tracing the arc segment arc
// drawn from `from`, radii grown when they cannot reach the end; a line when a radius
// is 0; nothing when the arc ends where it starts. Renderers use it where a graphics
// API draws arcs poorly.
std::vector<PathSegment> ArcAsCubics(PointF from, const PathSegment& arc);

// Reads a path text into figures (absolute coordinates); throws PathSyntaxError for a
// missing or malformed number, a bad arc flag, a number before any command, or a
// non-finite value.
std::vector<PathFigure> ParsePath(std::wstring_view text);

}  // namespace dl::ui
