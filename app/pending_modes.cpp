// Entry points of the modes whose subsystems are not part of this build yet. Each
// says so in one line on standard output and ends with exit code 1.
#include <cstdio>

#include "app/modes.h"

namespace dl::app {

namespace {

int NotAvailable(const char* mode) {
  std::printf("QuillfenLauncher: %s is not available in this build\n", mode);
  std::fflush(stdout);
  return 1;
}

}  // namespace

int RunLauncherWindow(HINSTANCE, const WindowOptions&) {
  return NotAvailable("the launcher window");
}

int RunSingleInstanceWindow(HINSTANCE, const WindowOptions&, const std::wstring&) {
  return NotAvailable("the single-instance launcher window");
}

}  // namespace dl::app
