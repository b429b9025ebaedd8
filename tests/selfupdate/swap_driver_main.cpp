// selfupdate_swap_driver.exe: one swap attempt that stops for good at a chosen step
// ("copied", "backed-up" or "moved-aside"),
// so that a test can end it there with TerminateProcess like a crash or a kill.
//
//   selfupdate_swap_driver.exe <target> <staged> <sha256> <step> <ready-event>
//
// The driver signals the ready event when the hook reports the step, then waits to
// be killed. Exit code 0 when the swap ended without reaching the step, 1 when it
// failed, 2 for bad arguments.
#include <windows.h>

#include <string>

#include "core/handle.h"
#include "selfupdate/swap.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) return 2;
  const std::wstring stopAt = argv[4];
  dl::UniqueKernelHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[5]));
  if (!ready) return 2;
  dl::selfupdate::SwapRequest request{argv[1], argv[2], argv[3], 0, L""};
  dl::selfupdate::SwapOptions options;
  options.waitMs = 0;
  options.tries = 1;
  options.hook = [&](const char* step) {
    if (stopAt != std::wstring(step, step + std::char_traits<char>::length(step))) return;
    ::SetEvent(ready.Get());
    ::Sleep(INFINITE);
  };
  return dl::selfupdate::SwapLauncherFile(request, options).done ? 0 : 1;
}
