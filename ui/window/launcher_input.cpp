// Input of the launcher window: hit testing, the mouse (hover, press, release,
// wheel, leave), the tooltip timer, keys (Tab order, Enter and Space, Escape,
// Alt+Left) and keyboard focus.
#include <windows.h>

#include <windowsx.h>

#include <algorithm>

#include "ui/window/launcher_window.h"

namespace dl::ui {
namespace {

constexpr UINT kTooltipDelayMs = 600;
constexpr float kWheelStepDips = 48;

// News tiles and the article's link scroll with the news content.
bool ScrollsWithNews(std::int32_t id) { return IsNewsTile(id) || id == kCommandOpenOnWebsite; }

}  // namespace

// Mouse positions come in pixels and layout is in DIPs: at 144 dpi the scale is 96/144, so pixel
// 300 becomes 200. The macros keep the sign, which matters for positions left of or above the
// window during capture.
PointF LauncherWindow::ToDips(LPARAM lParam) const {
  const float scale = 96.0f / static_cast<float>(dpi_);
  return {static_cast<float>(GET_X_LPARAM(lParam)) * scale,
          static_cast<float>(GET_Y_LPARAM(lParam)) * scale};
}

std::int32_t LauncherWindow::HitTest(float x, float y) const {
  const PointF point{x, y};
  // While the queue is shown only these three commands can be hit; a point elsewhere gives 0.
  if (queueShown_) {
    for (std::int32_t id : {kCommandCancelSignIn, kCommandClose, kCommandMinimise}) {
      const Command* command = FindCommand(id);
      if (command && command->visible && command->rect.Contains(point)) {
        return command->enabled ? id : 0;
      }
    }
    return 0;
  }
  const bool inPane = paneOpen_ && paneRect_.Contains(point);
  // Walks from the last command to the first, so the one added later wins. A disabled command
  // still ends the search and gives 0, which keeps a click from reaching whatever lies under it.
  for (auto it = commands_.rbegin(); it != commands_.rend(); ++it) {
    const Command& command = *it;
    if (!command.visible || !ShownAt(command, point)) continue;
    if (inPane && !IsPaneCommand(command.id)) continue;
    return command.enabled ? command.id : 0;
  }
  return 0;
}

bool LauncherWindow::ShownAt(const Command& command, PointF point) const {
  if (!command.rect.Contains(point)) return false;
  return !ScrollsWithNews(command.id) || newsViewport_.Contains(point);
}

// Cuts a scrolling command down to its visible part: a tile from 100 to 200 in a viewport from 150
// to 400 gives 150 to 200. No overlap gives an empty rectangle.
RectF LauncherWindow::ShownRect(const Command& command) const {
  if (!ScrollsWithNews(command.id)) return command.rect;
  const RectF& r = command.rect;
  const RectF& v = newsViewport_;
  const RectF shown{std::max(r.left, v.left), std::max(r.top, v.top), std::min(r.right, v.right),
                    std::min(r.bottom, v.bottom)};
  if (shown.right <= shown.left || shown.bottom <= shown.top) return {};
  return shown;
}

void LauncherWindow::OnMouseMove(LPARAM lParam) {
  const PointF point = ToDips(lParam);
  const std::int32_t hit = HitTest(point.x, point.y);
  // Only a change of command restarts the delay; moving within one leaves the tooltip and its
  // position alone.
  if (hit != hoveredId_) {
    hoveredId_ = hit;
    tooltipShown_ = false;
    tooltipId_ = hit;
    tooltipPoint_ = point;
    ::SetTimer(window_, kTimerTooltip, kTooltipDelayMs, nullptr);
    Invalidate();
  }
  // The status box can be hovered for its tooltip but is not a button, so it keeps the arrow.
  const bool hand = hit != 0 && hit != kCommandServerStatus;
  ::SetCursor(::LoadCursorW(nullptr, hand ? IDC_HAND : IDC_ARROW));
  // Windows reports a leave once per request, so OnMouseLeave clears the flag and the next move
  // asks again.
  if (!trackingLeave_) {
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window_, 0};
    trackingLeave_ = ::TrackMouseEvent(&track) != FALSE;
  }
}

