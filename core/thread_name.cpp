#include "core/thread_name.h"

#include <windows.h>

#include <cwchar>

namespace dl {

void NameThisThread(const wchar_t* name) noexcept {
  // Watchdog threads are parked and reused for one request after another. Naming
  // costs a wineserver round trip and a write of the host thread's name under Wine,
  // so a thread that already bears the name is left alone.
  thread_local const wchar_t* current = nullptr;
  if (current != nullptr && std::wcscmp(current, name) == 0) return;
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto setDescription =
      reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(
          ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (setDescription != nullptr && SUCCEEDED(setDescription(::GetCurrentThread(), name))) {
    current = name;
  }
}

}  // namespace dl
