// The account pane view: the pane in the right column with its drawn frames, the
// three native edit boxes placed over those frames, their keys and colours, and the
// login queue overlay.
#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <chrono>

#include "core/wipe.h"
#include "ui/render/text_fit.h"
#include "ui/render/widgets.h"
#include "ui/window/launcher_window.h"

namespace dl::ui {
namespace {

constexpr std::uint32_t kHeadingGold = 0xF6DC9B;
constexpr std::uint32_t kLabel = 0xA8B4AA;
constexpr std::uint32_t kBodyText = 0xECE6D3;
constexpr std::uint32_t kLinkTeal = 0x46C3A4;
constexpr std::uint32_t kErrorRed = 0xF2645A;
// The renderer's colours above are written 0xRRGGBB, but a COLORREF keeps red in its lowest byte,
// hence the RGB macro. This is the same colour as kBodyText, so typed text matches drawn text.
constexpr COLORREF kEditText = RGB(0xEC, 0xE6, 0xD3);
// Used both as the colour behind the characters and for the brush that fills the rest of the box.
// If the two differed, the text would stand on a strip of another shade.
constexpr COLORREF kEditBackground = RGB(0x0A, 0x15, 0x12);

constexpr int kLoginBoxId = 501;
constexpr int kPasswordBoxId = 502;
constexpr int kCodeBoxId = 503;

// The UI Automation properties set on the boxes through IAccPropServices.
constexpr GUID kNameProperty = {
    0xc3a6921b, 0x4a99, 0x44f1, {0xbc, 0xa6, 0x61, 0x18, 0x70, 0x52, 0xc4, 0x31}};
constexpr GUID kAutomationIdProperty = {
    0xc82c0500, 0xb60e, 0x4310, {0xa2, 0x67, 0x30, 0x3c, 0x53, 0x1f, 0x8e, 0xe5}};
constexpr GUID kControlTypeProperty = {
    0xca774fea, 0x28ac, 0x4bc2, {0x94, 0xca, 0xac, 0xec, 0x6d, 0x6c, 0x10, 0xa3}};
constexpr GUID kAccPropServicesClass = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr GUID kAccPropServicesInterface = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr std::int32_t kEditControlType = 50004;

TextStyle Style(float size, std::int32_t weight, bool display = false) {
  TextStyle style;
  style.size = size;
  style.weight = weight;
  style.display = display;
  return style;
}

// Sets the accessible name, control type and automation id of an edit box. The box
// works without them when the service is missing.
void SetBoxAccessibility(HWND box, std::wstring_view name, const wchar_t* automationId) {
  ComPtr<IAccPropServices> services;
  if (FAILED(::CoCreateInstance(kAccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER,
                                kAccPropServicesInterface,
                                reinterpret_cast<void**>(services.Put()))) ||
      !services) {
    return;
  }
  // SetHwndPropStr needs a terminated string, which a string_view does not promise, so the name is
  // copied first.
  const std::wstring text(name);
  services->SetHwndPropStr(box, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kNameProperty,
                           text.c_str());
  services->SetHwndPropStr(box, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                           kAutomationIdProperty, automationId);
  // The control type is a number, so it goes through SetHwndProp as a VT_I4 variant. Such a
  // variant owns no memory and needs no clearing.
  VARIANT type;
  ::VariantInit(&type);
  type.vt = VT_I4;
  type.lVal = kEditControlType;
  services->SetHwndProp(box, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kControlTypeProperty,
                        type);
}

}  // namespace

// Replaces just the name of a box; the control type and automation id set by SetBoxAccessibility
// stay as they are. Like there, a missing service is passed over in silence.
void SetBoxAccessibleName(HWND box, std::wstring_view name) {
  ComPtr<IAccPropServices> services;
  if (FAILED(::CoCreateInstance(kAccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER,
                                kAccPropServicesInterface,
                                reinterpret_cast<void**>(services.Put()))) ||
      !services) {
    return;
  }
  const std::wstring text(name);
  services->SetHwndPropStr(box, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kNameProperty,
                           text.c_str());
}

// Boxes are numbered from 1: login, password, code. Any number other than 1 or 2 gives the code
// box. The result is null until CreateEditBoxes has made the box.
HWND LauncherWindow::EditBox(int box) const {
  switch (box) {
    case 1:
      return loginBox_;
    case 2:
      return passwordBox_;
    default:
      return codeBox_;
  }
}

std::wstring LauncherWindow::ReadBox(HWND box) {
  if (!box) return {};
  const int length = ::GetWindowTextLengthW(box);
  // The length leaves out the terminator, which GetWindowTextW also writes, hence one character
  // more. For 8 characters the buffer has 9, 8 are reported as copied, and the text is cut back to
  // 8.
  std::wstring text(static_cast<std::size_t>(std::max(0, length)) + 1, L'\0');
  const int copied = ::GetWindowTextW(box, text.data(), static_cast<int>(text.size()));
  // Shrinks without reallocating, so a later Wipe reaches the whole buffer.
  text.resize(static_cast<std::size_t>(std::max(0, copied)));
  return text;
}

LRESULT LauncherWindow::ColourEditBox(HDC dc) const {
  ::SetTextColor(dc, kEditText);
  ::SetBkColor(dc, kEditBackground);
  // Windows fills the box's background with the returned brush but does not take it over;
  // editBrush_ remains the owner and must live as long as the boxes.
  return reinterpret_cast<LRESULT>(editBrush_.Get());
}

// An edit control empties itself by ending its text at the first character: the rest
// stays in its buffer for as long as the box lives. And whatever it deletes it first
// copies to a block of memory that it frees unwiped. So each character is replaced
// on its own (the freed copy then holds one character), and only then is the box
// emptied, of characters that are no secret.
void LauncherWindow::EmptyBox(HWND box) {
  if (!box) return;
  const int length = ::GetWindowTextLengthW(box);
  // One character replaces one character, so the length read before the loop stays right: for
  // "abc" the selections are 0-1, 1-2 and 2-3. FALSE keeps the replacements out of the undo
  // buffer.
  for (int i = 0; i < length; ++i) {
    const int next = i + 1;
    ::SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(i), static_cast<LPARAM>(next));
    ::SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\x25CF"));
  }
  ::SetWindowTextW(box, L"");
  ::SendMessageW(box, EM_EMPTYUNDOBUFFER, 0, 0);
}

