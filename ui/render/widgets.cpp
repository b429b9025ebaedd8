/*
 * Paints the launcher's controls from a rectangle and the state the caller passes in; nothing is
 * remembered here between calls. Most controls are layered back to front: a translucent fill, a
 * nine-slice frame, then the caption or glyph, so the order of calls within a function matters.
 * The full-window background goes through the renderer's composed layers, with or without a panel
 * blended in, and is opaque, so it has to be painted before the controls that lie on it.
 */
#include "ui/render/widgets.h"

#include <algorithm>
#include <cstdio>

namespace dl::ui {

namespace icon {
// Drawn for this launcher after the brand mark: outline with ears and feet, two eyes
// as holes (figures inside figures fill alternately).
const std::wstring_view kDiscord =
    L"M19.3,5.3 C17.9,4.65 16.4,4.2 14.8,3.95 L14.35,4.85 C12.8,4.6 11.2,4.6 9.65,4.85 "
    L"L9.2,3.95 C7.6,4.2 6.1,4.65 4.7,5.3 C1.9,9.45 1.15,13.5 1.55,17.5 "
    L"C3.2,18.75 4.95,19.55 6.8,20.1 L7.95,18.35 C7.3,18.1 6.65,17.8 6.05,17.45 L6.45,17.15 "
    L"C10,18.8 14,18.8 17.55,17.15 L17.95,17.45 C17.35,17.8 16.7,18.1 16.05,18.35 L17.2,20.1 "
    L"C19.05,19.55 20.8,18.75 22.45,17.5 C22.9,12.9 21.65,8.9 19.3,5.3 Z "
    L"M8.9,14.6 A1.8,2 0 1 1 8.9,10.6 A1.8,2 0 1 1 8.9,14.6 Z "
    L"M15.1,14.6 A1.8,2 0 1 1 15.1,10.6 A1.8,2 0 1 1 15.1,14.6 Z";
}  // namespace icon

namespace widgets {

namespace {

using namespace colour;

// Every frame image: 16-pixel insets drawn at 0.75 (12-DIP borders) or half scale.
void Frame(Renderer& r, int id, RectF rect, float scale, bool centre) {
  // Callers that pass false for centre paint the inside themselves, before the frame, so that the
  // border covers the edge of their fill; WindowFrame adds no fill.
  r.DrawImageNineSlice(id, rect, 16, 16, 16, 16, scale, centre);
}

// Alignments are indexes into the renderer's tables: for text 0 is left, 1 right, 2 centre; for
// paragraph 0 is top, 1 bottom, 2 centre. With the display font loaded, its own weight replaces
// the one given here.
TextStyle Style(bool display, float size, std::int32_t weight, std::int32_t text,
                std::int32_t paragraph, bool wrap = false, bool ellipsis = false) {
  return TextStyle{display, size, weight, text, paragraph, wrap, ellipsis};
}

// The square of side `side` centred in rect.
RectF CentredSquare(RectF rect, float side) {
  // For a rect of 0,0,40,30 and side 16, x is (40 - 16) / 2 = 12 and y is (30 - 16) / 2 = 7.
  const float x = (rect.left + rect.right - side) / 2, y = (rect.top + rect.bottom - side) / 2;
  return {x, y, x + side, y + side};
}

void GlyphBackground(Renderer& r, RectF rect, WidgetState state) {
  // Pressed is tested first because a pressed button is normally hovered too; with neither,
  // nothing is painted.
  if (state.pressed)
    r.FillRect(rect, kGlyphHover, 0.501961f);
  else if (state.hovered)
    r.FillRect(rect, kGlyphHover, 0.301961f);
}

void DrawBackgroundLayers(Renderer& r, RectF rect) {
  // The clear comes first, so any pixel the picture leaves uncovered still has the window colour.
  // The gradient goes last and darkens the picture more towards the bottom.
  r.ClearTarget(kWindow);
  r.DrawImageCover(image::kBackground, rect, 1);
  r.FillVerticalGradient(rect, kWindow, 0.34902f, kWindow, 0.6f, 0.5f, kWindow, 0.878431f);
}

}  // namespace

void Background(Renderer& r, RectF rect) {
  // The picture under its gradient covers every pixel of a whole frame twice; composed
  // once per size it is drawn in one pass.
  r.DrawComposed(
      "background", rect, [rect](Renderer& layer) { DrawBackgroundLayers(layer, rect); },
      Renderer::Layer::kOpaque);
}

void Backdrop(Renderer& r, RectF rect, RectF panel) {
  // A large panel's translucent fill is a third layer over much of the window; under a
  // software Direct2D every layer of a whole frame costs rasterising time, which the
  // next frame waits for. Composed with the background it is blended once per size,
  // and the opaque result is copied into the window rather than drawn.
  char key[96];
  // The panel is baked into the composed image, so its edges must be part of the key; otherwise a
  // moved panel would reuse the image with the old position. A panel at 24,64,600,500 gives
  // "backdrop|24,64,600,500".
  std::snprintf(key, sizeof key, "backdrop|%g,%g,%g,%g", panel.left, panel.top, panel.right,
                panel.bottom);
  r.DrawComposed(
      key, rect,
      [rect, panel](Renderer& layer) {
        // Both calls must draw to layer, not r, and in this order, since the panel's fill is
        // blended over the background.
        DrawBackgroundLayers(layer, rect);
        Panel(layer, panel, false);
      },
      Renderer::Layer::kOpaque);
}

void TitleBar(Renderer& r, float width, std::wstring_view title, HICON icon) {
  r.FillVerticalGradient({0, 0, width, 40}, kWindow, 0.901961f, kWindow, 0.72549f, 0.5f, kWindow,
                         0.54902f);
  float x = 36;
  if (icon) {
    r.DrawIcon(icon, {12, 10, 32, 30});
    x = 40;
  } else {
    r.FillDiamond({22, 20}, 5, kLightBronze);
  }
  // The last 200 DIPs of the bar are kept free of the title; at width 800 a long one is cut off at
  // 600, without an ellipsis.
  r.DrawText(title, {x, 0, width - 200, 40}, Style(true, 16, 600, 0, 2), kGold, 1);
  r.DrawLine({0, 39.5f}, {width, 39.5f}, kBronze, 0.6f, 1);
}

void GlyphButton(Renderer& r, RectF rect, int imageId, WidgetState state) {
  GlyphBackground(r, rect, state);
  r.DrawImage(imageId, CentredSquare(rect, 16), state.hovered ? 1.0f : 0.8f);
}

void LinkIconButton(Renderer& r, RectF rect, LinkKind kind, WidgetState state) {
  GlyphBackground(r, rect, state);
  const std::uint32_t stroke = state.hovered ? kGold : kLightBronze;
  const float strokeOpacity = state.hovered ? 1.0f : 0.85f;
  switch (kind) {
    case LinkKind::Website:
      r.DrawPath(icon::kGlobe, icon::kGlobeBox, CentredSquare(rect, 16), stroke, strokeOpacity,
                 false, 1.4f);
      break;
    case LinkKind::Discord:
      // This icon is filled, not stroked, so its eyes show as holes; it stays white and only its
      // opacity follows the hover state.
      r.DrawPath(icon::kDiscord, icon::kDiscordBox, CentredSquare(rect, 18), kWhite,
                 state.hovered ? 1.0f : 0.9f, true, 0);
      break;
    case LinkKind::Donation:
      r.DrawPath(icon::kCoffeeCup, icon::kCoffeeCupBox, CentredSquare(rect, 16), stroke,
                 strokeOpacity, false, 1.4f);
      break;
  }
}

void Panel(Renderer& r, RectF rect, bool strong) {
  // The inset keeps the fill from showing outside the frame's border.
  r.FillRect(rect.Inset(1.5f), kPanel, strong ? 0.988f : 0.76f);
  Frame(r, image::kFramePanel, rect, 0.75f, false);
}

void Ornament(Renderer& r, float x, float y) {
  r.DrawImage(image::kOrnament, {x, y, x + 165.64706f, y + 22}, 1);
}

void Button(Renderer& r, RectF rect, std::wstring_view caption, WidgetState state, float fontSize) {
  // The order sets the priority: disabled beats pressed, and pressed beats hover or focus.
  // Keyboard focus shares the hover frame.
  const int frame = !state.enabled                   ? image::kFrameButtonDisabled
                    : state.pressed                  ? image::kFrameButtonPressed
                    : state.hovered || state.focused ? image::kFrameButtonHover
                                                     : image::kFrameButton;
  Frame(r, frame, rect, 0.75f, true);
  // Only the caption moves down while pressed; the frame stays in place.
  r.DrawText(caption, rect.Offset(0, state.pressed ? 2.0f : 0.0f), Style(true, fontSize, 600, 2, 2),
             state.enabled ? kGold : kDisabled, 1);
  if (state.focused && state.enabled) FocusRing(r, rect);
}

void PlayButton(Renderer& r, RectF rect, std::wstring_view caption, WidgetState state) {
  const int face = !state.enabled                   ? image::kPlayDisabled
                   : state.pressed                  ? image::kPlayPressed
                   : state.hovered || state.focused ? image::kPlayHover
                                                    : image::kPlayNormal;
  // Only the sides are kept unstretched: 86 pixels at 0.7083 are about 61 DIPs each. Zero insets
  // above and below let the face stretch over the full height.
  r.DrawImageNineSlice(face, rect, 86, 0, 86, 0, 0.7083f, true);
  const std::uint32_t captionColour = !state.enabled ? kDisabled : state.hovered ? kWhite : kBody;
  r.DrawText(caption, rect.Offset(0, state.pressed ? 4.0f : 0.0f), Style(true, 24, 600, 2, 2),
             captionColour, 1);
}

void CheckBox(Renderer& r, RectF rect, std::wstring_view caption, bool checked, WidgetState state) {
  const float o = state.enabled ? 1.0f : 0.5f;
  // Centres the 22-DIP box in the row: for a rect from 10 to 40, top is (50 - 22) / 2 = 14.
  const float top = (rect.top + rect.bottom - 22) / 2;
  const RectF box{rect.left, top, rect.left + 22, top + 22};
  r.FillRect(box, kPanel, o);
  const std::uint32_t outline = state.focused ? kGold : state.hovered ? kLightBronze : kBronze;
  // Insetting by half the 1.5 stroke keeps the outline inside the box.
  r.DrawRect(box.Inset(0.75f), outline, o, 1.5f);
  if (checked) r.DrawPath(icon::kCheckMark, icon::kCheckMarkBox, box, kGold, o, false, 2.4f);
  r.DrawText(caption, {box.right + 10, rect.top, rect.right, rect.bottom},
             Style(false, 14, 400, 0, 2), kBody, o);
}

void ComboBox(Renderer& r, RectF rect, std::wstring_view text, bool open, WidgetState state) {
  const float o = state.enabled ? 1.0f : 0.5f;
  r.FillRect(rect.Inset(1.5f), kPanel, 0.7f * o);
  // Focus wins over an open list or hover, so the focused box stays recognisable while its list is
  // open.
  const int frame = state.focused           ? image::kFrameButtonHover
                    : open || state.hovered ? image::kFrameComboHover
                                            : image::kFramePanel;
  Frame(r, frame, rect, 0.75f, false);
  // The 36 DIPs on the right are kept for the chevron, which takes up right - 24 to right - 14;
  // longer text ends in an ellipsis.
  r.DrawText(text, {rect.left + 14, rect.top, rect.right - 36, rect.bottom},
             Style(false, 14, 400, 0, 2, false, true), state.enabled ? kBody : kDisabled, o);
  const float middle = (rect.top + rect.bottom) / 2;
  r.DrawPath(icon::kChevron, icon::kChevronBox,
             {rect.right - 24, middle - 2.5f, rect.right - 14, middle + 7.5f},
             state.enabled ? kLightBronze : kDisabled, o, false, 2);
}

void DropDownList(Renderer& r, RectF rect, std::span<const std::wstring> items, int selected,
                  int highlighted, int first, float rowHeight) {
  r.FillRect(rect, kList, 1);
  Frame(r, image::kFrameWindow, rect, 0.5f, false);
  const RectF clip = rect.Inset(5);
  // Rows could not advance down the list without a positive height. Leaving before PushClip keeps
  // the clip calls paired.
  if (rowHeight <= 0) return;
  r.PushClip(clip);
  float top = clip.top;
  // Indexes refer to the whole list, not to visible rows. A row that starts inside the clip is
  // drawn even if cut off: 100 DIPs with rows of 28 show three full rows and 16 DIPs of the
  // fourth.
  for (int i = std::max(first, 0); i < static_cast<int>(items.size()) && top < clip.bottom;
       ++i, top += rowHeight) {
    if (i == highlighted)
      r.FillRect({clip.left, top, clip.right, top + rowHeight}, kHighlight, 0.4f);
    r.DrawText(items[i], {rect.left + 12, top, rect.right - 8, top + rowHeight},
               Style(false, 14, 400, 0, 2, false, true), i == selected ? kGold : kBody, 1);
  }
  r.PopClip();
}

void Slider(Renderer& r, RectF rect, float fraction, WidgetState state) {
  const float o = state.enabled ? 1.0f : 0.5f;
  const float middle = (rect.top + rect.bottom) / 2;
  const RectF track{rect.left + 9, middle - 4, rect.right - 9, middle + 4};
  r.FillRect(track, kPanel, o);
  r.DrawRect(track.Inset(0.5f), kBronze, o, 1);
  // The track ends 9 DIPs inside rect to leave the knob room at both ends. For a rect 218 wide
  // from 0 the track runs from 9 to 209, and a fraction of 0.25 puts the knob at 59.
  r.GemDiamond({track.left + track.Width() * std::clamp(fraction, 0.0f, 1.0f), middle}, 6.5f);
  if (state.focused)
    r.DrawRect({rect.left + 0.5f, rect.top + 2.5f, rect.right - 0.5f, rect.bottom - 2.5f}, kGold, 1,
               1);
}

void ScrollBar(Renderer& r, RectF rect, float visible, float total, float position) {
  // The half DIP of tolerance keeps rounding in the measured height from bringing up a bar for
  // content that fits.
  if (total <= visible + 0.5f) return;
  const float centre = (rect.left + rect.right) / 2;
  r.FillRect({centre - 2, rect.top, centre + 2, rect.bottom}, kGroove, 0.4f);
  const float height = rect.Height();
  const float t = std::max(height * visible / total, 24.0f);
  // Position maps the scroll range onto the free part of the groove. With height and visible 200
  // and total 800, the thumb is 50 long and position 300 gives 300 / 600 * 150 = 75. Position is
  // not clamped, so callers must keep it within 0 and total - visible.
  const float top = rect.top + position / std::max(total - visible, 1.0f) * (height - t);
  r.FillRect({centre - 3, top + 1, centre + 3, top + t - 1}, kBronze, 1);
}

void TextBoxFrame(Renderer& r, RectF rect, bool focused) {
  r.FillRect(rect.Inset(1.5f), kPanel, 0.7f);
  Frame(r, image::kFramePanel, rect, 0.75f, false);
  if (focused) r.DrawRoundedRect(rect.Inset(3.75f), 3, kGold, 1, 1.5f);
}

void Tooltip(Renderer& r, PointF anchor, std::wstring_view text, RectF bounds) {
  const TextStyle style = Style(false, 13, 400, 0, 0, true);
  const TextSize size = r.MeasureText(text, 320, style);
  // Padding is 10 left and 8 right, so a text measured at 100 gets 102 DIPs to draw in; the spare
  // 2 guard against a different line break than the one measured.
  const float w = std::min(size.width + 20, 340.0f), h = size.height + 14;
  // The outer max wins when the bounds are too narrow, so the start of the text stays visible.
  const float x = std::max(bounds.left + 4, std::min(anchor.x, bounds.right - w - 4));
  float y = anchor.y + 22;
  // Flips above the anchor when there is no room below: anchor 580, h 30 and bottom 600 give 602 +
  // 30 > 596, so y becomes 544. The top of the bounds is not checked.
  if (y + h > bounds.bottom - 4) y = anchor.y - h - 6;
  const RectF box{x, y, x + w, y + h};
  r.FillRect(box, kList, 0.97f);
  r.DrawRect(box.Inset(0.5f), kBronze, 1, 1);
  r.DrawText(text, {box.left + 10, box.top + 7, box.right - 8, box.bottom}, style, kBody, 1);
}

// The ring lies 3 DIPs outside rect, so a repaint limited to the control's own rect would leave
// parts of it behind.
void FocusRing(Renderer& r, RectF rect) { r.DrawRect(rect.Inset(-3), kGold, 0.9f, 1); }

void WindowFrame(Renderer& r, RectF rect) { Frame(r, image::kFrameWindow, rect, 0.5f, false); }

void ProgressBar(Renderer& r, RectF rect, std::optional<float> progress,
                 std::uint64_t nowMilliseconds) {
  r.FillRect(rect.Inset(3), kGroove, 0.901961f);
  const RectF span{rect.left + 5, rect.top + 5, rect.right - 5, rect.bottom - 5};
  // Despite its name, h is the width of the span.
  const float h = span.Width();
  if (progress) {
    const float width = h * std::clamp(*progress, 0.0f, 1.0f);
    if (width > 0)
      r.FillVerticalGradient({span.left, span.top, span.left + width, span.bottom}, kGold, 1,
                             kLightBronze, 1, 0.4f, kBronze, 1);
  } else {
    const float phase = static_cast<float>(nowMilliseconds % 1600) / 1600.0f;
    // Without a known progress, a band 0.4 of the width crosses every 1.6 seconds, starting and
    // ending just outside the span so that the restart is not seen. With h 400, at 800 ms it
    // starts at -160 + 560 * 0.5 = 120 from the left.
    const float left = span.left - 0.4f * h + 1.4f * h * phase;
    r.PushClip(span);
    r.FillHorizontalGradient({left, span.top, left + 0.4f * h, span.bottom}, kHighlight, kGold,
                             0.85f);
    r.PopClip();
  }
  Frame(r, image::kFrameProgress, rect, 0.5f, false);
}

}  // namespace widgets

}  // namespace dl::ui
