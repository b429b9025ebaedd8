#include "ui/accessibility/accessibility.h"

#include <cmath>

#include "ui/accessibility/accessibility_providers.h"

namespace dl::ui {

// ---------------------------------------------------------------- uiautomationcore

namespace {

// MinGW has no import library for uiautomationcore.dll, so its entry points are
// looked up once. The module stays loaded for the life of the process: providers
// handed to clients may outlive any one window.
struct UiaCore {
  using ReturnRawElementProvider = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM,
                                                    IRawElementProviderSimple*);
  using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
  using RaiseAutomationEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, EVENTID);
  using ClientsAreListening = BOOL(WINAPI*)();
  using DisconnectProvider = HRESULT(WINAPI*)(IRawElementProviderSimple*);

  ReturnRawElementProvider returnRawElementProvider = nullptr;
  HostProviderFromHwnd hostProviderFromHwnd = nullptr;
  RaiseAutomationEvent raiseAutomationEvent = nullptr;
  ClientsAreListening clientsAreListening = nullptr;
  DisconnectProvider disconnectProvider = nullptr;

  UiaCore() {
    HMODULE module = LoadLibraryW(L"uiautomationcore.dll");
    if (!module) return;
    Find(module, "UiaReturnRawElementProvider", returnRawElementProvider);
    Find(module, "UiaHostProviderFromHwnd", hostProviderFromHwnd);
    Find(module, "UiaRaiseAutomationEvent", raiseAutomationEvent);
    Find(module, "UiaClientsAreListening", clientsAreListening);
    Find(module, "UiaDisconnectProvider", disconnectProvider);
  }
  template <typename F>
  static void Find(HMODULE module, const char* name, F& out) {
    out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

const UiaCore& Uia() {
  static const UiaCore core;
  return core;
}

void SetInt(VARIANT* v, std::int32_t value) {
  v->vt = VT_I4;
  v->lVal = value;
}
void SetBool(VARIANT* v, bool value) {
  v->vt = VT_BOOL;
  v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}
HRESULT SetString(VARIANT* v, const std::wstring& value) {
  v->bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  if (!v->bstrVal) return E_OUTOFMEMORY;
  v->vt = VT_BSTR;
  return S_OK;
}

// Wraps a COM method body: no exception ever crosses into UI Automation.
template <typename F>
HRESULT Guard(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

std::size_t Find(const std::vector<AccessibleItem>& items, std::int32_t id) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].id == id) return i;
  return items.size();
}

IRawElementProviderFragment* NewElement(RootProvider* root, std::int32_t id) {
  return new ElementProvider(root, id);
}

// A control counts as enabled only while its window is: a modal dialog disables the
// window under it, and a control there must not be usable through automation either.
bool EnabledNow(const AccessibilityHost& host, const AccessibleItem& item) {
  return item.enabled && IsWindowEnabled(host.Window()) != FALSE;
}

}  // namespace

