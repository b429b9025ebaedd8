/*
 * Turns path text into figures with absolute coordinates, and single arcs into cubic curves.
 * ParsePath runs one Parser over the text: it takes letters and numbers from a Reader, adds the
 * Builder's current point to relative coordinates, and hands finished segments back to the
 * Builder, which groups them into figures. An error is thrown out of the whole parse, so a caller
 * gets the complete list of figures or none. ArcAsCubics is a separate step on one segment, since
 * the parser keeps arcs as arcs.
 */
#include "ui/render/path_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace dl::ui {

PathSyntaxError::PathSyntaxError(const std::string& message, std::size_t offset)
    : std::runtime_error(message + " at offset " + std::to_string(offset)), offset_(offset) {}

namespace {

// A comma counts as plain white space, so "1,,2" reads as the two numbers 1 and 2.
bool IsSeparator(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L',';
}
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool StartsNumber(wchar_t c) { return IsDigit(c) || c == L'.' || c == L'+' || c == L'-'; }

// Walks the text: separators, numbers, flags and command letters.
class Reader {
 public:
  explicit Reader(std::wstring_view text) : text_(text) {}

  void SkipSeparators() {
    while (pos_ < text_.size() && IsSeparator(text_[pos_])) ++pos_;
  }
  bool AtEnd() {
    SkipSeparators();
    return pos_ >= text_.size();
  }
  // Take neither skips separators nor checks for the end, so it must follow a Peek or AtEnd that
  // found a character.
  wchar_t Peek() { return AtEnd() ? L'\0' : text_[pos_]; }
  wchar_t Take() { return text_[pos_++]; }
  std::size_t Position() const { return pos_; }

  // A sign, digits with at most one decimal point, an optional exponent. A second
  // point or a sign ends the number, so ".5.5" and "1-2" are two numbers each.
  float Number() {
    SkipSeparators();
    // Taken after the separators, so an error points at the number itself.
    const std::size_t start = pos_;
    std::string ascii;
    if (pos_ < text_.size() && (text_[pos_] == L'+' || text_[pos_] == L'-'))
      ascii += static_cast<char>(text_[pos_++]);
    bool digits = false, point = false;
    while (pos_ < text_.size()) {
      const wchar_t c = text_[pos_];
      if (IsDigit(c)) {
        digits = true;
      } else if (c == L'.' && !point) {
        point = true;
      } else {
        break;
      }
      ascii += static_cast<char>(c);
      ++pos_;
    }
    // A lone sign or point is refused here, while "5." and ".5" pass because one digit on either
    // side is enough.
    if (!digits) throw PathSyntaxError("number expected", start);
    // An e right behind a number is read as its exponent, never as a command letter, so "2e" is an
    // error.
    if (pos_ < text_.size() && (text_[pos_] == L'e' || text_[pos_] == L'E')) {
      ascii += 'e';
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == L'+' || text_[pos_] == L'-'))
        ascii += static_cast<char>(text_[pos_++]);
      bool exponentDigits = false;
      while (pos_ < text_.size() && IsDigit(text_[pos_])) {
        ascii += static_cast<char>(text_[pos_++]);
        exponentDigits = true;
      }
      if (!exponentDigits) throw PathSyntaxError("exponent digits expected", pos_);
    }
    const double value = std::strtod(ascii.c_str(), nullptr);
    // Overflow in strtod gives infinity, caught by the first test. The limit lies below the
    // largest float (about 3.4e38), so the cast that follows stays finite.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e38)
      throw PathSyntaxError("number out of range", start);
    return static_cast<float>(value);
  }

  // Arc flags are single characters, so "0110" is two flags and the number 10.
  bool Flag() {
    SkipSeparators();
    if (pos_ < text_.size() && (text_[pos_] == L'0' || text_[pos_] == L'1'))
      return text_[pos_++] == L'1';
    throw PathSyntaxError("arc flag 0 or 1 expected", pos_);
  }

 private:
  std::wstring_view text_;
  std::size_t pos_ = 0;
};

// Builds the figures while the commands are read.
class Builder {
 public:
  std::vector<PathFigure> Take() { return std::move(figures_); }
  PointF Current() const { return current_; }