// Leaves the login name in place. The code box is emptied through SetCodeBoxText so that
// suppressCodeChange_ is set meanwhile.
void LauncherWindow::EmptySecretBoxes() {
  EmptyBox(passwordBox_);
  SetCodeBoxText(L"");
}

// The flag covers both the emptying and the filling, because each of them changes the box's text
// and would otherwise look like typing. The old code goes through EmptyBox first, rather than
// being overwritten directly by the new text.
void LauncherWindow::SetCodeBoxText(const std::wstring& text) {
  suppressCodeChange_ = true;
  EmptyBox(codeBox_);
  if (!text.empty()) ::SetWindowTextW(codeBox_, text.c_str());
  suppressCodeChange_ = false;
}

// box must be 1 to 3, as it is reduced by one to index boxNames_. The name is kept there as well
// as handed to the accessibility service.
void LauncherWindow::NameBox(int box, std::wstring_view name) {
  boxNames_[box - 1] = name;
  SetBoxAccessibleName(EditBox(box), name);
}

void LauncherWindow::FocusBox(HWND box) {
  if (!box) return;
  // Cleared before SetFocus, since that call runs the WM_SETFOCUS branch of EditBoxProc before it
  // returns.
  focusedId_ = 0;
  ::SetFocus(box);
}

// Can be called again: each call rebuilds the font for the current dpi_, while the brush and the
// boxes are kept once they exist. The font comes first because new boxes are given editFont_
// straight away.
void LauncherWindow::CreateEditBoxes() {
  ReplaceEditFont();
  if (!editBrush_) editBrush_.Reset(::CreateSolidBrush(kEditBackground));
  if (loginBox_) return;
  struct NewBox {
    HWND* box;
    int id;
    DWORD style;
    int limit;
    std::wstring_view name;
    const wchar_t* automationId;
  };
  // The order must follow the numbering of EditBox, as the position in this table also indexes
  // boxNames_. The styles lack WS_VISIBLE and the size is a mere 10 by 10: the boxes stay hidden
  // until PlaceEditBoxes puts them over their frames.
  const NewBox boxes[] = {
      {&loginBox_, kLoginBoxId, WS_CHILD | ES_AUTOHSCROLL, 64, L"Login name", L"LoginNameBox"},
      {&passwordBox_, kPasswordBoxId, WS_CHILD | ES_AUTOHSCROLL | ES_PASSWORD, 256, L"Password",
       L"PasswordBox"},
      {&codeBox_, kCodeBoxId, WS_CHILD | ES_AUTOHSCROLL, 6, kAuthenticationCodeName,
       L"VerificationCodeBox"},
  };
  // EditBoxProc receives this number as id and passes it to OnEditBoxKey. With all three boxes
  // created, it is 1 for login, 2 for password and 3 for the code.
  UINT_PTR subclassId = 1;
  for (const NewBox& plan : boxes) {
    // The index comes from the element's address within the table, so the loop must take its
    // elements by reference; a copy would have an unrelated address.
    boxNames_[&plan - boxes] = plan.name;
    *plan.box = ::CreateWindowExW(0, L"EDIT", L"", plan.style, 0, 0, 10, 10, window_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(plan.id)), instance_,
                                  nullptr);
    // A box that could not be created stays null and is skipped here. ReadBox, EmptyBox and
    // FocusBox all return early for a null box.
    if (!*plan.box) continue;
    ::SendMessageW(*plan.box, WM_SETFONT, reinterpret_cast<WPARAM>(editFont_.Get()), FALSE);
    ::SendMessageW(*plan.box, EM_LIMITTEXT, static_cast<WPARAM>(plan.limit), 0);
    ::SetWindowSubclass(*plan.box, &LauncherWindow::EditBoxProc, subclassId++,
                        reinterpret_cast<DWORD_PTR>(this));
    SetBoxAccessibility(*plan.box, plan.name, plan.automationId);
  }
  // Replaces the control's default mask character with U+25CF, the same character EmptyBox writes
  // over the old text.
  if (passwordBox_) ::SendMessageW(passwordBox_, EM_SETPASSWORDCHAR, 0x25CF, 0);
}