RECT ItemScreenRect(HWND window, const RectF& rect) {
  const UINT dpi = GetDpiForWindow(window);
  const double scale = (dpi ? dpi : 96) / 96.0;
  POINT topLeft{static_cast<LONG>(std::trunc(rect.left * scale)),
                static_cast<LONG>(std::trunc(rect.top * scale))};
  POINT bottomRight{static_cast<LONG>(std::trunc(rect.right * scale)),
                    static_cast<LONG>(std::trunc(rect.bottom * scale))};
  ClientToScreen(window, &topLeft);
  ClientToScreen(window, &bottomRight);
  return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// ---------------------------------------------------------------- host

AccessibilityHost::AccessibilityHost(HWND window, ItemsCallback items, FocusCallback focusedId,
                                     UINT activateMessage)
    : window_(window),
      items_(std::move(items)),
      focusedId_(std::move(focusedId)),
      activateMessage_(activateMessage),
      alive_(std::make_shared<AccessibilityLiveness>()) {
  alive_->host = this;
  root_ = new RootProvider(alive_, window);
}

AccessibilityHost::~AccessibilityHost() {
  alive_->host = nullptr;
  if (Uia().disconnectProvider) Uia().disconnectProvider(root_);
  root_->Release();
}

IRawElementProviderSimple* AccessibilityHost::RootProviderRef() const {
  if (!alive_->host) return nullptr;
  root_->AddRef();
  return root_;
}

bool AccessibilityHost::HandleGetObject(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (static_cast<LONG>(lParam) != kUiaRootObjectId || !Uia().returnRawElementProvider)
    return false;
  result = Uia().returnRawElementProvider(window_, wParam, lParam, root_);
  return true;
}

bool AccessibilityHost::Listening() const {
  if (eventObserver_) return true;
  return Uia().clientsAreListening && Uia().clientsAreListening() && Uia().raiseAutomationEvent;
}

bool AccessibilityHost::Lists(std::int32_t id) const {
  const std::vector<AccessibleItem> items = items_();
  return Find(items, id) < items.size();
}

void AccessibilityHost::NotifyFocus(std::int32_t id) {
  pendingFocus_ = 0;
  if (!root_ || id == 0 || !Listening()) return;
  // A client reads the focused element at once; one the window has not laid out yet
  // would answer "not available" and nothing would be announced.
  if (!Lists(id)) {
    pendingFocus_ = id;
    return;
  }
  RaiseFocusEvent(id);
}

void AccessibilityHost::ItemsChanged() {
  const std::int32_t id = pendingFocus_;
  if (id == 0) return;
  if (!root_ || !Listening() || FocusedId() != id) {
    pendingFocus_ = 0;
    return;
  }
  if (!Lists(id)) return;
  pendingFocus_ = 0;
  RaiseFocusEvent(id);
}

void AccessibilityHost::RaiseFocusEvent(std::int32_t id) {
  IRawElementProviderFragment* element = NewElement(root_, id);
  auto* simple = static_cast<ElementProvider*>(element);
  if (eventObserver_) eventObserver_(simple, kFocusChangedEventId);
  if (Uia().clientsAreListening && Uia().clientsAreListening() && Uia().raiseAutomationEvent) {
    Uia().raiseAutomationEvent(simple, kFocusChangedEventId);
  }
  element->Release();
}

// ---------------------------------------------------------------- root

RootProvider::RootProvider(std::shared_ptr<AccessibilityLiveness> alive, HWND window)
    : alive_(std::move(alive)), window_(window) {}

HRESULT RootProvider::QueryInterface(REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IRawElementProviderSimple))
    *out = static_cast<IRawElementProviderSimple*>(this);
  else if (iid == __uuidof(IRawElementProviderFragment))
    *out = static_cast<IRawElementProviderFragment*>(this);
  else if (iid == __uuidof(IRawElementProviderFragmentRoot))
    *out = static_cast<IRawElementProviderFragmentRoot*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG RootProvider::AddRef() noexcept { return ++refs_; }

ULONG RootProvider::Release() noexcept {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT RootProvider::get_ProviderOptions(ProviderOptions* out) noexcept {
  if (!out) return E_POINTER;
  if (!Host()) return kElementNotAvailable;
  *out = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider |
                                      ProviderOptions_UseComThreading);
  return S_OK;
}

HRESULT RootProvider::GetPatternProvider(PATTERNID, IUnknown** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Host() ? S_OK : kElementNotAvailable;
}

HRESULT RootProvider::GetPropertyValue(PROPERTYID property, VARIANT* out) noexcept {
  if (!out) return E_POINTER;
  VariantInit(out);
  if (!Host()) return kElementNotAvailable;
  // Only the control type: the window's own host provider supplies name and the rest.
  if (property == 30003) SetInt(out, kWindowControlType);
  return S_OK;
}

HRESULT RootProvider::get_HostRawElementProvider(IRawElementProviderSimple** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!Host()) return kElementNotAvailable;
  if (!Uia().hostProviderFromHwnd) return S_OK;
  return Uia().hostProviderFromHwnd(window_, out);
}

HRESULT RootProvider::Navigate(NavigateDirection direction,
                               IRawElementProviderFragment** out) noexcept {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibilityHost* host = Host();
    if (!host) return kElementNotAvailable;
    if (direction != NavigateDirection_FirstChild && direction != NavigateDirection_LastChild)
      return S_OK;
    const std::vector<AccessibleItem> items = host->Items();
    if (items.empty()) return S_OK;
    const AccessibleItem& item =
        direction == NavigateDirection_FirstChild ? items.front() : items.back();
    *out = NewElement(this, item.id);
    return S_OK;
  });
}

