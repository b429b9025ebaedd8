// The two window modes of start-up: the launcher window alone (off-screen and
// screenshot modes) and the launcher window under the single-instance lock.
#include <windows.h>

#include <memory>

#include "app/modes.h"
#include "app/single_instance.h"
#include "ui/window/launcher_window.h"

namespace dl::app {
namespace {

// After a self-update the replaced launcher may still hold the lock for a moment.
constexpr std::int64_t kAfterUpdateWaitMs = 8000;

}  // namespace

int RunLauncherWindow(HINSTANCE instance, const settings::WindowOptions& options) {
  ui::LauncherWindow window;
  return window.Run(instance, options);
}

int RunSingleInstanceWindow(HINSTANCE instance, const settings::WindowOptions& options,
                            const std::wstring& installFolder,
                            std::shared_ptr<void>& instanceLock) {
  const std::int64_t waitMs = options.afterUpdatePid != 0 ? kAfterUpdateWaitMs : 0;
  InstanceClaim claim = ClaimSingleInstance(installFolder, waitMs);
  if (claim.anotherRunning) return 0;
  // Start-up keeps the lock (when it could be taken) until the window object is gone
  // and COM is un-initialised.
  instanceLock = std::make_shared<InstanceLock>(std::move(claim.lock));
  return RunLauncherWindow(instance, options);
}

}  // namespace dl::app
