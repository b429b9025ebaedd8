/*
 * Lets one launcher run per install folder and helps a second one find the first.
 * ClaimSingleInstance turns the folder into a name and tries the mutex of that name. The winner
 * writes its process id into a small shared-memory block named after the mutex; a launcher that
 * times out reads the id and raises that process's window. The mutex alone decides who runs, so a
 * failure to publish the id does not undo the claim.
 */
#include "app/single_instance.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/instance_name.h"

namespace dl::app {

namespace {

constexpr DWORD kOwnerBlockBytes = 4;
constexpr DWORD kActivatePollMs = 100;

struct WindowSearch {
  DWORD processId = 0;
  HWND found = nullptr;
};

// Class and process must both match, because a launcher of another folder can have a window of the
// same class. Returning TRUE continues the enumeration; FALSE ends it at the first match.
BOOL CALLBACK MatchLauncherWindow(HWND window, LPARAM context) noexcept {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  wchar_t className[64] = {};
  const int length = ::GetClassNameW(window, className, 64);
  if (length <= 0 || std::wstring_view(className, length) != kLauncherWindowClass) return TRUE;
  DWORD processId = 0;
  ::GetWindowThreadProcessId(window, &processId);
  if (processId != search->processId) return TRUE;
  search->found = window;
  return FALSE;
}

// Returns the first top-level launcher window of the process, or null.
HWND FindLauncherWindow(DWORD processId) {
  WindowSearch search{processId, nullptr};
  ::EnumWindows(MatchLauncherWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void BringToFront(HWND window) {
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  ::BringWindowToTop(window);
  if (::SetForegroundWindow(window)) return;
  // Windows refuses the foreground to a process the user is not working with; a
  // flashing taskbar button still tells the player where the launcher is.
  FLASHWINFO flash{sizeof(flash), window, FLASHW_ALL | FLASHW_TIMERNOFG, 3, 0};
  ::FlashWindowEx(&flash);
}

}  // namespace

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : mutex_(std::move(other.mutex_)),
      ownerMapping_(std::move(other.ownerMapping_)),
      alreadyRunning_(std::exchange(other.alreadyRunning_, false)),
      name_(std::move(other.name_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // Plain handle moves would close a still-owned mutex without releasing it.
    Release();
    mutex_ = std::move(other.mutex_);
    ownerMapping_ = std::move(other.ownerMapping_);
    alreadyRunning_ = std::exchange(other.alreadyRunning_, false);
    name_ = std::move(other.name_);
  }
  return *this;
}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::PublishOwner(DWORD processId) {
  // Publishing needs the held mutex and happens once: after a success, a later call leaves the
  // first id in place.
  if (!mutex_ || ownerMapping_) return;
  const std::wstring blockName = OwnerBlockName(name_);
  UniqueKernelHandle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  kOwnerBlockBytes, blockName.c_str()));
  if (!mapping) return;
  {
    UniqueMappedView view(::MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, kOwnerBlockBytes));
    if (!view) return;
    // Little-endian like every Windows target, so the bytes are the id's own.
    std::memcpy(view.Get(), &processId, kOwnerBlockBytes);
  }
  // The block lives as long as this handle stays open.
  ownerMapping_ = std::move(mapping);
}

void InstanceLock::Release() {
  // The block goes before the mutex, so the next owner cannot get the lock while this handle still
  // keeps the old id readable.
  ownerMapping_.Reset();
  // Windows lets only the owning thread release a mutex, so the lock has to be released or
  // destroyed on the thread that acquired it.
  if (mutex_) ::ReleaseMutex(mutex_.Get());
  mutex_.Reset();
  name_.clear();
}

std::wstring MakeInstanceName(const std::wstring& installFolder) {
  std::wstring folder = installFolder;
  // The first call returns the size with the terminator, the second the length without it:
  // "C:\Games" gives 9, then 8. If the second result does not fit, the folder is used as given.
  const DWORD needed = ::GetFullPathNameW(installFolder.c_str(), 0, nullptr, nullptr);
  if (needed > 0) {
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(installFolder.c_str(), needed, full.data(), nullptr);
    if (length > 0 && length < needed) folder = full.substr(0, length);
  }
  return InstanceNameForFolder(folder);
}

InstanceLock AcquireInstanceLock(const std::wstring& name, std::int64_t waitMs) {
  InstanceLock lock;
  // Initial ownership is not requested, so a new mutex and an existing one are both taken through
  // the wait below.
  UniqueKernelHandle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!mutex) return lock;
  // Negative waits become 0, and the upper limit stays below INFINITE, so the wait always ends.
  const auto wait = static_cast<DWORD>(std::clamp<std::int64_t>(waitMs, 0, 2147483647));
  switch (::WaitForSingleObject(mutex.Get(), wait)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its last owner ended without releasing: ours now
      lock.mutex_ = std::move(mutex);
      lock.name_ = name;
      break;
    case WAIT_TIMEOUT:
      lock.alreadyRunning_ = true;
      break;
    default:
      break;
  }
  return lock;
}

// Returns 0 when there is no readable block. A new block starts zeroed, so reading it before the
// owner has written its id also gives 0.
DWORD ReadInstanceOwner(const std::wstring& name) {
  const std::wstring blockName = OwnerBlockName(name);
  UniqueKernelHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, blockName.c_str()));
  if (!mapping) return 0;
  UniqueMappedView view(::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, kOwnerBlockBytes));
  if (!view) return 0;
  DWORD processId = 0;
  std::memcpy(&processId, view.Get(), kOwnerBlockBytes);
  return processId;
}

bool ActivateRunningLauncher(const std::function<DWORD()>& ownerId, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    // The id is read anew each round, since the first launcher may hold the mutex before it has
    // published its id or created its window.
    const DWORD processId = ownerId();
    if (processId != 0) {
      if (const HWND window = FindLauncherWindow(processId)) {
        BringToFront(window);
        return true;
      }
    }
    // Checked after the attempt, so a timeout of 0 still tries once; 250 ms gives tries at about
    // 0, 100, 200 and 300 ms.
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(kActivatePollMs);
  }
}

InstanceClaim ClaimSingleInstance(const std::wstring& installFolder, std::int64_t waitMs,
                                  DWORD activateTimeoutMs) {
  InstanceClaim claim;
  const std::wstring name = MakeInstanceName(installFolder);
  claim.lock = AcquireInstanceLock(name, waitMs);
  if (claim.lock.AlreadyRunning()) {
    claim.anotherRunning = true;
    claim.raised =
        ActivateRunningLauncher([&name] { return ReadInstanceOwner(name); }, activateTimeoutMs);
  } else if (claim.lock.Held()) {
    claim.lock.PublishOwner(::GetCurrentProcessId());
  }
  return claim;
}

}  // namespace dl::app