HRESULT RootProvider::GetRuntimeId(SAFEARRAY** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Host() ? S_OK : kElementNotAvailable;
}

HRESULT RootProvider::get_BoundingRectangle(UiaRect* out) noexcept {
  if (!out) return E_POINTER;
  *out = UiaRect{0, 0, 0, 0};
  return Host() ? S_OK : kElementNotAvailable;
}

HRESULT RootProvider::GetEmbeddedFragmentRoots(SAFEARRAY** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Host() ? S_OK : kElementNotAvailable;
}

HRESULT RootProvider::SetFocus() noexcept { return Host() ? S_OK : kElementNotAvailable; }

HRESULT RootProvider::get_FragmentRoot(IRawElementProviderFragmentRoot** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!Host()) return kElementNotAvailable;
  AddRef();
  *out = this;
  return S_OK;
}

HRESULT RootProvider::ElementProviderFromPoint(double x, double y,
                                               IRawElementProviderFragment** out) noexcept {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibilityHost* host = Host();
    if (!host) return kElementNotAvailable;
    for (const AccessibleItem& item : host->Items()) {
      if (item.offscreen) continue;
      const RECT r = ItemScreenRect(window_, item.rect);
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
        *out = NewElement(this, item.id);
        break;
      }
    }
    return S_OK;
  });
}

HRESULT RootProvider::GetFocus(IRawElementProviderFragment** out) noexcept {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibilityHost* host = Host();
    if (!host) return kElementNotAvailable;
    if (const std::int32_t id = host->FocusedId(); id != 0) *out = NewElement(this, id);
    return S_OK;
  });
}

// ---------------------------------------------------------------- element

ElementProvider::ElementProvider(RootProvider* root, std::int32_t id)
    : root_(root), alive_(root->Alive()), id_(id) {
  root_->AddRef();
}

ElementProvider::~ElementProvider() { root_->Release(); }

HRESULT ElementProvider::QueryInterface(REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IRawElementProviderSimple))
    *out = static_cast<IRawElementProviderSimple*>(this);
  else if (iid == __uuidof(IRawElementProviderFragment))
    *out = static_cast<IRawElementProviderFragment*>(this);
  else if (iid == __uuidof(IInvokeProvider))
    *out = static_cast<IInvokeProvider*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG ElementProvider::AddRef() noexcept { return ++refs_; }

ULONG ElementProvider::Release() noexcept {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ElementProvider::Lookup(AccessibilityHost*& host, std::vector<AccessibleItem>& items,
                                std::size_t& index) const {
  host = alive_->host;
  if (!host) return kElementNotAvailable;
  items = host->Items();
  index = Find(items, id_);
  return index < items.size() ? S_OK : kElementNotAvailable;
}

HRESULT ElementProvider::Exists() const noexcept {
  return Guard([&]() -> HRESULT {
    AccessibilityHost* host;
    std::vector<AccessibleItem> items;
    std::size_t i;
    return Lookup(host, items, i);
  });
}

HRESULT ElementProvider::get_ProviderOptions(ProviderOptions* out) noexcept {
  if (!out) return E_POINTER;
  if (HRESULT hr = Exists(); FAILED(hr)) return hr;
  *out = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider |
                                      ProviderOptions_UseComThreading);
  return S_OK;
}

HRESULT ElementProvider::GetPatternProvider(PATTERNID pattern, IUnknown** out) noexcept {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibilityHost* host;
    std::vector<AccessibleItem> items;
    std::size_t i;
    if (HRESULT hr = Lookup(host, items, i); FAILED(hr)) return hr;
    if (pattern == kInvokePatternId && items[i].invokable) {
      AddRef();
      *out = static_cast<IInvokeProvider*>(this);
    }
    return S_OK;
  });
}

