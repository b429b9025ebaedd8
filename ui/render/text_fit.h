// Setting a text so that it fits its place: the status line, the detail line and the
// account pane's message step their size down and wrap to a second line where the
// box is too narrow, instead of ending in an ellipsis. Measured with the renderer's
// DirectWrite layouts, so what fits here is what is drawn.
#pragma once

#include <span>
#include <string_view>

#include "ui/render/renderer.h"
#include "ui/rules/geometry.h"

namespace dl::ui {

// One way of setting a text: a size, a box, and whether it wraps.
struct TextFitCandidate {
  float size = 0;
  RectF box;
  bool wrap = false;
  std::int32_t paragraphAlignment = 0;  // 0 top, 1 bottom, 2 centre
};

struct FittedText {
  TextStyle style;
  RectF box;
  bool fits = false;  // false: the last candidate, trimmed with an ellipsis
};

// Returns the first candidate whose layout of text (in base's font and weight) lies
// inside its box; when none does, the last one with an ellipsis.
FittedText FitText(Renderer& r, std::wstring_view text, const TextStyle& base,
                   std::span<const TextFitCandidate> candidates);

// The status line above the progress bar (statusTop and leftRight as the window's
// regions give them): one line at 17 to 14 DIPs, else two lines at 13 or 12 that
// end where the one line ends.
FittedText FitStatusLine(Renderer& r, std::wstring_view text, float leftRight, float statusTop);

// The detail line below the progress bar: one line at 13 or 12 DIPs, else two lines
// at 12 or 11 reaching down to the window's frame.
FittedText FitDetailLine(Renderer& r, std::wstring_view text, float leftRight, float statusTop);

// The account pane's message (wrapped) from the last element's bottom (top) to the
// pane's bottom: 14 DIPs stepping down to 11, 12 below top and 8 above the bottom;
// where that is too little (the smallest window), closer to both at 12 or 11.
FittedText FitPaneMessage(Renderer& r, std::wstring_view text, float left, float right, float top,
                          float paneBottom);

}  // namespace dl::ui
