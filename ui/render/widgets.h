// The launcher's widgets: drawing routines with their colours, sizes and state
// rules. A widget only draws into a rectangle in DIPs; hit testing, layout and input
// belong to the window that uses it (it tests the same rectangles, left and top
// inclusive, right and bottom exclusive).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/render/renderer.h"
#include "ui/rules/geometry.h"

namespace dl::ui {

// The colours of the widgets (0xRRGGBB).
namespace colour {
inline constexpr std::uint32_t kWindow = 0x06100E;       // background, overlays, thumb outline
inline constexpr std::uint32_t kPanel = 0x0A1512;        // panel, control and track fill
inline constexpr std::uint32_t kList = 0x081210;         // drop-down list and tooltip fill
inline constexpr std::uint32_t kGroove = 0x050C0A;       // scroll track, progress groove
inline constexpr std::uint32_t kHighlight = 0x1F6F5F;    // highlighted row, progress start
inline constexpr std::uint32_t kGlyphHover = 0x46C3A4;   // glyph-button hover and press
inline constexpr std::uint32_t kGold = 0xF6DC9B;         // headings, captions, focus, check
inline constexpr std::uint32_t kLightBronze = 0xE3BD69;  // hovered borders, chevrons, icons
inline constexpr std::uint32_t kBronze = 0x9A7A3A;       // borders, separators, thumbs
inline constexpr std::uint32_t kBody = 0xECE6D3;         // body text
inline constexpr std::uint32_t kSecondary = 0xA8B4AA;    // secondary text
inline constexpr std::uint32_t kDisabled = 0x7E8A82;     // disabled text and glyphs
inline constexpr std::uint32_t kError = 0xF2645A;        // error text
inline constexpr std::uint32_t kWhite = 0xFFFFFF;        // hovered play caption, brand icon
}  // namespace colour

// The vector icons as path texts, with their square view boxes.
namespace icon {
inline constexpr std::wstring_view kCheckMark = L"M5,11 L9.5,15.5 L17,6.5";
inline constexpr float kCheckMarkBox = 22;
inline constexpr std::wstring_view kChevron = L"M0,0 L5,5 L10,0";
inline constexpr float kChevronBox = 10;
inline constexpr std::wstring_view kGlobe =
    L"M8,1.5 A6.5,6.5 0 1 1 8,14.5 A6.5,6.5 0 1 1 8,1.5 Z M1.5,8 L14.5,8 "
    L"M8,1.5 C5,4.5 5,11.5 8,14.5 M8,1.5 C11,4.5 11,11.5 8,14.5";
inline constexpr float kGlobeBox = 16;
inline constexpr std::wstring_view kCoffeeCup =
    L"M3,6.5 L11,6.5 L11,10 A3,3 0 0 1 8,13 L6,13 A3,3 0 0 1 3,10 Z "
    L"M11,7.5 L12.3,7.5 A1.6,1.6 0 0 1 12.3,10.7 L11,10.7 M5.5,2.5 L5.5,4.5 M8.5,2.5 L8.5,4.5";
inline constexpr float kCoffeeCupBox = 16;
// The Discord mark: the rounded controller face, its two eyes cut out.
extern const std::wstring_view kDiscord;
inline constexpr float kDiscordBox = 24;
}  // namespace icon

// Which link a LinkIconButton opens.
enum class LinkKind { Website = 0, Discord = 1, Donation = 2 };

namespace widgets {

// Clears to the window colour, covers rect with the background art and darkens it
// towards the bottom.
void Background(Renderer& r, RectF rect);
// Draws the background of rect with a Panel (not strong) on it at panel: the same
// pixels as Background then Panel, composed as one layer on the window.
void Backdrop(Renderer& r, RectF rect, RectF panel);
// Draws the 40-DIP title band with the icon (or a diamond when icon is null) and title.
void TitleBar(Renderer& r, float width, std::wstring_view title, HICON icon);
// Draws a title-bar glyph button (close: image 117, minimise: image 118).
void GlyphButton(Renderer& r, RectF rect, int imageId, WidgetState state);
// Draws a link button: globe, Discord mark or coffee cup.
void LinkIconButton(Renderer& r, RectF rect, LinkKind kind, WidgetState state);
// Draws a translucent panel with the engraved frame (strong: nearly opaque).
void Panel(Renderer& r, RectF rect, bool strong);
// Draws the ornament under a heading with its top-left corner at (x, y).
void Ornament(Renderer& r, float x, float y);
// Draws a framed button with its caption in the display font.
void Button(Renderer& r, RectF rect, std::wstring_view caption, WidgetState state, float fontSize);
// Draws the large play button face with its caption.
void PlayButton(Renderer& r, RectF rect, std::wstring_view caption, WidgetState state);
// Draws a 22-DIP check box at rect.left with its caption to the right.
void CheckBox(Renderer& r, RectF rect, std::wstring_view caption, bool checked, WidgetState state);
// Draws a closed combo box showing text, with its chevron.
void ComboBox(Renderer& r, RectF rect, std::wstring_view text, bool open, WidgetState state);
// Draws an open drop-down list from item first, rows rowHeight high.
void DropDownList(Renderer& r, RectF rect, std::span<const std::wstring> items, int selected,
                  int highlighted, int first, float rowHeight);
// Draws a slider track with its gem thumb at fraction (0 to 1).
void Slider(Renderer& r, RectF rect, float fraction, WidgetState state);
// Draws a vertical scroll bar for visible of total rows scrolled to position; nothing
// when everything fits.
void ScrollBar(Renderer& r, RectF rect, float visible, float total, float position);
// Draws the frame around a native edit control (gold ring when focused).
void TextBoxFrame(Renderer& r, RectF rect, bool focused);
// Draws a tooltip below anchor (above it near the bottom of bounds), inside bounds.
void Tooltip(Renderer& r, PointF anchor, std::wstring_view text, RectF bounds);
// Draws the keyboard focus ring 3 DIPs outside rect.
void FocusRing(Renderer& r, RectF rect);
// Draws the engraved frame around a whole client area.
void WindowFrame(Renderer& r, RectF rect);
// Draws a progress bar: determinate when progress is given, else the moving segment
// of an indeterminate bar at nowMilliseconds (GetTickCount64).
void ProgressBar(Renderer& r, RectF rect, std::optional<float> progress,
                 std::uint64_t nowMilliseconds);

}  // namespace widgets

}  // namespace dl::ui
