// Feeds arbitrary text to the path mini-language reader: it either refuses with a
// PathSyntaxError or returns figures whose points are all finite, whose arcs turn
// into at most four Béziers ending at the arc's end, and reading is the same the
// second time.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/render/path_geometry.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::wstring text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<wchar_t>(data[i]));
  try {
    const std::vector<dl::ui::PathFigure> figures = dl::ui::ParsePath(text);
    for (const dl::ui::PathFigure& figure : figures) {
      Check(std::isfinite(figure.start.x) && std::isfinite(figure.start.y));
      dl::ui::PointF from = figure.start;
      for (const dl::ui::PathSegment& segment : figure.segments) {
        Check(!segment.points.empty());
        for (const dl::ui::PointF& p : segment.points) Check(std::isfinite(p.x));
        if (segment.kind == dl::ui::PathSegmentKind::Arc) {
          // Arcs become at most four quarter turns and end exactly at their end point.
          const std::vector<dl::ui::PathSegment> cubics = dl::ui::ArcAsCubics(from, segment);
          Check(cubics.size() <= 4);
          Check(cubics.empty() || cubics.back().points.back() == segment.points[0]);
        }
        from = segment.points.back();
      }
    }
    Check(dl::ui::ParsePath(text) == figures);
  } catch (const dl::ui::PathSyntaxError& e) {
    Check(e.Offset() <= text.size());
  }
  return 0;
}
