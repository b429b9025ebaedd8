// The UI Automation provider of a custom-drawn window: one fragment root per window
// and one element per drawn control, each looked up again in the window's current
// list on every call, with an Invoke pattern that activates the control by posting
// the window a message. Runs on the window's thread (a single-threaded apartment).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/rules/geometry.h"

struct IRawElementProviderSimple;

namespace dl::ui {

// UI Automation control type ids the launcher reports.
namespace control_type {
inline constexpr std::int32_t kButton = 50000;
inline constexpr std::int32_t kCheckBox = 50002;
inline constexpr std::int32_t kComboBox = 50003;
inline constexpr std::int32_t kEdit = 50004;
inline constexpr std::int32_t kHyperlink = 50005;
inline constexpr std::int32_t kSlider = 50015;
inline constexpr std::int32_t kText = 50020;
}  // namespace control_type

// What a window reports for one of its controls.
struct AccessibleItem {
  std::int32_t id = 0;        // unique within the window, never 0
  std::wstring name;          // UIA Name
  std::wstring automationId;  // UIA AutomationId
  std::wstring helpText;      // UIA HelpText; empty = not reported
  std::int32_t controlType = control_type::kButton;
  RectF rect;  // client coordinates in DIPs
  bool enabled = true;
  bool focusable = true;
  bool invokable = true;   // offers the Invoke pattern
  bool offscreen = false;  // scrolled out of sight: reported so, never found at a point
};

class RootProvider;

// The shared liveness cell: every provider object holds it, and the host clears it
// when it goes away so late calls answer "element not available".
struct AccessibilityLiveness {
  class AccessibilityHost* host = nullptr;
};

// The UI Automation server of one window; see the file comment. Create it right after
// the window and destroy it before the window.
class AccessibilityHost {
 public:
  // Returns the current controls in navigation order.
  using ItemsCallback = std::function<std::vector<AccessibleItem>()>;
  // Returns the id of the control with keyboard focus (0 = none).
  using FocusCallback = std::function<std::int32_t()>;

  // Makes the host and its root provider for window; Invoke posts activateMessage
  // with the element id as wParam.
  AccessibilityHost(HWND window, ItemsCallback items, FocusCallback focusedId,
                    UINT activateMessage);
  // Clears the liveness cell, disconnects the root and releases it.
  ~AccessibilityHost();
  AccessibilityHost(const AccessibilityHost&) = delete;
  AccessibilityHost& operator=(const AccessibilityHost&) = delete;

  // Answers WM_GETOBJECT for the UI Automation root (lParam == UiaRootObjectId) into
  // result and returns true; returns false for anything else (pass it to DefWindowProcW).
  bool HandleGetObject(WPARAM wParam, LPARAM lParam, LRESULT& result);
  // Raises the focus-changed event for element id when a client is listening. When
  // the window does not list that element yet (it appears with the next layout), the
  // event waits for ItemsChanged.
  void NotifyFocus(std::int32_t id);
  // Tells the host that the window has laid out its controls again: a focus event
  // that waited for its element is raised once the element is listed, and dropped
  // when the focus has moved on meanwhile.
  void ItemsChanged();

  // Receives the events the host raises, with the element they are about.
  using EventObserver = std::function<void(IRawElementProviderSimple* element, int eventId)>;
  // Sets an in-process automation client that receives every event the host raises,
  // as a client registered with UI Automation would (Wine's UiaClientsAreListening
  // always says no, so its core never asks for events); empty: none.
  void ObserveEvents(EventObserver observer) { eventObserver_ = std::move(observer); }

  // Returns the window.
  HWND Window() const noexcept { return window_; }
  // Returns the activation message.
  UINT ActivateMessage() const noexcept { return activateMessage_; }
  // Returns the current controls (calls the window's callback).
  std::vector<AccessibleItem> Items() const { return items_(); }
  // Returns the focused control's id (calls the window's callback).
  std::int32_t FocusedId() const { return focusedId_(); }
  // Returns the root provider with a new reference the caller releases (tests and
  // WM_GETOBJECT); null after shutdown.
  IRawElementProviderSimple* RootProviderRef() const;

 private:
  bool Listening() const;
  bool Lists(std::int32_t id) const;
  void RaiseFocusEvent(std::int32_t id);

  HWND window_;
  ItemsCallback items_;
  FocusCallback focusedId_;
  UINT activateMessage_;
  std::shared_ptr<AccessibilityLiveness> alive_;
  RootProvider* root_ = nullptr;   // one reference held
  std::int32_t pendingFocus_ = 0;  // a focus event waiting for its element (0 = none)
  EventObserver eventObserver_;
};

}  // namespace dl::ui
