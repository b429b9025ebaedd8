// The self-update modes of start-up, handed to the self-update subsystem.
#include "app/modes.h"
#include "selfupdate/self_update.h"
#include "selfupdate/swap.h"

namespace dl::app {

int RunSwap(const std::vector<std::wstring>& arguments) {
  return selfupdate::RunSwapProcess(arguments);
}

int RunHeadlessSelfUpdate(const settings::WindowOptions& options) {
  return selfupdate::RunHeadlessSelfUpdate(options);
}

void AfterUpdateCleanup(DWORD afterUpdatePid) { selfupdate::AfterUpdateCleanup(afterUpdatePid); }

void RepairLauncherFolder(const std::wstring& executablePath) {
  selfupdate::RepairAtStart(executablePath);
}

}  // namespace dl::app
