/*
 * Names the calling thread through SetThreadDescription, looked up once at run time; where Windows
 * lacks the function, the call does nothing.
 */
#include "net/thread_name.h"

#include <windows.h>

namespace dl::net {

void NameThisThread(const wchar_t* name) noexcept {
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto setDescription =
      reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(
          ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (setDescription != nullptr) setDescription(::GetCurrentThread(), name);
}

}  // namespace dl::net
