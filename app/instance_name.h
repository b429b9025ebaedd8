// The per-install-folder name of the single-instance lock, and which start-up modes
// take that lock. Pure: every launcher version must derive the same name for the
// same folder, so the rule is kept apart from the Windows calls that use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/command_line.h"

namespace dl::app {

// Prefix of every instance name; "Local\" keeps launchers of different Windows
// sessions apart.
inline constexpr std::wstring_view kInstanceNamePrefix = L"Local\\DuskmereLegends.Launcher.";

// Returns the folder without trailing '\' or '/', but never shorter than three
// units, so a drive root such as "C:\" keeps its separator.
std::wstring WithoutTrailingSeparators(std::wstring_view folder);

// Returns the 64-bit FNV-1a hash over whole UTF-16 units with the launcher's own
// starting value 0x14650FB0739D0383 (not the usual FNV offset basis: older
// launchers used it, and the name must stay the same across versions).
std::uint64_t InstanceFolderHash(std::wstring_view units);

// Returns the instance name of an absolute install folder: the prefix followed by
// 16 lower-case hex digits of the hash of the folder without trailing separators,
// lower-cased unit by unit with the C runtime's towlower.
std::wstring InstanceNameForFolder(std::wstring_view absoluteFolder);

// Returns the name of the shared-memory block that carries the owner's process id.
std::wstring OwnerBlockName(std::wstring_view instanceName);

// Returns whether start-up takes the single-instance lock for this command line:
// only the normal window does. The swap run, the headless self-update and the
// off-screen and screenshot renderings run beside any launcher.
bool TakesInstanceLock(const StartupRequest& request);

// Returns how long start-up waits for the lock: 8000 ms after a self-update (the
// replaced launcher may still hold it while it closes), else 0.
std::uint32_t InstanceLockWaitMs(std::uint32_t afterUpdatePid);

}  // namespace dl::app
