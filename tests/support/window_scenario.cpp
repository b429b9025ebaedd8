#include "support/window_scenario.h"

#include <gtest/gtest.h>
#include <oleauto.h>

#include "ui/accessibility/accessibility_providers.h"

namespace dl::testing {
namespace {

constexpr PROPERTYID kNameProperty = 30005;
constexpr PROPERTYID kIsEnabledProperty = 30010;
constexpr PROPERTYID kAutomationIdProperty = 30011;

std::wstring BstrProperty(IRawElementProviderSimple* element, PROPERTYID id) {
  VARIANT v;
  VariantInit(&v);
  std::wstring text;
  // A failed call, another variant type and a null string all read as empty text. The text is
  // copied because VariantClear frees the BSTR.
  if (SUCCEEDED(element->GetPropertyValue(id, &v)) && v.vt == VT_BSTR && v.bstrVal) {
    text = v.bstrVal;
  }
  VariantClear(&v);
  return text;
}

bool BoolProperty(IRawElementProviderSimple* element, PROPERTYID id) {
  VARIANT v;
  VariantInit(&v);
  const bool value =
      SUCCEEDED(element->GetPropertyValue(id, &v)) && v.vt == VT_BOOL && v.boolVal == VARIANT_TRUE;
  VariantClear(&v);
  return value;
}

// Calls visit for each child of the window's provider until it returns true.
void ForEachElement(ui::AccessibilityHost& host,
                    const std::function<bool(IRawElementProviderSimple*)>& visit) {
  auto root = ComPtr<IRawElementProviderSimple>::Attach(host.RootProviderRef());
  if (!root) return;
  ComPtr<IRawElementProviderFragment> element;
  root.As<IRawElementProviderFragment>()->Navigate(NavigateDirection_FirstChild, element.Put());
  while (element) {
    if (visit(element.As<IRawElementProviderSimple>().Get())) return;
    // A separate pointer receives the sibling, so the current element stays referenced during the
    // call; an empty one ends the loop.
    ComPtr<IRawElementProviderFragment> next;
    element->Navigate(NavigateDirection_NextSibling, next.Put());
    element = next;
  }
}

}  // namespace

Elements ReadElements(ui::AccessibilityHost& host) {
  Elements seen;
  ForEachElement(host, [&](IRawElementProviderSimple* element) {
    seen[BstrProperty(element, kAutomationIdProperty)] = {
        BstrProperty(element, kNameProperty), BoolProperty(element, kIsEnabledProperty)};
    return false;
  });
  return seen;
}

bool InvokeElement(ui::AccessibilityHost& host, const std::wstring& automationId) {
  bool invoked = false;
  ForEachElement(host, [&](IRawElementProviderSimple* element) {
    if (BstrProperty(element, kAutomationIdProperty) != automationId) return false;
    ComPtr<IUnknown> pattern;
    invoked = SUCCEEDED(element->GetPatternProvider(ui::kInvokePatternId, pattern.Put())) &&
              pattern && SUCCEEDED(pattern.As<IInvokeProvider>()->Invoke());
    // Stops at the first match even when invoking it failed. With a shared id this tries the first
    // element, while ReadElements keeps the last.
    return true;
  });
  return invoked;
}

std::function<bool(const Elements&)> ElementIs(std::wstring automationId, std::wstring name) {
  return [automationId = std::move(automationId), name = std::move(name)](const Elements& seen) {
    auto it = seen.find(automationId);
    // A missing element counts as "not yet", so the step goes on waiting.
    return it != seen.end() && it->second.name == name;
  };
}

std::function<bool(const Elements&)> StatusIs(std::wstring text) {
  return ElementIs(L"StatusText", std::move(text));
}

std::function<bool(const Elements&)> StatusStartsWith(std::wstring text) {
  return [text = std::move(text)](const Elements& seen) {
    auto it = seen.find(L"StatusText");
    return it != seen.end() && it->second.name.starts_with(text);
  };
}

std::string WindowScenario::Run(const settings::WindowOptions& options) {
  current_ = this;
  started_ = std::chrono::steady_clock::now();
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &WindowScenario::Tick);
  const int code = window_.Run(::GetModuleHandleW(nullptr), options);
  ::KillTimer(nullptr, timer);
  current_ = nullptr;
  EXPECT_EQ(code, 0);
  return next_ < steps_.size() ? steps_[next_].what : std::string();
}

std::wstring WindowScenario::LastStatus() const {
  auto it = last_.find(L"StatusText");
  return it == last_.end() ? L"(none)" : it->second.name;
}

void CALLBACK WindowScenario::Tick(HWND, UINT, UINT_PTR, DWORD) noexcept {
  // A timer message already queued can still arrive after KillTimer; current_ is null by then.
  if (current_) current_->OnTick();
}

void WindowScenario::OnTick() {
  ui::AccessibilityHost* host = window_.Accessibility();
  // Once closing, last_ is left as the final check saw it, for failure messages.
  if (!host || closing_) return;
  last_ = ReadElements(*host);
  // One step per tick: an invoked command runs when the window next reads its
  // messages, so the state a step left is only seen from the next tick on. A paint
  // held back for the GPU has not yet laid out the window (its edit boxes among it).
  if (next_ < steps_.size() && !window_.PaintHeld() && steps_[next_].until(last_)) {
    if (steps_[next_].then) steps_[next_].then();
    ++next_;
  }
  // Checked after the step, so a step that comes due on the last tick still counts.
  const bool timeUp = std::chrono::steady_clock::now() - started_ > limit_;
  if (next_ == steps_.size() || timeUp) {
    // Keeps later ticks from posting a second WM_CLOSE.
    closing_ = true;
    ::PostMessageW(host->Window(), WM_CLOSE, 0, 0);
  }
}

}  // namespace dl::testing
