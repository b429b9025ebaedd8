/*
 * Turns path text in the style of SVG path data into figures made of line, curve and arc segments.
 * ParsePath runs one Parser over the text: its Reader moves a single cursor forward through the
 * characters, and its Builder collects the figures and tracks the current point. Each pass of the
 * loop executes one command, and the command stays set so that further numbers repeat it. Errors
 * are thrown as PathSyntaxError with a character offset, so a caller gets the whole path or
 * nothing.
 */
#include "ui/path_geometry.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace dl::ui {

PathSyntaxError::PathSyntaxError(const std::string& message, std::size_t offset)
    : std::runtime_error(message + " at offset " + std::to_string(offset)), offset_(offset) {}

namespace {

// A comma counts as white space, so "1,2", "1 2" and "1 , 2" read the same.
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
  // Skips separators first, so a Take right after it returns the character just seen. Take checks
  // no bounds and relies on that.
  wchar_t Peek() { return AtEnd() ? L'\0' : text_[pos_]; }
  wchar_t Take() { return text_[pos_++]; }
  std::size_t Position() const { return pos_; }

  // A sign, digits with at most one decimal point, an optional exponent. A second
  // point or a sign ends the number, so ".5.5" and "1-2" are two numbers each.
  float Number() {
    SkipSeparators();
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
    // Rejects a lone sign or point, which strtod would turn into 0.
    if (!digits) throw PathSyntaxError("number expected", start);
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
    // The limit lies just under the largest float (about 3.4e38), so the cast below stays finite.
    // An overflow such as 1e999 comes back from strtod as infinity and fails here too.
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

  // Starts a figure at once, so a move followed by another move leaves a figure without segments.
  void MoveTo(PointF p) {
    open_ = true;
    figures_.push_back(PathFigure{p, {}, false});
    current_ = start_ = p;
  }
  // The last point of a segment is its end and becomes the current point, so points must not be
  // empty.
  void Add(PathSegment segment) {
    // Drawing after a close starts a new figure where the closed one began: in "M1 1 L5 1 Z L9 9"
    // the last line runs from 1,1.
    if (!open_) MoveTo(current_);
    current_ = segment.points.back();
    figures_.back().segments.push_back(std::move(segment));
  }
  void Close() {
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

  // A number where a letter could stand repeats the last command: "L1 1 2 2" gives two lines.
  // Every pass consumes input or throws, so the loop ends.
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
    // x and y are read in separate statements because each Number call moves the cursor.
    PointF p{in_.Number(), 0};
    p.y = in_.Number();
    if (relative) {
      p.x += out_.Current().x;
      p.y += out_.Current().y;
    }
    return Finite(p, at);
  }

  // Relative steps can add up beyond the float range.
  static PointF Finite(PointF p, std::size_t at) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
      throw PathSyntaxError("coordinate out of range", at);
    return p;
  }

  void Execute() {
    // Only letters get here, and lower case ones lie 32 above their capitals, so 'l' (108) becomes
    // 'L' (76) and marks a relative command.
    const bool relative = command_ >= L'a';
    const wchar_t upper = relative ? static_cast<wchar_t>(command_ - 32) : command_;
    const bool curve = upper == L'C' || upper == L'S';
    switch (upper) {
      case L'M':
        out_.MoveTo(Point(relative));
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
        // All three points are relative to the same current point, which moves only in Add.
        const PointF c1 = Point(relative), c2 = Point(relative), end = Point(relative);
        out_.Add(Segment(PathSegmentKind::Cubic, {c1, c2, end}));
        lastControl_ = c2;
        break;
      }
      case L'S': {
        const PointF here = out_.Current();
        // Mirrors the previous curve's second control point through the current point for a smooth
        // join: with the current point at 10,10 and that control at 8,6 the result is 12,14.
        // Without a C or S directly before, the control is the current point itself.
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
    // Set after the switch, since S needs the value left by the command before it.
    previousWasCurve_ = curve;
  }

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

// Empty or blank text gives an empty list. The parser only views the text, which must stay valid
// during the call; the result owns its data.
std::vector<PathFigure> ParsePath(std::wstring_view text) { return Parser(text).Run(); }

}  // namespace dl::ui