  // A move opens a new figure even when the one before has no segments, so "M0,0 M5,5" gives two
  // figures, the first one empty.
  void MoveTo(PointF p) {
    open_ = true;
    figures_.push_back(PathFigure{p, {}, false});
    current_ = start_ = p;
  }
  void Add(PathSegment segment) {
    // Drawing on after Z starts a new figure where the closed one began: in "M1,1 L5,1 Z L1,5" the
    // second figure starts at 1,1.
    if (!open_) MoveTo(current_);
    // The end point is the last point for each kind of segment. It has to be read before the
    // segment is moved away.
    current_ = segment.points.back();
    figures_.back().segments.push_back(std::move(segment));
  }
  void Close() {
    // A second Z, or a Z before any figure, changes nothing.
    if (!open_) return;
    figures_.back().closed = true;
    open_ = false;
    current_ = start_;
  }

 private:
  std::vector<PathFigure> figures_;
  PointF current_, start_;
  bool open_ = false;
};

PathSegment Segment(PathSegmentKind kind, std::vector<PointF> points) {
  PathSegment s;
  s.kind = kind;
  s.points = std::move(points);
  return s;
}

class Parser {
 public:
  explicit Parser(std::wstring_view text) : in_(text) {}

  // Each round runs one command with one set of arguments. A number where a letter could stand
  // repeats the last command, so "L1,1 2,2" draws two lines.
  std::vector<PathFigure> Run() {
    while (!in_.AtEnd()) {
      const wchar_t c = in_.Peek();
      if (IsLetter(c)) {
        command_ = in_.Take();
      } else if (!StartsNumber(c)) {
        throw PathSyntaxError("command letter expected", in_.Position());
      } else if (command_ == 0) {
        throw PathSyntaxError("path starts with a number", in_.Position());
      } else if (command_ == L'Z' || command_ == L'z') {
        // Z takes no numbers, so repeating it would never move on.
        throw PathSyntaxError("command letter expected after Z", in_.Position());
      }
      Execute();
    }
    return out_.Take();
  }

 private:
  PointF Point(bool relative) {
    const std::size_t at = in_.Position();
    PointF p{in_.Number(), 0};
    p.y = in_.Number();
    // The current point moves only when a segment is added, so the control points and the end of
    // one relative curve all count from the same start.
    if (relative) {
      p.x += out_.Current().x;
      p.y += out_.Current().y;
    }
    return Finite(p, at);
  }

  // Relative steps can add up beyond the float range.
  static PointF Finite(PointF p, std::size_t at) {
    // Each number fits a float by itself, but 3e38 plus 3e38 does not.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
      throw PathSyntaxError("coordinate out of range", at);
    return p;
  }

  void Execute() {
    // Capitals come before small letters and lie 32 below them: 'l' is 108 and becomes 76, 'L'.
    const bool relative = command_ >= L'a';
    const wchar_t upper = relative ? static_cast<wchar_t>(command_ - 32) : command_;
    const bool curve = upper == L'C' || upper == L'S';
    switch (upper) {
      case L'M':
        out_.MoveTo(Point(relative));
        // The case carries over: from 0,0, "m5,5 1,2" moves to 5,5 and then draws a line to 6,7.
        command_ = relative ? L'l' : L'L';  // numbers after a move are lines
        break;
      case L'L':
        out_.Add(Segment(PathSegmentKind::Line, {Point(relative)}));
        break;
      case L'H': {
        PointF p = out_.Current();
        const std::size_t at = in_.Position();
        p.x = in_.Number() + (relative ? p.x : 0);
        out_.Add(Segment(PathSegmentKind::Line, {Finite(p, at)}));
        break;
      }
      case L'V': {
        PointF p = out_.Current();
        const std::size_t at = in_.Position();
        p.y = in_.Number() + (relative ? p.y : 0);
        out_.Add(Segment(PathSegmentKind::Line, {Finite(p, at)}));
        break;
      }
      case L'C': {
        const PointF c1 = Point(relative), c2 = Point(relative), end = Point(relative);
        out_.Add(Segment(PathSegmentKind::Cubic, {c1, c2, end}));
        lastControl_ = c2;
        break;
      }
      case L'S': {
        const PointF here = out_.Current();
        // The first control point mirrors the last one through the current point: at 10,0 with the
        // last control at 8,3 it becomes 12,-3. After anything but C or S it is the current point
        // itself.
        const PointF c1 = previousWasCurve_
                              ? PointF{2 * here.x - lastControl_.x, 2 * here.y - lastControl_.y}
                              : here;
        const PointF c2 = Point(relative), end = Point(relative);
        out_.Add(Segment(PathSegmentKind::Cubic, {c1, c2, end}));
        lastControl_ = c2;
        break;
      }
      case L'Q': {
        const PointF c = Point(relative), end = Point(relative);
        out_.Add(Segment(PathSegmentKind::Quadratic, {c, end}));
        break;
      }
      case L'A':
        Arc(relative);
        break;
      case L'Z':
        out_.Close();
        break;
      default:
        in_.Number();  // an unknown command consumes one number
        break;
    }
    // Set after the switch, because S needs to know what the command before it was.
    previousWasCurve_ = curve;
  }

