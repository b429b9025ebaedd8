// The widget gallery: every widget in every state, rendered at 96 and 144 DPI into
// PNG files under the build folder (gallery/) for people to look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer_fixture.h"
#include "ui/render/widgets.h"

namespace dl::ui {
namespace {

// Page size in DIPs, shared by the three pages. The test scales it by dpi / 96, giving 1120 x 860
// pixels at 96 DPI and 1680 x 1290 at 144. The panel and text coordinates below are literals
// worked out for this size, so changing it means moving them too.
constexpr float kWidth = 1120, kHeight = 860;

// Maps a loop index to a widget state. The indices must stay in step with kStateNames, because the
// loops use one number for both. The fields are positional: hovered, pressed, focused, enabled.
// Pressed also sets hovered, as the pointer is over a widget while it is held down. Index 0 and
// any index outside 1 to 4 give the default state.
WidgetState State(int index) {
  switch (index) {
    case 1:
      return {true, false, false, true};  // hovered
    case 2:
      return {true, true, false, true};  // pressed
    case 3:
      return {false, false, true, true};  // focused
    case 4:
      return {false, false, false, false};  // disabled
    default:
      return {};  // normal
  }
}
// Index 0 is the default branch of State and 1 to 4 are its cases. A new state needs an entry
// here, a case there and a higher bound in the loops that run to 5.
const wchar_t* kStateNames[] = {L"Normal", L"Hovered", L"Pressed", L"Focused", L"Disabled"};

// The box is always 200 by 18 DIPs. Columns in the button grid are only 140 apart, so a long label
// there could run into its neighbour.
void Label(Renderer& r, float x, float y, std::wstring_view text) {
  r.DrawText(text, {x, y, x + 200, y + 18}, TextStyle{false, 12, 400, 0, 0}, colour::kSecondary, 1);
}

// The ornament starts where the 26 DIP text box ends, so callers must leave free space below y +
// 26.
void Heading(Renderer& r, float x, float y, std::wstring_view text) {
  r.DrawText(text, {x, y, x + 300, y + 26}, TextStyle{true, 18, 600, 0, 0}, colour::kGold, 1);
  widgets::Ornament(r, x - 2, y + 26);
}

// Page one: the controls.
void Controls(Renderer& r, HICON icon) {
  widgets::Background(r, {0, 0, kWidth, kHeight});
  widgets::TitleBar(r, kWidth, L"Duskmere Legends \u2014 Widget Gallery", icon);
  for (int s = 0; s < 3; ++s) {
    // Runs from right to left: normal at 974 to 1020, hovered at 928 to 974, pressed at 882 to
    // 928. The offset of 100 keeps the samples clear of the two real title bar buttons, which
    // begin at 1028.
    widgets::GlyphButton(r, {kWidth - 46.0f * (s + 1) - 100, 0, kWidth - 46.0f * s - 100, 40},
                         image::kGlyphMinimise, State(s));
  }
  widgets::GlyphButton(r, {kWidth - 92, 0, kWidth - 46, 40}, image::kGlyphMinimise, {});
  widgets::GlyphButton(r, {kWidth - 46, 0, kWidth, 40}, image::kGlyphClose, State(1));

  r.DrawImageContain(image::kLogo, {24, 52, 344, 185}, 1);

  // Buttons and play buttons in every state.
  widgets::Panel(r, {370, 56, 1096, 330}, false);
  Heading(r, 392, 66, L"Buttons");
  // The last column starts at x = 952 and its play button ends at 1082, inside the panel's right
  // edge of 1096. Play buttons are 136 wide on a pitch of 140, so a sixth column would not fit.
  for (int s = 0; s < 5; ++s) {
    const float x = 392 + s * 140.0f;
    Label(r, x, 112, kStateNames[s]);
    widgets::Button(r, {x, 132, x + 124, 168}, L"Repair", State(s), 15);
    widgets::PlayButton(r, {x - 6, 190, x + 130, 238}, L"Play", State(s));
    widgets::LinkIconButton(r, {x, 258, x + 32, 290}, LinkKind::Website, State(s));
    widgets::LinkIconButton(r, {x + 40, 258, x + 72, 290}, LinkKind::Discord, State(s));
    widgets::LinkIconButton(r, {x + 80, 258, x + 112, 290}, LinkKind::Donation, State(s));
  }
  // The same widget at 316 by 68 instead of 136 by 48, to show how its art stretches.
  widgets::PlayButton(r, {24, 220, 340, 288}, L"Play", {});

  // Check boxes, combo boxes, sliders.
  widgets::Panel(r, {24, 346, 560, 836}, true);
  Heading(r, 46, 356, L"Settings");
  // Ticked boxes on the left, empty ones on the right. The fifth row ends at 404 + 120 + 26 = 550,
  // just above the combo boxes that start at 566.
  for (int s = 0; s < 5; ++s) {
    const float y = 404 + s * 30.0f;
    widgets::CheckBox(r, {46, y, 290, y + 26}, kStateNames[s], true, State(s));
    widgets::CheckBox(r, {300, y, 540, y + 26}, L"Stay signed in", false, State(s));
  }
  for (int s = 0; s < 5; ++s) {
    const float y = 566 + s * 42.0f;
    Label(r, 46, y + 10, kStateNames[s]);
    widgets::ComboBox(r, {130, y, 330, y + 34}, L"Borderless window (recommended)", false,
                      State(s));
    // The position follows the state index: 0, 0.25, 0.5, 0.75 and 1. The full position therefore
    // appears here only in the disabled state, and the normal sliders below add it.
    widgets::Slider(r, {350, y + 4, 540, y + 30}, s * 0.25f, State(s));
  }
  widgets::Slider(r, {350, 776, 540, 802}, 0.0f, {});
  widgets::Slider(r, {350, 800, 540, 826}, 1.0f, {});
  Label(r, 46, 786, L"Half way");
  widgets::Slider(r, {130, 780, 330, 806}, 0.5f, {});

  // An open combo box with its list.
  widgets::Panel(r, {580, 346, 1096, 836}, false);
  Heading(r, 602, 356, L"Lists and progress");
  widgets::ComboBox(r, {602, 404, 842, 438}, L"1920 \u00D7 1080", true, State(1));
  const std::vector<std::wstring> items = {L"1280 \u00D7 720", L"1600 \u00D7 900",
                                           L"1920 \u00D7 1080", L"2560 \u00D7 1440",
                                           L"3840 \u00D7 2160 (very long name that trims)"};
  // Index 2 is "1920 × 1080", the text in the open combo box above. The list starts 2 DIPs below
  // that box.
  widgets::DropDownList(r, {602, 440, 842, 580}, items, 2, 3, 0, 26);
  // Drawn after the list so that it lies on top of its right edge. The numbers are not taken from
  // items: 5 of 8 rows visible can scroll by at most 3, so 1.5 puts the thumb half way.
  widgets::ScrollBar(r, {826, 446, 838, 574}, 5, 8, 1.5f);
  widgets::ComboBox(r, {862, 404, 1076, 438}, L"High", false, {});

  // The frame and its text are separate calls, so the frame comes first and the text is inset by
  // 14 DIPs on the left.
  widgets::TextBoxFrame(r, {862, 460, 1076, 496}, false);
  r.DrawText(L"player@duskmere", {876, 460, 1060, 496}, TextStyle{false, 14, 400, 0, 2},
             colour::kBody, 1);
  widgets::TextBoxFrame(r, {862, 508, 1076, 544}, true);
  // The bullets are literal characters, standing in for a masked password.
  r.DrawText(L"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022", {876, 508, 1060, 544},
             TextStyle{false, 14, 400, 0, 2}, colour::kBody, 1);

  const float bars[] = {0.0f, 0.35f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    const float y = 604 + i * 44.0f;
    Label(r, 602, y + 4, i == 0 ? L"0 %" : i == 1 ? L"35 %" : L"100 %");
    widgets::ProgressBar(r, {662, y, 1076, y + 26}, bars[i], 0);
  }
  Label(r, 602, 740, L"Waiting");
  // An empty value selects the waiting look. The two bars differ only in the last argument, and
  // fixed numbers instead of a clock keep the picture the same from run to run.
  widgets::ProgressBar(r, {662, 736, 1076, 762}, std::nullopt, 500);
  widgets::ProgressBar(r, {662, 780, 1076, 806}, std::nullopt, 1300);
  // Drawn last so that the frame lies over the background and the panels.
  widgets::WindowFrame(r, {0, 0, kWidth, kHeight});
}

// Page two: text, tooltips near each edge, the title bar without an icon.
void Text(Renderer& r) {
  widgets::Background(r, {0, 0, kWidth, kHeight});
  widgets::TitleBar(r, kWidth, L"Settings", nullptr);
  widgets::GlyphButton(r, {kWidth - 46, 0, kWidth, 40}, image::kGlyphClose, State(2));

  widgets::Panel(r, {24, 60, 640, 560}, true);
  Heading(r, 46, 72, L"Patch Notes \u2014 Emberfall");
  r.DrawText(L"Duskmere Legends", {46, 130, 620, 170}, TextStyle{true, 30, 600, 0, 0},
             colour::kGold, 1);
  // The sixth TextStyle value turns on wrapping and the final 21 is the line height. The box is
  // 120 DIPs high, which holds five such lines.
  r.DrawText(
      L"The mere is frozen no longer. This update brings the Emberfall festival to the "
      L"shores of Duskmere: lanterns on the water, a new trial in the Sunken Keep and a "
      L"reworked bow for rangers. Wrapped body text sets words on as many lines as it needs, "
      L"with the line height of the layout.",
      {46, 180, 620, 300}, TextStyle{false, 14, 400, 0, 0, true}, colour::kBody, 1, 21);
  r.DrawText(L"Secondary text: released 14 December, 1.4 GB to download", {46, 310, 620, 330},
             TextStyle{false, 13, 400}, colour::kSecondary, 1);
  r.DrawText(
      L"An ellipsis trims a line that is far too long for its box, character by character, "
      L"so it never spills",
      {46, 340, 420, 362}, TextStyle{false, 14, 400, 0, 0, false, true}, colour::kBody, 1);
  // Mixes symbols that an ordinary text font may lack, so it exercises font fallback. U+FE0F asks
  // for the emoji form of the character before it, and U+1F409 takes two wchar_t units on Windows.
  r.DrawText(L"Emoji in a news title \u2694\uFE0F \u2600 \u2764 \U0001F409 \u2728",
             {46, 372, 620, 398}, TextStyle{false, 16, 600}, colour::kBody, 1);
  r.DrawText(L"The game files could not be verified.", {46, 408, 620, 428},
             TextStyle{false, 14, 400}, colour::kError, 1);
  r.DrawText(L"UPDATE_VERIFY_FAILED", {46, 430, 620, 448}, TextStyle{false, 12, 400},
             colour::kDisabled, 1);
  // The fourth and fifth style values are the horizontal and vertical alignment: 2 centres, and
  // the 1 in the next call sets text against the trailing edge.
  r.DrawText(L"Centred display text", {46, 460, 620, 500}, TextStyle{true, 20, 600, 2, 2},
             colour::kGold, 1);
  r.DrawText(L"Trailing body text", {46, 506, 620, 530}, TextStyle{false, 14, 600, 1, 2},
             colour::kBody, 1);

  // A scrolled list with its bar at the top, middle and bottom.
  widgets::Panel(r, {660, 60, 1096, 560}, false);
  Heading(r, 682, 72, L"Scroll bars");
  for (int i = 0; i < 3; ++i) {
    const float x = 690 + i * 134.0f;
    // Shows 10 of 30 rows at offsets 0, 10 and 20, where 20 is the furthest the list can scroll.
    // The rows beside the bar are numbered to match: 1 to 10, 11 to 20 and 21 to 30.
    widgets::ScrollBar(r, {x + 100, 120, x + 112, 540}, 10, 30, i * 10.0f);
    for (int row = 0; row < 10; ++row)
      r.DrawText(L"News item " + std::to_wstring(row + 1 + i * 10),
                 {x, 120 + row * 42.0f, x + 96, 162 + row * 42.0f}, TextStyle{false, 13, 400, 0, 2},
                 colour::kBody, 1);
  }

  // Tooltips near every edge of the window.
  const RectF bounds{0, 0, kWidth, kHeight};
  widgets::Panel(r, {24, 580, 1096, 836}, false);
  widgets::Tooltip(r, {10, 600}, L"Near the left edge: pushed inside the window.", bounds);
  widgets::Tooltip(r, {1100, 610}, L"Near the right edge: shifted left to stay whole.", bounds);
  widgets::Tooltip(r, {420, 44}, L"Near the top: opens below its anchor.", bounds);
  widgets::Tooltip(r, {520, 846},
                   L"Near the bottom edge the tooltip opens above its anchor, and long text "
                   L"wraps at 320 DIPs so that the box never grows wider than 340.",
                   bounds);
  // The dots mark the four tooltip anchors, so a viewer can judge each placement. Their centres
  // repeat the anchor points above and must be moved with them.
  r.FillEllipse({520, 846}, 3, 3, colour::kError, 1);
  r.FillEllipse({10, 600}, 3, 3, colour::kError, 1);
  r.FillEllipse({1100, 610}, 3, 3, colour::kError, 1);
  r.FillEllipse({420, 44}, 3, 3, colour::kError, 1);
  widgets::WindowFrame(r, {0, 0, kWidth, kHeight});
}

// Page three: the widgets together as a launcher window would set them, so the art
// can be judged in place.
void Composition(Renderer& r, HICON icon) {
  widgets::Background(r, {0, 0, kWidth, kHeight});
  widgets::TitleBar(r, kWidth, L"Duskmere Legends", icon);
  widgets::GlyphButton(r, {kWidth - 92, 0, kWidth - 46, 40}, image::kGlyphMinimise, {});
  widgets::GlyphButton(r, {kWidth - 46, 0, kWidth, 40}, image::kGlyphClose, {});
  r.DrawImageContain(image::kLogo, {40, 70, 520, 269}, 1);

  widgets::Panel(r, {40, 300, 520, 700}, false);
  Heading(r, 62, 314, L"News");
  const wchar_t* titles[] = {L"Emberfall festival on the mere", L"Patch 1.4: the Sunken Keep",
                             L"Server maintenance on Thursday"};
  const wchar_t* dates[] = {L"14 December", L"9 December", L"2 December"};
  for (int i = 0; i < 3; ++i) {
    // Items start at 372, 476 and 580. The last text box ends at 670, inside the panel, and the
    // dividing line is left out after the last item.
    const float y = 372 + i * 104.0f;
    r.DrawText(titles[i], {62, y, 490, y + 24}, TextStyle{false, 16, 600, 0, 0, false, true},
               colour::kGold, 1);
    r.DrawText(dates[i], {62, y + 24, 490, y + 42}, TextStyle{false, 12, 400}, colour::kSecondary,
               1);
    r.DrawText(
        L"Lanterns drift on the water, a new trial opens in the Sunken Keep and rangers "
        L"take up a reworked bow.",
        {62, y + 46, 490, y + 90}, TextStyle{false, 13, 400, 0, 0, true}, colour::kBody, 1, 19);
    if (i < 2) r.DrawLine({62, y + 96}, {490, y + 96}, colour::kBronze, 0.5f, 1);
  }

  widgets::Panel(r, {560, 560, 1080, 800}, true);
  r.DrawText(L"Downloading update 1.4.2...", {584, 578, 1056, 600}, TextStyle{false, 14, 600},
             colour::kBody, 1);
  r.DrawText(L"612 MB of 1.4 GB • 18 MB/s • about 45 s left", {584, 600, 1056, 620},
             TextStyle{false, 12, 400}, colour::kSecondary, 1);
  // Agrees with the text above: 612 MB of 1.4 GB, about 1434 MB, is roughly 0.43.
  widgets::ProgressBar(r, {580, 628, 1060, 654}, 0.43f, 0);
  widgets::Button(r, {584, 676, 734, 714}, L"Pause", {}, 15);
  widgets::Button(r, {746, 676, 896, 714}, L"Settings", State(1), 15);
  widgets::PlayButton(r, {800, 720, 1064, 788}, L"Play", State(4));
  widgets::CheckBox(r, {584, 724, 790, 752}, L"Stay signed in", true, {});
  r.DrawText(L"● Servers online", {584, 756, 790, 780}, TextStyle{false, 13, 400},
             colour::kGlyphHover, 1);

  widgets::LinkIconButton(r, {40, 780, 72, 812}, LinkKind::Website, {});
  widgets::LinkIconButton(r, {80, 780, 112, 812}, LinkKind::Discord, State(1));
  widgets::LinkIconButton(r, {120, 780, 152, 812}, LinkKind::Donation, {});
  // The anchor is the middle of the top edge of the Discord button (80 to 112), which is drawn
  // hovered to match.
  widgets::Tooltip(r, {96, 780}, L"Join us on Discord", {0, 0, kWidth, kHeight});
  widgets::WindowFrame(r, {0, 0, kWidth, kHeight});
}

// Turns the build's forward-slash path into a Windows one: "/build/gallery" becomes
// "Z:\build\gallery". The path must start at the root and be plain ASCII, since each byte is
// widened on its own.
std::wstring GalleryFolder() {
  std::string dir = DL_GALLERY_DIR;
  std::wstring out = L"Z:";
  for (char c : dir) out += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  // The result is ignored because the call also fails when the folder is left from an earlier run.
  // Only the last level is created, so the parent must exist.
  CreateDirectoryW(out.c_str(), nullptr);
  return out;
}

class WidgetGallery : public testing::RendererTest {};

TEST_F(WidgetGallery, RendersEveryWidgetInEveryStateAt96And144Dpi) {
  const std::wstring folder = GalleryFolder();
  // Loaded once for both resolutions and owned by this test, as LR_SHARED is not set. It may be
  // null, and the title bar is drawn without an icon on page two anyway.
  HICON icon =
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(image::kIconGroup),
                                    IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
  for (float dpi : {96.0f, 144.0f}) {
    const float s = dpi / 96;
    const UINT w = static_cast<UINT>(kWidth * s), h = static_cast<UINT>(kHeight * s);
    const std::wstring suffix = dpi == 96 ? L"-96dpi.png" : L"-144dpi.png";
    // Two resolutions times three pages give six files. The lambdas hold icon by reference, so it
    // must outlive this loop.
    for (const auto& [name, draw] :
         std::vector<std::pair<std::wstring, std::function<void(Renderer&)>>>{
             {L"controls", [&](Renderer& r) { Controls(r, icon); }},
             {L"text", Text},
             {L"composition", [&](Renderer& r) { Composition(r, icon); }}}) {
      const std::wstring path = folder + L"\\" + name + suffix;
      SCOPED_TRACE(std::string(path.begin(), path.end()));
      // A fatal check, because reading the file back makes no sense if it was not written. Only
      // the pixel size is compared afterwards; the look is left to people.
      ASSERT_TRUE(renderer_.RenderToPng(w, h, dpi, path, draw));
      const testing::Pixels p = testing::ReadPng(path);
      EXPECT_EQ(p.width, w);
      EXPECT_EQ(p.height, h);
    }
  }
  if (icon) DestroyIcon(icon);
}

}  // namespace
}  // namespace dl::ui
