// The renderer, checked by reading back the pixels of its PNG output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "renderer_fixture.h"
#include "ui/render/widgets.h"

namespace dl::ui {
namespace {

using testing::Near;
using testing::Pixels;

// gtest constructs a new fixture for each test, so each one works on its own renderer_ object,
// made ready by SetUp.
class RendererPixels : public testing::RendererTest {};

// Returns the rows [first, last] that hold any pixel other than background; {-1, -1}
// when none does.
std::pair<int, int> InkRows(const Pixels& p, std::uint32_t background) {
  // -1 means no row found yet. first is set once, while last is overwritten by each later row with
  // ink, so ink in rows 3 and 7 alone gives {3, 7}.
  int first = -1, last = -1;
  for (UINT y = 0; y < p.height; ++y)
    for (UINT x = 0; x < p.width; ++x)
      if (p.At(x, y) != background) {
        if (first < 0) first = static_cast<int>(y);
        last = static_cast<int>(y);
        // One differing pixel settles the row, so the scan moves on to the next y.
        break;
      }
  return {first, last};
}

// Sums the brightness of every pixel (a white shape on black gives its area in pixels).
double Ink(const Pixels& p) {
  double sum = 0;
  // The red channel alone stands for brightness, which holds for the white and grey pixels of a
  // white shape on black. A partly covered edge pixel counts as a fraction: 0x808080 adds 128 /
  // 255, about 0.5.
  for (std::uint32_t c : p.rgb) sum += ((c >> 16) & 0xFF) / 255.0;
  return sum;
}

// Counts the pixels in which two pictures of one size differ.
int DifferingPixels(const Pixels& a, const Pixels& b) {
  EXPECT_EQ(a.rgb.size(), b.rgb.size());
  int differing = 0;
  // The size check above does not stop the function, so the shorter picture bounds the loop and a
  // mismatch is reported without reading past the end.
  for (std::size_t i = 0; i < std::min(a.rgb.size(), b.rgb.size()); ++i) {
    if (a.rgb[i] != b.rgb[i]) ++differing;
  }
  return differing;
}

// ---------------------------------------------------------------- shapes

TEST_F(RendererPixels, FilledRectangleHasItsExactColour) {
  const Pixels p = Render(40, 30, 96, [](Renderer& r) {
    r.ClearTarget(0x000000);
    r.FillRect({10, 10, 30, 20}, 0x1F6F5F, 1);
  });
  ASSERT_EQ(p.width, 40u);
  EXPECT_EQ(p.At(20, 15), 0x1F6F5Fu);
  // At 96 DPI one DIP is one pixel, and the right and bottom edges are exclusive. The rectangle
  // covers columns 10 to 29 and rows 10 to 19, so (10, 10) and (29, 19) are its corner pixels and
  // (30, 15) is already background.
  EXPECT_EQ(p.At(10, 10), 0x1F6F5Fu);
  EXPECT_EQ(p.At(29, 19), 0x1F6F5Fu);
  EXPECT_EQ(p.At(30, 15), 0x000000u);
  EXPECT_EQ(p.At(5, 5), 0x000000u);
}

TEST_F(RendererPixels, NineSliceGridLinesLandOnWholeDevicePixelsAt144Dpi) {
  // Edges at 10.3 DIPs fall on 15.45 pixels at 144 DPI; 12-DIP borders on 33.45.
  const Pixels p = Render(200, 120, 144, [](Renderer& r) {
    r.ClearTarget(0xFFFFFF);
    // Borders of 16 at scale 0.75 come out 12 DIPs wide. The centre is left out, so the white
    // background must show between the borders.
    r.DrawImageNineSlice(image::kFrameButton, {10.3f, 10.3f, 110.3f, 70.3f}, 16, 16, 16, 16, 0.75f,
                         false);
  });
  ASSERT_EQ(p.width, 200u);
  const UINT row = 80;  // middle of the left and right borders
  // The pairs straddle the four grid lines. The left border runs from 15.45 to 33.45 and snaps to
  // columns 15 to 32; the right one runs from 98.3 x 1.5 = 147.45 to 110.3 x 1.5 = 165.45 and
  // snaps to columns 147 to 164. A blended edge would tint a column expected to be pure white.
  struct Case {
    UINT x;
    bool white;
  } columns[] = {{14, true},  {15, false},  {32, false},  {33, true},
                 {146, true}, {147, false}, {164, false}, {165, true}};
  for (const Case& c : columns) {
    SCOPED_TRACE("column " + std::to_string(c.x));
    EXPECT_EQ(p.At(c.x, row) == 0xFFFFFFu, c.white) << std::hex << p.At(c.x, row);
  }
  // The same holds vertically: the bottom border runs from 58.3 x 1.5 = 87.45 to 70.3 x 1.5 =
  // 105.45 and must fill rows 87 to 104.
  const UINT column = 90;  // middle of the top and bottom borders
  Case rows[] = {{14, true}, {15, false}, {32, false},  {33, true},
                 {86, true}, {87, false}, {104, false}, {105, true}};
  for (const Case& c : rows) {
    SCOPED_TRACE("row " + std::to_string(c.x));
    EXPECT_EQ(p.At(column, c.x) == 0xFFFFFFu, c.white) << std::hex << p.At(column, c.x);
  }
}

// Equal pixels alone would not show that a frame was composed, so the test also checks the bitmap
// counter around both renderings.
TEST_F(RendererPixels, AComposedFrameHasTheSamePixelsAsItsPartsDrawnOneByOne) {
  struct Case {
    int image;
    RectF rect;
    float scale;
    bool centre;
  } cases[] = {
      {image::kFrameButton, {10.3f, 10.3f, 110.3f, 70.3f}, 0.75f, true},
      {image::kFramePanel, {4, 6, 187.5f, 93.25f}, 0.75f, false},
      {image::kFrameWindow, {0, 0, 200, 120}, 0.5f, false},
      {image::kFrameProgress, {7.6f, 40, 180, 64}, 0.5f, false},
      {image::kFrameButtonDisabled, {20, 20, 60, 44}, 0.75f, true},
  };
  for (const float dpi : {96.0f, 120.0f, 144.0f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("image " + std::to_string(c.image) + " at " + std::to_string(dpi) + " DPI");
      // Both passes use this one lambda, so only the composing mode can make their pixels differ.
      auto draw = [&](Renderer& r) {
        r.ClearTarget(0x203040);
        r.DrawImageNineSlice(c.image, c.rect, 16, 16, 16, 16, c.scale, c.centre);
      };
      // The picture is 200 x 120 DIPs at each DPI, for example 250 x 150 pixels at 120 DPI, so the
      // largest frame in the table fills it exactly.
      const UINT width = static_cast<UINT>(200 * dpi / 96),
                 height = static_cast<UINT>(120 * dpi / 96);
      renderer_.SetComposing(Renderer::Composing::kNever);
      const int before = renderer_.Counters().bitmaps;
      const Pixels parts = Render(width, height, dpi, draw);
      // This is what the uncomposed pass created. The composed pass is expected to create as many
      // again plus one: if the parts took 1 bitmap, the second pass must add 2.
      const int partsBitmaps = renderer_.Counters().bitmaps - before;
      renderer_.SetComposing(Renderer::Composing::kAlways);
      const Pixels composed = Render(width, height, dpi, draw);
      renderer_.SetComposing(Renderer::Composing::kAuto);
      renderer_.SetComposing(Renderer::Composing::kAuto);
      // The image's own bitmap, and one more for the composed frame.
      EXPECT_EQ(renderer_.Counters().bitmaps - before - partsBitmaps, partsBitmaps + 1);
      EXPECT_EQ(DifferingPixels(parts, composed), 0);
    }
  }
}

TEST_F(RendererPixels, AComposedBackgroundAndWindowFrameHaveTheSamePixelsAsDrawnDirectly) {
  const RectF window{0, 0, 300, 200}, panel{20, 30, 200, 150};
  auto direct = [&](Renderer& r) {
    widgets::Background(r, window);
    widgets::Panel(r, panel, false);
    widgets::WindowFrame(r, window);
  };
  // Backdrop takes the place of Background followed by Panel. The window frame comes last in both
  // drawings, because later drawing lands on top of earlier drawing.
  auto backdrop = [&](Renderer& r) {
    widgets::Backdrop(r, window, panel);
    widgets::WindowFrame(r, window);
  };
  const struct {
    const char* name;
    std::function<void(Renderer&)> draw;
  } drawings[] = {{"background, panel and frame", direct}, {"backdrop and frame", backdrop}};
  for (const float dpi : {96.0f, 144.0f}) {
    const UINT width = static_cast<UINT>(300 * dpi / 96),
               height = static_cast<UINT>(200 * dpi / 96);
    // The reference is taken once per DPI with composing off. The first drawing repeats the same
    // calls with composing on, and the second goes through Backdrop, so a failure in the second
    // alone points to Backdrop rather than to composing in general.
    renderer_.SetComposing(Renderer::Composing::kNever);
    const Pixels reference = Render(width, height, dpi, direct);
    for (const auto& drawing : drawings) {
      SCOPED_TRACE(std::string(drawing.name) + " at " + std::to_string(dpi) + " DPI");
      renderer_.SetComposing(Renderer::Composing::kAlways);
      const Pixels composed = Render(width, height, dpi, drawing.draw);
      renderer_.SetComposing(Renderer::Composing::kAuto);
      EXPECT_EQ(DifferingPixels(reference, composed), 0);
    }
  }
}

TEST_F(RendererPixels, AnOpaqueLayerIsCopiedInWithTheDrawnPixelsOnlyWithinTheClip) {
  const RectF window{0, 0, 320, 200}, panel{20, 30, 200, 150};
  // A clip on whole pixels at 96 DPI and between pixels at 144 DPI, with an edge on
  // a pixel's centre (50.5 at 96 DPI).
  const std::optional<RectF> clips[] = {std::nullopt, RectF{50.5f, 40, 250, 120.75f}};
  for (const float dpi : {96.0f, 144.0f}) {
    // At 144 DPI the clip's left edge lies at 50.5 x 1.5 = 75.75 and its bottom edge at 120.75 x
    // 1.5 = 181.125, so both cut through pixels, where a copy and a drawing could most easily
    // disagree.
    for (const std::optional<RectF>& clip : clips) {
      SCOPED_TRACE(std::string(clip ? "clipped" : "whole") + " at " + std::to_string(dpi) + " DPI");
      auto frame = [&](Renderer& r, bool backdrop) {
        // Magenta marks what the layer must not touch: a copy that spills over the clip, or stops
        // short of it, replaces or leaves magenta pixels and shows up in the comparison.
        r.ClearTarget(0xFF00FF);
        if (clip) r.PushClip(*clip);
        if (backdrop) {
          widgets::Backdrop(r, window, panel);
        } else {
          widgets::Background(r, window);
          widgets::Panel(r, panel, false);
        }
        if (clip) r.PopClip();
      };
      const UINT width = static_cast<UINT>(320 * dpi / 96),
                 height = static_cast<UINT>(200 * dpi / 96);
      renderer_.SetComposing(Renderer::Composing::kNever);
      const Pixels drawn = Render(width, height, dpi, [&](Renderer& r) { frame(r, false); });
      renderer_.SetComposing(Renderer::Composing::kAlways);
      // The count must rise by exactly one. Without this check the pixels could also match because
      // the layer was drawn in the ordinary way and never copied.
      const int copiesBefore = renderer_.Counters().layerCopies;
      const Pixels copied = Render(width, height, dpi, [&](Renderer& r) { frame(r, true); });
      renderer_.SetComposing(Renderer::Composing::kAuto);
      EXPECT_EQ(renderer_.Counters().layerCopies, copiesBefore + 1);
      EXPECT_EQ(DifferingPixels(drawn, copied), 0);
    }
  }
}

TEST_F(RendererPixels, ChevronStrokeIsTwoDipsWideWhateverTheRectangle) {
  // Two sizes tell a fixed stroke from a scaled one: if the stroke grew with the rectangle, side
  // 40 would give four times the width of side 10.
  for (float side : {10.0f, 40.0f}) {
    SCOPED_TRACE("rectangle side " + std::to_string(side));
    const Pixels p = Render(60, 60, 96, [&](Renderer& r) {
      r.ClearTarget(0x000000);
      r.DrawPath(icon::kChevron, icon::kChevronBox, {8, 8, 8 + side, 8 + side}, 0xFFFFFF, 1, false,
                 2);
    });
    // Ink = length x width plus the round caps (a disc of the stroke's diameter).
    const double length = 2 * std::sqrt(50.0) * side / 10;
    // Undoes the area sum to recover the width. A stroke 2 wide gives about 14.14 x 2 + 3.14 =
    // 31.4 pixels of ink at side 10 and 56.57 x 2 + 3.14 = 116.3 at side 40; taking off the caps
    // and dividing by the length yields 2 for both.
    const double width = (Ink(p) - 3.14159) / length;
    EXPECT_NEAR(width, 2.0, 0.25);
  }
}

TEST_F(RendererPixels, ScrollBarDrawsNothingWhenTheRowsNearlyFit) {
  const Pixels nothing = Render(30, 200, 96, [](Renderer& r) {
    r.ClearTarget(0x000000);
    widgets::ScrollBar(r, {10, 10, 20, 190}, 10, 10.4f, 0);
  });
  EXPECT_EQ(InkRows(nothing, 0x000000).first, -1);
  // With 20 in place of 10.4 the bar has to appear, which shows that the empty picture above comes
  // from the nearly fitting rows and not from a bar that never draws. The probed pixel is midway
  // across the bar, 10 pixels below its top.
  const Pixels thumb = Render(30, 200, 96, [](Renderer& r) {
    r.ClearTarget(0x000000);
    widgets::ScrollBar(r, {10, 10, 20, 190}, 10, 20, 0);
  });
  EXPECT_EQ(thumb.At(15, 20), 0x9A7A3Au);
}

TEST_F(RendererPixels, TooltipOpensAboveItsAnchorNearTheBottomEdge) {
  const RectF bounds{0, 0, 400, 300};
  // Only 20 pixels remain between this anchor and the bottom of the bounds, so the tooltip has to
  // go above it.
  const Pixels low = Render(400, 300, 96, [&](Renderer& r) {
    r.ClearTarget(0x000000);
    widgets::Tooltip(r, {100, 280}, L"Verifies every file of the game.", bounds);
  });
  const auto [lowFirst, lowLast] = InkRows(low, 0x000000);
  // A blank picture gives {-1, -1}, and -1 would pass the next check, so ink must be confirmed
  // first.
  ASSERT_GE(lowFirst, 0);
  EXPECT_LT(lowLast, 280 - 5);
  const Pixels high = Render(400, 300, 96, [&](Renderer& r) {
    r.ClearTarget(0x000000);
    widgets::Tooltip(r, {100, 50}, L"Verifies every file of the game.", bounds);
  });
  // Here a blank picture fails by itself, since -1 is below 72. The tooltip has to start at least
  // 22 pixels under the anchor.
  EXPECT_GE(InkRows(high, 0x000000).first, 50 + 22);
}

TEST_F(RendererPixels, MissingImageDrawsNothing) {
  // Covers two ways for an image to be absent: one that the renderer was told to forget, and the
  // id 999.
  renderer_.ForgetImage(image::kLogo);
  RectF contained;
  const Pixels p = Render(100, 60, 96, [&](Renderer& r) {
    r.ClearTarget(0x000000);
    r.DrawImage(image::kLogo, {0, 0, 100, 60}, 1);
    r.DrawImageCover(999, {0, 0, 100, 60}, 1);
    r.DrawImageNineSlice(999, {0, 0, 100, 60}, 16, 16, 16, 16, 0.75f, true);
    contained = r.DrawImageContain(image::kLogo, {5, 6, 70, 50}, 1);
  });
  EXPECT_EQ(InkRows(p, 0x000000).first, -1);
  // With no image to fit, DrawImageContain hands back the rectangle it was given, so a caller that
  // places things around the result still gets a usable area.
  EXPECT_EQ(contained, (RectF{5, 6, 70, 50}));
}

TEST_F(RendererPixels, ImageContainKeepsTheAspectRatio) {
  RectF drawn;
  Render(400, 400, 96, [&](Renderer& r) {
    drawn = r.DrawImageContain(image::kLogo, {0, 0, 400, 400}, 1);
  });
  EXPECT_FLOAT_EQ(drawn.Width(), 400);
  // The width is the limiting side: 800 x 332 scaled to 400 wide is 166 high, and centring it in
  // the square puts its top at (400 - 166) / 2 = 117.
  EXPECT_NEAR(drawn.Height(), 400 * 332 / 800.0, 0.01);
  EXPECT_NEAR(drawn.top, (400 - drawn.Height()) / 2, 0.01);
}

// ---------------------------------------------------------------- text

TEST_F(RendererPixels, TextDrawsInsideItsRectangleAndNowhereElse) {
  const RectF rect{20, 20, 120, 60};
  const Pixels p = Render(200, 120, 96, [&](Renderer& r) {
    r.ClearTarget(0x000000);
    r.DrawText(L"Wide words overflow their box in every direction WWWWWWWWWWWWWWWW", rect,
               TextStyle{false, 18, 400, 0, 0, true, false}, 0xFFFFFF, 1);
  });
  int inside = 0, outside = 0;
  for (UINT y = 0; y < p.height; ++y)
    for (UINT x = 0; x < p.width; ++x) {
      // Any pixel that is not pure black counts as text, including faint antialiased edges. The
      // conditional below picks one of the two counters, and ++ raises the picked one.
      if (p.At(x, y) == 0) continue;
      (rect.Contains({static_cast<float>(x), static_cast<float>(y)}) ? inside : outside)++;
    }
  // Without this lower bound a picture with no text at all would pass the check for ink outside.
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
}

TEST_F(RendererPixels, DisplayStyleWithoutTheEmbeddedFontUsesSegoeUiWithTheRequestedWeight) {
  // The embedded font must be loaded to begin with; otherwise forgetting it would change nothing
  // and the fallback would not be tested.
  ASSERT_TRUE(renderer_.HasDisplayFont());
  renderer_.ForgetDisplayFont();
  auto draw = [&](bool display, std::int32_t weight) {
    return Render(300, 60, 96, [&](Renderer& r) {
      r.ClearTarget(0x000000);
      r.DrawText(L"Duskmere", {10, 10, 290, 50}, TextStyle{display, 24, weight, 0, 0}, 0xFFFFFF, 1);
    });
  };
  const Pixels displayBold = draw(true, 700);
  const Pixels bodyBold = draw(false, 700);
  const Pixels bodyRegular = draw(false, 400);
  EXPECT_GT(Ink(bodyBold), 50) << "no text drawn: is \"Segoe UI\" mapped in the Wine prefix?";
  // The pictures must match pixel for pixel. The ink check above keeps two blank pictures from
  // passing as equal, and the one below shows that weight 700 really draws heavier than 400, so a
  // fallback that dropped the weight would be noticed.
  EXPECT_EQ(displayBold.rgb, bodyBold.rgb);
  EXPECT_GT(Ink(bodyBold), Ink(bodyRegular) * 1.1);
}

TEST_F(RendererPixels, EmbeddedDisplayFontDiffersFromTheBodyFont) {
  ASSERT_TRUE(renderer_.HasDisplayFont());
  EXPECT_EQ(renderer_.DisplayFontWeight(), 700);
  // Both pictures ask for weight 700, so a difference between them comes from the font and not
  // from the weight.
  auto draw = [&](bool display) {
    return Render(300, 60, 96, [&](Renderer& r) {
      r.ClearTarget(0x000000);
      r.DrawText(L"Duskmere", {10, 10, 290, 50}, TextStyle{display, 24, 700, 0, 0}, 0xFFFFFF, 1);
    });
  };
  const Pixels display = draw(true);
  // Rules out a blank display picture, which would also differ from the body text.
  EXPECT_GT(Ink(display), 50);
  EXPECT_NE(display.rgb, draw(false).rgb);
}

TEST_F(RendererPixels, EmojiInBodyTextFallBackToAnEmojiFont) {
  // Neither the body font nor the display font has these; the fallback sends them to
  // "Segoe UI Emoji" (mapped in the test prefix).
  for (bool display : {false, true}) {
    SCOPED_TRACE(display ? "display" : "body");
    const Pixels p = Render(120, 50, 96, [&](Renderer& r) {
      r.ClearTarget(0x000000);
      // U+1F409 takes two UTF-16 units on Windows, and U+FE0F asks for the emoji form of the
      // U+2694 before it, so the fallback meets both a surrogate pair and a variation selector.
      r.DrawText(L"\U0001F409\u2694\uFE0F", {10, 10, 110, 40}, TextStyle{display, 20, 400},
                 0xFFFFFF, 1);
    });
    EXPECT_GT(Ink(p), 30);
  }
}

TEST_F(RendererPixels, MeasureTextGrowsWithWrappedLines) {
  const TextStyle style{false, 14, 400, 0, 0, true, false};
  const TextSize one = renderer_.MeasureText(L"Ready to play", 400, style);
  const TextSize many = renderer_.MeasureText(
      L"Ready to play. The update was verified and every file is in place now.", 120, style);
  // The limits are loose because the metrics depend on the installed font: the long text must stay
  // within its 120 DIPs and take more than two and a half times the height of a single line.
  EXPECT_GT(one.width, 30);
  EXPECT_LE(many.width, 120);
  EXPECT_GT(many.height, one.height * 2.5);
  // Line breaks in the text force three lines, and the last argument fixes each at 30, so the
  // height is 3 x 30 = 90 whatever the font.
  const TextSize spaced = renderer_.MeasureText(L"a\nb\nc", 400, style, 30);
  EXPECT_NEAR(spaced.height, 90, 0.5);
}

// ---------------------------------------------------------------- targets and caches

TEST_F(RendererPixels, RenderToPngWritesTheRequestedSizeAndLeavesTheWindowTargetAlone) {
  HWND window = CreateWindowExW(0, L"STATIC", L"renderer test", WS_POPUP, 0, 0, 320, 200, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(renderer_.BeginDraw(window));
  // This first frame fills the window target's caches, so the later identical frame has nothing
  // left to create.
  widgets::Background(renderer_, {0, 0, 320, 200});
  ASSERT_TRUE(renderer_.EndDraw());
  ASSERT_EQ(renderer_.Counters().targets, 1);

  const Pixels p = Render(780, 560, 96, [](Renderer& r) {
    widgets::Background(r, {0, 0, 780, 560});
    widgets::WindowFrame(r, {0, 0, 780, 560});
  });
  EXPECT_EQ(p.width, 780u);
  EXPECT_EQ(p.height, 560u);
  EXPECT_EQ(renderer_.Dpi(), 96);

  // The window's target, brush and bitmaps are still the ones it had.
  const RendererCounters before = renderer_.Counters();
  // The counters were taken after the PNG was rendered, so what that rendering created is not held
  // against this frame. A target count still at 1 means the window's target was neither replaced
  // nor rebuilt.
  ASSERT_TRUE(renderer_.BeginDraw(window));
  widgets::Background(renderer_, {0, 0, 320, 200});
  EXPECT_TRUE(renderer_.EndDraw());
  EXPECT_EQ(renderer_.Counters().targets, 1);
  EXPECT_EQ(renderer_.Counters().bitmaps, before.bitmaps);
  EXPECT_EQ(renderer_.Counters().brushes, before.brushes);
  DestroyWindow(window);
}

TEST_F(RendererPixels, ASecondFrameCreatesNoFormatGeometryBitmapOrBrush) {
  HWND window = CreateWindowExW(0, L"STATIC", L"renderer test", WS_POPUP, 0, 0, 400, 300, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  auto frame = [&](float slider) {
    // A failed ASSERT inside a lambda leaves only the lambda; the test itself goes on to compare
    // the counters.
    ASSERT_TRUE(renderer_.BeginDraw(window));
    widgets::Background(renderer_, {0, 0, 400, 300});
    widgets::Panel(renderer_, {10, 50, 390, 290}, false);
    widgets::Button(renderer_, {20, 60, 160, 96}, L"Repair", {}, 15);
    widgets::Slider(renderer_, {20, 110, 200, 130}, slider, {});
    widgets::CheckBox(renderer_, {20, 140, 200, 170}, L"Stay signed in", true, {});
    widgets::ProgressBar(renderer_, {20, 180, 380, 200}, std::nullopt, 400);
    widgets::LinkIconButton(renderer_, {20, 210, 52, 242}, LinkKind::Discord, {});
    ASSERT_TRUE(renderer_.EndDraw());
  };
  // The first frame may create what it needs. The second differs only in the slider's value, so
  // anything cached under that value would show up as a new object.
  frame(0.2f);
  const RendererCounters first = renderer_.Counters();
  frame(0.7f);
  const RendererCounters second = renderer_.Counters();
  EXPECT_EQ(second.textFormats, first.textFormats);
  EXPECT_EQ(second.geometries, first.geometries);
  EXPECT_EQ(second.bitmaps, first.bitmaps);
  EXPECT_EQ(second.brushes, first.brushes);
  EXPECT_EQ(second.textLayouts, first.textLayouts);
  DestroyWindow(window);
}

// The window target is a frame buffer of the renderer's own, copied onto the window
// by EndDraw or Present, or Direct2D's window target where no frame buffer can be
// made; both draw, copy layers in and survive a resize.
TEST_F(RendererPixels, EachWindowTargetReportsItsFrameDoneAndKeepsWorkingAfterAResize) {
  // The frame buffer has to come first: the second pass switches the renderer to the other target,
  // and the loop never switches it back.
  for (const bool frameBuffer : {true, false}) {
    SCOPED_TRACE(frameBuffer ? "frame buffer" : "Direct2D window target");
    if (!frameBuffer) renderer_.UseHwndTargetFromNowOn();
    HWND window = CreateWindowExW(0, L"STATIC", L"renderer test", WS_POPUP, 0, 0, 320, 200, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    // The pixels are read back from the window itself, so it must be visible; SW_SHOWNOACTIVATE
    // shows it without taking the activation from another window.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    auto frame = [&](float width, float height) {
      ASSERT_TRUE(renderer_.BeginDraw(window));
      widgets::Background(renderer_, {0, 0, width, height});
      widgets::WindowFrame(renderer_, {0, 0, width, height});
      // Leaves a known colour around (50, 50), the pixel that expectShown reads.
      renderer_.FillRect({40, 40, 60, 60}, 0x2468AC, 1);
      ASSERT_TRUE(renderer_.EndDraw());
      // Confirms that the pass really runs on the target it names, since a quiet change to the
      // other kind would leave one of them untested.
      EXPECT_EQ(renderer_.PresentsThroughGdi(), frameBuffer);
    };
    // A window only holds its paint while a frame is in flight, so the device must say
    // when the frame is done.
    auto waitUntilDrawn = [&] {
      // The wait ends after ten seconds at the latest, so a frame that never reports completion
      // fails the check below and does not hang the test run.
      const ULONGLONG deadline = GetTickCount64() + 10000;
      while (renderer_.FrameInFlight() && GetTickCount64() < deadline) Sleep(5);
      EXPECT_FALSE(renderer_.FrameInFlight());
    };
    // EndDraw put the frame's pixels onto the window; Present puts them there again
    // (Direct2D's window target shows its frames on its own).
    auto expectShown = [&] {
      HDC dc = GetDC(window);
      EXPECT_EQ(GetPixel(dc, 50, 50), RGB(0x24, 0x68, 0xAC));
      // Blackens the pixel on the window, so that the second reading can only succeed if Present
      // has put the colour back.
      SetPixel(dc, 50, 50, RGB(0, 0, 0));
      EXPECT_TRUE(renderer_.Present(dc, RECT{40, 40, 60, 60}));
      EXPECT_EQ(GetPixel(dc, 50, 50), RGB(0x24, 0x68, 0xAC));
      ReleaseDC(window, dc);
    };
    // Counters keep running from one pass to the next, so the checks compare with this snapshot
    // and not with fixed numbers.
    const RendererCounters before = renderer_.Counters();
    frame(320, 200);
    waitUntilDrawn();
    if (frameBuffer) expectShown();
    // The background is copied into the target's bitmap, not drawn over it.
    EXPECT_GT(renderer_.Counters().layerCopies, before.layerCopies);

    SetWindowPos(window, nullptr, 0, 0, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    // The renderer is told the new size separately from the window, and before the next frame is
    // drawn.
    renderer_.Resize(500, 400);
    const RendererCounters beforeResizedFrame = renderer_.Counters();
    frame(500, 400);
    waitUntilDrawn();
    if (frameBuffer) expectShown();
    // The snapshot predates the first frame, so the one new target allowed here is the one made
    // for this window; the resize must reuse it.
    EXPECT_EQ(renderer_.Counters().targets, before.targets + 1);
    EXPECT_GT(renderer_.Counters().layerCopies, beforeResizedFrame.layerCopies);
    DestroyWindow(window);
  }
}

TEST_F(RendererPixels, ATextLayoutIsReusedOnlyForTheSameTextStyleAndBox) {
  TextStyle wrapping;
  wrapping.wrap = true;
  const int before = renderer_.Counters().textLayouts;
  const TextSize wide = renderer_.MeasureText(L"one two three four", 1000, wrapping);
  const TextSize again = renderer_.MeasureText(L"one two three four", 1000, wrapping);
  EXPECT_EQ(renderer_.Counters().textLayouts, before + 1);
  EXPECT_EQ(again.width, wide.width);
  // Each of these differs from the first in one thing, and is laid out anew.
  const TextSize narrow = renderer_.MeasureText(L"one two three four", 40, wrapping);
  // At a width of 40 the words wrap onto more than two lines. A layout reused from the 1000-wide
  // box would still be one line high.
  EXPECT_GT(narrow.height, wide.height * 2);
  const TextSize longer = renderer_.MeasureText(L"one two three four five", 1000, wrapping);
  EXPECT_GT(longer.width, wide.width);
  TextStyle larger = wrapping;
  larger.size = 28;
  EXPECT_GT(renderer_.MeasureText(L"one two three four", 1000, larger).width, wide.width * 1.5f);
  TextStyle bold = wrapping;
  bold.weight = 700;
  // The result is not needed; this call is there to add one to the layout count.
  renderer_.MeasureText(L"one two three four", 1000, bold);
  const TextSize spaced = renderer_.MeasureText(L"one two three four", 40, wrapping, 30);
  EXPECT_NE(spaced.height, narrow.height);
  // Six layouts come from seven calls: the first, then the narrow, longer, larger, bold and spaced
  // ones, while the repeated call adds none. A cache that ignored one of these properties would
  // end below six.
  EXPECT_EQ(renderer_.Counters().textLayouts, before + 6);
}

TEST_F(RendererPixels, EveryImageOfTheExecutableDecodesAtItsStatedSize) {
  struct Case {
    int id;
    UINT width, height;
  } cases[] = {{101, 1685, 933}, {102, 800, 332}, {103, 384, 51}, {104, 64, 64},  {105, 64, 64},
               {107, 64, 64},    {108, 64, 64},   {109, 64, 64},  {110, 64, 64},  {111, 64, 64},
               {112, 188, 96},   {113, 188, 96},  {114, 188, 96}, {115, 188, 96}, {116, 64, 64},
               {117, 32, 32},    {118, 32, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE("image " + std::to_string(c.id));
    // These checks do not stop the loop, so one bad image does not hide the results for the
    // others.
    EXPECT_TRUE(renderer_.HasImage(c.id));
    EXPECT_EQ(renderer_.ImageSize(c.id).width, c.width);
    EXPECT_EQ(renderer_.ImageSize(c.id).height, c.height);
  }
  HICON icon =
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(image::kIconGroup),
                                    IMAGE_ICON, 256, 256, LR_DEFAULTCOLOR));
  EXPECT_NE(icon, nullptr);
  // The icon was loaded without LR_SHARED, so the test owns it and has to destroy it; a failed
  // load returns null and leaves nothing to release.
  if (icon) DestroyIcon(icon);
}

}  // namespace
}  // namespace dl::ui
