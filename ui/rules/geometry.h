// Plain geometry of the user interface in device-independent pixels (1/96 inch):
// the rectangles that widgets draw into and that windows hit-test.
#pragma once

namespace dl::ui {

// A point in DIPs.
struct PointF {
  float x = 0;
  float y = 0;

  friend bool operator==(const PointF&, const PointF&) = default;
};

// A rectangle in DIPs: left and top inclusive, right and bottom exclusive.
struct RectF {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  // Returns right - left.
  float Width() const noexcept { return right - left; }
  // Returns bottom - top.
  float Height() const noexcept { return bottom - top; }
  // Returns whether the point lies inside (left and top inclusive, right and bottom exclusive).
  bool Contains(PointF p) const noexcept {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  // Returns whether the two rectangles share any area.
  bool Intersects(const RectF& other) const noexcept {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  // Returns the rectangle with every edge moved inward by n (outward when n < 0).
  RectF Inset(float n) const noexcept { return {left + n, top + n, right - n, bottom - n}; }
  // Returns the rectangle moved by (dx, dy).
  RectF Offset(float dx, float dy) const noexcept {
    return {left + dx, top + dy, right + dx, bottom + dy};
  }

  friend bool operator==(const RectF&, const RectF&) = default;
};

}  // namespace dl::ui
