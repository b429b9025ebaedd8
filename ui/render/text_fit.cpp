/*
 * Measures a text against candidate settings in order and returns the style and box of the first
 * one it fits. The three functions for particular places only build a base style and a candidate
 * list and hand both to FitText, so the order of each list is the order of preference. Nothing is
 * drawn here; the caller draws with the returned style and box.
 */
#include "ui/render/text_fit.h"

#include <array>

namespace dl::ui {

FittedText FitText(Renderer& r, std::wstring_view text, const TextStyle& base,
                   std::span<const TextFitCandidate> candidates) {
  FittedText fitted;
  for (const TextFitCandidate& candidate : candidates) {
    fitted.style = base;
    fitted.style.size = candidate.size;
    fitted.style.wrap = candidate.wrap;
    fitted.style.ellipsis = false;
    fitted.style.paragraphAlignment = candidate.paragraphAlignment;
    fitted.box = candidate.box;
    const float width = candidate.box.Width();
    // A wrapped text is measured at the box width, so its height decides. An unwrapped one gets a
    // practically unlimited width, so its natural width can be compared with the box.
    const TextSize size = r.MeasureText(text, candidate.wrap ? width : 100000.0f, fitted.style);
    if (size.width <= width && size.height <= candidate.box.Height()) {
      fitted.fits = true;
      return fitted;
    }
  }
  // After the loop, style and box still hold the last candidate and fits is still false. With no
  // candidates they are the defaults, and base is not used.
  fitted.style.ellipsis = true;
  return fitted;
}

FittedText FitStatusLine(Renderer& r, std::wstring_view text, float leftRight, float statusTop) {
  TextStyle base;
  base.weight = 600;
  const RectF oneLine{26, statusTop + 2, leftRight, statusTop + 28};
  // Two lines rise into the gap above the status line, no higher than the part a
  // progress step repaints (from statusTop - 8).
  const RectF twoLines{26, statusTop - 8, leftRight, statusTop + 30};
  // Bottom alignment (1) makes a wrapped text grow upwards: with statusTop 100 the box changes
  // from 102..128 to 92..130.
  const std::array<TextFitCandidate, 6> candidates{{{17, oneLine},
                                                    {16, oneLine},
                                                    {15, oneLine},
                                                    {14, oneLine},
                                                    {13, twoLines, true, 1},
                                                    {12, twoLines, true, 1}}};
  return FitText(r, text, base, candidates);
}

FittedText FitDetailLine(Renderer& r, std::wstring_view text, float leftRight, float statusTop) {
  TextStyle base;
  base.weight = 400;
  const RectF oneLine{28, statusTop + 60, leftRight, statusTop + 82};
  // Two lines reach down to the window frame (10 DIPs above the bottom edge).
  const RectF twoLines{28, statusTop + 58, leftRight, statusTop + 92};
  // 12 is tried twice because the taller box (34 DIPs instead of 22) may hold it wrapped.
  const std::array<TextFitCandidate, 4> candidates{
      {{13, oneLine}, {12, oneLine}, {12, twoLines, true}, {11, twoLines, true}}};
  return FitText(r, text, base, candidates);
}

FittedText FitPaneMessage(Renderer& r, std::wstring_view text, float left, float right, float top,
                          float paneBottom) {
  TextStyle base;
  base.weight = 400;
  const RectF box{left, top + 12, right, paneBottom - 8};
  const RectF closer{left, top + 6, right, paneBottom - 4};
  // The closer box gains 10 DIPs of height: with top 0 and paneBottom 60 it is 50 high instead of
  // 40, so 12 gets a second try after 11 failed.
  const std::array<TextFitCandidate, 6> candidates{{{14, box, true},
                                                    {13, box, true},
                                                    {12, box, true},
                                                    {11, box, true},
                                                    {12, closer, true},
                                                    {11, closer, true}}};
  return FitText(r, text, base, candidates);
}

}  // namespace dl::ui
