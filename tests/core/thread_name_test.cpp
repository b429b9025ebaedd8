#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/thread_name.h"

namespace dl {
namespace {

// The name a thread bears now, through GetThreadDescription (looked up at run time,
// as the MinGW headers do not declare it); empty when the system lacks it.
std::wstring CurrentThreadName() {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto getDescription =
      reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
          ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (getDescription == nullptr) return {};
  PWSTR name = nullptr;
  if (FAILED(getDescription(::GetCurrentThread(), &name)) || name == nullptr) return {};
  std::wstring result(name);
  ::LocalFree(name);
  return result;
}

// A parked watchdog thread serves downloads and API requests in turn: naming it
// again with the name it already bears is skipped, but a change of name must never be.
TEST(NameThisThreadTest, FollowsEveryChangeOfName) {
  struct Case {
    const wchar_t* name;
  } cases[] = {
      {L"download watchdog"}, {L"download watchdog"},    {L"API request watchdog"},
      {L"download watchdog"}, {L"API request watchdog"}, {L"API request watchdog"},
  };
  std::thread([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "name " << testing::PrintToString(std::wstring(c.name)));
      NameThisThread(c.name);
      EXPECT_EQ(CurrentThreadName(), c.name);
    }
  }).join();
}

// Each thread has a name of its own: one thread's name does not stand for another's.
TEST(NameThisThreadTest, NamesEachThreadOnItsOwn) {
  std::thread([] {
    NameThisThread(L"download watchdog");
    EXPECT_EQ(CurrentThreadName(), L"download watchdog");
  }).join();
  std::thread([] {
    NameThisThread(L"download watchdog");
    EXPECT_EQ(CurrentThreadName(), L"download watchdog");
  }).join();
}

}  // namespace
}  // namespace dl