void LauncherWindow::ReplaceEditFont() {
  // The negative height asks for the size of the characters rather than of the whole line cell. 14
  // DIPs become 21 pixels at 144 DPI, so dpi_ must be up to date before the call.
  UniqueFont font(::CreateFontW(-::MulDiv(14, dpi_, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI"));
  for (HWND box : {loginBox_, passwordBox_, codeBox_}) {
    if (box) ::SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), TRUE);
  }
  // The boxes use the new font now; the old one may go.
  editFont_ = std::move(font);
}

// Lays the native boxes over the frames that DrawAccountPane recorded, so it works with the
// positions of the last drawing. ShownEditBoxes decides from the pane's state which boxes appear;
// the rest are hidden.
void LauncherWindow::PlaceEditBoxes() {
  if (!loginBox_) return;
  const EditBoxesShown shown = ShownEditBoxes(paneOpen_, signedIn_, queueShown_, mfaMode_,
                                              loginFrame_, passwordFrame_, codeFrame_);
  const bool show[3] = {shown.login, shown.password, shown.code};
  const RectF frames[3] = {loginFrame_, passwordFrame_, codeFrame_};
  for (int i = 0; i < 3; ++i) {
    HWND box = EditBox(i + 1);
    if (show[i]) {
      const PixelRect rect = EditBoxRect(frames[i], dpi_);
      // Moves a box when its pixel rectangle changed or it is not visible, so repeated calls with
      // an unchanged layout leave it alone. The flags keep the activation and stacking order
      // untouched.
      if (!(rect == editRect_[i]) || !::IsWindowVisible(box)) {
        ::SetWindowPos(box, nullptr, rect.left, rect.top, rect.right - rect.left,
                       rect.bottom - rect.top, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
        editRect_[i] = rect;
      }
      editShown_[i] = true;
    } else {
      if (::IsWindowVisible(box)) {
        // Read before hiding, because hiding a window can itself take the focus away. The focus
        // then goes to the launcher window, so that keys do not go to a box nobody can see.
        const bool hadFocus = ::GetFocus() == box;
        ::ShowWindow(box, SW_HIDE);
        if (hadFocus) ::SetFocus(window_);
      }
      editShown_[i] = false;
    }
  }
}

// Sees the messages of all three boxes before the edit control does. id is the number given at
// subclassing and self the LauncherWindow, which must therefore outlive its boxes. A message that
// is not answered here goes on to DefSubclassProc at the end.
LRESULT CALLBACK LauncherWindow::EditBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR id, DWORD_PTR self) noexcept {
  try {
    auto* window = reinterpret_cast<LauncherWindow*>(self);
    switch (message) {
      case WM_GETDLGCODE:
        // Asks for every key, so that dialog-style key handling does not take Tab, Enter or Esc
        // before WM_KEYDOWN can pass them to OnEditBoxKey.
        return ::DefSubclassProc(box, message, wParam, lParam) | DLGC_WANTALLKEYS;
      case WM_KEYDOWN:
        if (window->OnEditBoxKey(static_cast<int>(id), wParam)) return 0;
        break;
      // Swallowing WM_KEYDOWN does not stop the matching WM_CHAR, which the message loop's
      // translation posts separately, so these characters have to be dropped here too.
      case WM_CHAR:
        // Tab, Enter and Esc were handled as keys; the box would only beep at them.
        if (wParam == L'\t' || wParam == L'\r' || wParam == L'\n' || wParam == 0x1B) return 0;
        break;
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        // The frame around a box is drawn by the launcher window and shows the focus, so a focus
        // change needs a repaint of that window.
        window->Invalidate();
        break;
      // The subclass must be removed before the box is gone. The message still goes on to the
      // control, which needs it for its own cleanup.
      case WM_NCDESTROY:
        ::RemoveWindowSubclass(box, &LauncherWindow::EditBoxProc, id);
        break;
      default:
        break;
    }
  } catch (...) {
    // Nothing may cross the window procedure; the box handles the message itself.
  }
  return ::DefSubclassProc(box, message, wParam, lParam);
}

// Drawing also records positions: the views store the frames of the edit boxes and the rectangles
// of the commands they draw. PlaceEditBoxes depends on those frames.
void LauncherWindow::DrawAccountPane(RectF pane) {
  Renderer& r = renderer_;
  widgets::Panel(r, pane, true);
  // Keeps long content inside the panel's border; the PopClip at the end must be reached to
  // restore the drawing area.
  r.PushClip(pane.Inset(2));
  const float x1 = pane.left + 16, x2 = pane.right - 16;
  // Being signed in wins over a leftover mfaMode_, so the heading and the view below always agree.
  const bool twoStep = mfaMode_ && !signedIn_;
  TextStyle heading = Style(18, 600, true);
  heading.ellipsis = true;
  r.DrawText(twoStep ? L"Two-step verification" : L"Account",
             {x1, pane.top + 12, x2, pane.top + 38}, heading, kHeadingGold, 1);
  // Emptied on every drawing, so that just the frames of the view drawn now are filled. The
  // signed-in view leaves all three empty.
  loginFrame_ = passwordFrame_ = codeFrame_ = RectF{};
  // Each view returns the lower edge of its last element. The message is fitted between that edge
  // and the bottom of the pane.
  const float lastBottom = signedIn_ ? DrawSignedInView(x1, x2, pane.top)
                           : twoStep ? DrawTwoStepForm(x1, x2, pane.top)
                                     : DrawSignInForm(x1, x2, pane.top);
  if (!accountMessage_.empty()) {
    const FittedText message = FitPaneMessage(r, accountMessage_, x1, x2, lastBottom, pane.bottom);
    r.DrawText(accountMessage_, message.box, message.style,
               accountMessageIsError_ ? kErrorRed : kLabel, 1);
  }
  r.PopClip();
}

// Stores the rectangle in the command as well as drawing the button. The id must belong to an
// existing command, since the result of FindCommand is used unchecked.
void LauncherWindow::DrawPaneButton(std::int32_t id, RectF rect, std::wstring_view caption) {
  Command* command = FindCommand(id);
  command->rect = rect;
  widgets::Button(renderer_, rect, caption, StateOf(*command), 15);
}

void LauncherWindow::DrawStaySignedIn(RectF rect) {
  Command* stay = FindCommand(kCommandStaySignedIn);
  stay->rect = rect;
  widgets::CheckBox(renderer_, rect, stay->caption, staySignedIn_, StateOf(*stay));
}

// Draws at command.rect, so the caller has to set the rectangle first. The underline, 18 below the
// top, appears on hover or keyboard focus.
void LauncherWindow::DrawLinkCommand(const Command& command, const TextStyle& style) {
  const RectF rect = command.rect;
  renderer_.DrawText(command.caption, rect, style, kLinkTeal, 1);
  const WidgetState state = StateOf(command);
  if (state.hovered || state.focused) {
    renderer_.DrawLine({rect.left, rect.top + 18}, {rect.right, rect.top + 18}, kLinkTeal, 1, 1);
  }
}

float LauncherWindow::DrawSignedInView(float x1, float x2, float top) {
  Renderer& r = renderer_;
  // A long login name wraps; the button moves down below it.
  TextStyle name = Style(14, 400);
  name.wrap = true;
  const std::wstring signedInText =
      loginName_.empty() ? L"Signed in" : L"Signed in as " + loginName_;
  // A single line counts as at least 22 high. With top at 100 the name then takes 148 to 170 and
  // the button 184 to 224; a name 40 high moves the button to 202.
  const float nameHeight = std::max(22.0f, r.MeasureText(signedInText, x2 - x1, name).height);
  r.DrawText(signedInText, {x1, top + 48, x2, top + 48 + nameHeight}, name, kBodyText, 1);
  const float buttonTop = top + 62 + nameHeight;
  DrawPaneButton(kCommandSignOut, {x1, buttonTop, x2, buttonTop + 40},
                 FindCommand(kCommandSignOut)->caption);
  return buttonTop + 40;
}

// Stacks the form downwards from top and returns its lower edge. With top at 0 the frames lie at
// 65-101 and 128-164, the check box at 176-198 and the button at 210-250. The links, when shown,
// take 260 to 280.
float LauncherWindow::DrawSignInForm(float x1, float x2, float top) {
  Renderer& r = renderer_;
  const HWND focus = ::GetFocus();
  float y = top + 38;
  for (int i = 0; i < 2; ++i) {
    r.DrawText(i == 0 ? L"Login name" : L"Password", {x1 + 2, y + 8, x2, y + 24}, Style(12, 400),
               kLabel, 1);
    const RectF frame{x1, y + 27, x2, y + 63};
    (i == 0 ? loginFrame_ : passwordFrame_) = frame;
    // The extra test of focus matters when no window of this thread has it: GetFocus then returns
    // null, which would equal a box that was not created.
    widgets::TextBoxFrame(r, frame, focus == (i == 0 ? loginBox_ : passwordBox_) && focus);
    y += 63;
  }
  DrawStaySignedIn({x1, y + 12, x1 + 160, y + 34});
  DrawPaneButton(kCommandSignIn, {x1, y + 46, x2, y + 86}, FindCommand(kCommandSignIn)->caption);
  // The visibility of the create-account command decides for both links; without them the form
  // ends at the button.
  if (!FindCommand(kCommandCreateAccount)->visible) return y + 86;
  return DrawAccountLinks(x1, x2, y + 96);
}

float LauncherWindow::DrawAccountLinks(float x1, float x2, float top) {
  Renderer& r = renderer_;
  TextStyle link = Style(14, 400);
  Command* create = FindCommand(kCommandCreateAccount);
  Command* forgot = FindCommand(kCommandForgotPassword);
  const float w1 = r.MeasureText(create->caption, 1000, link).width;
  // The separator is "  ·  ". A measured width leaves out trailing blanks, so
  // the two blanks on each side are measured between letters and the dot is
  // drawn centred between them.
  const float blanks =
      r.MeasureText(L"x  x", 1000, link).width - r.MeasureText(L"xx", 1000, link).width;
  const float ws = r.MeasureText(L"\u00B7", 1000, link).width + 2 * blanks;
  TextStyle dot = link;
  dot.textAlignment = 2;
  const float w2 = r.MeasureText(forgot->caption, 1000, link).width;
  // Centres the two captions and the separator as one group. In a column from 0 to 300 with widths
  // 100, 20 and 120, the group starts at 30: the first link takes 30-130, the dot 130-150 and the
  // second link 150-270.
  float x = (x1 + x2) / 2 - (w1 + ws + w2) / 2;
  create->rect = {x, top, x + w1, top + 20};
  DrawLinkCommand(*create, link);
  x += w1;
  r.DrawText(L"\u00B7", {x, top, x + ws, top + 20}, dot, kLabel, 1);
  x += ws;
  forgot->rect = {x, top, x + w2, top + 20};
  DrawLinkCommand(*forgot, link);
  return top + 20;
}

// Flows downwards from the measured height of the description. With top at 0 and a description 36
// high, the label starts at 88, the frame takes 107-143, the link starts at 151, the check box at
// 181 and the buttons take 215-255.
float LauncherWindow::DrawTwoStepForm(float x1, float x2, float top) {
  Renderer& r = renderer_;
  TextStyle description = Style(13, 400);
  description.wrap = true;
  const std::wstring_view text =
      recoveryMode_ ? L"Enter one of your recovery codes." : kEnterAuthenticatorCode;
  r.DrawText(text, {x1, top + 44, x2, top + 104}, description, kLabel, 1);
  // Capped at 60, the height of the box the text is drawn in (44 to 104), so a longer text cannot
  // push the controls further down.
  const float textHeight = std::min(60.0f, r.MeasureText(text, x2 - x1, description).height);
  const float labelTop = top + 44 + textHeight + 8;
  r.DrawText(recoveryMode_ ? kRecoveryCodeName : kAuthenticationCodeName,
             {x1 + 2, labelTop, x2, labelTop + 16}, Style(12, 400), kLabel, 1);
  codeFrame_ = {x1, labelTop + 19, x2, labelTop + 55};
  const HWND focus = ::GetFocus();
  widgets::TextBoxFrame(r, codeFrame_, focus == codeBox_ && focus);
  const float linkTop = codeFrame_.top + 44;
  Command* toggle = FindCommand(kCommandRecoveryCode);
  TextStyle link = Style(14, 400);
  link.ellipsis = true;
  // The link is as wide as its caption plus 1 spare, but at most 300 and never wider than the
  // column. The spare keeps a caption that fits exactly from being shortened with an ellipsis.
  const float linkWidth =
      std::min({300.0f, r.MeasureText(toggle->caption, 1000, link).width + 1, x2 - x1});
  toggle->rect = {x1, linkTop, x1 + linkWidth, linkTop + 20};
  DrawLinkCommand(*toggle, link);
  const float checkTop = linkTop + 30;
  DrawStaySignedIn({x1, checkTop, x1 + 160, checkTop + 22});
  const float buttonsTop = checkTop + 34;
  DrawPaneButton(kCommandBackToPassword, {x1, buttonsTop, x1 + 96, buttonsTop + 40}, L"Back");
  // Verify starts 8 after the 96 wide Back button and takes the rest of the row.
  DrawPaneButton(kCommandVerifyCode, {x1 + 104, buttonsTop, x2, buttonsTop + 40}, L"Verify");
  return buttonsTop + 40;
}

void LauncherWindow::DrawQueueOverlay(float width, float height) {
  Renderer& r = renderer_;
  // Starts at 40 so that the strip above stays undimmed; minimise and close remain in the
  // accessible items during the queue as well.
  r.FillRect({0, 40, width, height}, 0x000000, 0.62f);
  const QueueOverlayLayout l = LayOutQueueOverlay(width, height);
  widgets::Panel(r, l.card, true);
  // Seconds since queueViewTime_, taken from the steady clock so that a change of the system time
  // does not disturb them. The wait text and the progress are worked out from the stored view and
  // this age, and so can move on between updates of the view.
  const double t =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - queueViewTime_).count();
  auto centred = [](float size, std::int32_t weight, bool display = false) {
    TextStyle style = Style(size, weight, display);
    style.textAlignment = 2;
    style.paragraphAlignment = 2;
    return style;
  };
  r.DrawText(kSigningIn, l.heading, centred(22, 600, true), kHeadingGold, 1);
  r.DrawText(account::QueuePositionText(queueView_), l.position, centred(17, 400), kBodyText, 1);
  r.DrawText(queueCancelling_ ? std::wstring(kCancelling) : account::QueueWaitText(queueView_, t),
             l.wait, centred(15, 400), kLabel, 1);
  const double progress = account::QueueProgress(queueView_, t);
  // The comparison turns a negative progress into 0, and also one that is not a number, since
  // every comparison with that is false.
  widgets::ProgressBar(r, l.bar, static_cast<float>(progress > 0 ? progress : 0), 0);
  TextStyle reason = centred(13, 400);
  reason.wrap = true;
  // The reason may wrap over several lines, so it starts at the top of its box instead of being
  // centred vertically like the lines above.
  reason.paragraphAlignment = 0;
  r.DrawText(account::QueueReasonText(queueView_.reason), l.reason, reason, kLabel, 1);
  Command* cancel = FindCommand(kCommandCancelSignIn);
  // Made visible here, together with its rectangle, because QueueAccessibleItems leaves out
  // commands that are not visible.
  cancel->visible = true;
  cancel->rect = l.cancel;
  widgets::Button(r, l.cancel, L"Cancel", StateOf(*cancel), 15);
}

