// The UI Automation provider, driven through its own COM interfaces (MinGW has no
// client interfaces) on a real window.
#include <windows.h>

#include <gtest/gtest.h>
#include <oleauto.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/handle.h"
#include "fs/file_system.h"
#include "support/process.h"
#include "support/release_builder.h"
#include "support/temp_folder.h"
#include "support/window_scenario.h"
#include "ui/accessibility/accessibility.h"
#include "ui/accessibility/accessibility_providers.h"
#include "ui/rules/launcher_rules.h"
#include "ui/window/launcher_window.h"
#include "ui/window/news_window.h"

namespace dl::ui {
namespace {

// Tests a window's UI Automation tree by calling the provider's COM interfaces directly, with no
// client process between. The fixture owns a real window, a list of items and a focused id; the
// host reads the list and the id back through callbacks, so a test changes them and asks again.
// Lookups start at the root provider and walk the siblings to an element. The 150 % cases at the
// end work in pairs: a parent test changes the DPI value in the registry, runs this executable
// again for one child test, and judges its exit code and output.
constexpr UINT kActivate = WM_APP + 5;

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) noexcept {
  if (message == WM_GETOBJECT) {
    // The pointer is null while CreateWindowExW sends its first messages and again once TearDown
    // has cleared it; the message then falls through to DefWindowProcW.
    auto* host = reinterpret_cast<AccessibilityHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (host && host->HandleGetObject(w, l, result)) return result;
  }
  return DefWindowProcW(window, message, w, l);
}

class Accessibility : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WNDCLASSW wc{};
    wc.lpfnWndProc = TestWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DlAccessibilityTest";
    // The result is not checked because the class stays registered for the life of the process:
    // from the second test on this call fails, and the window is created from the class that is
    // already there.
    RegisterClassW(&wc);
    // The origin is away from (0, 0) so that a rectangle left in client coordinates differs from
    // one in screen coordinates.
    window_ = CreateWindowExW(0, wc.lpszClassName, L"test", WS_POPUP | WS_VISIBLE, 100, 80, 640,
                              400, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    // Rectangles are left, top, right, bottom in DIPs, so Play is 512 - 208 = 304 wide and 156 -
    // 120 = 36 high. Items 2 and 3 share the edge x = 50, which the hit test relies on.
    items_ = {
        Item(1, L"Play", L"PlayButton", control_type::kButton, {208, 120, 512, 156}),
        Item(2, L"Stay signed in", L"StaySignedIn", control_type::kCheckBox, {10, 10, 50, 30}),
        Item(3, L"Website", L"WebsiteLink", control_type::kHyperlink, {50, 10, 90, 30}),
    };
    items_[0].helpText = L"Starts the game";
    // Both callbacks capture the fixture and read its fields when called. Changing items_ or
    // focused_ in a test therefore takes effect on the next provider call, with no new host.
    host_ = std::make_unique<AccessibilityHost>(
        window_, [this] { return items_; }, [this] { return focused_; }, kActivate);
    // From here on WM_GETOBJECT reaches the host, so this has to follow its construction.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host_.get()));
    // The root is held apart from host_, which lets a test destroy the host and go on calling the
    // provider.
    root_ = ComPtr<IRawElementProviderSimple>::Attach(host_->RootProviderRef());
    ASSERT_TRUE(root_);
  }
  // The window's pointer is cleared before the host is destroyed, so that a message sent during
  // DestroyWindow cannot reach a dead host. The loop then empties the thread's queue, which keeps
  // posted messages out of the next test.
  void TearDown() override {
    root_.Reset();
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    host_.reset();
    DestroyWindow(window_);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // Fields not set here keep their defaults. The tests count on these leaving an item enabled,
  // focusable, invokable and on screen.
  static AccessibleItem Item(std::int32_t id, std::wstring name, std::wstring automationId,
                             std::int32_t type, RectF rect) {
    AccessibleItem item;
    item.id = id;
    item.name = std::move(name);
    item.automationId = std::move(automationId);
    item.controlType = type;
    item.rect = rect;
    return item;
  }

  ComPtr<IRawElementProviderFragment> Fragment(const ComPtr<IRawElementProviderSimple>& p) {
    return p.As<IRawElementProviderFragment>();
  }
  // A missing neighbour is not an error: the provider answers S_OK with a null pointer, so callers
  // test the returned pointer for the end of the list and the HRESULT is checked here.
  ComPtr<IRawElementProviderFragment> Navigate(const ComPtr<IRawElementProviderFragment>& from,
                                               NavigateDirection direction, HRESULT expect = S_OK) {
    ComPtr<IRawElementProviderFragment> out;
    EXPECT_EQ(from->Navigate(direction, out.Put()), expect);
    return out;
  }
  // Returns the item id of an element from its runtime id (0 for none).
  static std::int32_t IdOf(const ComPtr<IRawElementProviderFragment>& element) {
    // Item ids start at 1 in these tests, which leaves 0 free to mean that there is no element.
    if (!element) return 0;
    SAFEARRAY* ids = nullptr;
    // -1 marks an element without a runtime id, such as the root, which answers S_OK with a null
    // array. It cannot be mistaken for the 0 of a null element.
    if (FAILED(element->GetRuntimeId(&ids)) || !ids) return -1;
    // The runtime id has two entries: index 0 holds the constant 3 and index 1 the item id, so
    // Play has {3, 1}.
    LONG first = 0, second = 1, append = 0, id = 0;
    SafeArrayGetElement(ids, &first, &append);
    SafeArrayGetElement(ids, &second, &id);
    EXPECT_EQ(append, 3);
    EXPECT_EQ(ids->rgsabound[0].cElements, 2u);
    // The caller owns the array that GetRuntimeId returns and has to free it.
    SafeArrayDestroy(ids);
    return id;
  }
  // Finds an element by walking from the first child through its siblings, so it depends on
  // navigation working and on the current items_. The result is null when the id is not listed.
  // Offscreen items are found too, unlike in a lookup by point.
  ComPtr<IRawElementProviderFragment> Element(std::int32_t id) {
    auto element = Navigate(Fragment(root_), NavigateDirection_FirstChild);
    while (element && IdOf(element) != id)
      element = Navigate(element, NavigateDirection_NextSibling);
    return element;
  }
  // Screen position of the client area's top-left corner, in pixels. Expected rectangles and hit
  // points are built from it, not from the position given at creation.
  POINT ClientOrigin() const {
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    return origin;
  }

  HWND window_ = nullptr;
  // The list the host reads. Its order is the sibling order and also decides which of two
  // overlapping items a point finds.
  std::vector<AccessibleItem> items_;
  // Id of the item with the keyboard focus, 0 for none. It may name an item that is not in items_
  // yet.
  std::int32_t focused_ = 0;
  std::unique_ptr<AccessibilityHost> host_;
  ComPtr<IRawElementProviderSimple> root_;
};

// ---------------------------------------------------------------- root

TEST_F(Accessibility, RootDescribesTheWindowAndDefersTheRestToItsHost) {
  ProviderOptions options{};
  EXPECT_EQ(root_->get_ProviderOptions(&options), S_OK);
  EXPECT_EQ(options, 0x22);
  VARIANT v;
  EXPECT_EQ(root_->GetPropertyValue(30003, &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 50032);
  // An empty variant with S_OK leaves the name to the provider of the window itself, which is
  // fetched below.
  EXPECT_EQ(root_->GetPropertyValue(30005, &v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  ComPtr<IUnknown> pattern;
  EXPECT_EQ(root_->GetPatternProvider(10000, pattern.Put()), S_OK);
  EXPECT_FALSE(pattern);
  ComPtr<IRawElementProviderSimple> hostProvider;
  EXPECT_EQ(root_->get_HostRawElementProvider(hostProvider.Put()), S_OK);
  EXPECT_TRUE(hostProvider);

  auto fragment = Fragment(root_);
  // Filled with ones so that the zero sum below proves the provider wrote the rectangle and did
  // not leave it untouched.
  UiaRect rect{1, 1, 1, 1};
  EXPECT_EQ(fragment->get_BoundingRectangle(&rect), S_OK);
  EXPECT_EQ(rect.left + rect.top + rect.width + rect.height, 0);
  // A pointer that is not null beforehand shows that the provider sets the output to null itself.
  SAFEARRAY* ids = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(fragment->GetRuntimeId(&ids), S_OK);
  EXPECT_EQ(ids, nullptr);
  EXPECT_EQ(fragment->SetFocus(), S_OK);
  ComPtr<IRawElementProviderFragmentRoot> fragmentRoot;
  EXPECT_EQ(fragment->get_FragmentRoot(fragmentRoot.Put()), S_OK);
  // COM guarantees a stable address for IUnknown alone, so two interfaces are compared as the same
  // object through it.
  EXPECT_EQ(fragmentRoot.As<IUnknown>().Get(), root_.As<IUnknown>().Get());
  EXPECT_FALSE(Navigate(fragment, NavigateDirection_Parent));
  EXPECT_FALSE(Navigate(fragment, NavigateDirection_NextSibling));
  ComPtr<IUnknown> none;
  EXPECT_EQ(root_->QueryInterface(__uuidof(IInvokeProvider), none.PutVoid()), E_NOINTERFACE);
}

TEST_F(Accessibility, NavigatesInBothDirections) {
  auto root = Fragment(root_);
  auto first = Navigate(root, NavigateDirection_FirstChild);
  EXPECT_EQ(IdOf(first), 1);
  auto second = Navigate(first, NavigateDirection_NextSibling);
  EXPECT_EQ(IdOf(second), 2);
  auto third = Navigate(second, NavigateDirection_NextSibling);
  EXPECT_EQ(IdOf(third), 3);
  EXPECT_FALSE(Navigate(third, NavigateDirection_NextSibling));
  // Elements are leaves: the tree is one level deep under the root.
  EXPECT_FALSE(Navigate(third, NavigateDirection_FirstChild));

  auto last = Navigate(root, NavigateDirection_LastChild);
  EXPECT_EQ(IdOf(last), 3);
  EXPECT_EQ(IdOf(Navigate(last, NavigateDirection_PreviousSibling)), 2);
  EXPECT_FALSE(Navigate(first, NavigateDirection_PreviousSibling));
  auto parent = Navigate(first, NavigateDirection_Parent);
  EXPECT_EQ(parent.As<IUnknown>().Get(), root_.As<IUnknown>().Get());

  // The root keeps no copy of the list. Emptied, it answers both directions with S_OK and no
  // element.
  items_.clear();
  EXPECT_FALSE(Navigate(root, NavigateDirection_FirstChild));
  EXPECT_FALSE(Navigate(root, NavigateDirection_LastChild));
}

// ---------------------------------------------------------------- elements

TEST_F(Accessibility, ElementsReportEveryPropertyOfTheirItem) {
  // Play gets the focus and the check box is disabled, so the table below sees both values of the
  // focus, focusable and enabled properties.
  focused_ = 1;
  items_[1].enabled = false;
  auto play = Element(1).As<IRawElementProviderSimple>();
  auto check = Element(2).As<IRawElementProviderSimple>();
  ASSERT_TRUE(play && check);
  // One expected answer: the variant type chooses which of number and text is compared, and
  // VT_EMPTY compares neither.
  struct Case {
    IRawElementProviderSimple* element;
    PROPERTYID property;
    VARTYPE type;
    long number;          // VT_I4 and VT_BOOL (-1 true)
    const wchar_t* text;  // VT_BSTR
  } cases[] = {
      {play.Get(), 30003, VT_I4, 50000, nullptr},
      {play.Get(), 30005, VT_BSTR, 0, L"Play"},
      {play.Get(), 30008, VT_BOOL, -1, nullptr},
      {play.Get(), 30009, VT_BOOL, -1, nullptr},
      {play.Get(), 30010, VT_BOOL, -1, nullptr},
      {play.Get(), 30011, VT_BSTR, 0, L"PlayButton"},
      {play.Get(), 30013, VT_BSTR, 0, L"Starts the game"},
      {play.Get(), 30016, VT_BOOL, -1, nullptr},
      {play.Get(), 30017, VT_BOOL, -1, nullptr},
      {play.Get(), 30024, VT_BSTR, 0, L"DuskmereLauncherNative"},
      {play.Get(), 30001, VT_EMPTY, 0, nullptr},  // BoundingRectangle is not a property here
      {check.Get(), 30003, VT_I4, 50002, nullptr},
      {check.Get(), 30008, VT_BOOL, 0, nullptr},
      {check.Get(), 30009, VT_BOOL, 0, nullptr},
      {check.Get(), 30010, VT_BOOL, 0, nullptr},
      {check.Get(), 30013, VT_EMPTY, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("property " + std::to_string(c.property));
    VARIANT v;
    ASSERT_EQ(c.element->GetPropertyValue(c.property, &v), S_OK);
    EXPECT_EQ(v.vt, c.type);
    if (c.type == VT_I4) EXPECT_EQ(v.lVal, c.number);
    // VARIANT_TRUE is -1 and not 1, hence the -1 entries in the table.
    if (c.type == VT_BOOL) EXPECT_EQ(v.boolVal, c.number);
    if (c.type == VT_BSTR) EXPECT_STREQ(v.bstrVal, c.text);
    // Frees the string of a VT_BSTR answer, which belongs to the caller.
    VariantClear(&v);
  }
  // Above, the check box could not take the focus because it was disabled. Enabled again but
  // marked not focusable it must give the same answer, so either condition is enough.
  items_[1].enabled = true;
  items_[1].focusable = false;
  VARIANT v;
  ASSERT_EQ(check->GetPropertyValue(30009, &v), S_OK);
  EXPECT_EQ(v.boolVal, VARIANT_FALSE);

  ProviderOptions options{};
  EXPECT_EQ(play->get_ProviderOptions(&options), S_OK);
  EXPECT_EQ(options, 0x22);
  ComPtr<IRawElementProviderSimple> hostProvider;
  EXPECT_EQ(play->get_HostRawElementProvider(hostProvider.Put()), S_OK);
  // An element inside the window has no window of its own, so unlike the root it returns no host
  // provider.
  EXPECT_FALSE(hostProvider);
}

TEST_F(Accessibility, InvokePostsTheActivateMessageWithTheId) {
  auto play = Element(1);
  ComPtr<IUnknown> pattern;
  ASSERT_EQ(play.As<IRawElementProviderSimple>()->GetPatternProvider(10000, pattern.Put()), S_OK);
  auto invoke = pattern.As<IInvokeProvider>();
  ASSERT_TRUE(invoke);
  EXPECT_EQ(invoke->Invoke(), S_OK);
  MSG msg{};
  // Invoke returns before anything has been activated; it leaves a message in the window's queue.
  // WM_APP is 0x8000, so kActivate is 0x8005, and wParam carries the item id.
  ASSERT_TRUE(PeekMessageW(&msg, window_, kActivate, kActivate, PM_REMOVE));
  EXPECT_EQ(msg.message, 0x8005u);
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(msg.lParam, 0);

  // The element obtained earlier is asked again, which shows that the pattern follows the item's
  // current state.
  items_[0].invokable = false;
  ComPtr<IUnknown> nothing;
  EXPECT_EQ(play.As<IRawElementProviderSimple>()->GetPatternProvider(10000, nothing.Put()), S_OK);
  EXPECT_FALSE(nothing);
}

TEST_F(Accessibility, DisabledElementRefusesInvokeAndPostsNothing) {
  items_[0].enabled = false;
  // A disabled element still offers the interface. The refusal comes from the call itself, as an
  // error code distinct from the one for a vanished element.
  auto invoke = Element(1).As<IInvokeProvider>();
  ASSERT_TRUE(invoke);
  EXPECT_EQ(invoke->Invoke(), static_cast<HRESULT>(0x80040200));
  MSG msg{};
  EXPECT_FALSE(PeekMessageW(&msg, window_, kActivate, kActivate, PM_REMOVE));
}

// A modal dialog disables the window under it: its controls report themselves
// disabled and refuse Invoke until the window is enabled again.
TEST_F(Accessibility, ElementsOfADisabledWindowRefuseInvoke) {
  auto play = Element(1).As<IRawElementProviderSimple>();
  auto invoke = play.As<IInvokeProvider>();
  ASSERT_TRUE(invoke);
  // The variant is initialised first so that its type can be read even if the call fails.
  auto enabled = [&] {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(play->GetPropertyValue(30010, &v), S_OK);
    return v.vt == VT_BOOL && v.boolVal == VARIANT_TRUE;
  };
  // The items' own enabled flags stay set; the state of the window alone turns the answer around.
  EnableWindow(window_, FALSE);
  EXPECT_FALSE(enabled());
  EXPECT_EQ(invoke->Invoke(), static_cast<HRESULT>(0x80040200));
  MSG msg{};
  EXPECT_FALSE(PeekMessageW(&msg, window_, kActivate, kActivate, PM_REMOVE));
  EnableWindow(window_, TRUE);
  EXPECT_TRUE(enabled());
  EXPECT_EQ(invoke->Invoke(), S_OK);
  EXPECT_TRUE(PeekMessageW(&msg, window_, kActivate, kActivate, PM_REMOVE));
}

// A focus event for an element the window lists only after its next layout waits
// for ItemsChanged, so that the client finds the element when it reads it; when the
// focus has moved on meanwhile, the event is dropped.
TEST_F(Accessibility, AFocusEventWaitsForItsElement) {
  std::vector<std::pair<int, HRESULT>> raised;  // event id, result of reading its name
  host_->ObserveEvents([&](IRawElementProviderSimple* element, int event) {
    // The name is read inside the callback, at the moment a client would read it. An event raised
    // before its element is listed would record a failure here.
    VARIANT name;
    VariantInit(&name);
    raised.emplace_back(event, element->GetPropertyValue(30005, &name));
    VariantClear(&name);
  });
  focused_ = 3;
  // Item 3 is already listed, so the event arrives during the call, without ItemsChanged.
  host_->NotifyFocus(3);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0], std::make_pair(20005, S_OK));

  raised.clear();
  focused_ = 4;
  // The event is held back: the first ItemsChanged finds no item 4 and keeps waiting, the second
  // finds it and raises the event once.
  host_->NotifyFocus(4);  // not listed yet
  host_->ItemsChanged();  // still not
  EXPECT_TRUE(raised.empty());
  items_.push_back(Item(4, L"Back", L"Back", control_type::kButton, {0, 0, 10, 10}));
  host_->ItemsChanged();
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0], std::make_pair(20005, S_OK));

  raised.clear();
  focused_ = 5;
  host_->NotifyFocus(5);
  // Element 5 does appear, but by then the focused id is 1, so the pending event no longer matches
  // and is dropped.
  focused_ = 1;  // moved on before element 5 appeared
  items_.push_back(Item(5, L"Later", L"Later", control_type::kButton, {0, 0, 10, 10}));
  host_->ItemsChanged();
  EXPECT_TRUE(raised.empty());
  // The observer refers to the local vector, while the host lives on until TearDown, so it has to
  // be removed before this function returns.
  host_->ObserveEvents(nullptr);
}

TEST_F(Accessibility, ElementOfAVanishedItemIsNotAvailable) {
  auto website = Element(3);
  ASSERT_TRUE(website);
  // Removes item 3, the last in the list. The element object stays alive through its reference but
  // finds no item with its id, so each call below must report that it is gone.
  items_.pop_back();
  VARIANT v;
  EXPECT_EQ(website.As<IRawElementProviderSimple>()->GetPropertyValue(30005, &v),
            static_cast<HRESULT>(0x80040201));
  UiaRect rect;
  EXPECT_EQ(website->get_BoundingRectangle(&rect), static_cast<HRESULT>(0x80040201));
  EXPECT_EQ(website.As<IInvokeProvider>()->Invoke(), static_cast<HRESULT>(0x80040201));
  ComPtr<IRawElementProviderFragment> next;
  EXPECT_EQ(website->Navigate(NavigateDirection_PreviousSibling, next.Put()),
            static_cast<HRESULT>(0x80040201));
  const HRESULT gone = static_cast<HRESULT>(0x80040201);
  ProviderOptions options;
  ComPtr<IUnknown> unknown;
  ComPtr<IRawElementProviderSimple> simpleOut;
  ComPtr<IRawElementProviderFragmentRoot> rootOut;
  SAFEARRAY* array = nullptr;
  auto simple = website.As<IRawElementProviderSimple>();
  EXPECT_EQ(simple->get_ProviderOptions(&options), gone);
  EXPECT_EQ(simple->GetPatternProvider(10000, unknown.Put()), gone);
  EXPECT_EQ(simple->get_HostRawElementProvider(simpleOut.Put()), gone);
  EXPECT_EQ(website->GetRuntimeId(&array), gone);
  EXPECT_EQ(website->GetEmbeddedFragmentRoots(&array), gone);
  EXPECT_EQ(website->SetFocus(), gone);
  EXPECT_EQ(website->get_FragmentRoot(rootOut.Put()), gone);
  // The item comes back (the window rebuilt its list): the same element works again.
  items_.push_back(Item(3, L"Website", L"WebsiteLink", control_type::kHyperlink, {50, 10, 90, 30}));
  // Elements are tied to their item by id, not by a pointer or position, so a rebuilt list with
  // the same id brings them back.
  EXPECT_EQ(simple->get_ProviderOptions(&options), S_OK);
}

TEST_F(Accessibility, EveryCallAfterTheHostIsGoneIsNotAvailable) {
  auto element = Element(2);
  auto invoke = element.As<IInvokeProvider>();
  auto simple = element.As<IRawElementProviderSimple>();
  auto root = Fragment(root_);
  auto rootOfRoot = root_.As<IRawElementProviderFragmentRoot>();
  // The interfaces fetched above keep the provider objects alive. What they lose is the host, and
  // the calls must return an error without touching it.
  host_.reset();
  const HRESULT gone = static_cast<HRESULT>(0x80040201);
  VARIANT v;
  ProviderOptions options;
  UiaRect rect;
  SAFEARRAY* array = nullptr;
  ComPtr<IUnknown> unknown;
  ComPtr<IRawElementProviderSimple> simpleOut;
  ComPtr<IRawElementProviderFragment> fragmentOut;
  ComPtr<IRawElementProviderFragmentRoot> rootOut;
  // An element and the root go through the same calls, since the root too has to notice that its
  // host is gone.
  for (IRawElementProviderSimple* p : {simple.Get(), root_.Get()}) {
    EXPECT_EQ(p->get_ProviderOptions(&options), gone);
    EXPECT_EQ(p->GetPatternProvider(10000, unknown.Put()), gone);
    EXPECT_EQ(p->GetPropertyValue(30003, &v), gone);
    EXPECT_EQ(p->get_HostRawElementProvider(simpleOut.Put()), gone);
  }
  for (IRawElementProviderFragment* f : {element.Get(), root.Get()}) {
    EXPECT_EQ(f->Navigate(NavigateDirection_FirstChild, fragmentOut.Put()), gone);
    EXPECT_EQ(f->Navigate(NavigateDirection_Parent, fragmentOut.Put()), gone);
    EXPECT_EQ(f->GetRuntimeId(&array), gone);
    EXPECT_EQ(f->get_BoundingRectangle(&rect), gone);
    EXPECT_EQ(f->GetEmbeddedFragmentRoots(&array), gone);
    EXPECT_EQ(f->SetFocus(), gone);
    EXPECT_EQ(f->get_FragmentRoot(rootOut.Put()), gone);
  }
  EXPECT_EQ(invoke->Invoke(), gone);
  EXPECT_EQ(rootOfRoot->ElementProviderFromPoint(0, 0, fragmentOut.Put()), gone);
  EXPECT_EQ(rootOfRoot->GetFocus(fragmentOut.Put()), gone);
}

// ---------------------------------------------------------------- geometry and focus

TEST_F(Accessibility, BoundingRectangleIsInScreenPixelsFromTheClientOrigin) {
  // The expected numbers below take one DIP as one pixel, which holds at 96 DPI.
  if (GetDpiForWindow(window_) != 96) GTEST_SKIP() << "the prefix is not at 96 DPI";
  UiaRect rect{};
  ASSERT_EQ(Element(1)->get_BoundingRectangle(&rect), S_OK);
  const POINT origin = ClientOrigin();
  EXPECT_EQ(rect.left, origin.x + 208);
  EXPECT_EQ(rect.top, origin.y + 120);
  EXPECT_EQ(rect.width, 304);
  EXPECT_EQ(rect.height, 36);
  // Fractions are cut off at both corners.
  items_[0].rect = {10.7f, 20.9f, 30.2f, 40.99f};
  // Left 10.7 becomes 10 and right 30.2 becomes 30, so the width is 20. Rounding to the nearest
  // pixel would give 11 and 30, a width of 19.
  ASSERT_EQ(Element(1)->get_BoundingRectangle(&rect), S_OK);
  EXPECT_EQ(rect.left, origin.x + 10);
  EXPECT_EQ(rect.top, origin.y + 20);
  EXPECT_EQ(rect.width, 20);
  EXPECT_EQ(rect.height, 20);
}

TEST_F(Accessibility, ScreenRectangleScalesWithTheWindowDpi) {
  // At 150 % an element of (208, 120, 512, 156) DIPs is 456 x 54 pixels.
  const UINT dpi = GetDpiForWindow(window_);
  const RECT r = ItemScreenRect(window_, {208, 120, 512, 156});
  const POINT origin = ClientOrigin();
  // Integer division cuts off the fraction. At 144 DPI the left edge is 208 * 144 / 96 = 312.
  EXPECT_EQ(r.left - origin.x, static_cast<LONG>(208 * dpi / 96));
  // The two edges are scaled and cut separately and then subtracted. Scaling the width of 304
  // directly could differ by a pixel at some DPI values.
  EXPECT_EQ(r.right - r.left,
            static_cast<LONG>(512 * dpi / 96) - static_cast<LONG>(208 * dpi / 96));
  if (dpi == 144) {
    EXPECT_EQ(r.right - r.left, 456);
    EXPECT_EQ(r.bottom - r.top, 54);
  }
}

TEST_F(Accessibility, HitTestingIncludesLeftAndTopAndExcludesRightAndBottom) {
  auto root = root_.As<IRawElementProviderFragmentRoot>();
  const POINT o = ClientOrigin();
  // Covers the same rectangle as item 2 but comes later in the list. The first two cases expect 2,
  // so the earlier item wins.
  items_.push_back(Item(4, L"Overlapped", L"Overlapped", control_type::kText, {10, 10, 50, 30}));
  // Points are relative to the client origin; id 0 means that no element is hit.
  struct Case {
    double x, y;
    std::int32_t id;
  } cases[] = {
      {10, 10, 2},      // top-left corner: inside
      {49.9, 29.9, 2},  // just inside the far corner
      {50, 20, 3},      // right edge of 2 is the left edge of 3
      {30, 30, 0},      // bottom edge: outside
      {9.9, 20, 0},     // left of everything
      {89.99, 15, 3},  {90, 15, 0}, {300, 130, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    ComPtr<IRawElementProviderFragment> hit;
    ASSERT_EQ(root->ElementProviderFromPoint(o.x + c.x, o.y + c.y, hit.Put()), S_OK);
    EXPECT_EQ(IdOf(hit), c.id);
  }
}

TEST_F(Accessibility, AnOffscreenElementSaysSoAndIsFoundAtNoPoint) {
  auto root = root_.As<IRawElementProviderFragmentRoot>();
  const POINT o = ClientOrigin();
  // The hidden item comes first in the list and still has a rectangle over Play's.
  AccessibleItem hidden =
      Item(5, L"Scrolled away", L"NewsTile", control_type::kButton, {208, 120, 512, 156});
  hidden.offscreen = true;
  // Placed before Play with the same rectangle, it would win by list order if hit testing did not
  // pass over offscreen items.
  items_.insert(items_.begin(), hidden);
  ComPtr<IRawElementProviderFragment> hit;
  ASSERT_EQ(root->ElementProviderFromPoint(o.x + 300, o.y + 130, hit.Put()), S_OK);
  EXPECT_EQ(IdOf(hit), 1);
  for (const auto& [id, offscreen] : {std::pair{5, true}, std::pair{1, false}}) {
    SCOPED_TRACE(id);
    VARIANT v;
    // Element finds the hidden item by navigation, so being offscreen removes it from hit testing
    // but not from the tree.
    ASSERT_EQ(Element(id).As<IRawElementProviderSimple>()->GetPropertyValue(30022, &v), S_OK);
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, offscreen ? VARIANT_TRUE : VARIANT_FALSE);
  }
}

TEST_F(Accessibility, FocusFollowsTheWindowsFocusedId) {
  auto root = root_.As<IRawElementProviderFragmentRoot>();
  ComPtr<IRawElementProviderFragment> focus;
  // No focused item is a normal answer: S_OK with a null element.
  ASSERT_EQ(root->GetFocus(focus.Put()), S_OK);
  EXPECT_FALSE(focus);
  focused_ = 3;
  ASSERT_EQ(root->GetFocus(focus.Put()), S_OK);
  EXPECT_EQ(IdOf(focus), 3);
  // Nobody listens under test: raising the event is skipped without harm.
  host_->NotifyFocus(3);
  // Id 0, meaning that nothing has the focus, must be accepted as well.
  host_->NotifyFocus(0);
}

TEST_F(Accessibility, WindowAnswersGetObjectOnlyForTheUiaRoot) {
  LRESULT result = 0;
  EXPECT_FALSE(host_->HandleGetObject(0, OBJID_CLIENT, result));
  EXPECT_FALSE(host_->HandleGetObject(0, OBJID_WINDOW, result));
  EXPECT_TRUE(host_->HandleGetObject(0, -25, result));
  // The same request sent through the window procedure: a result other than zero shows that the
  // host's answer is handed back to the sender.
  EXPECT_NE(SendMessageW(window_, WM_GETOBJECT, 0, static_cast<LPARAM>(-25)), 0);
}

TEST_F(Accessibility, ReferenceCountsBalanceOverAThousandLookups) {
  IRawElementProviderSimple* root = root_.Get();
  // Release returns the number of references left, so an AddRef and Release pair reads the count
  // without changing it.
  root->AddRef();
  const ULONG baseline = root->Release();
  for (int i = 0; i < 1000; ++i) {
    // Cycles through the ids 1, 2 and 3. The smart pointers declared in the loop let go at the end
    // of each round, so a reference leaked by one of these calls would add up in the final count.
    auto element = Element(1 + i % 3);
    VARIANT v;
    element.As<IRawElementProviderSimple>()->GetPropertyValue(30005, &v);
    VariantClear(&v);
    ComPtr<IRawElementProviderFragmentRoot> fragmentRoot;
    element->get_FragmentRoot(fragmentRoot.Put());
    auto parent = Navigate(element, NavigateDirection_Parent);
    ComPtr<IUnknown> pattern;
    element.As<IRawElementProviderSimple>()->GetPatternProvider(10000, pattern.Put());
  }
  root->AddRef();
  EXPECT_EQ(root->Release(), baseline);
}

}  // namespace
}  // namespace dl::ui