  // The reading order is that of the text. In "A5,5 0 0110,20" the flags are 0 and 1 and the end
  // is 10,20, as a flag takes a single character.
  void Arc(bool relative) {
    PathSegment s;
    s.kind = PathSegmentKind::Arc;
    s.radiusX = in_.Number();
    s.radiusY = in_.Number();
    s.rotation = in_.Number();
    s.largeArc = in_.Flag();
    s.clockwise = in_.Flag();
    s.points = {Point(relative)};
    out_.Add(std::move(s));
  }

  Reader in_;
  Builder out_;
  wchar_t command_ = 0;
  PointF lastControl_;
  bool previousWasCurve_ = false;
};

}  // namespace

std::vector<PathFigure> ParsePath(std::wstring_view text) { return Parser(text).Run(); }

namespace {

// The signed angle from u to v, between -pi and pi, from their cross and dot products. The lengths
// cancel out, so the vectors need not be unit vectors.
double VectorAngle(double ux, double uy, double vx, double vy) {
  return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

}  // namespace

// The endpoint-to-centre conversion of SVG arcs, then one cubic per quarter turn at
// most (4/3 tan(angle / 4) control distance; error under 0.03 % of the radius).
std::vector<PathSegment> ArcAsCubics(PointF from, const PathSegment& arc) {
  const PointF to = arc.points.at(0);
  if (from == to) return {};
  double rx = std::fabs(arc.radiusX), ry = std::fabs(arc.radiusY);
  // The steps below divide by both radii.
  if (rx == 0 || ry == 0) return {Segment(PathSegmentKind::Line, {to})};
  const double phi = arc.rotation * 3.14159265358979323846 / 180;
  const double c = std::cos(phi), s = std::sin(phi);
  const double dx = (from.x - to.x) / 2.0, dy = (from.y - to.y) / 2.0;
  // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin.
  const double x1 = c * dx + s * dy, y1 = -s * dx + c * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Above 1 the chord is too long for the radii. With radii of 5 and ends 20 apart lambda is 100 /
  // 25 = 4, so both radii double to 10 and just reach.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // Rounding can push the numerator slightly below zero when the radii only just reach; the centre
  // is then the chord's midpoint.
  double coefficient = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
  // Two ellipses pass through both ends; the flags pick the centre of one of them.
  if (arc.largeArc == arc.clockwise) coefficient = -coefficient;
  const double cx1 = coefficient * rx * y1 / ry, cy1 = -coefficient * ry * x1 / rx;
  const double cx = c * cx1 - s * cy1 + (from.x + to.x) / 2.0;
  const double cy = s * cx1 + c * cy1 + (from.y + to.y) / 2.0;
  const double start = VectorAngle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double sweep = VectorAngle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  const double turn = 2 * 3.14159265358979323846;
  // The angle found is the short way round. If it runs against the wanted direction, a full turn
  // is added or taken off: -90 degrees becomes 270 for a clockwise arc.
  if (!arc.clockwise && sweep > 0) sweep -= turn;
  if (arc.clockwise && sweep < 0) sweep += turn;

  // 270 degrees gives three pieces. The small slack keeps rounding noise from splitting an exact
  // quarter turn, and the minimum of 1 avoids a division by zero.
  const int count = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (turn / 4) - 1e-9)));
  const double step = sweep / count;
  // Has the sign of step, so the control points also fall on the right side for counterclockwise
  // arcs.
  const double t = 4.0 / 3.0 * std::tan(step / 4);
  auto map = [&](double ux, double uy) {
    return PointF{static_cast<float>(cx + rx * c * ux - ry * s * uy),
                  static_cast<float>(cy + rx * s * ux + ry * c * uy)};
  };
  std::vector<PathSegment> out;
  for (int i = 0; i < count; ++i) {
    const double a1 = start + i * step, a2 = a1 + step;
    const double cos1 = std::cos(a1), sin1 = std::sin(a1), cos2 = std::cos(a2), sin2 = std::sin(a2);
    // The last piece ends on the given point exactly, so rounding leaves no gap before the next
    // segment.
    const PointF end = i + 1 == count ? to : map(cos2, sin2);
    out.push_back(Segment(PathSegmentKind::Cubic, {map(cos1 - t * sin1, sin1 + t * cos1),
                                                   map(cos2 + t * sin2, sin2 - t * cos2), end}));
  }
  return out;
}

}  // namespace dl::ui
