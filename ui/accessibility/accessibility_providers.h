// The COM provider objects behind AccessibilityHost: the fragment root of a window
// and the element of one control. Internal to the accessibility files and their tests.
#pragma once

#include <windows.h>

#include <ole2.h>
#include <uiautomationcore.h>

#include <atomic>
#include <memory>
#include <optional>

#include "ui/accessibility/accessibility.h"

// MinGW's headers lack the Invoke pattern's interface. The guard is the one a header
// that declares it would define, so a newer MinGW's declaration wins.
#ifndef __IInvokeProvider_INTERFACE_DEFINED__  // NOLINT(bugprone-reserved-identifier)
#define __IInvokeProvider_INTERFACE_DEFINED__  // NOLINT(bugprone-reserved-identifier)
MIDL_INTERFACE("54fcb24b-e18e-47a2-b4d3-eccbe77599a2")
IInvokeProvider : public IUnknown { virtual HRESULT STDMETHODCALLTYPE Invoke() = 0; };
__CRT_UUID_DECL(IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75,
                0x99, 0xa2)
#endif

namespace dl::ui {

// HRESULTs and ids of UI Automation (MinGW's API header cannot be compiled as C++).
inline constexpr HRESULT kElementNotEnabled = static_cast<HRESULT>(0x80040200);
inline constexpr HRESULT kElementNotAvailable = static_cast<HRESULT>(0x80040201);
inline constexpr LONG kUiaRootObjectId = -25;
inline constexpr int kUiaAppendRuntimeId = 3;
inline constexpr PATTERNID kInvokePatternId = 10000;
inline constexpr EVENTID kFocusChangedEventId = 20005;
inline constexpr std::int32_t kWindowControlType = 50032;

// The fragment root of one window.
class RootProvider final : public IRawElementProviderSimple,
                           public IRawElementProviderFragment,
                           public IRawElementProviderFragmentRoot {
 public:
  // Makes the root with one reference, sharing the host's liveness cell.
  explicit RootProvider(std::shared_ptr<AccessibilityLiveness> alive, HWND window);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;
  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) noexcept override;
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) noexcept override;
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) noexcept override;
  HRESULT STDMETHODCALLTYPE
  get_HostRawElementProvider(IRawElementProviderSimple** out) noexcept override;
  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** out) noexcept override;
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) noexcept override;
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) noexcept override;
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) noexcept override;
  HRESULT STDMETHODCALLTYPE SetFocus() noexcept override;
  HRESULT STDMETHODCALLTYPE
  get_FragmentRoot(IRawElementProviderFragmentRoot** out) noexcept override;
  // IRawElementProviderFragmentRoot
  HRESULT STDMETHODCALLTYPE
  ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) noexcept override;
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) noexcept override;

  // Returns the live host, or null after shutdown.
  AccessibilityHost* Host() const noexcept { return alive_->host; }
  // Returns the shared liveness cell.
  const std::shared_ptr<AccessibilityLiveness>& Alive() const noexcept { return alive_; }

 private:
  ~RootProvider() = default;
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<AccessibilityLiveness> alive_;
  HWND window_;
};

// The element of one control, known only by its id.
class ElementProvider final : public IRawElementProviderSimple,
                              public IRawElementProviderFragment,
                              public IInvokeProvider {
 public:
  // Makes the element with one reference; holds a reference to root.
  ElementProvider(RootProvider* root, std::int32_t id);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;
  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) noexcept override;
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) noexcept override;
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) noexcept override;
  HRESULT STDMETHODCALLTYPE
  get_HostRawElementProvider(IRawElementProviderSimple** out) noexcept override;
  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** out) noexcept override;
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) noexcept override;
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) noexcept override;
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) noexcept override;
  HRESULT STDMETHODCALLTYPE SetFocus() noexcept override;
  HRESULT STDMETHODCALLTYPE
  get_FragmentRoot(IRawElementProviderFragmentRoot** out) noexcept override;
  // IInvokeProvider
  HRESULT STDMETHODCALLTYPE Invoke() noexcept override;

 private:
  ~ElementProvider();
  // Finds this element's item in the host's current list; kElementNotAvailable when
  // the host or the item is gone.
  HRESULT Lookup(AccessibilityHost*& host, std::vector<AccessibleItem>& items,
                 std::size_t& index) const;
  // Returns S_OK while this element's item exists, else kElementNotAvailable.
  HRESULT Exists() const noexcept;

  std::atomic<ULONG> refs_{1};
  RootProvider* root_;
  std::shared_ptr<AccessibilityLiveness> alive_;
  std::int32_t id_;
};

// Returns the item's rectangle in screen pixels at the window's DPI.
RECT ItemScreenRect(HWND window, const RectF& rect);

}  // namespace dl::ui