HRESULT ElementProvider::GetPropertyValue(PROPERTYID property, VARIANT* out) noexcept {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    VariantInit(out);
    AccessibilityHost* host;
    std::vector<AccessibleItem> items;
    std::size_t i;
    if (HRESULT hr = Lookup(host, items, i); FAILED(hr)) return hr;
    const AccessibleItem& item = items[i];
    switch (property) {
      case 30003:
        SetInt(out, item.controlType);
        break;  // ControlType
      case 30005:
        return SetString(out, item.name);  // Name
      case 30008:
        SetBool(out, host->FocusedId() == item.id);
        break;  // HasKeyboardFocus
      case 30009:
        SetBool(out, EnabledNow(*host, item) && item.focusable);
        break;  // IsKeyboardFocusable
      case 30010:
        SetBool(out, EnabledNow(*host, item));
        break;  // IsEnabled
      case 30011:
        return SetString(out, item.automationId);  // AutomationId
      case 30013:
        if (!item.helpText.empty()) return SetString(out, item.helpText);
        break;
      case 30022:
        SetBool(out, item.offscreen);
        break;     // IsOffscreen
      case 30016:  // IsControlElement
      case 30017:  // IsContentElement
        SetBool(out, true);
        break;
      case 30024:
        return SetString(out, L"DuskmereLauncherNative");  // FrameworkId
      default:
        break;
    }
    return S_OK;
  });
}

HRESULT ElementProvider::get_HostRawElementProvider(IRawElementProviderSimple** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Exists();
}

HRESULT ElementProvider::Navigate(NavigateDirection direction,
                                  IRawElementProviderFragment** out) noexcept {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibilityHost* host;
    std::vector<AccessibleItem> items;
    std::size_t i;
    if (HRESULT hr = Lookup(host, items, i); FAILED(hr)) return hr;
    switch (direction) {
      case NavigateDirection_Parent:
        root_->AddRef();
        *out = root_;
        break;
      case NavigateDirection_NextSibling:
        if (i + 1 < items.size()) *out = NewElement(root_, items[i + 1].id);
        break;
      case NavigateDirection_PreviousSibling:
        if (i > 0) *out = NewElement(root_, items[i - 1].id);
        break;
      default:
        break;
    }
    return S_OK;
  });
}

HRESULT ElementProvider::GetRuntimeId(SAFEARRAY** out) noexcept {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibilityHost* host;
    std::vector<AccessibleItem> items;
    std::size_t i;
    if (HRESULT hr = Lookup(host, items, i); FAILED(hr)) return hr;
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
    if (!array) return E_OUTOFMEMORY;
    LONG index = 0;
    LONG values[] = {kUiaAppendRuntimeId, id_};
    for (LONG value : values) {
      SafeArrayPutElement(array, &index, &value);
      ++index;
    }
    *out = array;
    return S_OK;
  });
}

HRESULT ElementProvider::get_BoundingRectangle(UiaRect* out) noexcept {
  return Guard([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = UiaRect{0, 0, 0, 0};
    AccessibilityHost* host;
    std::vector<AccessibleItem> items;
    std::size_t i;
    if (HRESULT hr = Lookup(host, items, i); FAILED(hr)) return hr;
    const RECT r = ItemScreenRect(host->Window(), items[i].rect);
    *out = UiaRect{static_cast<double>(r.left), static_cast<double>(r.top),
                   static_cast<double>(r.right - r.left), static_cast<double>(r.bottom - r.top)};
    return S_OK;
  });
}

HRESULT ElementProvider::GetEmbeddedFragmentRoots(SAFEARRAY** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Exists();
}

HRESULT ElementProvider::SetFocus() noexcept { return Exists(); }

HRESULT ElementProvider::get_FragmentRoot(IRawElementProviderFragmentRoot** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (HRESULT hr = Exists(); FAILED(hr)) return hr;
  root_->AddRef();
  *out = root_;
  return S_OK;
}

HRESULT ElementProvider::Invoke() noexcept {
  return Guard([&]() -> HRESULT {
    AccessibilityHost* host;
    std::vector<AccessibleItem> items;
    std::size_t i;
    if (HRESULT hr = Lookup(host, items, i); FAILED(hr)) return hr;
    if (!EnabledNow(*host, items[i])) return kElementNotEnabled;
    // Activation runs later on the window's own loop, never inside a client's call.
    PostMessageW(host->Window(), host->ActivateMessage(), static_cast<WPARAM>(id_), 0);
    return S_OK;
  });
}

}  // namespace dl::ui