namespace dl::ui {
namespace {

// ---------------------------------------------------------------- 150 % scaling

// Wine reads the DPI from the registry when a process starts, so the case runs in a
// child process started while the prefix says 144; the child puts the old value back
// as soon as its window exists, so other programs see the change only for a moment.
constexpr wchar_t kChildVariable[] = L"DL_ACCESSIBILITY_DPI_CHILD";
constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

// Returns 0 when the value is missing or cannot be read. WriteLogPixels turns 0 into a deletion,
// so reading and writing back restores a value that did not exist.
DWORD ReadLogPixels() {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS)
    return 0;
  return value;
}

// Returns nothing because the fatal assertion inside can be used only in a void function.
void WriteLogPixels(DWORD value) {
  UniqueHkey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            key.Put(), nullptr),
            ERROR_SUCCESS);
  if (value == 0)
    RegDeleteValueW(key.Get(), L"LogPixels");
  else
    RegSetValueExW(key.Get(), L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
}

TEST(AccessibilityAt150Percent, ElementRectangleIsScaledAndOffsetByTheClientOrigin) {
  const DWORD old = ReadLogPixels();
  WriteLogPixels(144);
  // The child inherits the variable. It switches the child test on and also carries the old value
  // to put back; a missing value travels as "0", which is still a non-empty string.
  SetEnvironmentVariableW(kChildVariable, std::to_wstring(old).c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const dl::testing::ProcessResult child =
      dl::testing::RunProcess(dl::testing::QuoteArgument(self) +
                              L" --gtest_filter=AccessibilityAt150Percent.ChildMeasuresItsElement");
  SetEnvironmentVariableW(kChildVariable, nullptr);
  // Written back here too, in case the child ended before it could do so.
  WriteLogPixels(old);
  // An exit code of 0 is not enough, since a skipped test also gives it. The printed DPI and the
  // count of one passed test prove that the measurement ran.
  EXPECT_EQ(child.exitCode, 0u) << child.output;
  EXPECT_NE(child.output.find("dpi 144"), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST(AccessibilityAt150Percent, ChildMeasuresItsElement) {
  wchar_t old[16];
  // In an ordinary run the variable is not set and the length is 0, so the test skips itself.
  if (GetEnvironmentVariableW(kChildVariable, old, 16) == 0) GTEST_SKIP() << "runs as a child";
  // Has to come before the window is created; without awareness Windows could report 96 DPI and
  // scale the window itself.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  HWND window = CreateWindowExW(0, L"STATIC", L"dpi", WS_POPUP | WS_VISIBLE, 60, 40, 900, 500,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Comes before the assertion so that the old value is restored even if no window was created.
  WriteLogPixels(static_cast<DWORD>(_wtoi(old)));
  ASSERT_NE(window, nullptr);
  const UINT dpi = GetDpiForWindow(window);
  // The parent test searches the output for this text.
  std::printf("dpi %u\n", dpi);
  ASSERT_EQ(dpi, 144u);

  AccessibleItem item;
  item.id = 7;
  item.rect = {208, 120, 512, 156};
  AccessibilityHost host(
      window, [&] { return std::vector<AccessibleItem>{item}; }, [] { return 0; }, WM_APP + 20);
  auto root = ComPtr<IRawElementProviderSimple>::Attach(host.RootProviderRef());
  ComPtr<IRawElementProviderFragment> element;
  ASSERT_EQ(
      root.As<IRawElementProviderFragment>()->Navigate(NavigateDirection_FirstChild, element.Put()),
      S_OK);
  UiaRect rect{};
  ASSERT_EQ(element->get_BoundingRectangle(&rect), S_OK);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  // The factor is 144 / 96 = 1.5: left 208 becomes 312, top 120 becomes 180, right 512 becomes 768
  // and bottom 156 becomes 234. That gives 768 - 312 = 456 by 234 - 180 = 54 pixels.
  EXPECT_EQ(rect.left, origin.x + 312);
  EXPECT_EQ(rect.top, origin.y + 180);
  EXPECT_EQ(rect.width, 456);
  EXPECT_EQ(rect.height, 54);
  // Hit testing uses the same pixels: the right edge at 768 misses, 767 hits.
  ComPtr<IRawElementProviderFragment> hit;
  auto fragmentRoot = root.As<IRawElementProviderFragmentRoot>();
  // The height 200 lies between the element's top at 180 and bottom at 234, so the horizontal
  // position alone decides.
  ASSERT_EQ(fragmentRoot->ElementProviderFromPoint(origin.x + 767, origin.y + 200, hit.Put()),
            S_OK);
  EXPECT_TRUE(hit);
  ASSERT_EQ(fragmentRoot->ElementProviderFromPoint(origin.x + 768, origin.y + 200, hit.Put()),
            S_OK);
  EXPECT_FALSE(hit);
  element.Reset();
  root.Reset();
  DestroyWindow(window);
}

}  // namespace
}  // namespace dl::ui

namespace dl::ui {
namespace {

// ---------------------------------------------------------------- the launcher window at 150 %

constexpr wchar_t kWindowChildVariable[] = L"DL_ACCESSIBILITY_WINDOW_CHILD";

// The scrolled news list of the real launcher window, read through its provider in
// screen pixels at 144 DPI (the same checks run at 96 DPI in launcher_window_test).
TEST(LauncherWindowAt150Percent, ScrolledNewsElementsAreWhatIsSeen) {
  const DWORD old = ReadLogPixels();
  WriteLogPixels(144);
  // A variable of its own keeps the two child tests apart: setting one does not switch the other
  // on.
  SetEnvironmentVariableW(kWindowChildVariable, std::to_wstring(old).c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const dl::testing::ProcessResult child =
      dl::testing::RunProcess(dl::testing::QuoteArgument(self) +
                                  L" --gtest_filter=LauncherWindowAt150Percent.ChildRunsTheWindow",
                              120'000);
  SetEnvironmentVariableW(kWindowChildVariable, nullptr);
  WriteLogPixels(old);
  EXPECT_EQ(child.exitCode, 0u) << child.output;
  EXPECT_NE(child.output.find("window dpi 144"), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST(LauncherWindowAt150Percent, ChildRunsTheWindow) {
  wchar_t old[16];
  if (GetEnvironmentVariableW(kWindowChildVariable, old, 16) == 0)
    GTEST_SKIP() << "runs as a child";
  // The process has read the DPI; others started from now on see the old value.
  WriteLogPixels(static_cast<DWORD>(_wtoi(old)));
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  {
    // Declared first and so destroyed last, after the window that uses the files in it.
    dl::testing::TempFolder temp;
    const std::wstring install = temp / L"install";
    fs::CreateDirectories(install);
    const dl::testing::ReleaseBuilder builder(temp / L"releases");
    testing::PrepareNewsInstall(builder, install, testing::kNewsListItems);
    LauncherWindow window;
    // Looks the host up at the moment of use. The steps call it while the scenario runs the
    // window, not here where the window has just been constructed.
    auto host = [&]() -> AccessibilityHost& { return *window.Accessibility(); };
    // Each step has a name, a condition on what the window shows and an action to run once the
    // condition holds. The second condition becomes true through the scrolling done by the first
    // action.
    std::vector<dl::testing::Step> steps = {
        {"tiles and ready",
         [](const dl::testing::Elements& seen) {
           return seen.count(L"NewsTile") && seen.at(L"StatusText").name == L"Ready to play";
         },
         [&] {
           std::printf("window dpi %u\n", GetDpiForWindow(host().Window()));
           testing::ExpectElementsOfTheUnscrolledList(host());
           testing::WheelNews(host().Window(), 2);
         }},
        {"scrolled by 96 DIPs",
         [&](const dl::testing::Elements&) {
           // The first tile leaving the view is the sign that the wheel input has taken effect, so
           // the rectangles are not checked too early.
           return testing::ElementById(host(), kCommandFirstNewsTile).offscreen;
         },
         [&] {
           testing::ExpectElementsOfTheScrolledList(host());
           // The list has moved under this point, yet it must still count as title bar, so that
           // the window can be dragged there. WM_NCHITTEST takes screen coordinates, hence the
           // conversion.
           const POINT at = testing::ScreenPointOf(host().Window(), 100, 37);
           EXPECT_EQ(SendMessageW(host().Window(), WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)),
                     HTCAPTION);
         }},
    };
    dl::testing::WindowScenario scenario(window, std::move(steps), std::chrono::seconds(60));
    settings::WindowOptions options;
    options.folder = install;
    options.offscreen = true;
    EXPECT_EQ(scenario.Run(options), "");
  }
  // Comes after the inner block, so that the window and the COM objects it holds are released
  // while COM is still initialised.
  CoUninitialize();
}

}  // namespace
}  // namespace dl::ui