// While the queue is shown, assistive tools get a reduced tree: Cancel, minimise and close where
// visible, then one text item. The controls behind the overlay are left out.
std::vector<AccessibleItem> LauncherWindow::QueueAccessibleItems() const {
  std::vector<AccessibleItem> items;
  for (std::int32_t id : {kCommandCancelSignIn, kCommandMinimise, kCommandClose}) {
    const Command* command = FindCommand(id);
    if (!command || !command->visible) continue;
    AccessibleItem item;
    item.id = id;
    item.name = command->caption;
    item.helpText = command->tooltip;
    item.rect = command->rect;
    item.enabled = command->enabled;
    item.focusable = command->focusable;
    item.automationId = L"Element" + std::to_wstring(id);
    items.push_back(std::move(item));
  }
  const double t =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - queueViewTime_).count();
  AccessibleItem queue;
  queue.id = 9001;
  queue.automationId = L"QueueText";
  queue.controlType = control_type::kText;
  // Joins the position and the wait into one sentence sequence, worked out at the moment of the
  // request, so it can be newer than the last frame drawn. The item can be read but neither
  // focused nor invoked.
  queue.name = L"Signing in. " + account::QueuePositionText(queueView_) + L" " +
               account::QueueWaitText(queueView_, t);
  queue.focusable = false;
  queue.invokable = false;
  items.push_back(std::move(queue));
  return items;
}

}  // namespace dl::ui
