// Drawing the settings dialog: one frame in DIPs, bottom to top, with each element
// in its widget state. Used by WM_PAINT and by the screenshot.
#include <windows.h>

#include "ui/settings_dialog/settings_dialog.h"

#include <string>

#include "ui/render/widgets.h"

#undef DrawText

namespace dl::ui {

namespace {

// The text column runs from 48 to 512, so it is 464 DIPs wide. Headings, wrapped texts, row labels
// and the slider percentages are all laid out against these two edges.
constexpr float kContentLeft = 48;
constexpr float kContentRight = 512;
constexpr float kButtonFontSize = 16;
// The scroll bar of a long list, inside the list's frame.
constexpr float kListScrollBarWidth = 10;
constexpr float kListPadding = 5;

TextStyle BodyStyle(bool wrap) {
  TextStyle style;
  style.size = 14;
  style.weight = 400;
  style.wrap = wrap;
  return style;
}

// The alignment differs by use: PaintLabels passes 0 for the labels in front of the controls and
// PaintControls passes 1 for the percentages behind the sliders. Both are centred vertically, so
// they line up with the middle of their control.
TextStyle RowStyle(std::int32_t textAlignment) {
  TextStyle style = BodyStyle(false);
  style.textAlignment = textAlignment;
  style.paragraphAlignment = 2;  // centred
  return style;
}

TextStyle HeadingStyle() {
  TextStyle style;
  style.display = true;
  style.size = 18;
  style.weight = 600;
  return style;
}

RectF ToRect(const DipRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The focus mark needs focusVisible as well as a matching focusId, so an element can hold the
// focus without showing it. Hover and press are reported even for a disabled element; enabled
// travels beside them and the widget decides how they combine.
WidgetState StateOf(const SettingsDialogState& state, std::int32_t id) {
  WidgetState widget;
  widget.hovered = state.hoverId == id;
  widget.pressed = state.pressedId == id;
  widget.focused = state.focusVisible && state.focusId == id;
  widget.enabled = IsElementEnabled(state, id);
  return widget;
}

}  // namespace

// Measures with the same wrapping style that Paint uses for the subtitles and the error text. A
// change of font size or weight must go through BodyStyle, or the measured height no longer fits
// the drawn text.
float SettingsDialog::MeasureWrapped(std::wstring_view text) {
  return renderer_.MeasureText(text, kSettingsTextBoxWidth, BodyStyle(true)).height;
}

// Draws one frame in DIPs and neither begins nor ends the drawing: OnPaint brackets it with
// BeginDraw and EndDraw, RenderShot hands it to RenderToPng. Later calls cover earlier ones, so
// the order of the calls is part of the result.
void SettingsDialog::Paint(float width, float height) {
  Renderer& r = renderer_;
  const SettingsDialogState& state = State();
  const SettingsLayout& layout = logic_->Layout();

  widgets::Background(r, {0, 0, width, height});
  widgets::TitleBar(r, width, L"Game settings", icon_);
  widgets::GlyphButton(r, ToRect(layout[kSettingsClose]), image::kGlyphClose,
                       StateOf(state, kSettingsClose));
  widgets::Panel(r, {22, 54, width - 22, height - 22}, false);

  r.DrawText(L"Display and sound", {kContentLeft, 74, kContentRight, 100}, HeadingStyle(),
             colour::kGold, 1);
  widgets::Ornament(r, kContentLeft, 102);
  r.DrawText(kSettingsSubtitle, {kContentLeft, 136, kContentRight, 214}, BodyStyle(true),
             colour::kSecondary, 1);
  if (state.limitOffered) {
    const DipRect& heading = layout.launcherHeading;
    r.DrawText(kLauncherSectionHeading, ToRect(heading), HeadingStyle(), colour::kGold, 1);
    // The ornament sits 28 below the top of its heading, the same distance as in the upper section
    // (74 to 102).
    widgets::Ornament(r, kContentLeft, heading.top + 28);
    r.DrawText(kLauncherSectionSubtitle, ToRect(layout.launcherSubtitle), BodyStyle(true),
               colour::kSecondary, 1);
  }

  PaintLabels();
  PaintControls();
  if (!state.errorText.empty()) {
    // The error text hangs below the controls, wherever the layout ends them, in a box 103 high
    // (from 17 to 120 below).
    const float below = layout.controlsBottom;
    r.DrawText(state.errorText, {kContentLeft, below + 17, kContentRight, below + 120},
               BodyStyle(true), colour::kError, 1);
  }
  widgets::Button(r, ToRect(layout[kSettingsCancel]), L"Cancel", StateOf(state, kSettingsCancel),
                  kButtonFontSize);
  widgets::Button(r, ToRect(layout[kSettingsSave]), L"Save", StateOf(state, kSettingsSave),
                  kButtonFontSize);
  // Comes after the controls and buttons because an open list may lie over them; drawn earlier, it
  // would be painted over.
  PaintList();
  widgets::WindowFrame(r, {0, 0, width, height});
}

void SettingsDialog::PaintLabels() {
  const SettingsLayout& layout = logic_->Layout();
  for (std::int32_t id : kSettingsNavigationOrder) {
    // Cancel and Save carry their caption on the button, so they get no row label.
    if (id == kSettingsCancel || id == kSettingsSave) continue;
    if (id == kSettingsDownloadLimit && !State().limitOffered) continue;
    const DipRect& row = layout[id];
    // The label fills the space left of its control. The box reaches 6 beyond the row above and
    // below, which gives the text room without moving its centre: a row from 100 to 130 gives 94
    // to 136, both centred on 115.
    renderer_.DrawText(ElementLabel(id), {kContentLeft, row.top - 6, row.left, row.bottom + 6},
                       RowStyle(0), colour::kBody, 1);
  }
}

void SettingsDialog::PaintControls() {
  Renderer& r = renderer_;
  const SettingsDialogState& state = State();
  const SettingsLayout& layout = logic_->Layout();
  for (std::int32_t id : {kSettingsWindowMode, kSettingsResolution, kSettingsQuality,
                          kSettingsFrameRate, kSettingsDownloadLimit}) {
    if (id == kSettingsDownloadLimit && !state.limitOffered) continue;
    widgets::ComboBox(r, ToRect(layout[id]), ComboSelectedLabel(state, id), state.openCombo == id,
                      StateOf(state, id));
  }
  widgets::CheckBox(r, ToRect(layout[kSettingsVsync]), L"On", state.vsync,
                    StateOf(state, kSettingsVsync));
  for (std::int32_t id : {kSettingsBrightness, kSettingsVolume}) {
    const DipRect& slider = layout[id];
    widgets::Slider(r, ToRect(slider), SliderFraction(state, id), StateOf(state, id));
    // The percentage takes the space between the slider's right edge and the end of the column, so
    // a wider slider leaves less room for it.
    r.DrawText(std::to_wstring(SliderPercent(state, id)) + L" %",
               {slider.right, slider.top, kContentRight, slider.bottom}, RowStyle(1),
               colour::kSecondary, 1);
  }
}

void SettingsDialog::PaintList() {
  const SettingsDialogState& state = State();
  if (state.openCombo == kSettingsNone) return;
  const auto& labels = ComboLabels(state, state.openCombo);
  const RectF list = ToRect(state.listRect);
  // The selected entry and the highlighted row are passed separately, since moving the highlight
  // through an open list does not by itself change the selection.
  widgets::DropDownList(renderer_, list, labels, ComboSelection(state, state.openCombo),
                        state.highlight, state.scroll, kSettingsListRowHeight);
  const auto visible = static_cast<float>(VisibleListRows(state.listRect));
  // The scroll bar counts in rows: rows that fit, rows in total and the first visible row. With a
  // list whose right edge is 500, the bar spans 485 to 495.
  widgets::ScrollBar(renderer_,
                     {list.right - kListPadding - kListScrollBarWidth, list.top + kListPadding,
                      list.right - kListPadding, list.bottom - kListPadding},
                     visible, static_cast<float>(labels.size()), static_cast<float>(state.scroll));
}

void SettingsDialog::OnPaint() {
  // BeginPaint and EndPaint run even when BeginDraw fails. They mark the window as painted;
  // without them Windows would keep sending WM_PAINT.
  PAINTSTRUCT paint;
  ::BeginPaint(window_.Get(), &paint);
  RECT client = {};
  ::GetClientRect(window_.Get(), &client);
  if (renderer_.BeginDraw(window_.Get())) {
    Paint(ToDips(client.right), ToDips(client.bottom));
    renderer_.EndDraw();
  }
  ::EndPaint(window_.Get(), &paint);
}

bool SettingsDialog::RenderShot() {
  if (shot_.openCombo >= 0 && shot_.openCombo <= 3) {
    // Adds the shot's number to the first combo id, so 0 to 3 become ids 2 to 5; this relies on
    // those ids staying consecutive. The resolution list must open even in borderless mode, where
    // its combo is disabled.
    logic_->OpenList(kSettingsWindowMode + shot_.openCombo, /*evenWhenDisabled=*/true);
  } else if (shot_.openCombo == 4 && State().limitOffered) {
    logic_->OpenList(kSettingsDownloadLimit);  // the launcher section's list
  }
  RECT client = {};
  ::GetClientRect(window_.Get(), &client);
  const float width = ToDips(client.right);
  const float height = ToDips(client.bottom);
  // The image size is given in pixels together with the DPI, while Paint gets the same size in
  // DIPs.
  return renderer_.RenderToPng(client.right, client.bottom, static_cast<float>(dpi_), shot_.file,
                               [&](Renderer&) { Paint(width, height); });
}

}  // namespace dl::ui