void LauncherWindow::OnTooltipTimer() {
  ::KillTimer(window_, kTimerTooltip);
  const Command* command = FindCommand(tooltipId_);
  // The pointer may have moved off during the delay, so the command must still be the hovered one.
  tooltipShown_ = command && !command->tooltip.empty() && tooltipId_ == hoveredId_;
}

// Returns true only if a visible tooltip was removed, which tells RefreshButtons to repaint.
bool LauncherWindow::DropTooltipOfUnusableCommand() {
  const Command* tip = FindCommand(tooltipId_);
  if (tooltipId_ == 0 || (tip && tip->visible && tip->enabled)) return false;
  const bool shown = tooltipShown_;
  tooltipShown_ = false;
  tooltipId_ = 0;
  if (hoveredId_ != 0) {
    const Command* hovered = FindCommand(hoveredId_);
    // Forgetting the hovered command lets the next mouse move count as a new hover once it is
    // usable again.
    if (!hovered || !hovered->visible || !hovered->enabled) hoveredId_ = 0;
  }
  return shown;
}

void LauncherWindow::OnMouseLeave() {
  tooltipShown_ = false;
  trackingLeave_ = false;
  hoveredId_ = 0;
  Invalidate();
}

void LauncherWindow::OnLeftButtonDown(LPARAM lParam) {
  const PointF point = ToDips(lParam);
  // The frames are larger hit areas for the edit boxes: a click in one focuses its box and is not
  // treated as a command press.
  if (paneOpen_ && !signedIn_ && !queueShown_) {
    HWND box = nullptr;
    if (!mfaMode_ && loginFrame_.Contains(point)) box = loginBox_;
    if (!mfaMode_ && passwordFrame_.Contains(point)) box = passwordBox_;
    if (mfaMode_ && codeFrame_.Contains(point)) box = codeBox_;
    if (box) {
      FocusBox(box);
      return;
    }
  }
  pressedId_ = HitTest(point.x, point.y);
  tooltipShown_ = false;
  // With capture, the release arrives even if it happens outside the window.
  if (pressedId_ != 0) ::SetCapture(window_);
  if (paneOpen_ && !queueShown_ && pressedId_ == 0 && !paneRect_.Contains(point)) {
    CloseAccountPane();
  }
  ::SetFocus(window_);
}

void LauncherWindow::OnLeftButtonUp(LPARAM lParam) {
  if (::GetCapture() == window_) ::ReleaseCapture();
  const PointF point = ToDips(lParam);
  const std::int32_t pressed = pressedId_;
  pressedId_ = 0;
  // A command runs only if press and release hit the same one, so dragging off it cancels the
  // click.
  if (pressed != 0 && HitTest(point.x, point.y) == pressed) Activate(pressed);
}

void LauncherWindow::OnMouseWheel(WPARAM wParam) {
  // One notch is 120, which gives 1 and scrolls 48 DIPs; a fine wheel that sends 30 scrolls 12.
  // The sign is turned because rolling forward moves towards the top.
  const float delta = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
  ScrollNews(-delta * kWheelStepDips);
}

void LauncherWindow::ScrollNews(float delta) {
  // Content of 900 in a viewport of 600 allows offsets from 0 to 300. Shorter content gives 0,
  // since std::clamp needs an upper bound that is not below the lower one.
  const float maximum = std::max(0.0f, newsContentHeight_ - newsViewport_.Height());
  newsScroll_ = std::clamp(newsScroll_ + delta, 0.0f, maximum);
}

// Returns whether the key was used here. System keys are handled apart, and only Alt+Left in an
// open article counts.
bool LauncherWindow::OnKeyDown(WPARAM key, bool systemKey) {
  if (systemKey) {
    if (key == VK_LEFT && news_.state == news::NewsState::Article) {
      news_.CloseArticle();
      newsScroll_ = 0;
      return true;
    }
    return false;
  }
  switch (key) {
    case VK_TAB:
      if (queueShown_) {
        const Command* cancel = FindCommand(kCommandCancelSignIn);
        if (cancel && cancel->enabled) SetKeyboardFocus(kCommandCancelSignIn);
        return true;
      }
      MoveFocus((::GetKeyState(VK_SHIFT) & 0x8000) == 0);
      return true;
    case VK_RETURN:
    case VK_SPACE:
      // The focused command comes first. With no focus Enter stands for Play, while Space does
      // nothing but still counts as used.
      if (focusedId_ != 0) {
        Activate(focusedId_);
      } else if (key == VK_RETURN) {
        const Command* play = FindCommand(kCommandPlay);
        if (play && play->enabled) Activate(kCommandPlay);
      }
      return true;
    case VK_ESCAPE:
      // Escape closes one layer per press: the queue, then the pane, then the article.
      if (queueShown_) {
        Activate(kCommandCancelSignIn);
      } else if (paneOpen_) {
        CloseAccountPane();
      } else if (news_.state == news::NewsState::Article) {
        news_.CloseArticle();
        newsScroll_ = 0;
      }
      return true;
    default:
      return false;
  }
}

void LauncherWindow::MoveFocus(bool forward) {
  std::vector<std::int32_t> candidates;
  for (const Command& command : commands_) {
    if (command.visible && command.enabled && command.focusable &&
        command.id != kCommandServerStatus) {
      candidates.push_back(command.id);
    }
  }
  if (candidates.empty()) return;
  const auto at = std::find(candidates.begin(), candidates.end(), focusedId_);
  std::int32_t next = 0;
  // With no focus, or with the focus on a command that is no longer a candidate, Tab starts at the
  // first one and Shift+Tab at the last.
  if (at == candidates.end()) {
    next = forward ? candidates.front() : candidates.back();
  } else if (forward) {
    next = (at + 1 == candidates.end()) ? candidates.front() : *(at + 1);
  } else {
    next = (at == candidates.begin()) ? candidates.back() : *(at - 1);
  }
  // From the pane's password form Tab goes through the edit boxes, which pass the
  // focus on themselves; likewise into the code box of the two-step form.
  if (forward && paneOpen_ && !signedIn_) {
    // The edit boxes are not commands, so without this step Tab would jump over them to the
    // command that follows.
    if (!mfaMode_ && next == kCommandStaySignedIn) {
      FocusBox(loginBox_);
      return;
    }
    if (mfaMode_ && next == kCommandRecoveryCode) {
      FocusBox(codeBox_);
      return;
    }
  }
  SetKeyboardFocus(next);
}

void LauncherWindow::SetKeyboardFocus(std::int32_t id) {
  // A command takes the keyboard focus from an edit box.
  if (window_ && ::GetFocus() != window_ && ::GetParent(::GetFocus()) == window_) {
    ::SetFocus(window_);
  }
  focusedId_ = id;
  // Id 0 clears the focus, and there is no element to announce for it.
  if (id != 0 && accessibility_) accessibility_->NotifyFocus(id);
  // A focused tile outside the viewport scrolls into view.
  if (IsNewsTile(id)) {
    if (const Command* tile = FindCommand(id)) {
      if (tile->rect.top < newsViewport_.top) {
        // A tile whose top is at 80 in a viewport starting at 100 scrolls by -20, just enough to
        // show its upper edge.
        ScrollNews(tile->rect.top - newsViewport_.top);
      } else if (tile->rect.bottom > newsViewport_.bottom) {
        ScrollNews(tile->rect.bottom - newsViewport_.bottom);
      }
    }
  }
  Invalidate();
}

}  // namespace dl::ui
